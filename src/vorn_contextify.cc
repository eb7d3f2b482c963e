// Minimal contextify binding until vm contexts and scripts land: compiles
// module wrappers as functions and runs classic scripts in the main context,
// which is what the interim CommonJS loader and the eval entries need.

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace contextify {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::Object;
using v8::Script;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::TryCatch;
using v8::Value;

namespace {

// compileFunction(code, filename, lineOffset, columnOffset, cachedData,
//                 produceCachedData, parsingContext, contextExtensions,
//                 params) → { function }
void CompileFunction(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  CHECK(args[0]->IsString());
  CHECK(args[1]->IsString());
  Local<String> code = args[0].As<String>();
  Local<String> filename = args[1].As<String>();
  int line_offset = args[2]->IsInt32() ? args[2].As<Integer>()->Value() : 0;
  int column_offset = args[3]->IsInt32() ? args[3].As<Integer>()->Value() : 0;

  // The loader's five names fit on the stack; longer lists go to the heap.
  MaybeStackBuffer<Local<String>, 8> params;
  if (args[8]->IsArray()) {
    Local<Array> list = args[8].As<Array>();
    // Asked once: every module passes the same short list.
    const uint32_t param_count = list->Length();
    params.AllocateSufficientStorage(param_count);
    for (uint32_t i = 0; i < param_count; i++) {
      Local<Value> param;
      if (!list->Get(context, i).ToLocal(&param)) return;
      CHECK(param->IsString());
      params[i] = param.As<String>();
    }
  }

  ScriptOrigin origin(isolate, filename, line_offset, column_offset);
  ScriptCompiler::Source source(code, origin);
  TryCatch try_catch(isolate);
  Local<Function> fn;
  if (!ScriptCompiler::CompileFunction(context, &source, params.length(),
                                       params.out(), 0, nullptr)
           .ToLocal(&fn)) {
    // Rethrown with its message, so the source line and caret are printed.
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      try_catch.ReThrow();
    return;
  }

  Local<Object> result = Object::New(isolate);
  if (result->Set(context, env->function_string(), fn).IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(result);
}

// runScriptInThisContext(code, filename) → the completion value.
void RunScriptInThisContext(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  CHECK(args[0]->IsString());
  CHECK(args[1]->IsString());
  ScriptOrigin origin(isolate, args[1]);
  ScriptCompiler::Source source(args[0].As<String>(), origin);

  TryCatch try_catch(isolate);
  Local<Script> script;
  Local<Value> result;
  if (!ScriptCompiler::Compile(context, &source).ToLocal(&script) ||
      !script->Run(context).ToLocal(&result)) {
    if (try_catch.HasCaught() && !try_catch.HasTerminated())
      try_catch.ReThrow();
    return;
  }
  args.GetReturnValue().Set(result);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "compileFunction", CompileFunction);
  SetMethod(context, target, "runScriptInThisContext", RunScriptInThisContext);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(CompileFunction);
  registry->Register(RunScriptInThisContext);
}

}  // namespace

}  // namespace contextify
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(contextify, vorn::contextify::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(contextify,
                                vorn::contextify::RegisterExternalReferences)
