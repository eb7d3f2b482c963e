'use strict';
// The entry of bench/snapshot: loads every builtin module that users can
// require (about 260 modules with the internal ones they load), as a
// program's start-up would, and builds a little state of its own.
const skip = new Set(['inspector', 'inspector/promises', 'trace_events', 'wasi',
                      'test', 'node:test']);
const loaded = {};
for (const id of require('module').builtinModules) {
  if (skip.has(id)) continue;
  try {
    loaded[id] = typeof require(id);
  } catch {
    // Builtins that this build leaves out.
  }
}
globalThis.table = Array.from({ length: 1000 }, (_, i) => ({ i, s: `row ${i}` }));
const { startupSnapshot } = require('v8');
if (startupSnapshot.isBuildingSnapshot())
  startupSnapshot.setDeserializeMainFunction(() => {});
if (process.env.VORN_BENCH_SHOW)
  console.log(Object.keys(loaded).length, process.moduleLoadList.length);
