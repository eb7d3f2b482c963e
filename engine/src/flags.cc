// Engine flags: V8::SetFlagsFromString / SetFlagsFromCommandLine, the
// version string, and what the flags change in SpiderMonkey.
#include <js/ContextOptions.h>
#include <js/Promise.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api.h"
#include "isolate_services.h"
#include "sampler.h"
#include "speculation_guards.h"

namespace v8 {
namespace internal {

Flags& GetFlags() {
  static Flags flags;
  return flags;
}

namespace {

// Flags that only this area reads; the rest live in Flags (api.h).
struct LocalFlags {
  bool trace_gc = false;
  bool opt = true;
  bool harmony = false;
  bool help = false;
  bool prof = false;
  bool logfile_per_isolate = true;
  std::string expose_gc_as;
  std::string logfile = "v8.log";
};

LocalFlags& OwnFlags() {
  static LocalFlags flags;
  return flags;
}

enum class FlagType { kBool, kInt, kSize, kString };

struct FlagDef {
  const char* name;
  FlagType type;
  void* value;
  const void* default_value;
  const char* help;
};

const char* TypeName(FlagType type) {
  switch (type) {
    case FlagType::kBool:
      return "bool";
    case FlagType::kInt:
      return "int";
    case FlagType::kSize:
      return "size_t";
    case FlagType::kString:
      return "string";
  }
  return "";
}

const std::vector<FlagDef>& FlagTable() {
  static const Flags kDefaults;
  static const LocalFlags kLocalDefaults;
  static const std::vector<FlagDef> table = [] {
    Flags& f = GetFlags();
    LocalFlags& l = OwnFlags();
    return std::vector<FlagDef>{
        {"expose-gc", FlagType::kBool, &f.expose_gc, &kDefaults.expose_gc,
         "expose gc extension"},
        {"expose-gc-as", FlagType::kString, &l.expose_gc_as,
         &kLocalDefaults.expose_gc_as,
         "expose gc extension under the specified name"},
        {"jitless", FlagType::kBool, &f.jitless, &kDefaults.jitless,
         "Disable runtime allocation of executable memory (no JIT, no "
         "WebAssembly)."},
        {"opt", FlagType::kBool, &l.opt, &kLocalDefaults.opt,
         "use adaptive optimizations (the optimizing JIT)"},
        {"stack-size", FlagType::kSize, &f.stack_size_kb,
         &kDefaults.stack_size_kb,
         "default size of stack region the engine is allowed to use (in "
         "kBytes)"},
        {"stack-trace-limit", FlagType::kInt, &f.stack_trace_limit,
         &kDefaults.stack_trace_limit, "number of stack frames to capture"},
        {"max-old-space-size", FlagType::kSize, &f.max_old_space_size_mb,
         &kDefaults.max_old_space_size_mb,
         "max size of the old space (in Mbytes); 0 for the default"},
        {"max-semi-space-size", FlagType::kSize, &f.max_semi_space_size_mb,
         &kDefaults.max_semi_space_size_mb,
         "max size of the young generation (in Mbytes); 0 for the default"},
        {"gc-interval", FlagType::kInt, &f.gc_interval, &kDefaults.gc_interval,
         "garbage collect after <n> handle allocations (testing); 0 for "
         "never"},
        {"gc-stress", FlagType::kBool, &f.gc_stress, &kDefaults.gc_stress,
         "garbage collect every 97 handle allocations (testing)"},
        {"trace-gc", FlagType::kBool, &l.trace_gc, &kLocalDefaults.trace_gc,
         "print one trace line following each garbage collection"},
        {"harmony", FlagType::kBool, &l.harmony, &kLocalDefaults.harmony,
         "enable all completed harmony features (always on)"},
        {"harmony-import-assertions", FlagType::kBool,
         &f.harmony_import_assertions, &kDefaults.harmony_import_assertions,
         "enable import assertions"},
        {"abort-on-uncaught-exception", FlagType::kBool,
         &f.abort_on_uncaught_exception,
         &kDefaults.abort_on_uncaught_exception,
         "abort program (dump core) when an uncaught exception is thrown"},
        {"random-seed", FlagType::kInt, &f.random_seed, &kDefaults.random_seed,
         "Default seed for initializing random generator (0, the default, "
         "means to use system random)."},
        {"help", FlagType::kBool, &l.help, &kLocalDefaults.help,
         "Print usage message, including flags, on console"},
        {"prof", FlagType::kBool, &l.prof, &kLocalDefaults.prof,
         "Log statistical profiling information (implies --log-code)."},
        {"logfile", FlagType::kString, &l.logfile, &kLocalDefaults.logfile,
         "Specify the name of the log file."},
        {"logfile-per-isolate", FlagType::kBool, &l.logfile_per_isolate,
         &kLocalDefaults.logfile_per_isolate,
         "Separate log files for each isolate."},
    };
  }();
  return table;
}

// Flag names compare with '_' and '-' as the same character.
std::string Normalize(const char* name, size_t length) {
  std::string out(name, length);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

const FlagDef* Lookup(const std::string& name) {
  for (const FlagDef& def : FlagTable()) {
    if (name == def.name) return &def;
  }
  return nullptr;
}

std::string ValueString(FlagType type, const void* value) {
  switch (type) {
    case FlagType::kBool:
      return *static_cast<const bool*>(value) ? "true" : "false";
    case FlagType::kInt:
      return std::to_string(*static_cast<const int*>(value));
    case FlagType::kSize:
      return std::to_string(*static_cast<const size_t*>(value));
    case FlagType::kString:
      return *static_cast<const std::string*>(value);
  }
  return "";
}

// How a flag is written on a command line with `value`.
std::string Spelling(const FlagDef& def, const void* value) {
  if (def.type == FlagType::kBool) {
    return std::string(*static_cast<const bool*>(value) ? "--" : "--no-") +
           def.name;
  }
  return ValueString(def.type, value);
}

bool ParseValue(const FlagDef& def, const char* text) {
  if (*text == '\0' && def.type != FlagType::kString) return false;
  char* end = nullptr;
  errno = 0;
  switch (def.type) {
    case FlagType::kBool:
      return false;
    case FlagType::kInt: {
      long v = std::strtol(text, &end, 10);
      if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
        return false;
      }
      *static_cast<int*>(def.value) = static_cast<int>(v);
      return true;
    }
    case FlagType::kSize: {
      if (*text == '-') return false;
      unsigned long long v = std::strtoull(text, &end, 10);
      if (*end != '\0' || errno != 0) return false;
      *static_cast<size_t*>(def.value) = static_cast<size_t>(v);
      return true;
    }
    case FlagType::kString:
      *static_cast<std::string*>(def.value) = text;
      return true;
  }
  return false;
}

enum class Outcome { kNotAFlag, kEnd, kSet, kUnknown, kError };

// Parses argv[*i] (and its value in argv[*i + 1] when written apart);
// advances *i past what it used.
Outcome ParseOne(int argc, char** argv, int* i) {
  const char* arg = argv[*i];
  if (arg == nullptr || arg[0] != '-' || arg[1] == '\0') {
    ++*i;
    return Outcome::kNotAFlag;
  }
  if (std::strcmp(arg, "--") == 0) return Outcome::kEnd;
  const char* name = arg + (arg[1] == '-' ? 2 : 1);
  const char* eq = std::strchr(name, '=');
  size_t name_length = eq != nullptr ? size_t(eq - name) : std::strlen(name);
  std::string normalized = Normalize(name, name_length);
  bool negated = false;
  const FlagDef* def = Lookup(normalized);
  if (def == nullptr && normalized.rfind("no-", 0) == 0) {
    def = Lookup(normalized.substr(3));
    negated = def != nullptr;
  }
  if (def == nullptr) {
    std::string base = normalized.rfind("no-", 0) == 0 ? normalized.substr(3)
                                                       : normalized;
    // Every finished proposal is always on; accept V8's switches for them.
    if (base.rfind("harmony-", 0) == 0 && eq == nullptr) {
      ++*i;
      return Outcome::kSet;
    }
    return Outcome::kUnknown;
  }

  if (def->type == FlagType::kBool) {
    if (eq != nullptr) {
      std::fprintf(stderr, "Error: illegal value for flag %s of type bool\n",
                   arg);
      std::fprintf(stderr,
                   "To set or unset a boolean flag, use --flag or --no-flag.\n");
      return Outcome::kError;
    }
    *static_cast<bool*>(def->value) = !negated;
    ++*i;
    return Outcome::kSet;
  }
  if (negated) {
    std::fprintf(stderr, "Error: illegal value for flag %s of type %s\n", arg,
                 TypeName(def->type));
    return Outcome::kError;
  }
  const char* value = nullptr;
  int used = 1;
  if (eq != nullptr) {
    value = eq + 1;
  } else if (*i + 1 < argc && argv[*i + 1] != nullptr) {
    value = argv[*i + 1];
    used = 2;
  } else {
    std::fprintf(stderr, "Error: missing value for flag %s of type %s\n", arg,
                 TypeName(def->type));
    return Outcome::kError;
  }
  if (!ParseValue(*def, value)) {
    std::fprintf(stderr, "Error: illegal value for flag %s of type %s\n", arg,
                 TypeName(def->type));
    return Outcome::kError;
  }
  *i += used;
  return Outcome::kSet;
}

// V8's contract: with remove_flags, recognized flags (and their values)
// leave argv and unknown ones stay for the embedder; without it, parsing
// stops at the first unknown or malformed flag. Returns false on an error.
bool ParseArguments(int* argc, char** argv, int first, bool remove_flags) {
  int out = first;
  int i = first;
  bool ok = true;
  while (i < *argc) {
    int start = i;
    Outcome outcome = ParseOne(*argc, argv, &i);
    if (outcome == Outcome::kEnd || outcome == Outcome::kError) {
      ok = outcome != Outcome::kError;
      break;
    }
    if (outcome == Outcome::kUnknown) {
      if (!remove_flags) {
        std::fprintf(stderr, "Error: unrecognized flag %s\n", argv[start]);
        ok = false;
        break;
      }
      ++i;
    } else if (outcome == Outcome::kSet && remove_flags) {
      continue;
    }
    for (int k = start; k < i; ++k) argv[out++] = argv[k];
  }
  if (remove_flags) {
    for (int k = i; k < *argc; ++k) argv[out++] = argv[k];
    if (out < *argc) argv[out] = nullptr;
    *argc = out;
  }
  if (!ok) std::fprintf(stderr, "Try --help for options\n");
  if (OwnFlags().help) {
    PrintFlagHelp(stdout);
    std::fflush(stdout);
    std::exit(0);
  }
  return ok;
}

}  // namespace

std::string FlagValue(const char* name) {
  const FlagDef* def = Lookup(Normalize(name, std::strlen(name)));
  return def != nullptr ? ValueString(def->type, def->value) : std::string();
}

void PrintFlagHelp(FILE* out) {
  std::fprintf(out,
               "Usage: flags are written --name, --no-name for booleans, and "
               "--name=value or --name value otherwise; '_' and '-' are the "
               "same in names.\n\nOptions:\n");
  for (const FlagDef& def : FlagTable()) {
    std::fprintf(out, "  --%s (%s)\n        type: %s  default: %s  current: %s\n",
                 def.name, def.help, TypeName(def.type),
                 Spelling(def, def.default_value).c_str(),
                 Spelling(def, def.value).c_str());
  }
  std::fprintf(out,
               "  --harmony-<feature> (accepted: every finished proposal is "
               "always on)\n        type: bool\n");
}

bool TraceGcEnabled() { return OwnFlags().trace_gc; }
bool ProfFlag() { return OwnFlags().prof; }
std::string LogfileFlag() { return OwnFlags().logfile; }
bool LogfilePerIsolateFlag() { return OwnFlags().logfile_per_isolate; }

namespace {

// By default the optimizing compiler inlines only small functions: emit and
// the stream steps called on every read are several times their size, and
// each call left in place costs about 9 ns.
constexpr uint32_t kInlinedBytecodeMaxLength = 1000;

}  // namespace

void ApplyIsolateFlags(JSContext* cx) {
  const Flags& flags = GetFlags();
  DisableSpeculationGuards(cx);
  JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_INLINING_BYTECODE_MAX_LENGTH,
                                kInlinedBytecodeMaxLength);
  // --jitless set before V8::Initialize disabled the JIT backend for the
  // process; set later, it still turns every tier off for new isolates.
  if (flags.jitless) {
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_BASELINE_INTERPRETER_ENABLE,
                                  0);
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_BASELINE_ENABLE, 0);
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_ION_ENABLE, 0);
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_NATIVE_REGEXP_ENABLE, 0);
    JS::ContextOptionsRef(cx).setWasm(false).setAsmJS(false);
  } else if (!OwnFlags().opt) {
    JS_SetGlobalJitCompilerOption(cx, JSJITCOMPILER_ION_ENABLE, 0);
  }
}

