#include "debug_utils.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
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

namespace {

// The functions of one file by its own symbol table. libdezoz2.so exports
// only its public interface, so dladdr names none of its internal
// functions; their names are in the file's full table (when not stripped).
class FileSymbols {
 public:
  explicit FileSymbols(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
      void* map = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        base_ = static_cast<const char*>(map);
        size_ = st.st_size;
      }
    }
    close(fd);
    if (base_ != nullptr) Read();
  }
  ~FileSymbols() {
    if (base_ != nullptr) munmap(const_cast<char*>(base_), size_);
  }
  FileSymbols(const FileSymbols&) = delete;
  FileSymbols& operator=(const FileSymbols&) = delete;

  // The function holding `offset` (an address less the file's load bias),
  // or null.
  const char* Find(uintptr_t offset) const {
    auto it = std::upper_bound(
        functions_.begin(), functions_.end(), offset,
        [](uintptr_t value, const Function& f) { return value < f.start; });
    if (it == functions_.begin()) return nullptr;
    --it;
    return offset < it->start + std::max<uintptr_t>(it->size, 1) ? it->name
                                                                  : nullptr;
  }

 private:
  struct Function {
    uintptr_t start;
    uintptr_t size;
    const char* name;
  };

  // Bounds-checked: the file is only trusted to be what it says it is
  // once its headers fit inside it.
  bool Fits(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  void Read() {
    if (!Fits(0, sizeof(ElfW(Ehdr)))) return;
    const auto* ehdr = reinterpret_cast<const ElfW(Ehdr)*>(base_);
    if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0 ||
        ehdr->e_ident[EI_CLASS] !=
            (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        ehdr->e_shentsize != sizeof(ElfW(Shdr)) ||
        !Fits(ehdr->e_shoff, uint64_t{ehdr->e_shnum} * sizeof(ElfW(Shdr)))) {
      return;
    }
    const auto* sections =
        reinterpret_cast<const ElfW(Shdr)*>(base_ + ehdr->e_shoff);
    for (size_t i = 0; i < ehdr->e_shnum; i++) {
      const ElfW(Shdr)& symtab = sections[i];
      if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= ehdr->e_shnum ||
          symtab.sh_entsize != sizeof(ElfW(Sym)) ||
          !Fits(symtab.sh_offset, symtab.sh_size)) {
        continue;
      }
      const ElfW(Shdr)& strtab = sections[symtab.sh_link];
      // The string table must end its last name.
      if (!Fits(strtab.sh_offset, strtab.sh_size) || strtab.sh_size == 0 ||
          base_[strtab.sh_offset + strtab.sh_size - 1] != '\0') {
        continue;
      }
      const char* names = base_ + strtab.sh_offset;
      const auto* syms =
          reinterpret_cast<const ElfW(Sym)*>(base_ + symtab.sh_offset);
      const size_t count = symtab.sh_size / sizeof(ElfW(Sym));
      for (size_t j = 0; j < count; j++) {
        const ElfW(Sym)& sym = syms[j];
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
            sym.st_shndx == SHN_UNDEF || sym.st_value == 0 ||
            sym.st_name >= strtab.sh_size) {
          continue;
        }
        functions_.push_back({sym.st_value, sym.st_size, names + sym.st_name});
      }
    }
    std::sort(functions_.begin(), functions_.end(),
              [](const Function& a, const Function& b) {
                return a.start < b.start;
              });
  }

  const char* base_ = nullptr;
  size_t size_ = 0;
  std::vector<Function> functions_;
};

// The mangled name of the function at `address` in the object `info`
// names, from that file's full symbol table; null when it has none.
const char* StaticSymbolName(void* address, const Dl_info& info,
                             const link_map* map) {
  if (info.dli_fname == nullptr || map == nullptr) return nullptr;
  // Read once per file and kept: lookups come in bursts (a backtrace, a
  // report), from any thread.
  static std::mutex mutex;
  static auto* files =
      new std::unordered_map<std::string, std::unique_ptr<FileSymbols>>();
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<FileSymbols>& file = (*files)[info.dli_fname];
  if (!file) file = std::make_unique<FileSymbols>(info.dli_fname);
  return file->Find(reinterpret_cast<uintptr_t>(address) - map->l_addr);
}

}  // namespace

std::unique_ptr<NativeSymbolDebuggingContext>
NativeSymbolDebuggingContext::New() {
  return std::make_unique<NativeSymbolDebuggingContext>();
}

NativeSymbolDebuggingContext::SymbolInfo
NativeSymbolDebuggingContext::LookupSymbol(void* address) {
  Dl_info info;
  link_map* map = nullptr;
  SymbolInfo ret;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0) {
    return ret;
  }
  const char* symbol = info.dli_sname != nullptr
                           ? info.dli_sname
                           : StaticSymbolName(address, info, map);
  if (symbol != nullptr) {
    int status = 0;
    // __cxa_demangle allocates with malloc; the owner frees it with free.
    std::unique_ptr<char, decltype(&free)> demangled(
        abi::__cxa_demangle(symbol, nullptr, nullptr, &status), free);
    ret.name = (status == 0 && demangled) ? demangled.get() : symbol;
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
