// User and group identities, and the one safe way for native code to read
// the environment variables that steer the runtime.

#include <grp.h>  // getgrnam_r()
#include <linux/capability.h>
#include <pwd.h>  // getpwnam_r()
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>  // setuid, getuid

#include <algorithm>
#include <string>
#include <vector>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_errors.h"
#include "vorn_external_reference.h"
#include "vorn_internals.h"

namespace vorn {

using v8::Array;
using v8::Context;
using v8::FunctionCallbackInfo;
using v8::HandleScope;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Object;
using v8::String;
using v8::TryCatch;
using v8::Uint32;
using v8::Value;

namespace credentials {

namespace {

// The kernel sets AT_SECURE for set-user-id, set-group-id and file
// capability programs; it cannot change during the life of the process.
bool LinuxAtSecure() {
  static const bool value = getauxval(AT_SECURE) != 0;
  return value;
}

// Whether the permitted set holds exactly `capability` and nothing else;
// false when the capabilities cannot be read.
bool HasOnly(int capability) {
  DCHECK(cap_valid(capability));

  struct __user_cap_data_struct cap_data[2];
  struct __user_cap_header_struct cap_header_data = {
      _LINUX_CAPABILITY_VERSION_3, getpid()};

  if (syscall(SYS_capget, &cap_header_data, &cap_data) != 0) {
    return false;
  }
  if (capability < 32) {
    return cap_data[0].permitted ==
           static_cast<unsigned int>(CAP_TO_MASK(capability));
  }
  return cap_data[1].permitted ==
         static_cast<unsigned int>(CAP_TO_MASK(capability));
}

bool RunsPrivileged() {
  // A program given only CAP_NET_BIND_SERVICE may still read its
  // environment.
  if (LinuxAtSecure() && !HasOnly(CAP_NET_BIND_SERVICE)) return true;
  return getuid() != geteuid() || getgid() != getegid();
}

}  // namespace

bool SafeGetenv(const char* key, std::string* text,
                std::shared_ptr<KVStore> env_vars, Isolate* isolate) {
  if (RunsPrivileged()) goto fail;

  if (env_vars != nullptr) {
    // The store's native read: it needs no context, so it also works while
    // an environment is still being made.
    std::optional<std::string> value = env_vars->Get(key);
    if (!value.has_value()) goto fail;
    *text = std::move(*value);
    return true;
  }

  {
    std::optional<std::string> value = GetRealEnvVar(key);
    if (!value.has_value()) goto fail;
    *text = std::move(*value);
    return true;
  }

fail:
  text->clear();
  return false;
}

namespace {

void SafeGetenv(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsString());
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Utf8Value strenvtag(isolate, args[0]);
  std::string text;
  if (!credentials::SafeGetenv(*strenvtag, &text, env->env_vars(), isolate))
    return;
  Local<Value> result;
  if (!ToV8Value(isolate->GetCurrentContext(), text).ToLocal(&result)) return;
  args.GetReturnValue().Set(result);
}

void ThrowErrno(Environment* env, const char* syscall) {
  env->isolate()->ThrowException(
      ErrnoException(env->isolate(), errno, syscall));
}

constexpr size_t kBufferSize = 8192;
constexpr uint32_t kNotFound = 0xFFFFFFFF;

// A numeric id is used as is; a name is looked up.
uid_t uid_by_name(Isolate* isolate, Local<Value> value) {
  if (value->IsUint32()) return static_cast<uid_t>(value.As<Uint32>()->Value());
  Utf8Value name(isolate, value);
  struct passwd pwd;
  struct passwd* pp = nullptr;
  char buf[kBufferSize];
  if (getpwnam_r(*name, &pwd, buf, sizeof(buf), &pp) == 0 && pp != nullptr)
    return pp->pw_uid;
  return static_cast<uid_t>(kNotFound);
}

gid_t gid_by_name(Isolate* isolate, Local<Value> value) {
  if (value->IsUint32()) return static_cast<gid_t>(value.As<Uint32>()->Value());
  Utf8Value name(isolate, value);
  struct group pwd;
  struct group* pp = nullptr;
  char buf[kBufferSize];
  if (getgrnam_r(*name, &pwd, buf, sizeof(buf), &pp) == 0 && pp != nullptr)
    return pp->gr_gid;
  return static_cast<gid_t>(kNotFound);
}

// The user name of a numeric id, or empty when the id is unknown.
std::string name_by_uid(uid_t uid) {
  struct passwd pwd;
  struct passwd* pp = nullptr;
  char buf[kBufferSize];
  if (getpwuid_r(uid, &pwd, buf, sizeof(buf), &pp) == 0 && pp != nullptr)
    return pp->pw_name;
  return std::string();
}

void GetUid(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());
  args.GetReturnValue().Set(static_cast<uint32_t>(getuid()));
}

void GetGid(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());
  args.GetReturnValue().Set(static_cast<uint32_t>(getgid()));
}

void GetEUid(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());
  args.GetReturnValue().Set(static_cast<uint32_t>(geteuid()));
}

void GetEGid(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());
  args.GetReturnValue().Set(static_cast<uint32_t>(getegid()));
}

void GetGroups(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->has_run_bootstrapping_code());

  int ngroups = getgroups(0, nullptr);
  if (ngroups == -1) return ThrowErrno(env, "getgroups");

  std::vector<gid_t> groups(ngroups);

  ngroups = getgroups(groups.size(), groups.data());
  if (ngroups == -1) return ThrowErrno(env, "getgroups");

  groups.resize(ngroups);
  gid_t egid = getegid();
  if (std::find(groups.begin(), groups.end(), egid) == groups.end())
    groups.push_back(egid);
  MaybeLocal<Value> array = ToV8Value(env->context(), groups);
  if (!array.IsEmpty()) args.GetReturnValue().Set(array.ToLocalChecked());
}

