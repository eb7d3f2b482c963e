// libFuzzer target over the http2 binding. The first byte picks the mode:
//   even: the rest is what a client sends to a server session after its
//         preface; the script side answers every request, reads bodies,
//         pings and then destroys the session;
//   odd:  the rest is a packed header string whose first two bytes give
//         the count, unpacked as an outgoing header list.
// The binding's source is compiled into this target (instrumented); the
// rest of the runtime comes from the normal build's libdezoz2.so. A session
// checks at destruction that nghttp2 gave back every byte it took.

// The library carries the binding too; the process-wide callback sets get
// a name of their own here, so the two copies do not share (and free) one.
#define callback_struct_saved fuzz_callback_struct_saved
#include "../../src/vorn_http2.cc"  // NOLINT(build/include)
#undef callback_struct_saved

#include <sanitizer/lsan_interface.h>

#include <memory>
#include <string>
#include <vector>

#include "vorn.h"

namespace {

std::unique_ptr<vorn::MultiIsolatePlatform> platform;
std::unique_ptr<vorn::CommonEnvironmentSetup> setup;
v8::Global<v8::Function> feed;
v8::Global<v8::Function> end;

// The script half of a server, as small as the binding allows.
const char kServerScript[] = R"JS(
const { internalBinding } = require('internal/test/binding');
const { JSStream } = internalBinding('js_stream');
const { WriteWrap, ShutdownWrap } = internalBinding('stream_wrap');
const h2 = globalThis.http2Binding;
const on = (name) => function(...args) {
  const e = this.events;
  if (e && e[name]) return e[name].apply(this, args);
  return name === 'streamClose' ? (this.destroy(), true) : undefined;
};
h2.setCallbackFunctions(on('error'), on('priority'), on('settings'),
  on('ping'), on('headers'), on('frameError'), on('goaway'), on('altsvc'),
  on('origin'), on('trailers'), on('streamClose'));
const packed = (pairs) => [pairs.map(([n, v]) => `${n}\0${v}\0\0`).join(''),
                           pairs.length];
globalThis.fuzzFeed = (bytes) => {
  const stream = new JSStream();
  stream.onreadstart = stream.onreadstop = stream.onshutdown = () => 0;
  stream.isClosing = () => false;
  stream.onwrite = (req) => { setImmediate(() => stream.finishWrite(req, 0)); return 0; };
  h2.optionsBuffer[10] = 0;
  const session = new h2.Http2Session(0);
  // Streams still open when the input ends are destroyed before their
  // session, as the script half does.
  session.streams = new Set();
  session.events = {
    error() { this.destroy(1, false); },
    goaway() { this.destroy(0, false); },
    headers(s, id, cat, flags) {
      session.streams.add(s);
      s.events = {
        trailers() { this.trailers(packed([['x-t', '1']])); },
        streamClose() { session.streams.delete(this); this.destroy(); return true; },
      };
      s.onread = () => {};
      s.readStart();
      if (id % 3 === 0) { s.rstStream(8); return; }
      if (s.respond(packed([[':status', 200], ['x-id', id]]), 2) !== 0) return;
      const req = new WriteWrap();
      req.handle = s;
      req.oncomplete = () => {};
      req.buffer = Buffer.alloc(id % 5 * 1000, 'b');
      s.writeBuffer(req, req.buffer);
      const sreq = new ShutdownWrap();
      sreq.handle = s;
      sreq.oncomplete = () => {};
      s.shutdown(sreq);
      if (id % 7 === 0) s.pushPromise(packed([[':method', 'GET'], [':path', '/p'],
                                              [':scheme', 'http'], [':authority', 'a']]), 1);
    },
  };
  session.fields[0] = 0xff;
  session.fields[1] = 1;
  session.fields[2] = 1;
  session.ondone = () => {};
  session.consume(stream);
  h2.settingsBuffer[7] = 0;
  session.settings(() => {});
  session.ping(undefined, () => {});
  stream.readBuffer(Buffer.from('PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n'));
  stream.readBuffer(bytes);
  return session;
};
globalThis.fuzzEnd = (session) => {
  for (const s of session.streams) s.destroy();
  session.streams.clear();
  session.destroy(0, false);
};
)JS";

