// The main entry through the CommonJS loader: the forms of the main path,
// symlinked mains, ES module mains, preloading, builtin globals of evaluated
// code and the global search folders, each run as its own process.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_vorn.h"

namespace {

using vorn_test::CheckProcessCases;
using vorn_test::Fixture;

TEST(ModulesTest, MainEntryForms) {
  const std::string dir = Fixture("modules/main");
  const std::string index = dir + "/index.js";
  const std::string esm = Fixture("modules/esm-main");
  CheckProcessCases({
      {{index}, {}, 0, "main true . " + index, ""},
      {{dir}, {}, 0, "main true . " + index, ""},
      {{dir + "/"}, {}, 0, "main true . " + index, ""},
      {{dir + "/index"}, {}, 0, "main true . " + index, ""},
      {{dir + "/noext"}, {}, 0, "noext", ""},
      {{dir + "/missing.js"}, {}, 1, "",
       "Cannot find module '" + dir + "/missing.js'"},
      // ES module mains go to the ES loader.
      {{esm + "/index.js"}, {}, 0, "esm main typeof require undefined", ""},
      {{Fixture("modules/x.mjs")}, {}, 0, "", ""},
      {{esm + "/ok.cjs"}, {}, 0, "cjs main in esm scope", ""},
      // A compile error of a main that uses import or export gets the hint.
      {{Fixture("modules/esm-syntax.js")}, {}, 1, "",
       "To load an ES module, set \"type\": \"module\" in the package.json "
       "or use the .mjs extension."},
  });
}

TEST(ModulesTest, PreloadBuiltinGlobalsAndSearchFolders) {
  const std::string index = Fixture("modules/main/index.js");
  const std::string vm = Fixture("modules/vorn_modules");
  CheckProcessCases({
      {{"-r", Fixture("modules/preload.js"), index}, {}, 0,
       "preload true true\nmain true", ""},
      {{"-r", Fixture("modules/preload-throws.js"), index}, {}, 1, "",
       "preload failed", "main"},
      // Empty VORN_PATH entries are dropped; home folders follow.
      {{"-p", "require('module').globalPaths.slice(0, 4).join(',')"},
       {"VORN_PATH=/x::/y", "HOME=/h"}, 0,
       "/x,/y,/h/.vorn_modules,/h/.vorn_libraries", ""},
      {{"-p", "require('pkg-main')"}, {"VORN_PATH=/nonexistent:" + vm}, 0,
       "pkg-main", ""},
      {{"-p", "require('pkg-main')"}, {"VORN_PATH"}, 1, "",
       "Cannot find module 'pkg-main'"},
      {{"--no-global-search-paths", "-p",
        "require('module').globalPaths.length"}, {"VORN_PATH=/x"}, 0, "0\n",
       ""},
      // Evaluated code sees builtins as lazy globals it may overwrite.
      {{"-p", "typeof fs.readFileSync + ' ' + typeof path"}, {}, 0,
       "function object", ""},
      {{"-p", "fs = 1; fs"}, {}, 0, "1\n", ""},
  });
}

TEST(ModulesTest, SymlinkedMain) {
  char tmpl[] = "/tmp/vorn-cjs-main-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string tmp = tmpl;
  const std::string target = Fixture("modules/main/index.js");
  const std::string link = tmp + "/link.js";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  CheckProcessCases({
      {{link}, {}, 0, "main true . " + target, ""},
      {{"--preserve-symlinks-main", link}, {}, 0, "main true . " + link, ""},
      // --preserve-symlinks alone does not keep the main module's link.
      {{"--preserve-symlinks", link}, {}, 0, "main true . " + target, ""},
  });

  unlink(link.c_str());
  rmdir(tmp.c_str());
}

}  // namespace
