// Data symbols for post-mortem debuggers: the constants and structure
// offsets that lead from a context to its Environment and along the
// environment's lists of live handle and request wraps to their script
// objects. Their names are fixed; their values are this build's.
#include <cstdint>

#include "base_object-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "req_wrap-inl.h"
#include "util-inl.h"

#define VORNDBG_CONST(Class, Member) \
  vorndbg_const_##Class##__##Member##__int
#define VORNDBG_OFFSET(Class, Member, Type) \
  vorndbg_offset_##Class##__##Member##__##Type

#define VORNDBG_SYMBOLS(V)                                                    \
  V(ExternalString, data, uintptr_t)                                          \
  V(ReqWrap, req_wrap_queue_, ListNode_ReqWrapQueue)                          \
  V(BaseObject, persistent_handle_, v8_Persistent_v8_Object)                  \
  V(Environment, handle_wrap_queue_, Environment_HandleWrapQueue)             \
  V(Environment, req_wrap_queue_, Environment_ReqWrapQueue)                   \
  V(HandleWrap, handle_wrap_queue_, ListNode_HandleWrap)                      \
  V(Environment_HandleWrapQueue, head_, ListNode_HandleWrap)                  \
  V(ListNode_HandleWrap, prev_, uintptr_t)                                    \
  V(ListNode_HandleWrap, next_, uintptr_t)                                    \
  V(Environment_ReqWrapQueue, head_, ListNode_ReqWrapQueue)                   \
  V(ListNode_ReqWrap, prev_, uintptr_t)                                       \
  V(ListNode_ReqWrap, next_, uintptr_t)

extern "C" {
#define V(Class, Member, Type)                                                \
  __attribute__((visibility("default"))) uintptr_t VORNDBG_OFFSET(            \
      Class, Member, Type);
VORNDBG_SYMBOLS(V)
#undef V
__attribute__((visibility("default"))) int VORNDBG_CONST(ContextEmbedderIndex,
                                                         kEnvironment);
__attribute__((visibility("default"))) int VORNDBG_CONST(BaseObject,
                                                         kInternalFieldCount);
}

namespace vorn {

namespace {

// The offset of a member reached through `member` from an object at a
// made-up address: no object is needed, and base-class adjustments of
// multiple inheritance are included.
template <typename Outer, typename Inner>
uintptr_t OffsetOf(Inner* (*member)(Outer*)) {
  alignas(Outer) static char storage[sizeof(Outer)];
  Outer* outer = reinterpret_cast<Outer*>(storage);
  return reinterpret_cast<uintptr_t>(member(outer)) -
         reinterpret_cast<uintptr_t>(outer);
}

}  // namespace

// Only the Environment's list pointers are kept inside it: the lists
// themselves sit behind them, so a debugger reads the pointer at the
// queue offset and adds the list's head offset to what it finds.
int GenDebugSymbols() {
  using ReqWrapUv = ReqWrap<uv_req_t>;
  vorndbg_const_ContextEmbedderIndex__kEnvironment__int =
      ContextEmbedderIndex::kEnvironment;
  vorndbg_const_BaseObject__kInternalFieldCount__int =
      BaseObject::kInternalFieldCount;

  vorndbg_offset_ExternalString__data__uintptr_t = 8;
  vorndbg_offset_ReqWrap__req_wrap_queue___ListNode_ReqWrapQueue =
      OffsetOf<ReqWrapUv, ListNode<ReqWrapBase>>(
          [](ReqWrapUv* w) { return &w->req_wrap_queue_; });
  vorndbg_offset_BaseObject__persistent_handle___v8_Persistent_v8_Object =
      OffsetOf<BaseObject, v8::Global<v8::Object>>(
          [](BaseObject* o) { return &o->persistent_handle_; });
  vorndbg_offset_Environment__handle_wrap_queue___Environment_HandleWrapQueue =
      OffsetOf<Environment, std::unique_ptr<HandleWrapQueue>>(
          [](Environment* e) { return &e->handle_wrap_queue_; });
  vorndbg_offset_Environment__req_wrap_queue___Environment_ReqWrapQueue =
      OffsetOf<Environment, std::unique_ptr<ReqWrapQueue>>(
          [](Environment* e) { return &e->req_wrap_queue_; });
  vorndbg_offset_HandleWrap__handle_wrap_queue___ListNode_HandleWrap =
      OffsetOf<HandleWrap, ListNode<HandleWrap>>(
          [](HandleWrap* w) { return &w->handle_wrap_queue_; });
  vorndbg_offset_Environment_HandleWrapQueue__head___ListNode_HandleWrap =
      OffsetOf<HandleWrapQueue, ListNode<HandleWrap>>(
          [](HandleWrapQueue* q) { return &q->head_; });
  vorndbg_offset_ListNode_HandleWrap__prev___uintptr_t =
      OffsetOf<ListNode<HandleWrap>, ListNode<HandleWrap>*>(
          [](ListNode<HandleWrap>* n) { return &n->prev_; });
  vorndbg_offset_ListNode_HandleWrap__next___uintptr_t =
      OffsetOf<ListNode<HandleWrap>, ListNode<HandleWrap>*>(
          [](ListNode<HandleWrap>* n) { return &n->next_; });
  vorndbg_offset_Environment_ReqWrapQueue__head___ListNode_ReqWrapQueue =
      OffsetOf<ReqWrapQueue, ListNode<ReqWrapBase>>(
          [](ReqWrapQueue* q) { return &q->head_; });
  vorndbg_offset_ListNode_ReqWrap__prev___uintptr_t =
      OffsetOf<ListNode<ReqWrapBase>, ListNode<ReqWrapBase>*>(
          [](ListNode<ReqWrapBase>* n) { return &n->prev_; });
  vorndbg_offset_ListNode_ReqWrap__next___uintptr_t =
      OffsetOf<ListNode<ReqWrapBase>, ListNode<ReqWrapBase>*>(
          [](ListNode<ReqWrapBase>* n) { return &n->next_; });
  return 1;
}

// Filled when the library is loaded, before any host code runs.
[[maybe_unused]] const int debug_symbols_generated = GenDebugSymbols();

}  // namespace vorn