// The four id setters share one shape: look the id up, call the system.
template <typename Id, Id (*lookup)(Isolate*, Local<Value>),
          int (*setter)(Id), const char* const* syscall_name>
void SetId(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  CHECK(env->owns_process_state());

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsUint32() || args[0]->IsString());

  Id id = lookup(env->isolate(), args[0]);

  if (id == static_cast<Id>(kNotFound)) {
    // Tells JS to throw ERR_UNKNOWN_CREDENTIAL.
    args.GetReturnValue().Set(1);
  } else if (setter(id)) {
    ThrowErrno(env, *syscall_name);
  } else {
    args.GetReturnValue().Set(0);
  }
}

constexpr const char* kSetGid = "setgid";
constexpr const char* kSetEGid = "setegid";
constexpr const char* kSetUid = "setuid";
constexpr const char* kSetEUid = "seteuid";

int CallSetGid(gid_t id) { return setgid(id); }
int CallSetEGid(gid_t id) { return setegid(id); }
int CallSetUid(uid_t id) { return setuid(id); }
int CallSetEUid(uid_t id) { return seteuid(id); }

constexpr auto SetGid = SetId<gid_t, gid_by_name, CallSetGid, &kSetGid>;
constexpr auto SetEGid = SetId<gid_t, gid_by_name, CallSetEGid, &kSetEGid>;
constexpr auto SetUid = SetId<uid_t, uid_by_name, CallSetUid, &kSetUid>;
constexpr auto SetEUid = SetId<uid_t, uid_by_name, CallSetEUid, &kSetEUid>;

void SetGroups(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Local<Context> context = env->context();

  CHECK_EQ(args.Length(), 1);
  CHECK(args[0]->IsArray());

  Local<Array> groups_list = args[0].As<Array>();
  size_t size = groups_list->Length();
  MaybeStackBuffer<gid_t, 64> groups(size);

  for (size_t i = 0; i < size; i++) {
    gid_t gid = gid_by_name(
        env->isolate(), groups_list->Get(context, i).ToLocalChecked());

    if (gid == static_cast<gid_t>(kNotFound)) {
      // Tells JS to throw ERR_UNKNOWN_CREDENTIAL naming this element.
      args.GetReturnValue().Set(static_cast<uint32_t>(i + 1));
      return;
    }

    groups[i] = gid;
  }

  int rc = setgroups(size, *groups);

  if (rc == -1) return ThrowErrno(env, "setgroups");

  args.GetReturnValue().Set(0);
}

void InitGroups(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsUint32() || args[0]->IsString());
  CHECK(args[1]->IsUint32() || args[1]->IsString());

  std::string user;
  if (args[0]->IsUint32()) {
    user = name_by_uid(args[0].As<Uint32>()->Value());
    // Tells JS to throw ERR_UNKNOWN_CREDENTIAL for the user.
    if (user.empty()) return args.GetReturnValue().Set(1);
  } else {
    // A user name goes to the system as given.
    Utf8Value arg0(env->isolate(), args[0]);
    user = *arg0;
  }

  gid_t extra_group = gid_by_name(env->isolate(), args[1]);

  if (extra_group == static_cast<gid_t>(kNotFound)) {
    // Tells JS to throw ERR_UNKNOWN_CREDENTIAL for the group.
    return args.GetReturnValue().Set(2);
  }

  int rc = initgroups(user.c_str(), extra_group);

  if (rc) return ThrowErrno(env, "initgroups");

  args.GetReturnValue().Set(0);
}

}  // namespace

static void Initialize(Local<Object> target, Local<Value> unused,
                       Local<Context> context, void* priv) {
  Environment* env = Environment::GetCurrent(context);
  Isolate* isolate = env->isolate();

  SetMethod(context, target, "safeGetenv", SafeGetenv);

  target
      ->DefineOwnProperty(context,
                          FIXED_ONE_BYTE_STRING(isolate,
                                                "implementsPosixCredentials"),
                          v8::True(isolate), v8::ReadOnly)
      .Check();
  SetMethodNoSideEffect(context, target, "getuid", GetUid);
  SetMethodNoSideEffect(context, target, "geteuid", GetEUid);
  SetMethodNoSideEffect(context, target, "getgid", GetGid);
  SetMethodNoSideEffect(context, target, "getegid", GetEGid);
  SetMethodNoSideEffect(context, target, "getgroups", GetGroups);

  if (env->owns_process_state()) {
    SetMethod(context, target, "initgroups", InitGroups);
    SetMethod(context, target, "setegid", SetEGid);
    SetMethod(context, target, "seteuid", SetEUid);
    SetMethod(context, target, "setgid", SetGid);
    SetMethod(context, target, "setuid", SetUid);
    SetMethod(context, target, "setgroups", SetGroups);
  }
}

static void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(
      static_cast<void (*)(const FunctionCallbackInfo<Value>&)>(SafeGetenv));
  registry->Register(GetUid);
  registry->Register(GetEUid);
  registry->Register(GetGid);
  registry->Register(GetEGid);
  registry->Register(GetGroups);
  registry->Register(InitGroups);
  registry->Register(SetEGid);
  registry->Register(SetEUid);
  registry->Register(SetGid);
  registry->Register(SetUid);
  registry->Register(SetGroups);
}

}  // namespace credentials
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(credentials, vorn::credentials::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(credentials,
                                vorn::credentials::RegisterExternalReferences)
