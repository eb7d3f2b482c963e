// Shared internals of errors, messages and stack traces (exception.cc,
// message.cc, stack_trace.cc, builtins.cc).
#ifndef ENGINE_SRC_ERRORS_H_
#define ENGINE_SRC_ERRORS_H_

#include <js/ErrorReport.h>

#include <list>
#include <optional>
#include <string>
#include <vector>

#include "api.h"

namespace v8 {
namespace internal {

// ---------------------------------------------------------------------------
// Per-isolate state: message listeners and the embedder's stack options.

struct ErrorsIsolateState {
  struct Listener {
    MessageCallback callback;
    int levels;
    JS::Heap<JS::Value> data;
  };
  // A list so that entries (and their barriered Heap cells) never move.
  std::list<Listener> listeners;
  bool capture_uncaught = false;
  int capture_frame_limit = 10;
  PrepareStackTraceCallback prepare_callback = nullptr;
  // Depth of Error.prepareStackTrace calls; nested formatting uses the
  // default format instead of calling it again.
  int js_prepare_depth = 0;
};

// The state of `isolate`, made on first use and freed with the isolate.
ErrorsIsolateState* GetErrorsState(IsolateImpl* isolate);
// The state if it exists yet, else null.
ErrorsIsolateState* FindErrorsState(IsolateImpl* isolate);

// ---------------------------------------------------------------------------
// Strings.

bool AppendJSString(JSContext* cx, JSString* str, std::u16string* out);
JSString* NewJSString(JSContext* cx, const std::u16string& s);
std::u16string U16(const char* ascii);
std::u16string NumberToU16(uint32_t n);

// V8's side-effect-free rendering of a value for messages: strings as
// themselves, errors as "Name: message", plain objects as "#<Ctor>".
bool NoSideEffectsToString(JSContext* cx, JS::HandleValue v,
                           std::u16string* out);
// A data property found along the prototype chain without running getters
// or proxy traps; undefined when absent or an accessor.
bool GetDataProperty(JSContext* cx, JS::HandleObject obj, const char* name,
                     JS::MutableHandleValue out);

// Throws a TypeError with `message` (UTF-8) from native code.
bool ThrowTypeError(JSContext* cx, const char* message);

// Enters a realm for the extent of the scope when the cx is in none: the
// realm of `hint` if given, else the isolate's first context.
class V8_NODISCARD AnyRealmScope {
 public:
  AnyRealmScope(IsolateImpl* isolate, JSObject* hint);
  bool ok() const { return ok_; }

