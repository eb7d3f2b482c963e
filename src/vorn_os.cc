// The os binding: system information straight from libuv, no state.

#include <uv.h>

#include <string>

#include "env-inl.h"
#include "util-inl.h"
#include "vorn_binding.h"
#include "vorn_external_reference.h"

namespace vorn {
namespace os {

using v8::Array;
using v8::Boolean;
using v8::Context;
using v8::Float64Array;
using v8::FunctionCallbackInfo;
using v8::Int32;
using v8::Integer;
using v8::Isolate;
using v8::Local;
using v8::MaybeLocal;
using v8::NewStringType;
using v8::Null;
using v8::Number;
using v8::Object;
using v8::String;
using v8::Value;

namespace {

// Fills the script's context object (always the last argument).
void ReportError(Environment* env, const FunctionCallbackInfo<Value>& args,
                 int err, const char* syscall) {
  CHECK_GE(args.Length(), 1);
  env->CollectUVExceptionInfo(args[args.Length() - 1], err, syscall);
}

MaybeLocal<String> Utf8(Isolate* isolate, const char* text) {
  return String::NewFromUtf8(isolate, text, NewStringType::kNormal);
}

void GetHostname(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  char buf[UV_MAXHOSTNAMESIZE];
  size_t size = sizeof(buf);
  int r = uv_os_gethostname(buf, &size);

  if (r != 0) return ReportError(env, args, r, "uv_os_gethostname");

  Local<String> name;
  if (Utf8(env->isolate(), buf).ToLocal(&name))
    args.GetReturnValue().Set(name);
}

void GetOSInformation(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  uv_utsname_t info;
  int err = uv_os_uname(&info);

  if (err != 0) return ReportError(env, args, err, "uv_os_uname");

  Local<String> fields[4];
  if (!Utf8(env->isolate(), info.sysname).ToLocal(&fields[0]) ||
      !Utf8(env->isolate(), info.version).ToLocal(&fields[1]) ||
      !Utf8(env->isolate(), info.release).ToLocal(&fields[2]) ||
      !Utf8(env->isolate(), info.machine).ToLocal(&fields[3])) {
    return;
  }
  Local<Value> values[] = {fields[0], fields[1], fields[2], fields[3]};
  args.GetReturnValue().Set(
      Array::New(env->isolate(), values, arraysize(values)));
}

void GetUptime(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  double uptime;
  int err = uv_uptime(&uptime);
  if (err != 0) return ReportError(env, args, err, "uv_uptime");

  args.GetReturnValue().Set(uptime);
}

void GetLoadAvg(const FunctionCallbackInfo<Value>& args) {
  CHECK(args[0]->IsFloat64Array());
  Local<Float64Array> array = args[0].As<Float64Array>();
  CHECK_EQ(array->Length(), 3);
  double* loadavg = static_cast<double*>(array->Buffer()->Data()) +
                    array->ByteOffset() / sizeof(double);
  uv_loadavg(loadavg);
}

void GetTotalMemory(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(static_cast<double>(uv_get_total_memory()));
}

void GetFreeMemory(const FunctionCallbackInfo<Value>& args) {
  args.GetReturnValue().Set(static_cast<double>(uv_get_free_memory()));
}

void GetCPUInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();

  uv_cpu_info_t* cpu_infos;
  int count;

  // A failed query reports nothing: the module gives an empty list.
  if (uv_cpu_info(&cpu_infos, &count) != 0) return;

  std::vector<Local<Value>> result;
  result.reserve(count * 7);
  for (int i = 0; i < count; i++) {
    uv_cpu_info_t* ci = cpu_infos + i;
    result.emplace_back(OneByteString(isolate, ci->model));
    result.emplace_back(Number::New(isolate, ci->speed));
    result.emplace_back(
        Number::New(isolate, static_cast<double>(ci->cpu_times.user)));
    result.emplace_back(
        Number::New(isolate, static_cast<double>(ci->cpu_times.nice)));
    result.emplace_back(
        Number::New(isolate, static_cast<double>(ci->cpu_times.sys)));
    result.emplace_back(
        Number::New(isolate, static_cast<double>(ci->cpu_times.idle)));
    result.emplace_back(
        Number::New(isolate, static_cast<double>(ci->cpu_times.irq)));
  }