// The gc() function of --expose-gc: a full collection, or with
// {type: 'minor'} a nursery one; {execution: 'async'} returns a promise
// that is already resolved once the (synchronous) collection is done.
static bool GcNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Isolate::GarbageCollectionType type = Isolate::kFullGarbageCollection;
  bool async = false;
  if (args.length() > 0 && args[0].isObject()) {
    JS::RootedObject options(cx, &args[0].toObject());
    JS::RootedValue v(cx);
    if (!JS_GetProperty(cx, options, "type", &v)) return false;
    if (v.isString()) {
      bool minor = false;
      if (!JS_StringEqualsAscii(cx, v.toString(), "minor", &minor)) {
        return false;
      }
      if (minor) type = Isolate::kMinorGarbageCollection;
    }
    if (!JS_GetProperty(cx, options, "execution", &v)) return false;
    if (v.isString() &&
        !JS_StringEqualsAscii(cx, v.toString(), "async", &async)) {
      return false;
    }
  } else if (args.length() > 0 && args[0].isBoolean() && args[0].toBoolean()) {
    // The old gc(true) form asks for a minor collection.
    type = Isolate::kMinorGarbageCollection;
  }
  IsolateImpl::FromCx(cx)->api()->RequestGarbageCollectionForTesting(type);
  if (async) {
    JSObject* promise = JS::CallOriginalPromiseResolve(cx, JS::UndefinedHandleValue);
    if (promise == nullptr) return false;
    args.rval().setObject(*promise);
  } else {
    args.rval().setUndefined();
  }
  return true;
}

