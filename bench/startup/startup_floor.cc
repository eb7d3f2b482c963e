// The floor of `vorn -e 0`: the least that any start-up of the runtime
// must do, in one process linked against the same system libraries as
// libdezoz2.so (all of them loaded and relocated, as the runtime's start
// needs each for its version text), with none of the runtime's own code:
//   - read each library's version, as the process object's versions do;
//   - set up OpenSSL with its configuration file and check the random
//     source with a zero-length request;
//   - read ICU's time-zone and CLDR data versions;
//   - start the engine as the bare shell does (`js102 -e 0`): a context,
//     the self-hosted code, one global, evaluate "0", shut down.
// So floor / js102 is what the libraries alone cost, and vorn / floor what
// the runtime's own start (platform, builtins, bootstrap) adds to it.

#include <cstdio>
#include <cstring>

#include "startup_floor.h"

// With arguments, only the steps named (versions, openssl, icu, engine)
// run, to show what each adds; `none` only loads the libraries.
int main(int argc, char** argv) {
  struct Step {
    const char* name;
    bool (*run)();
  };
  const Step steps[] = {
      {"versions", [] { return ReadLibraryVersions() != 0; }},
      {"openssl", StartOpenSsl},
      {"icu", ReadIcuVersions},
      {"engine", RunBareEngine},
  };
  for (const Step& step : steps) {
    bool wanted = argc == 1;
    for (int i = 1; i < argc; i++) wanted |= std::strcmp(argv[i], step.name) == 0;
    if (wanted && !step.run()) {
      fprintf(stderr, "startup_floor: %s failed\n", step.name);
      return 1;
    }
  }
  return 0;
}
