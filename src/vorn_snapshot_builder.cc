#include "vorn_snapshot_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "debug_utils-inl.h"
#include "env-inl.h"
#include "handle_wrap.h"
#include "req_wrap.h"
#include "realm.h"
#include "util-inl.h"
#include "v8-script.h"
#include "vorn_binding.h"
#include "vorn_builtins.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"
#include "vorn_metadata.h"
#include "vorn_options.h"
#include "vorn_snapshotable.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::Function;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::Object;
using v8::ScriptCompiler;
using v8::ScriptOrigin;
using v8::String;
using v8::Value;

namespace {

// The build's entry script as compiled, for the blob.
struct BuildEntry {
  std::string filename;
  std::string source;
  std::vector<uint8_t> code_cache;
};
BuildEntry* build_entry = nullptr;
const SnapshotPayload* replaying = nullptr;
bool resumed_from_snapshot = false;

bool TraceEnabled() {
  return per_process::enabled_debug_list.enabled(DebugCategory::MKSNAPSHOT);
}

// Keeps fds 1 and 2 on /dev/null while the replay runs: what the entry
// script printed was the build's output.
class DiscardedOutput {
 public:
  DiscardedOutput() {
    fflush(stdout);
    fflush(stderr);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    for (int i = 0; i < 2; i++) {
      saved_[i] = fcntl(i + 1, F_DUPFD_CLOEXEC, 3);
      if (saved_[i] >= 0) dup2(null_fd, i + 1);
    }
    close(null_fd);
  }
  ~DiscardedOutput() {
    fflush(stdout);
    fflush(stderr);
    for (int i = 0; i < 2; i++) {
      if (saved_[i] < 0) continue;
      dup2(saved_[i], i + 1);
      close(saved_[i]);
    }
  }

 private:
  int saved_[2] = {-1, -1};
};

}  // namespace

const SnapshotPayload* SnapshotBuilder::replay_payload() { return replaying; }
bool SnapshotBuilder::resumed() { return resumed_from_snapshot; }

int SnapshotBuilder::Collect(Environment* env, SnapshotData* out) {
  Isolate* isolate = env->isolate();
  HandleScope scope(isolate);
  Realm* realm = env->principal_realm();

  if (build_entry == nullptr) {
    fprintf(stderr, "Cannot build a startup snapshot: the entry script was "
                    "not run\n");
    return 1;
  }

  SnapshotPayload payload;
  payload.entry_filename = build_entry->filename;
  payload.entry_source = build_entry->source;
  payload.entry_code_cache = build_entry->code_cache;
  payload.args = env->argv();
  payload.exec_args = env->exec_argv();

  std::vector<std::string> type_names;
  std::string error;
  if (!SerializeSnapshotableObjects(realm, &payload.native_objects,
                                    &type_names, &error)) {
    fprintf(stderr, "Cannot build a startup snapshot: %s\n", error.c_str());
    return 14;
  }
  // Requests first, then handles: either would be lost with the process.
  if (!env->req_wrap_queue()->IsEmpty() ||
      !env->handle_wrap_queue()->IsEmpty()) {
    PrintLibuvHandleInformation(env->event_loop(), stderr);
    return 14;
  }
  if (TraceEnabled()) {
    PrintLibuvHandleInformation(env->event_loop(), stderr);
    printf("Environment = %p\n", static_cast<void*>(env));
  }
  RealmSerializeInfo& realm_info = out->env_info.principal_realm;
  for (size_t i = 0; i < type_names.size(); i++) {
    realm_info.native_objects.push_back(
        {type_names[i], static_cast<uint32_t>(i), i + 1});
  }
  uint32_t id = 0;
  auto add_value = [&](const char* name, Local<Function> value) {
    if (!value.IsEmpty()) realm_info.persistent_values.push_back({name, id, id});
    id++;
  };
  add_value("snapshot_deserialize_callback",
            realm->snapshot_deserialize_callback());
  add_value("snapshot_deserialize_main", realm->snapshot_deserialize_main());
  add_value("snapshot_serialize_callback", realm->snapshot_serialize_callback());

  // The builtins this build loaded, with their code cache, so that the
  // replay compiles none of them.
  std::vector<builtins::CodeCacheInfo> all;
  builtins::BuiltinLoader::CopyCodeCache(&all);
  std::set<std::string> loaded = env->builtins_with_cache;
  loaded.insert(env->builtins_without_cache.begin(),
                env->builtins_without_cache.end());
  for (builtins::CodeCacheInfo& info : all) {
    if (loaded.count(info.id) != 0 && !info.data.empty())
      out->code_cache.push_back(std::move(info));
  }
  out->env_info.builtins.assign(env->builtins_without_cache.begin(),
                                env->builtins_without_cache.end());

  out->SetBlobData(payload.Encode());
  out->metadata.type = SnapshotMetadata::Type::kFullyCustomized;
  out->metadata.vorn_version = per_process::metadata.versions.vorn;
  out->metadata.vorn_arch = per_process::metadata.arch;
  out->metadata.vorn_platform = per_process::metadata.platform;
  out->metadata.v8_cache_version_tag = ScriptCompiler::CachedDataVersionTag();
  return 0;
}

