// The bare engine of bench/streams' engine floor. Per read: one call into a
// script function with the read's length; the function makes the chunk
// (`new Uint8Array`, which the engine zero-fills and, made by script, keeps
// young without a buffer of its own; one made from C++ gets a buffer only a
// full collection frees), has the read copied in by a native call and
// passes the chunk to a native write(2) of its bytes. No streams, ticks,
// microtasks or async ids. The JIT runs with the runtime's options.

#include "bare_engine_reads.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Initialization.h>
#include <js/RealmOptions.h>
#include <js/SourceText.h>
#include <js/experimental/TypedData.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "speculation_guards.h"

namespace {

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS,
                              &JS::DefaultGlobalClassOps, nullptr, nullptr,
                              nullptr};

const char kScript[] =
    "function onread(length) {\n"
    "  const chunk = new Uint8Array(length);\n"
    "  copy(chunk);\n"
    "  write(chunk);\n"
    "}\n";

struct State {
  JSContext* cx = nullptr;
  JS::PersistentRootedObject* global = nullptr;
  JS::PersistentRootedValue* onread = nullptr;
  JSAutoRealm* realm = nullptr;
  // The read being handed over.
  const char* bytes = nullptr;
  size_t length = 0;
};
State g_state;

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
  memcpy(bytes, g_state.bytes,
         length < g_state.length ? length : g_state.length);
}

void WriteOut(uint8_t* bytes, size_t length) {
  for (size_t done = 0; done < length;) {
    ssize_t w = write(1, bytes + done, length - done);
    if (w <= 0) exit(1);
    done += static_cast<size_t>(w);
  }
}

}  // namespace

bool StartBareEngineReads() {
  if (!JS_Init()) return false;
  JSContext* cx = JS_NewContext(JS::DefaultHeapMaxBytes);
  if (cx == nullptr || !JS::InitSelfHostedCode(cx)) return false;
  g_state.cx = cx;
  v8::internal::DisableSpeculationGuards(cx);
  JS::RealmOptions options;
  g_state.global = new JS::PersistentRootedObject(
      cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr,
                             JS::FireOnNewGlobalHook, options));
  if (*g_state.global == nullptr) return false;
  g_state.realm = new JSAutoRealm(cx, *g_state.global);
  JS::CompileOptions compile(cx);
  compile.setFileAndLine("bare_engine_reads", 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  JS::RootedValue result(cx);
  g_state.onread = new JS::PersistentRootedValue(cx);
  return JS::InitRealmStandardClasses(cx) &&
         JS_DefineFunction(cx, *g_state.global, "copy", ChunkNative<CopyIn>,
                           1, 0) &&
         JS_DefineFunction(cx, *g_state.global, "write",
                           ChunkNative<WriteOut>, 1, 0) &&
         source.init(cx, kScript, sizeof(kScript) - 1,
                     JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, compile, source, &result) &&
         JS_GetProperty(cx, *g_state.global, "onread", g_state.onread);
}

bool BareEngineRead(const char* bytes, size_t length) {
  JSContext* cx = g_state.cx;
  g_state.bytes = bytes;
  g_state.length = length;
  JS::RootedValueArray<1> argv(cx);
  argv[0].setNumber(static_cast<double>(length));
  JS::RootedValue rval(cx);
  return JS_CallFunctionValue(cx, *g_state.global, *g_state.onread, argv,
                              &rval);
}

void StopBareEngineReads() {
  delete g_state.onread;
  delete g_state.realm;
  delete g_state.global;
  if (g_state.cx != nullptr) JS_DestroyContext(g_state.cx);
  g_state = State();
  JS_ShutDown();
}
