// The fs binding. For now it holds the module loaders' file helpers and the
// synchronous descriptor reads and writes that interim stdio uses; the rest
// of the file system joins it.

#include <fcntl.h>
#include <uv.h>

#include <cstring>
#include <string>
#include <vector>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {
namespace fs {

using v8::Array;
using v8::ArrayBufferView;
using v8::Boolean;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::NewStringType;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Frees a request's libuv resources on every way out.
struct FSReqScope {
  uv_fs_t req;
  ~FSReqScope() { uv_fs_req_cleanup(&req); }
};

void InternalModuleStat(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  CHECK(args[0]->IsString());
  Utf8Value path(env->isolate(), args[0]);

  FSReqScope scope;
  int rc = uv_fs_stat(env->event_loop(), &scope.req, *path, nullptr);
  if (rc == 0) {
    // Only the directory bit: block devices and sockets count as 1 too.
    const uv_stat_t* const s = static_cast<const uv_stat_t*>(scope.req.ptr);
    rc = !!(s->st_mode & S_IFDIR);
  }

  args.GetReturnValue().Set(rc);
}

// Whether the text mentions any key the loaders care about, by position of
// quote pairs alone: keys and string values alike are candidates.
bool ContainsModuleKeys(const char* p, const char* end) {
  const char* pos[2] = {nullptr, nullptr};
  int n = 0;
  while (p < end) {
    char c = *p++;
    if (c == '\\') {
      // The byte after a backslash is consumed with it; a consumed
      // backslash escapes the next byte in turn, so a quote right after any
      // backslash is never counted.
      while (p < end && *p++ == '\\') {
      }
      continue;
    }
    if (c != '"') continue;

    pos[n++] = p;
    if (n < 2) continue;
    n = 0;

    size_t length = pos[1] - pos[0] - 1;
    const char* word = pos[0];
    bool match = (length == 4 && (memcmp(word, "main", 4) == 0 ||
                                  memcmp(word, "name", 4) == 0 ||
                                  memcmp(word, "type", 4) == 0)) ||
                 (length == 7 && (memcmp(word, "exports", 7) == 0 ||
                                  memcmp(word, "imports", 7) == 0));
    // A match right at the end of the file does not count.
    if (match) return p < end;
  }
  return false;
}

void InternalModuleReadJSON(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  uv_loop_t* loop = env->event_loop();

  CHECK(args[0]->IsString());
  Utf8Value path(isolate, args[0]);

  if (strlen(*path) != path.length()) {
    // A NUL byte in the path: no such file.
    return args.GetReturnValue().Set(Array::New(isolate));
  }

  int fd;
  {
    FSReqScope open_req;
    fd = uv_fs_open(loop, &open_req.req, *path, O_RDONLY, 0, nullptr);
  }
  if (fd < 0) {
    return args.GetReturnValue().Set(Array::New(isolate));
  }

  struct CloseOnExit {
    uv_loop_t* loop;
    int fd;
    ~CloseOnExit() {
      FSReqScope close_req;
      CHECK_EQ(0, uv_fs_close(loop, &close_req.req, fd, nullptr));
    }
  } close_on_exit{loop, fd};

  constexpr size_t kBlockSize = 32 << 10;
  std::vector<char> chars;
  int64_t offset = 0;
  ssize_t numchars;
  do {
    const size_t start = chars.size();
    chars.resize(start + kBlockSize);

    uv_buf_t buf;
    buf.base = &chars[start];
    buf.len = kBlockSize;

    FSReqScope read_req;
    numchars = uv_fs_read(loop, &read_req.req, fd, &buf, 1, offset, nullptr);
    if (numchars < 0) {
      return args.GetReturnValue().Set(Array::New(isolate));
    }
    offset += numchars;
  } while (static_cast<size_t>(numchars) == kBlockSize);

  size_t start = 0;
  if (offset >= 3 && 0 == memcmp(chars.data(), "\xEF\xBB\xBF", 3)) {
    start = 3;  // Skip the UTF-8 byte-order mark.
  }

  const size_t size = offset - start;
  if (size > static_cast<size_t>(String::kMaxLength)) {
    // Too long for a script string: treated like a file that cannot be read.
    return args.GetReturnValue().Set(Array::New(isolate));
  }
  bool contains_keys =
      ContainsModuleKeys(chars.data() + start, chars.data() + offset);

  Local<String> text;
  if (!String::NewFromUtf8(isolate, chars.data() + start,
                           NewStringType::kNormal, static_cast<int>(size))
           .ToLocal(&text)) {
    return args.GetReturnValue().Set(Array::New(isolate));
  }
  Local<Value> values[] = {text, Boolean::New(isolate, contains_keys)};
  args.GetReturnValue().Set(Array::New(isolate, values, arraysize(values)));
}

// Fills the script's context object the way every failed sync call does.
void FillContext(Environment* env, Local<Value> ctx, int err,
                 const char* syscall) {
  if (!ctx->IsObject()) {
    env->isolate()->ThrowException(
        UVException(env->isolate(), err, syscall));
    return;
  }
  env->CollectUVExceptionInfo(ctx, err, syscall);
}

// writeBuffer(fd, buffer, offset, length, position, undefined, ctx): the
// synchronous form only, until the file system lands.
void WriteBuffer(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsArrayBufferView());
  const int fd = args[0].As<Integer>()->Value();
  ArrayBufferViewContents<char> contents(args[1].As<ArrayBufferView>());
  const size_t offset = args[2]->IsNumber()
      ? static_cast<size_t>(args[2].As<Integer>()->Value()) : 0;
  size_t length = args[3]->IsNumber()
      ? static_cast<size_t>(args[3].As<Integer>()->Value())
      : contents.length() - offset;
  CHECK_LE(offset, contents.length());
  CHECK_LE(length, contents.length() - offset);
  const int64_t position = args[4]->IsNumber()
      ? args[4].As<Integer>()->Value() : -1;