int SnapshotBuilder::WriteBlob(const SnapshotData& data,
                               const std::string& path) {
  // A regular file is written beside its final name and renamed into
  // place, so that a failed write never leaves something that looks like
  // a blob; other targets (a device, a pipe) are written directly.
  struct stat st;
  const bool direct = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  std::string temp = path;
  FILE* f = nullptr;
  if (direct) {
    f = fopen(path.c_str(), "wb");
  } else {
    temp = path + ".tmp-XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd >= 0) {
      fchmod(fd, 0644);
      f = fdopen(fd, "wb");
      if (f == nullptr) {
        close(fd);
        unlink(temp.c_str());
      }
    }
  }
  if (f == nullptr) {
    fprintf(stderr, "Cannot open %s for writing a snapshot.\n", path.c_str());
    return 1;
  }
  bool ok = data.ToBlob(f);
  ok = fflush(f) == 0 && ok;
  const int write_errno = errno;
  ok = fclose(f) == 0 && ok;
  if (ok && !direct && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    const int err = errno != 0 ? errno : write_errno;
    fprintf(stderr, "Cannot write the snapshot to %s: %s\n", path.c_str(),
            strerror(err));
    if (!direct) unlink(temp.c_str());
    return 1;
  }
  return 0;
}

int SnapshotBuilder::Replay(Environment* env, const SnapshotData* data) {
  SnapshotPayload payload;
  std::string error;
  if (!SnapshotPayload::Decode(data->v8_snapshot_blob_data.data,
                               data->v8_snapshot_blob_data.raw_size, &payload,
                               &error)) {
    fprintf(stderr,
            "Failed to load the startup snapshot because the file is not a "
            "valid snapshot blob: %s.\n",
            error.c_str());
    return 1;
  }
  resumed_from_snapshot = true;

  const std::vector<std::string> own_argv = env->argv();
  int exit_code = 0;
  {
    DiscardedOutput discarded;
    replaying = &payload;
    env->set_argv(payload.args);
    per_process::cli_options->build_snapshot = true;

    if (StartExecution(env, "internal/main/mksnapshot").IsEmpty()) {
      exit_code = 1;
    } else {
      exit_code = SpinEventLoopInternal(env, false).FromMaybe(1);
    }
    Local<Value> code;
    if (exit_code == 0 && !env->is_stopping() &&
        env->process_object()
            ->Get(env->context(), FIXED_ONE_BYTE_STRING(env->isolate(),
                                                        "exitCode"))
            .ToLocal(&code) &&
        code->IsInt32()) {
      exit_code = code.As<v8::Int32>()->Value();
    }
    per_process::cli_options->build_snapshot = false;
    replaying = nullptr;
    env->set_argv(own_argv);
  }
  if (exit_code == 0 && !env->is_stopping()) {
    if (!env->req_wrap_queue()->IsEmpty() ||
        !env->handle_wrap_queue()->IsEmpty()) {
      error = "it left handles open";
      exit_code = 1;
    } else if (!RestoreSnapshotableObjects(env->principal_realm(),
                                           payload.native_objects, &error)) {
      exit_code = 1;
    }
  } else if (exit_code == 0) {
    error = "the process was stopped";
    exit_code = 1;
  } else {
    error = "it ended with exit code " + std::to_string(exit_code);
  }
  if (exit_code != 0) {
    fprintf(stderr,
            "Failed to start from the startup snapshot: the replay of its "
            "entry script %s did not go as built (%s).\n",
            payload.entry_filename.c_str(), error.c_str());
  }
  return exit_code;
}

// ---- the mksnapshot binding -------------------------------------------------