 private:
  std::optional<JSAutoRealm> ar_;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------
// Frames (stack_trace.cc).

// What a stack string or a CallSite shows of one SavedFrame.
struct FrameInfo {
  std::u16string function_name;
  bool has_function_name = false;
  // Script name, or empty for eval'd code (which shows its eval origin).
  std::u16string file_name;
  bool has_file_name = false;
  std::u16string eval_origin;
  bool is_eval = false;
  std::u16string type_name;
  bool has_type_name = false;
  std::u16string method_name;
  bool has_method_name = false;
  uint32_t line = 0;
  uint32_t column = 0;  // 1-based
  uint32_t script_id = 0;
  bool is_async = false;
  bool is_toplevel = true;
  bool is_constructor = false;
  // A built-in's frame (Array.map), shown without a position.
  bool is_builtin = false;
  // A Promise.all / allSettled / any element (function_name names the
  // combinator): the index of the element whose settling is awaited.
  int promise_index = -1;
  bool is_promise_all = false;
  // A WebAssembly function's frame: `file_name` is its module's wasm://
  // URL, `line` 1 and `column` the byte offset in the module plus one.
  bool is_wasm = false;
  uint32_t wasm_function_index = 0;
};

// The frames of the SavedFrame chain `top` as V8 would list them, at most
// `limit`: self-hosted frames dropped and, past the first await, only the
// async functions RecordAwaiters found awaiting, marked async.
bool CollectFrames(JSContext* cx, JS::HandleObject top, int limit,
                   std::vector<FrameInfo>* out,
                   JS::HandleValue awaiters = JS::UndefinedHandleValue);
// "fn (file:line:col)", as after "    at " in a stack string.
std::u16string FormatFrame(const FrameInfo& frame);

// CallSite objects for Error.prepareStackTrace (with `proto`), and the same
// class without a prototype for StackFrame handles.
bool InitCallSitePrototype(JSContext* cx, JS::HandleObject proto);
JSObject* NewCallSite(JSContext* cx, JS::HandleObject proto,
                      const FrameInfo& frame);
// `values`, when given, holds a receiver and a callee for each frame of
// script before the first await (NoteCallInfos).
bool NewCallSiteArray(JSContext* cx, JS::HandleObject proto,
                      const std::vector<FrameInfo>& frames,
                      JS::MutableHandleObject out,
                      JS::HandleObject values = nullptr);
// A StackTrace handle's object over `frames`.
JSObject* NewStackTraceObject(JSContext* cx,
                              const std::vector<FrameInfo>& frames);
// Captures the running script's stack (null when no script runs), with
// RecordAwaiters.
bool CaptureStack(JSContext* cx, int max_frames, JS::MutableHandleObject out);
// Notes for the stack `top`, just captured, the async functions (and
// Promise combinators) awaiting the one the running promise job resumes,
// at most `limit`: what its frames past the first await may show. A stack
// captured earlier (`from_job`) may also have been awaited by the function
// the job resumes, which then catches its error.
bool RecordAwaiters(JSContext* cx, JS::HandleObject top, int limit,
                    bool from_job = false);
// The awaiters RecordAwaiters last noted for `top`, for a stack kept to be
// read later: SpiderMonkey shares one SavedFrame between equal stacks,
// whose awaiters may differ. Pass it to CollectFrames as `awaiters`
// (undefined there: look them up).
JS::Value NotedAwaiters(JSContext* cx, JS::HandleObject top);
// For each (global, async function, promise) of `triples`, the line,
// column and source id of the await at which the function's suspended frame
// waits for the promise, as Int32 values in `out` (zeros when unknown).
bool LocateAwaits(JSContext* cx, JS::HandleValueVector triples,
                  JS::MutableHandleValueVector out);

// ---------------------------------------------------------------------------
// Receivers and callees of frames (call_info.cc).

// Notes, for the SavedFrames of the stack `top` just captured (the
// frames still live), what their text needs of the receiver and callee,
// when not known from an earlier capture. With `want_values`, also
// leaves in `values` each frame's receiver and callee as CallSite
// getThis/getFunction answer them. `cut`: frames above `top` were left out.
bool NoteCallInfos(JSContext* cx, JS::HandleObject top, int limit,
                   bool want_values, bool cut,
                   JS::MutableHandleObject values);
// Fills in the type and method names, construct call and top-level flags
// noted for the SavedFrame `frame`, if any.
bool ApplyCallInfo(JSContext* cx, JS::HandleObject frame, FrameInfo* out);
// Whether the realm's `Error` (its constructor) has a prepareStackTrace
// function, so that a capture now will reach scripts as CallSites.
bool WantsCallSiteValues(JSContext* cx, JS::HandleObject error_ctor);

// ---------------------------------------------------------------------------
// Per-realm error machinery (builtins.cc).

// The realm record of the current realm, or null if the context was not
// made by Context::New.
JSObject* CurrentErrorRealm(JSContext* cx);
// Makes an error of `type` with `message` as `new TypeError(message)` in the
// current realm would, own `stack` included.
bool MakeError(JSContext* cx, JSExnType type, JS::HandleValue message,
               JS::MutableHandleValue out);
// After a failed JSON parse of `text`: its SyntaxError is replaced by one
// with V8's text ("Unexpected token } in JSON at position 5"). Returns false.
bool RethrowJsonError(JSContext* cx, JS::HandleString text);
// The stack captured for an error (or for an object given to
// Error.captureStackTrace), or null.
JSObject* ErrorCapturedFrames(JSContext* cx, JS::HandleValue error);

// ---------------------------------------------------------------------------
// Messages (message.cc).

// A Message object for `exception`, thrown with the stack `throw_stack`
// (null when unknown: the error's own stack is used).
JSObject* NewMessageObject(IsolateImpl* isolate, JS::HandleValue exception,
                           JS::HandleObject throw_stack);

}  // namespace internal
}  // namespace v8

#endif  // ENGINE_SRC_ERRORS_H_