bool InstallGcFunction(JSContext* cx, JS::HandleObject global) {
  const Flags& flags = GetFlags();
  const std::string& name = OwnFlags().expose_gc_as;
  if (!flags.expose_gc && name.empty()) return true;
  const char* as = name.empty() ? "gc" : name.c_str();
  return JS_DefineFunction(cx, global, as, GcNative, 0, JSPROP_ENUMERATE) !=
         nullptr;
}

}  // namespace internal

// ---------------------------------------------------------------------------
// V8

void V8::SetFlagsFromString(const char* str) {
  SetFlagsFromString(str, str != nullptr ? std::strlen(str) : 0);
}

void V8::SetFlagsFromString(const char* str, size_t length) {
  if (str == nullptr || length == 0) return;
  std::string copy(str, length);
  std::vector<char*> args;
  char* save = nullptr;
  for (char* tok = strtok_r(copy.data(), " \t\n\r\f\v", &save); tok != nullptr;
       tok = strtok_r(nullptr, " \t\n\r\f\v", &save)) {
    args.push_back(tok);
  }
  int argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  internal::ParseArguments(&argc, args.data(), 0, false);
}

void V8::SetFlagsFromCommandLine(int* argc, char** argv, bool remove_flags) {
  if (argc == nullptr || argv == nullptr) return;
  // argv[0] is the program.
  internal::ParseArguments(argc, argv, 1, remove_flags);
}

const char* V8::GetVersion() { return "10.2.154.26-vorn"; }

}  // namespace v8
