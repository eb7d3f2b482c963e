'use strict';

// Runs the tick processor over a tick log: its scripts are ES modules
// written for a stand-alone shell, so they run in a context of their own
// with the shell's globals the polyfill supplies.

const {
  ArrayPrototypePush,
  ArrayPrototypePushApply,
  ArrayPrototypeSlice,
  SafeMap,
  StringPrototypeSlice,
} = primordials;

const vm = require('vm');
const { SourceTextModule } = require('internal/vm/module');
const { suppressExperimentalWarning } = require('internal/util');

const natives = internalBinding('natives');
const kToolsPrefix = 'internal/deps/v8/tools/';

const tickArguments = [];
if (process.platform === 'darwin') {
  ArrayPrototypePush(tickArguments, '--mac');
} else if (process.platform === 'win32') {
  ArrayPrototypePush(tickArguments, '--windows');
}
ArrayPrototypePushApply(tickArguments,
                        ArrayPrototypeSlice(process.argv, 1));

const context = vm.createContext({
  arguments: tickArguments,
  write(s) { process.stdout.write(s); },
  printErr(err) { console.error(err); },
  console,
  process,
  Buffer,
});

const polyfill = vm.runInContext(
  '(function(module, require) {\n    ' +
  natives['internal/v8_prof_polyfill'] +
  '\n  })', context);
polyfill(module, require);

// The scripts are the runtime's own, not the user's use of the API.
suppressExperimentalWarning('VM Modules');

// One module per id: siblings import each other more than once.
const modules = new SafeMap();
function toolModule(id) {
  let mod = modules.get(id);
  if (mod === undefined) {
    const source = natives[id];
    if (source === undefined) throw new Error(`No tick-processor script ${id}`);
    mod = new SourceTextModule(source, { context, identifier: `vorn:${id}` });
    modules.set(id, mod);
  }
  return mod;
}

// "./name.mjs" names the sibling script "name".
function linker(specifier) {
  return toolModule(kToolsPrefix + StringPrototypeSlice(specifier, 2, -4));
}

(async () => {
  const driver = toolModule(kToolsPrefix + 'tickprocessor-driver');
  await driver.link(linker);
  await driver.evaluate();
})();