  size_t written = 0;
  while (written < length) {
    uv_buf_t buf = uv_buf_init(const_cast<char*>(contents.data()) + offset +
                                   written,
                               static_cast<unsigned>(length - written));
    FSReqScope req;
    int rc = uv_fs_write(env->event_loop(), &req.req, fd, &buf, 1,
                         position < 0 ? -1 : position + written, nullptr);
    if (rc < 0) return FillContext(env, args[6], rc, "write");
    written += rc;
  }
  args.GetReturnValue().Set(static_cast<double>(written));
}

// writeString(fd, string, position, encoding, undefined, ctx): UTF-8 only,
// synchronous only, until the file system lands.
void WriteString(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsInt32());
  const int fd = args[0].As<Integer>()->Value();
  Utf8Value text(env->isolate(), args[1]);
  const int64_t position = args[2]->IsNumber()
      ? args[2].As<Integer>()->Value() : -1;

  size_t written = 0;
  while (written < text.length()) {
    uv_buf_t buf = uv_buf_init(*text + written,
                               static_cast<unsigned>(text.length() - written));
    FSReqScope req;
    int rc = uv_fs_write(env->event_loop(), &req.req, fd, &buf, 1,
                         position < 0 ? -1 : position + written, nullptr);
    if (rc < 0) return FillContext(env, args[5], rc, "write");
    written += rc;
  }
  args.GetReturnValue().Set(static_cast<double>(written));
}

// readFileUtf8(fd, flags, ctx): reads a descriptor to its end as UTF-8.
void ReadFileUtf8(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(args[0]->IsInt32());
  const int fd = args[0].As<Integer>()->Value();

  std::string result;
  char buffer[8192];
  for (;;) {
    uv_buf_t buf = uv_buf_init(buffer, sizeof(buffer));
    FSReqScope req;
    int rc = uv_fs_read(env->event_loop(), &req.req, fd, &buf, 1, -1, nullptr);
    if (rc < 0) return FillContext(env, args[2], rc, "read");
    if (rc == 0) break;
    result.append(buffer, rc);
  }
  Local<Value> text;
  if (ToV8Value(env->context(), result).ToLocal(&text))
    args.GetReturnValue().Set(text);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "internalModuleReadJSON", InternalModuleReadJSON);
  SetMethod(context, target, "internalModuleStat", InternalModuleStat);
  SetMethod(context, target, "writeBuffer", WriteBuffer);
  SetMethod(context, target, "writeString", WriteString);
  SetMethod(context, target, "readFileUtf8", ReadFileUtf8);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(InternalModuleReadJSON);
  registry->Register(InternalModuleStat);
  registry->Register(WriteBuffer);
  registry->Register(WriteString);
  registry->Register(ReadFileUtf8);
}

}  // namespace

}  // namespace fs
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(fs, vorn::fs::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(fs, vorn::fs::RegisterExternalReferences)