  uv_free_cpu_info(cpu_infos, count);
  args.GetReturnValue().Set(Array::New(isolate, result.data(), result.size()));
}

void GetInterfaceAddresses(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  uv_interface_address_t* interfaces;
  int count;
  char ip[INET6_ADDRSTRLEN];
  char netmask[INET6_ADDRSTRLEN];
  char mac[18];

  int err = uv_interface_addresses(&interfaces, &count);

  if (err == UV_ENOSYS) return;
  if (err) return ReportError(env, args, err, "uv_interface_addresses");

  std::vector<Local<Value>> result;
  result.reserve(count * 7);
  bool failed = false;
  for (int i = 0; i < count && !failed; i++) {
    const uv_interface_address_t& entry = interfaces[i];
    snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x",
             static_cast<unsigned char>(entry.phys_addr[0]),
             static_cast<unsigned char>(entry.phys_addr[1]),
             static_cast<unsigned char>(entry.phys_addr[2]),
             static_cast<unsigned char>(entry.phys_addr[3]),
             static_cast<unsigned char>(entry.phys_addr[4]),
             static_cast<unsigned char>(entry.phys_addr[5]));

    const char* family;
    if (entry.address.address4.sin_family == AF_INET) {
      uv_ip4_name(&entry.address.address4, ip, sizeof(ip));
      uv_ip4_name(&entry.netmask.netmask4, netmask, sizeof(netmask));
      family = "IPv4";
    } else if (entry.address.address4.sin_family == AF_INET6) {
      uv_ip6_name(&entry.address.address6, ip, sizeof(ip));
      uv_ip6_name(&entry.netmask.netmask6, netmask, sizeof(netmask));
      family = "IPv6";
    } else {
      snprintf(ip, sizeof(ip), "%s", "<unknown sa family>");
      netmask[0] = '\0';
      family = "<unknown>";
    }

    Local<String> name;
    if (!Utf8(isolate, entry.name).ToLocal(&name)) {
      failed = true;
      break;
    }
    result.emplace_back(name);
    result.emplace_back(OneByteString(isolate, ip));
    result.emplace_back(OneByteString(isolate, netmask));
    result.emplace_back(OneByteString(isolate, family));
    result.emplace_back(FIXED_ONE_BYTE_STRING(isolate, mac));
    result.emplace_back(Boolean::New(isolate, entry.is_internal));
    result.emplace_back(Integer::New(
        isolate, entry.address.address4.sin_family == AF_INET6
                     ? static_cast<int64_t>(
                           entry.address.address6.sin6_scope_id)
                     : -1));
  }

  uv_free_interface_addresses(interfaces, count);
  if (failed) return;
  args.GetReturnValue().Set(Array::New(isolate, result.data(), result.size()));
}

void GetHomeDirectory(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  char buf[4096];
  size_t len = sizeof(buf);

  const int err = uv_os_homedir(buf, &len);

  if (err) return ReportError(env, args, err, "uv_os_homedir");

  Local<String> home;
  if (String::NewFromUtf8(env->isolate(), buf, NewStringType::kNormal,
                          static_cast<int>(len))
          .ToLocal(&home)) {
    args.GetReturnValue().Set(home);
  }
}

// The password entry of the current user, always as UTF-8 strings; the
// module re-encodes them when asked for another encoding.
void GetUserInfo(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);
  Isolate* isolate = env->isolate();
  Local<Context> context = env->context();

  uv_passwd_t pwd;
  const int err = uv_os_get_passwd(&pwd);

  if (err) {
    CHECK_GE(args.Length(), 2);
    return ReportError(env, args, err, "uv_os_get_passwd");
  }

  struct FreePasswd {
    uv_passwd_t* pwd;
    ~FreePasswd() { uv_os_free_passwd(pwd); }
  } free_passwd{&pwd};

  Local<String> username;
  Local<String> homedir;
  Local<Value> shell = Null(isolate);
  if (!Utf8(isolate, pwd.username).ToLocal(&username) ||
      !Utf8(isolate, pwd.homedir).ToLocal(&homedir)) {
    return;
  }
  if (pwd.shell != nullptr) {
    Local<String> shell_string;
    if (!Utf8(isolate, pwd.shell).ToLocal(&shell_string)) return;
    shell = shell_string;
  }

