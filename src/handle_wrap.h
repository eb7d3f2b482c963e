// The base of every native object that owns one libuv handle on behalf of a
// script object: explicit close, ref/unref, and the environment's handle list.
#ifndef SRC_HANDLE_WRAP_H_
#define SRC_HANDLE_WRAP_H_

#include "async_wrap.h"
#include "util.h"
#include "uv.h"
#include "v8.h"

namespace vorn {

class Environment;
class ExternalReferenceRegistry;

class HandleWrap : public AsyncWrap {
 public:
  static void Close(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Ref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Unref(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void HasRef(const v8::FunctionCallbackInfo<v8::Value>& args);

  static inline bool IsAlive(const HandleWrap* wrap) {
    return wrap != nullptr && wrap->IsDoneInitializing() &&
           wrap->state_ != kClosed;
  }

  static inline bool HasRef(const HandleWrap* wrap) {
    return IsAlive(wrap) && uv_has_ref(wrap->GetHandle());
  }

  inline uv_handle_t* GetHandle() const { return handle_; }

  // Closes the handle once; the callback (a function) runs when libuv is done.
  virtual void Close(
      v8::Local<v8::Value> close_callback = v8::Local<v8::Value>());

  static v8::Local<v8::FunctionTemplate> GetConstructorTemplate(
      Environment* env);
  static void RegisterExternalReferences(ExternalReferenceRegistry* registry);

  bool IsNotIndicativeOfMemoryLeakAtExit() const override;
  void OnGCCollect() final;

 protected:
  HandleWrap(Environment* env, v8::Local<v8::Object> object,
             uv_handle_t* handle, AsyncWrap::ProviderType provider);

  // Runs once from libuv's close callback, before the script callback.
  virtual void OnClose() {}

  // For handles whose libuv handle is initialised after construction.
  void MarkAsInitialized();
  void MarkAsUninitialized();

  inline bool IsHandleClosing() const {
    return state_ == kClosing || state_ == kClosed;
  }

 private:
  friend class Environment;
  friend class HandleWrapQueue;
  friend int GenDebugSymbols();

  static void OnClose(uv_handle_t* handle);

  // Links the wrap into the environment's handle list.
  ListNode<HandleWrap> handle_wrap_queue_;
  enum { kInitialized, kClosing, kClosed } state_;
  uv_handle_t* const handle_;
};

// The environment's list of live handle wraps, newest last.
class HandleWrapQueue
    : public ListHead<HandleWrap, &HandleWrap::handle_wrap_queue_> {};

}  // namespace vorn

#endif  // SRC_HANDLE_WRAP_H_
