#include "debug_utils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "env-inl.h"
#include "vorn_internals.h"

namespace vorn {

namespace per_process {
EnabledDebugList enabled_debug_list;
}  // namespace per_process

// ---- Output --------------------------------------------------------------

void FWrite(FILE* file, const std::string& str) {
  // Writes go to the file descriptor at once when the stream is a standard
  // one, so that output interleaves with writes from scripts.
  fwrite(str.data(), 1, str.size(), file);
  if (file == stderr || file == stdout) fflush(file);
}

// ---- Debug categories ------------------------------------------------------

static const char* const kCategoryNames[] = {
#define V(name) #name,
    DEBUG_CATEGORY_NAMES(V)
#undef V
};

static_assert(arraysize(kCategoryNames) ==
              static_cast<size_t>(DebugCategory::CATEGORY_COUNT));

const char* EnabledDebugList::Name(DebugCategory category) {
  const auto index = static_cast<size_t>(category);
  return index < arraysize(kCategoryNames) ? kCategoryNames[index] : "";
}

DebugCategory EnabledDebugList::FromName(std::string_view name) {
  for (size_t i = 0; i < arraysize(kCategoryNames); i++) {
    if (name == kCategoryNames[i]) return static_cast<DebugCategory>(i);
  }
  return DebugCategory::CATEGORY_COUNT;
}

void EnabledDebugList::Parse(std::shared_ptr<KVStore> env_vars,
                             v8::Isolate* isolate) {
  std::string cats;
  credentials::SafeGetenv("VORN_DEBUG_NATIVE", &cats, env_vars, isolate);
  Parse(cats);
}

void EnabledDebugList::Parse(const std::string& cats) {
  for (const std::string& name : SplitString(cats, ',')) {
    // Names are matched without regard to case ("worker" is WORKER).
    DebugCategory category = FromName(ToUpper(name));
    if (category != DebugCategory::CATEGORY_COUNT) set_enabled(category);
  }
}

EnabledDebugList* GetEnabledDebugList(Environment* env) {
  if (env == nullptr || env->is_stopping())
    return &per_process::enabled_debug_list;
  std::unique_ptr<EnabledDebugList>& list = env->enabled_debug_list;
  if (!list) {
    list = std::make_unique<EnabledDebugList>();
    list->Parse(env->env_vars(), env->isolate());
  }
  return list.get();
}

// ---- Native stacks and symbols ---------------------------------------------

std::unique_ptr<NativeSymbolDebuggingContext>
NativeSymbolDebuggingContext::New() {
  return std::make_unique<NativeSymbolDebuggingContext>();
}

NativeSymbolDebuggingContext::SymbolInfo
NativeSymbolDebuggingContext::LookupSymbol(void* address) {
  Dl_info info;
  SymbolInfo ret;
  if (dladdr(address, &info) == 0) return ret;

  if (info.dli_sname != nullptr) {
    int status = 0;
    // __cxa_demangle allocates with malloc; the owner frees it with free.
    std::unique_ptr<char, decltype(&free)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), free);
    ret.name = (status == 0 && demangled) ? demangled.get() : info.dli_sname;
  }
  if (info.dli_fname != nullptr) ret.filename = info.dli_fname;
  return ret;
}

bool NativeSymbolDebuggingContext::IsMapped(void* address) {
  Dl_info info;
  return dladdr(address, &info) != 0;
}

int NativeSymbolDebuggingContext::GetStackTrace(void** frames, int count) {
  return backtrace(frames, count);
}

std::string NativeSymbolDebuggingContext::SymbolInfo::Display() const {
  std::string out = name;
  if (dis != 0) out += SPrintF("+%u", dis);
  if (!filename.empty()) out += " [" + filename + "]";
  if (line != 0) out += SPrintF(":L%u", line);
  return out;
}

std::vector<std::string> NativeSymbolDebuggingContext::GetLoadedLibraries() {
  std::vector<std::string> list;
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t size, void* data) {
        auto list = static_cast<std::vector<std::string>*>(data);
        if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
          list->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &list);
  return list;
}

void DumpBacktrace(FILE* fp) {
  auto sym_ctx = NativeSymbolDebuggingContext::New();
  void* frames[256];
  const int size = sym_ctx->GetStackTrace(frames, arraysize(frames));
  // The stack starts in the stack walker (and, in sanitizer builds, its
  // interceptor) and this function, as many frames as the compiler left
  // uninlined: list from the caller of this function on.
  int first = 0;
  for (int i = 0; i < size && i < 8; i++) {
    if (sym_ctx->LookupSymbol(frames[i]).name.find("DumpBacktrace") !=
        std::string::npos) {
      first = i + 1;
    }
  }
  for (int i = first; i < size; i += 1) {
    void* frame = frames[i];
    FPrintF(fp, "%2d: %p %s\n", i - first + 1, frame,
            sym_ctx->LookupSymbol(frame).Display());
  }
}

void Abort() {
  DumpBacktrace(stderr);
  fflush(stderr);
  // The engine's library replaces abort() with a crash of its own (a
  // SIGSEGV); raising SIGABRT directly keeps the usual exit status.
  signal(SIGABRT, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGABRT);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGABRT);
  _exit(128 + SIGABRT);
}

// ---- libuv loops ----------------------------------------------------------

void PrintLibuvHandleInformation(uv_loop_t* loop, FILE* stream) {
  struct Info {
    std::unique_ptr<NativeSymbolDebuggingContext> ctx;
    FILE* stream;
    size_t num_handles;
  };

  Info info{NativeSymbolDebuggingContext::New(), stream, 0};

  FPrintF(stream, "uv loop at [%p] has open handles:\n", loop);

  uv_walk(
      loop,
      [](uv_handle_t* handle, void* arg) {
        Info* info = static_cast<Info*>(arg);
        NativeSymbolDebuggingContext* sym_ctx = info->ctx.get();
        FILE* stream = info->stream;
        info->num_handles++;

        FPrintF(stream, "[%p] %s%s\n", handle,
                uv_handle_type_name(handle->type),
                uv_is_active(handle) ? " (active)" : "");

        void* close_cb = reinterpret_cast<void*>(handle->close_cb);
        FPrintF(stream, "\tClose callback: %p %s\n", close_cb,
                sym_ctx->LookupSymbol(close_cb).Display());

        FPrintF(stream, "\tData: %p\n", handle->data);
      },
      &info);

  FPrintF(stream, "uv loop at [%p] has %u open handles in total\n", loop,
          info.num_handles);
}

void CheckedUvLoopClose(uv_loop_t* loop) {
  if (uv_loop_close(loop) == 0) return;

  PrintLibuvHandleInformation(loop, stderr);

  fflush(stderr);
  CHECK(0 && "uv_loop_close() while having open handles");
}

}  // namespace vorn
