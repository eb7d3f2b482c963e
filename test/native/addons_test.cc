// Add-on loading as a host sees it: the record layout add-ons are built
// against, handle-map references after loads and refusals, the loader's own
// texts, and two environments loading one library.

#include <dlfcn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core_test_fixture.h"
#include "vorn_dlib.h"

namespace {

using vorn::CommonEnvironmentSetup;

std::string AddonPath(const char* name) {
  return std::string(VORN_TEST_ADDONS) + "/" + name + ".vorn";
}

// The handle of a library already mapped, or null.
void* MappedHandle(const std::string& file) {
  void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle;
}

TEST(AddonsTest, RecordLayout) {
  struct Field {
    size_t offset, size, expected_offset, expected_size;
  };
  const Field kFields[] = {
      {offsetof(vorn::vorn_module, nm_version), sizeof(int32_t), 0, 4},
      {offsetof(vorn::vorn_module, nm_flags), sizeof(uint32_t), 4, 4},
      {offsetof(vorn::vorn_module, nm_dso_handle), sizeof(void*), 8, 8},
      {offsetof(vorn::vorn_module, nm_filename), sizeof(char*), 16, 8},
      {offsetof(vorn::vorn_module, nm_register_func),
       sizeof(vorn::addon_register_func), 24, 8},
      {offsetof(vorn::vorn_module, nm_context_register_func),
       sizeof(vorn::addon_context_register_func), 32, 8},
      {offsetof(vorn::vorn_module, nm_modname), sizeof(char*), 40, 8},
      {offsetof(vorn::vorn_module, nm_priv), sizeof(void*), 48, 8},
      {offsetof(vorn::vorn_module, nm_link), sizeof(void*), 56, 8},
  };
  for (const Field& f : kFields) {
    EXPECT_EQ(f.offset, f.expected_offset);
    EXPECT_EQ(f.size, f.expected_size);
  }
  EXPECT_EQ(sizeof(vorn::vorn_module), 64u);
  EXPECT_EQ(VORN_MODULE_VERSION, 108);
}

class AddonEnv {
 public:
  AddonEnv() {
    // The fixture skips the process initialisation, after which records
    // registered while opening go to the pending slot.
    vorn::vorn_is_initialized = true;
    std::vector<std::string> errors;
    setup_ = CommonEnvironmentSetup::Create(vorn_test::CorePlatform(), &errors,
                                            std::vector<std::string>{"vorn"},
                                            std::vector<std::string>{});
  }
  CommonEnvironmentSetup* setup() { return setup_.get(); }

  // Runs `source` as the main script and returns globalThis.result.
  std::string Run(const std::string& source) {
    v8::Isolate* isolate = setup_->isolate();
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Context::Scope context_scope(setup_->context());
    if (vorn::LoadEnvironment(setup_->env(), source.c_str()).IsEmpty())
      return "<load failed>";
    if (vorn::SpinEventLoop(setup_->env()).IsNothing()) return "<spin failed>";
    v8::Local<v8::Value> result =
        setup_->context()
            ->Global()
            ->Get(setup_->context(), vorn::OneByteString(isolate, "result"))
            .ToLocalChecked();
    return *v8::String::Utf8Value(isolate, result);
  }

 private:
  std::unique_ptr<CommonEnvironmentSetup> setup_;
};

std::string LoadScript(const std::string& file) {
  return "const m = { exports: {} };"
         "try { process.dlopen(m, '" + file + "');"
         "  globalThis.result = 'loads=' + m.exports.loads; }"
         "catch (e) { globalThis.result = e.code + ': ' + e.message; }";
}

TEST(AddonsTest, RefusalsLeaveNoReferenceBehind) {
  struct Case {
    const char* name;
    std::string file;
  };
  const Case kCases[] = {
      {"missing", "/no/such/file.vorn"},
      {"not a shared object",
       std::string(VORN_TEST_FIXTURES) + "/modules/not-addon.vorn"},
      {"foreign version", AddonPath("version_107")},
      {"no entry point", AddonPath("no_entry_point")},
      {"registers nothing", AddonPath("registers_nothing")},
  };
  AddonEnv env;
  ASSERT_NE(env.setup(), nullptr);
  std::string script = "globalThis.result = [";
  for (const Case& c : kCases) {
    script += "(() => { try { process.dlopen({ exports: {} }, '" + c.file +
              "'); return 'loaded'; } catch (e) { return e.message; } })(),";
  }
  script += "].join('|');";
  std::string result = env.Run(script);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MappedHandle(c.file), nullptr);
  }
  EXPECT_EQ(vorn::binding::HandleMapSize(), 0u);
  // The loader's own texts, unchanged.
  for (const char* file : {"/no/such/file.vorn",
                           VORN_TEST_FIXTURES "/modules/not-addon.vorn"}) {
    ASSERT_EQ(dlopen(file, RTLD_LAZY), nullptr);
    EXPECT_NE(result.find(dlerror()), std::string::npos) << result;
  }
}

TEST(AddonsTest, TwoEnvironmentsLoadOneLibrary) {
  // One isolate per thread at a time: the environments follow each other,
  // and main-thread environments keep their add-ons mapped.
  const std::string file = AddonPath("context_aware");
  {
    AddonEnv first;
    ASSERT_NE(first.setup(), nullptr);
    EXPECT_EQ(first.Run(LoadScript(file)), "loads=1");
  }
  void* handle = MappedHandle(file);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(vorn::binding::HandleMapRefCount(handle), 1u);
  {
    // The second environment finds the record saved by the first load.
    AddonEnv second;
    ASSERT_NE(second.setup(), nullptr);
    EXPECT_EQ(second.Run(LoadScript(file)), "loads=2");
  }
  EXPECT_EQ(vorn::binding::HandleMapRefCount(handle), 2u);
  EXPECT_EQ(vorn::binding::HandleMapSize(), 1u);
}

}  // namespace
