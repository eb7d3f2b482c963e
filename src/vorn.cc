// Interim entry: runs a single script file with a minimal console, until the
// process entry and runtime core take over.

#include "vorn.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "libplatform/libplatform.h"
#include "v8.h"

namespace vorn {
namespace {

v8::Local<v8::String> NewString(v8::Isolate* isolate, const std::string& s) {
  return v8::String::NewFromUtf8(isolate, s.data(), v8::NewStringType::kNormal,
                                 static_cast<int>(s.size()))
      .ToLocalChecked();
}

void Write(FILE* out, const std::string& s) {
  fwrite(s.data(), 1, s.size(), out);
  fflush(out);
}

void WriteArgs(const v8::FunctionCallbackInfo<v8::Value>& args, FILE* out) {
  v8::Isolate* isolate = args.GetIsolate();
  v8::HandleScope scope(isolate);
  std::string line;
  for (int i = 0; i < args.Length(); i++) {
    v8::String::Utf8Value str(isolate, args[i]);
    // A failed conversion leaves its exception pending for the caller.
    if (*str == nullptr) return;
    if (i > 0) line += ' ';
    line.append(*str, str.length());
  }
  line += '\n';
  Write(out, line);
}

void ConsoleLog(const v8::FunctionCallbackInfo<v8::Value>& args) {
  WriteArgs(args, stdout);
}

void ConsoleError(const v8::FunctionCallbackInfo<v8::Value>& args) {
  WriteArgs(args, stderr);
}

void InstallConsole(v8::Isolate* isolate, v8::Local<v8::Context> context) {
  v8::Local<v8::Object> console = v8::Object::New(isolate);
  auto add = [&](const char* name, v8::FunctionCallback callback) {
    v8::Local<v8::Function> fn = v8::FunctionTemplate::New(isolate, callback)
                                     ->GetFunction(context)
                                     .ToLocalChecked();
    fn->SetName(NewString(isolate, name));
    console->Set(context, NewString(isolate, name), fn).Check();
  };
  add("log", ConsoleLog);
  add("error", ConsoleError);
  context->Global()
      ->Set(context, NewString(isolate, "console"), console)
      .Check();
}

std::string ToUtf8(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::String::Utf8Value str(isolate, value);
  return *str ? std::string(*str, str.length()) : std::string();
}

void ReportException(v8::Isolate* isolate, v8::TryCatch* try_catch) {
  v8::HandleScope scope(isolate);
  v8::Local<v8::Context> context = isolate->GetCurrentContext();
  // Reading `stack` or converting the exception may itself throw.
  v8::TryCatch inner(isolate);
  std::string out;

  v8::Local<v8::Message> message = try_catch->Message();
  if (!message.IsEmpty()) {
    out += ToUtf8(isolate, message->GetScriptResourceName());
    int line = message->GetLineNumber(context).FromMaybe(0);
    if (line > 0) out += ":" + std::to_string(line);
    out += '\n';
    v8::Local<v8::String> source_line;
    if (message->GetSourceLine(context).ToLocal(&source_line)) {
      std::string src = ToUtf8(isolate, source_line);
      int start = message->GetStartColumn(context).FromMaybe(0);
      int end = message->GetEndColumn(context).FromMaybe(start + 1);
      out += src + '\n';
      // Keep tabs so the caret lines up under the source.
      for (int i = 0; i < start; i++)
        out += (i < static_cast<int>(src.size()) && src[i] == '\t') ? '\t' : ' ';
      out += std::string(end > start ? end - start : 1, '^');
      out += '\n';
    }
    out += '\n';
  }

  v8::Local<v8::Value> exception = try_catch->Exception();
  std::string text;
  if (!exception.IsEmpty()) {
    v8::Local<v8::Value> stack;
    if (exception->IsObject() &&
        exception.As<v8::Object>()
            ->Get(context, NewString(isolate, "stack"))
            .ToLocal(&stack) &&
        stack->IsString()) {
      text = ToUtf8(isolate, stack);
    } else {
      text = ToUtf8(isolate, exception);
    }
  }
  out += text.empty() ? "Uncaught exception" : text;
  out += '\n';
  Write(stderr, out);
}

bool ReadFile(const std::string& path, std::string* contents, int* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = errno;
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) contents->append(buf, n);
  // A directory opens fine and fails on read.
  bool ok = !ferror(f);
  *error = ok ? 0 : errno;
  fclose(f);
  return ok;
}

int RunScript(v8::Isolate* isolate, v8::Local<v8::Context> context,
              const std::string& filename, const std::string& source) {
  v8::TryCatch try_catch(isolate);
  v8::Local<v8::String> code;
  if (!v8::String::NewFromUtf8(isolate, source.data(),
                               v8::NewStringType::kNormal,
                               static_cast<int>(source.size()))
           .ToLocal(&code)) {
    fprintf(stderr, "Error: %s is too large\n", filename.c_str());
    return 1;
  }
  v8::ScriptOrigin origin(isolate, NewString(isolate, filename));
  v8::Local<v8::Script> script;
  if (!v8::Script::Compile(context, code, &origin).ToLocal(&script) ||
      script->Run(context).IsEmpty()) {
    ReportException(isolate, &try_catch);
    return 1;
  }
  isolate->PerformMicrotaskCheckpoint();
  if (try_catch.HasCaught()) {
    ReportException(isolate, &try_catch);
    return 1;
  }
  return 0;
}

}  // namespace

int Start(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "Usage: %s <script.js>\n", argc > 0 ? argv[0] : "vorn");
    return 9;
  }

  std::error_code ec;
  std::string filename =
      std::filesystem::absolute(argv[1], ec).lexically_normal().string();
  if (ec) filename = argv[1];
  std::string source;
  int error = 0;
  if (!ReadFile(filename, &source, &error)) {
    if (error == ENOENT)
      fprintf(stderr, "Error: Cannot find module '%s'\n", filename.c_str());
    else
      fprintf(stderr, "Error: Cannot read module '%s': %s\n", filename.c_str(),
              strerror(error));
    return 1;
  }

  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  v8::V8::Initialize();

  v8::Isolate::CreateParams params;
  params.array_buffer_allocator =
      v8::ArrayBuffer::Allocator::NewDefaultAllocator();
  v8::Isolate* isolate = v8::Isolate::New(params);
  int rc;
  {
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    InstallConsole(isolate, context);
    rc = RunScript(isolate, context, filename, source);
  }
  isolate->Dispose();
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
  delete params.array_buffer_allocator;
  return rc;
}

}  // namespace vorn
