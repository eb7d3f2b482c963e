#ifndef INCLUDE_V8_MESSAGE_H_
#define INCLUDE_V8_MESSAGE_H_

#include <cstdint>
#include <cstdio>

#include "v8-data.h"
#include "v8-internal.h"
#include "v8-local-handle.h"
#include "v8-maybe.h"
#include "v8-primitive.h"

namespace v8 {

class Context;
class Isolate;
class StackTrace;
class String;
class Value;

class ScriptOriginOptions {
 public:
  V8_INLINE ScriptOriginOptions(bool is_shared_cross_origin = false,
                                bool is_opaque = false, bool is_wasm = false,
                                bool is_module = false)
      : flags_((is_shared_cross_origin ? kIsSharedCrossOrigin : 0) |
               (is_wasm ? kIsWasm : 0) | (is_opaque ? kIsOpaque : 0) |
               (is_module ? kIsModule : 0)) {}
  bool IsSharedCrossOrigin() const { return (flags_ & kIsSharedCrossOrigin) != 0; }
  bool IsOpaque() const { return (flags_ & kIsOpaque) != 0; }
  bool IsWasm() const { return (flags_ & kIsWasm) != 0; }
  bool IsModule() const { return (flags_ & kIsModule) != 0; }
  int Flags() const { return flags_; }

 private:
  enum { kIsSharedCrossOrigin = 1, kIsOpaque = 1 << 1, kIsWasm = 1 << 2,
         kIsModule = 1 << 3 };
  int flags_;
};

// Where a script came from: its name, its position in a larger resource,
// and the embedder's options for it.
class ScriptOrigin {
 public:
  V8_INLINE ScriptOrigin(Isolate* isolate, Local<Value> resource_name,
                         int resource_line_offset = 0,
                         int resource_column_offset = 0,
                         bool resource_is_shared_cross_origin = false,
                         int script_id = -1,
                         Local<Value> source_map_url = Local<Value>(),
                         bool resource_is_opaque = false, bool is_wasm = false,
                         bool is_module = false,
                         Local<Data> host_defined_options = Local<Data>())
      : isolate_(isolate),
        resource_name_(resource_name),
        resource_line_offset_(resource_line_offset),
        resource_column_offset_(resource_column_offset),
        options_(resource_is_shared_cross_origin, resource_is_opaque, is_wasm,
                 is_module),
        script_id_(script_id),
        source_map_url_(source_map_url),
        host_defined_options_(host_defined_options) {}

  V8_INLINE Local<Value> ResourceName() const { return resource_name_; }
  V8_INLINE int LineOffset() const { return resource_line_offset_; }
  V8_INLINE int ColumnOffset() const { return resource_column_offset_; }
  V8_INLINE int ScriptId() const { return script_id_; }
  V8_INLINE Local<Value> SourceMapUrl() const { return source_map_url_; }
  V8_INLINE Local<Data> GetHostDefinedOptions() const {
    return host_defined_options_;
  }
  V8_INLINE ScriptOriginOptions Options() const { return options_; }
  V8_INLINE Isolate* GetIsolate() const { return isolate_; }

 private:
  Isolate* isolate_;
  Local<Value> resource_name_;
  int resource_line_offset_;
  int resource_column_offset_;
  ScriptOriginOptions options_;
  int script_id_;
  Local<Value> source_map_url_;
  Local<Data> host_defined_options_;
};

// One frame of a captured stack trace.
class V8_EXPORT StackFrame {
 public:
  // 1-based; Message::kNoLineNumberInfo when unknown.
  int GetLineNumber() const;
  // 1-based; Message::kNoColumnInfo when unknown.
  int GetColumn() const;
  int GetScriptId() const;
  // Empty for code without a script name (eval'd code).
  Local<String> GetScriptName() const;
  Local<String> GetScriptNameOrSourceURL() const;
  // Empty for anonymous functions and top-level code.
  Local<String> GetFunctionName() const;
  bool IsEval() const;
  bool IsConstructor() const;
  bool IsWasm() const;
  bool IsUserJavaScript() const;

 private:
  StackFrame() = delete;
};

// A stack trace: the frames of a stack, youngest first.
class V8_EXPORT StackTrace {
 public:
  enum StackTraceOptions {
    kLineNumber = 1,
    kColumnOffset = 1 << 1 | kLineNumber,
    kScriptName = 1 << 2,
    kFunctionName = 1 << 3,
    kIsEval = 1 << 4,
    kIsConstructor = 1 << 5,
    kScriptNameOrSourceURL = 1 << 6,
    kScriptId = 1 << 7,
    kExposeFramesAcrossSecurityOrigins = 1 << 8,
    kOverview = kLineNumber | kColumnOffset | kScriptName | kFunctionName,
    kDetailed = kOverview | kIsEval | kIsConstructor | kScriptNameOrSourceURL
  };

  Local<StackFrame> GetFrame(Isolate* isolate, uint32_t index) const;
  int GetFrameCount() const;

  // The stack of the running script, at most `frame_limit` frames.
  static Local<StackTrace> CurrentStackTrace(
      Isolate* isolate, int frame_limit, StackTraceOptions options = kDetailed);
  // The script name (or source URL) of the youngest frame; empty when no
  // script is running.
  static Local<String> CurrentScriptNameOrSourceURL(Isolate* isolate);

 private:
  StackTrace() = delete;
};

// What the engine knows about an exception: its text, where it was thrown,
// and the stack at that point.
class V8_EXPORT Message {
 public:
  // "Uncaught Error: boom" and the like.
  Local<String> Get() const;
  Isolate* GetIsolate() const;
  V8_WARN_UNUSED_RESULT MaybeLocal<String> GetSourceLine(
      Local<Context> context) const;
  ScriptOrigin GetScriptOrigin() const;
  Local<Value> GetScriptResourceName() const;
  // Empty unless Isolate::SetCaptureStackTraceForUncaughtExceptions is on.
  Local<StackTrace> GetStackTrace() const;
  V8_WARN_UNUSED_RESULT Maybe<int> GetLineNumber(Local<Context> context) const;
  // Offsets in the script source.
  int GetStartPosition() const;
  int GetEndPosition() const;
  int GetWasmFunctionIndex() const;
  int ErrorLevel() const;
  // 0-based columns in the source line.
  int GetStartColumn() const;
  V8_WARN_UNUSED_RESULT Maybe<int> GetStartColumn(Local<Context> context) const;
  int GetEndColumn() const;
  V8_WARN_UNUSED_RESULT Maybe<int> GetEndColumn(Local<Context> context) const;
  bool IsSharedCrossOrigin() const;
  bool IsOpaque() const;

  static void PrintCurrentStackTrace(Isolate* isolate, FILE* out);

  static constexpr int kNoLineNumberInfo = 0;
  static constexpr int kNoColumnInfo = 0;
  static constexpr int kNoScriptIdInfo = 0;
  static constexpr int kNoWasmFunctionIndexInfo = -1;

 private:
  Message() = delete;
};

}  // namespace v8

#endif  // INCLUDE_V8_MESSAGE_H_
