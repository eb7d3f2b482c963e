// The engine's floor of bench/streams/run.sh: uv_stream_floor's reads, each
// handed to script as a chunk of its own, as any runtime on this engine must
// do it. Per read: a Uint8Array of the read's length (the engine's public
// interface makes them zero-filled), made by one call into a script
// function, which has the read copied in and the chunk passed to a native
// write(2) of its bytes.
// No streams, no ticks, no microtasks: what the runtime spends beyond this
// is its own.
#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/RealmOptions.h>
#include <js/SourceText.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <js/experimental/TypedData.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <uv.h>

#include "speculation_guards.h"

namespace {

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS,
                              &JS::DefaultGlobalClassOps, nullptr, nullptr,
                              nullptr};

// A chunk made by script lives in the young generation with no buffer of
// its own; one made from C++ gets a buffer freed only by a full collection.
const char kScript[] =
    "function onread(length) {\n"
    "  const chunk = new Uint8Array(length);\n"
    "  copy(chunk);\n"
    "  write(chunk);\n"
    "}\n";

char g_block[64 * 1024];
size_t g_block_length = 0;
JSContext* g_cx = nullptr;
JS::PersistentRootedObject* g_global = nullptr;
JS::PersistentRootedValue* g_onread = nullptr;

// A native taking a chunk: runs `use(bytes, length)` over the bytes of the
// call's first argument.
template <void (*use)(uint8_t*, size_t)>
bool ChunkNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JSObject* chunk = args.get(0).isObject() ? &args[0].toObject() : nullptr;
  if (chunk == nullptr || !JS_IsUint8Array(chunk)) {
    JS_ReportErrorASCII(cx, "not a chunk");
    return false;
  }
  {
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    use(JS_GetUint8ArrayData(chunk, &shared, nogc),
        JS_GetTypedArrayLength(chunk));
  }
  args.rval().setUndefined();
  return true;
}

void CopyIn(uint8_t* bytes, size_t length) {
  memcpy(bytes, g_block, length < g_block_length ? length : g_block_length);
}

void WriteOut(uint8_t* bytes, size_t length) {
  for (size_t done = 0; done < length;) {
    ssize_t w = write(1, bytes + done, length - done);
    if (w <= 0) exit(1);
    done += static_cast<size_t>(w);
  }
}

void OnAlloc(uv_handle_t*, size_t, uv_buf_t* buf) {
  *buf = uv_buf_init(g_block, sizeof(g_block));
}

void OnRead(uv_stream_t* stream, ssize_t nread, const uv_buf_t* buf) {
  if (nread < 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(stream), nullptr);
    if (nread != UV_EOF) exit(1);
    return;
  }
  if (nread == 0) return;
  g_block_length = static_cast<size_t>(nread);
  JSContext* cx = g_cx;
  JS::RootedValueArray<1> argv(cx);
  argv[0].setNumber(static_cast<double>(nread));
  JS::RootedValue rval(cx);
  if (!JS_CallFunctionValue(cx, *g_global, *g_onread, argv, &rval)) exit(1);
}

}  // namespace

int main() {
  if (!JS_Init()) return 1;
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (cx == nullptr || !JS::InitSelfHostedCode(cx)) return 1;
  g_cx = cx;
  v8::internal::DisableSpeculationGuards(cx);
  int rc = 1;
  {
    JS::RealmOptions options;
    g_global = new JS::PersistentRootedObject(
        cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr,
                               JS::FireOnNewGlobalHook, options));
    if (*g_global == nullptr) return 1;
    JSAutoRealm ar(cx, *g_global);
    JS::CompileOptions compile(cx);
    compile.setFileAndLine("engine_floor", 1);
    JS::SourceText<mozilla::Utf8Unit> source;
    JS::RootedValue result(cx);
    if (!JS::InitRealmStandardClasses(cx) ||
        !JS_DefineFunction(cx, *g_global, "copy", ChunkNative<CopyIn>, 1,
                           0) ||
        !JS_DefineFunction(cx, *g_global, "write", ChunkNative<WriteOut>, 1,
                           0) ||
        !source.init(cx, kScript, sizeof(kScript) - 1,
                     JS::SourceOwnership::Borrowed) ||
        !JS::Evaluate(cx, compile, source, &result)) {
      return 1;
    }
    g_onread = new JS::PersistentRootedValue(cx);
    if (!JS_GetProperty(cx, *g_global, "onread", g_onread)) return 1;
    uv_loop_t* loop = uv_default_loop();
    uv_pipe_t in;
    if (uv_pipe_init(loop, &in, 0) == 0 && uv_pipe_open(&in, 0) == 0 &&
        uv_read_start(reinterpret_cast<uv_stream_t*>(&in), OnAlloc,
                      OnRead) == 0) {
      uv_run(loop, UV_RUN_DEFAULT);
      rc = 0;
    }
  }
  delete g_onread;
  delete g_global;
  JS_DestroyContext(cx);
  JS_ShutDown();
  return rc;
}
