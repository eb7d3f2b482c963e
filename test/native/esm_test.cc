// ES module entry points run as their own processes: files, packages,
// evaluated input, top-level await and exit codes, --check, and loader hook
// chains.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_vorn.h"

namespace {

using vorn_test::CheckProcessCases;
using vorn_test::Fixture;

TEST(EsmTest, EntryPointsAndExitCodes) {
  const std::string entry = Fixture("esm/entry");
  const std::string scope = Fixture("esm/scope");
  CheckProcessCases({
      {{entry + "/tla-ok.mjs"}, {}, 0, "settled", ""},
      // A top-level await that never settles: 13, unless a code was set or
      // the process exited on its own.
      {{entry + "/tla-never.mjs"}, {}, 13, "", ""},
      {{entry + "/tla-code.mjs"}, {}, 2, "", ""},
      {{entry + "/tla-exit.mjs"}, {}, 5, "", ""},
      {{"--input-type=module", "-e", "await new Promise(() => {})"}, {}, 13,
       "", ""},
      {{entry + "/dyn.cjs"}, {}, 0, "settled\nfrom cjs", ""},
      {{entry + "/syntax.mjs"}, {}, 1, "", "SyntaxError"},
      {{entry + "/undeclared.mjs"}, {}, 1, "",
       "ReferenceError: undeclared is not defined"},
      {{scope + "/a.js"}, {}, 0, "", ""},
      {{scope + "/uses-require.js"}, {}, 1, "",
       "require is not defined in ES module scope, you can use import "
       "instead"},
      {{scope + "/noext"}, {}, 1, "", "ERR_UNKNOWN_FILE_EXTENSION"},
      // Evaluated module text: imports from the current directory, no
      // import.meta.url, no --print.
      {{"--input-type=module", "-e",
        "import { m } from 'file://" + Fixture("esm/plain/m.mjs") + "';"
        "console.log(m, import.meta.url)"},
       {}, 0, "1 undefined", ""},
      // import() from evaluated script text resolves from the directory.
      {{"-e", "import('file://" + Fixture("esm/plain/m.mjs") +
                  "').then((ns) => console.log('script', ns.m))"},
       {}, 0, "script 1", ""},
      {{"--input-type=module", "-p", "1"}, {}, 1, "",
       "ERR_EVAL_ESM_CANNOT_PRINT"},
      {{"--input-type=module", entry + "/tla-ok.mjs"}, {}, 1, "",
       "ERR_INPUT_TYPE_NOT_ALLOWED"},
      // --check compiles module files as modules and runs nothing.
      {{"--check", scope + "/a.js"}, {}, 0, "", ""},
      {{"--check", entry + "/syntax.mjs"}, {}, 1, "", "SyntaxError"},
      {{"--check", "--input-type=module"}, {}, 0, "", ""},
  });
}

TEST(EsmTest, ModuleTextOnStandardInput) {
  vorn_test::RunResult r = vorn_test::RunVorn(
      {"--input-type=module"}, {},
      "const { m } = await import('file://" + Fixture("esm/plain/m.mjs") +
          "');\nconsole.log('stdin', m);\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "stdin 1\n") << r.err;
}

TEST(EsmTest, LoaderHookChains) {
  const std::string dir = Fixture("esm/loaders");
  const std::string main = dir + "/main.mjs";
  auto loader = [&](const std::string& name) {
    return "--experimental-loader=" + dir + "/" + name;
  };
  CheckProcessCases({
      // The last loader runs first; globalPreload code runs before the main
      // module.
      {{"--no-warnings", loader("trace-a.mjs"), loader("trace-b.mjs"),
        loader("virtual.mjs"), main},
       {}, 0, "hi b,a,b function", ""},
      {{"--no-warnings", loader("cases.mjs"), dir + "/cases-main.mjs"}, {}, 0,
       "cases ok", ""},
      {{loader("incomplete.mjs"), main}, {}, 1, "",
       "ERR_LOADER_CHAIN_INCOMPLETE"},
      {{loader("bad-return.mjs"), main}, {}, 1, "",
       "Expected a string to be returned from the \"" + dir +
           "/bad-return.mjs globalPreload\" function but got type number"},
      {{loader("obsolete.mjs"), Fixture("modules/x.mjs")}, {}, 0, "",
       "DeprecationWarning: Obsolete loader hook(s) supplied and will be "
       "ignored: getFormat, getSource"},
      {{loader("obsolete.mjs"), Fixture("modules/x.mjs")}, {}, 0, "",
       "ExperimentalWarning: Custom ESM Loaders is an experimental feature"},
  });
}

// One source compiled by Debian's esbuild (tools/install-deps.sh) to an ES
// module and to CommonJS gives the same names through either.
TEST(EsmTest, EsbuildOutputsOfBothFormats) {
  const std::string dual = Fixture("esm/dual");
  char dir_template[] = "/tmp/vorn-esm-dual-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string out = dir_template;
  const std::string sources = dual + "/shapes.mjs " + dual + "/reexports.mjs";
  for (const char* format : {"cjs --out-extension:.js=.cjs",
                             "esm --out-extension:.js=.esm.mjs"}) {
    const std::string command = std::string("esbuild --platform=node ") +
        "--log-level=warning --outdir=" + out + " --format=" + format + " " +
        sources;
    ASSERT_EQ(system(command.c_str()), 0)
        << "esbuild failed (is it installed? tools/install-deps.sh)";
  }
  vorn_test::RunResult r = vorn_test::RunVorn({dual + "/check.mjs", out});
  std::filesystem::remove_all(out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "checked 2\n") << r.err;
}

}  // namespace