void RunLoop() {
  uv_loop_t* loop = setup->event_loop();
  for (int i = 0; i < 8 && uv_run(loop, UV_RUN_NOWAIT) != 0; i++) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The platform, isolate and environment live for the whole run.
  __lsan_disable();
  platform = vorn::MultiIsolatePlatform::Create(2);
  v8::V8::InitializePlatform(platform.get());
  v8::V8::SetFlagsFromString("--expose-gc");
  v8::V8::Initialize();
  vorn::binding::RegisterBuiltinModules();

  std::vector<std::string> errors;
  setup = vorn::CommonEnvironmentSetup::Create(
      platform.get(), &errors, std::vector<std::string>{"vorn"},
      std::vector<std::string>{});
  CHECK(setup);
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = setup->context();
  v8::Context::Scope context_scope(context);

  // A binding object as the registry makes them: binding data lives in it.
  v8::Local<v8::Object> binding_object =
      setup->env()
          ->binding_data_ctor_template()
          ->InstanceTemplate()
          ->NewInstance(context)
          .ToLocalChecked();
  vorn::http2::Initialize(binding_object, v8::Undefined(isolate), context,
                          nullptr);
  context->Global()
      ->Set(context, vorn::OneByteString(isolate, "http2Binding"),
            binding_object)
      .Check();

  CHECK(!vorn::LoadEnvironment(
             setup->env(),
             [&](const vorn::StartExecutionCallbackInfo& info)
                 -> v8::MaybeLocal<v8::Value> {
               v8::Local<v8::Value> source =
                   vorn::OneByteString(isolate, kServerScript);
               // The server script runs with the builtin require.
               v8::Local<v8::Value> compile_args[] = {
                   vorn::OneByteString(isolate, "require"), source};
               v8::Local<v8::Function> function_ctor =
                   context->Global()
                       ->Get(context, vorn::OneByteString(isolate, "Function"))
                       .ToLocalChecked()
                       .As<v8::Function>();
               v8::Local<v8::Value> compiled;
               if (!function_ctor->NewInstance(context, 2, compile_args)
                        .ToLocal(&compiled)) {
                 return {};
               }
               v8::Local<v8::Value> require = info.native_require;
               return compiled.As<v8::Function>()->Call(
                   context, v8::Undefined(isolate), 1, &require);
             })
             .IsEmpty());
  v8::Local<v8::Value> fn =
      context->Global()
          ->Get(context, vorn::OneByteString(isolate, "fuzzFeed"))
          .ToLocalChecked();
  CHECK(fn->IsFunction());
  feed.Reset(isolate, fn.As<v8::Function>());
  end.Reset(isolate, context->Global()
                         ->Get(context, vorn::OneByteString(isolate, "fuzzEnd"))
                         .ToLocalChecked()
                         .As<v8::Function>());
  RunLoop();
  __lsan_enable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  v8::Isolate* isolate = setup->isolate();
  v8::Isolate::Scope isolate_scope(isolate);
  v8::HandleScope handle_scope(isolate);
  v8::Local<v8::Context> context = setup->context();
  v8::Context::Scope context_scope(context);
  vorn::Environment* env = setup->env();

  if (data[0] % 2 == 1) {
    if (size < 3) return 0;
    const uint32_t count = data[1] | (data[2] << 8);
    v8::Local<v8::Value> text =
        v8::String::NewFromOneByte(isolate, data + 3,
                                   v8::NewStringType::kNormal,
                                   static_cast<int>(size - 3))
            .ToLocalChecked();
    v8::Local<v8::Value> items[] = {text,
                                    v8::Integer::NewFromUnsigned(isolate, count)};
    v8::Local<v8::Array> list = v8::Array::New(isolate, items, 2);
    v8::TryCatch try_catch(isolate);
    if (!vorn::http2::HeaderListArg(env, list)) return 0;
    vorn::http2::Http2Headers headers(env, list);
    if (!headers.ok()) return 0;
    // Every entry handed on lies in the list's storage or is the collapsed
    // one-byte entry, and ends inside it.
    for (size_t i = 0; i < headers.length(); i++) {
      const nghttp2_nv& nv = headers.data()[i];
      volatile uint8_t sink = 0;
      for (size_t j = 0; j < nv.namelen; j++) sink ^= nv.name[j];
      for (size_t j = 0; j < nv.valuelen; j++) sink ^= nv.value[j];
      (void)sink;
    }
    return 0;
  }

  v8::Local<v8::Object> bytes =
      vorn::Buffer::Copy(env, reinterpret_cast<const char*>(data + 1),
                         size - 1)
          .ToLocalChecked();
  v8::Local<v8::Value> arg = bytes;
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::Value> session;
  if (feed.Get(isolate)
          ->Call(context, v8::Undefined(isolate), 1, &arg)
          .ToLocal(&session)) {
    RunLoop();
    if (end.Get(isolate)
            ->Call(context, v8::Undefined(isolate), 1, &session)
            .IsEmpty()) {
      try_catch.Reset();
    }
  }
  RunLoop();
  // Collected sessions check their nghttp2 memory as they go.
  static int runs = 0;
  if (++runs % 64 == 0) isolate->LowMemoryNotification();
  return 0;
}