namespace mksnapshot {

void CompileSerializeMain(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();
  if (!args[1]->IsString()) {
    THROW_ERR_INVALID_ARG_TYPE(env, "The \"source\" argument must be of "
                                    "type string.");
    return;
  }
  Local<String> filename = args[0].As<String>();
  Local<String> source = args[1].As<String>();

  ScriptOrigin origin(isolate, filename, 0, 0, true, -1);
  ScriptCompiler::CachedData* cached = nullptr;
  const SnapshotPayload* replay = replaying;
  if (replay != nullptr && !replay->entry_code_cache.empty()) {
    cached = new ScriptCompiler::CachedData(
        replay->entry_code_cache.data(),
        static_cast<int>(replay->entry_code_cache.size()),
        ScriptCompiler::CachedData::BufferNotOwned);
  }
  ScriptCompiler::Source script_source(source, origin, cached);
  Local<String> parameters[] = {
      FIXED_ONE_BYTE_STRING(isolate, "require"),
      FIXED_ONE_BYTE_STRING(isolate, "__filename"),
      FIXED_ONE_BYTE_STRING(isolate, "__dirname"),
  };
  Local<Function> fn;
  if (!ScriptCompiler::CompileFunction(
           context, &script_source, arraysize(parameters), parameters, 0,
           nullptr,
           cached != nullptr ? ScriptCompiler::kConsumeCodeCache
                             : ScriptCompiler::kEagerCompile)
           .ToLocal(&fn)) {
    return;
  }
  if (replay == nullptr) {
    // The build keeps what it ran, for the blob.
    delete build_entry;
    build_entry = new BuildEntry();
    build_entry->filename = Utf8Value(isolate, filename).ToString();
    build_entry->source = Utf8Value(isolate, source).ToString();
    std::unique_ptr<ScriptCompiler::CachedData> cache(
        ScriptCompiler::CreateCodeCacheForFunction(fn));
    if (cache && cache->length > 0) {
      build_entry->code_cache.assign(cache->data,
                                     cache->data + cache->length);
    }
  }
  args.GetReturnValue().Set(fn);
}

#define SNAPSHOT_SETTER(Name, slot)                                           \
  void Name(const FunctionCallbackInfo<Value>& args) {                        \
    Environment* env = Environment::GetCurrent(args);                         \
    Realm* realm = env->principal_realm();                                    \
    CHECK(realm->slot().IsEmpty());                                           \
    CHECK(args[0]->IsFunction());                                             \
    realm->set_##slot(args[0].As<Function>());                                \
  }
SNAPSHOT_SETTER(SetSerializeCallback, snapshot_serialize_callback)
SNAPSHOT_SETTER(SetDeserializeCallback, snapshot_deserialize_callback)
SNAPSHOT_SETTER(SetDeserializeMainFunction, snapshot_deserialize_main)
#undef SNAPSHOT_SETTER

void IsBuildingSnapshot(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(per_process::cli_options->build_snapshot);
}

void IsResumedFromSnapshot(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(resumed_from_snapshot);
}

void GetReplayEntry(const FunctionCallbackInfo<Value>& args) {
  const SnapshotPayload* replay = replaying;
  if (replay == nullptr) return;
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Value> filename;
  Local<Value> source;
  if (!String::NewFromUtf8(isolate, replay->entry_filename.data(),
                           v8::NewStringType::kNormal,
                           static_cast<int>(replay->entry_filename.size()))
           .ToLocal(&filename) ||
      !String::NewFromUtf8(isolate, replay->entry_source.data(),
                           v8::NewStringType::kNormal,
                           static_cast<int>(replay->entry_source.size()))
           .ToLocal(&source)) {
    return;
  }
  Local<Value> pair[] = {filename, source};
  args.GetReturnValue().Set(Array::New(isolate, pair, 2));
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  SetMethod(context, target, "compileSerializeMain", CompileSerializeMain);
  SetMethod(context, target, "setSerializeCallback", SetSerializeCallback);
  SetMethod(context, target, "setDeserializeCallback", SetDeserializeCallback);
  SetMethod(context, target, "setDeserializeMainFunction",
            SetDeserializeMainFunction);
  SetMethod(context, target, "isBuildingSnapshot", IsBuildingSnapshot);
  SetMethod(context, target, "isResumedFromSnapshot", IsResumedFromSnapshot);
  SetMethod(context, target, "getReplayEntry", GetReplayEntry);
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(CompileSerializeMain);
  registry->Register(SetSerializeCallback);
  registry->Register(SetDeserializeCallback);
  registry->Register(SetDeserializeMainFunction);
  registry->Register(IsBuildingSnapshot);
  registry->Register(IsResumedFromSnapshot);
  registry->Register(GetReplayEntry);
}

}  // namespace mksnapshot
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(mksnapshot, vorn::mksnapshot::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(mksnapshot,
                                vorn::mksnapshot::RegisterExternalReferences)
