// The floor under the loader: the same graph compiled, linked, instantiated
// and evaluated through the module records alone, with synchronous reads
// and a plain map from path to record (no hooks, formats or URLs).
//   vorn --expose-internals --no-warnings floor.cjs main.mjs
'use strict';
const fs = require('fs');
const path = require('path');
const { internalBinding } = require('internal/test/binding');
const { ModuleWrap } = internalBinding('module_wrap');

const records = new Map();
function record(file) {
  let wrap = records.get(file);
  if (wrap === undefined) {
    wrap = new ModuleWrap(`file://${file}`, undefined,
                          fs.readFileSync(file, 'utf8'), 0, 0);
    records.set(file, wrap);
    const dir = path.dirname(file);
    wrap.link((specifier) => Promise.resolve(record(path.resolve(dir, specifier))));
  }
  return wrap;
}
// Every link promise is already settled: records are made synchronously.
const main = record(path.resolve(process.argv[2]));
Promise.resolve().then(() => {
  main.instantiate();
  return main.evaluate(-1, false);
});