  Local<Object> entry = Object::New(isolate);
  if (entry->Set(context, FIXED_ONE_BYTE_STRING(isolate, "uid"),
                 Number::New(isolate, static_cast<double>(pwd.uid)))
          .IsNothing() ||
      entry->Set(context, FIXED_ONE_BYTE_STRING(isolate, "gid"),
                 Number::New(isolate, static_cast<double>(pwd.gid)))
          .IsNothing() ||
      entry->Set(context, FIXED_ONE_BYTE_STRING(isolate, "username"), username)
          .IsNothing() ||
      entry->Set(context, FIXED_ONE_BYTE_STRING(isolate, "homedir"), homedir)
          .IsNothing() ||
      entry->Set(context, FIXED_ONE_BYTE_STRING(isolate, "shell"), shell)
          .IsNothing()) {
    return;
  }
  args.GetReturnValue().Set(entry);
}

void SetPriority(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  CHECK_EQ(args.Length(), 3);
  CHECK(args[0]->IsInt32());
  CHECK(args[1]->IsInt32());

  const int pid = args[0].As<Int32>()->Value();
  const int priority = args[1].As<Int32>()->Value();
  const int err = uv_os_setpriority(pid, priority);

  if (err) {
    CHECK(args[2]->IsObject());
    env->CollectUVExceptionInfo(args[2], err, "uv_os_setpriority");
  }

  args.GetReturnValue().Set(err);
}

void GetPriority(const FunctionCallbackInfo<Value>& args) {
  Environment* env = Environment::GetCurrent(args);

  CHECK_EQ(args.Length(), 2);
  CHECK(args[0]->IsInt32());

  const int pid = args[0].As<Int32>()->Value();
  int priority;
  const int err = uv_os_getpriority(pid, &priority);

  if (err) {
    CHECK(args[1]->IsObject());
    env->CollectUVExceptionInfo(args[1], err, "uv_os_getpriority");
    return;
  }

  args.GetReturnValue().Set(priority);
}

void Initialize(Local<Object> target, Local<Value> unused,
                Local<Context> context, void* priv) {
  Isolate* isolate = context->GetIsolate();
  SetMethod(context, target, "getHostname", GetHostname);
  SetMethod(context, target, "getLoadAvg", GetLoadAvg);
  SetMethod(context, target, "getUptime", GetUptime);
  SetMethod(context, target, "getTotalMem", GetTotalMemory);
  SetMethod(context, target, "getFreeMem", GetFreeMemory);
  SetMethod(context, target, "getCPUs", GetCPUInfo);
  SetMethod(context, target, "getInterfaceAddresses", GetInterfaceAddresses);
  SetMethod(context, target, "getHomeDirectory", GetHomeDirectory);
  SetMethod(context, target, "getUserInfo", GetUserInfo);
  SetMethod(context, target, "setPriority", SetPriority);
  SetMethod(context, target, "getPriority", GetPriority);
  SetMethod(context, target, "getOSInformation", GetOSInformation);
  target
      ->Set(context, FIXED_ONE_BYTE_STRING(isolate, "isBigEndian"),
            Boolean::New(isolate, IsBigEndian()))
      .Check();
}

void RegisterExternalReferences(ExternalReferenceRegistry* registry) {
  registry->Register(GetHostname);
  registry->Register(GetLoadAvg);
  registry->Register(GetUptime);
  registry->Register(GetTotalMemory);
  registry->Register(GetFreeMemory);
  registry->Register(GetCPUInfo);
  registry->Register(GetInterfaceAddresses);
  registry->Register(GetHomeDirectory);
  registry->Register(GetUserInfo);
  registry->Register(SetPriority);
  registry->Register(GetPriority);
  registry->Register(GetOSInformation);
}

}  // namespace

}  // namespace os
}  // namespace vorn

VORN_BINDING_CONTEXT_AWARE_INTERNAL(os, vorn::os::Initialize)
VORN_BINDING_EXTERNAL_REFERENCE(os, vorn::os::RegisterExternalReferences)
