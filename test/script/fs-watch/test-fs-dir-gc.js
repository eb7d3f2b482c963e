'use strict';
// Flags: --expose-gc

// A directory dropped while open is closed by the collector with exactly one
// warning, which does not keep the process alive; a closed one is silent.

const assert = require('assert');
const fs = require('fs');
const { openDescriptors } = require('../fs/tmpdir');

const warnings = [];
process.on('warning', (warning) => warnings.push(warning.message));

const before = openDescriptors();
(() => {
  fs.opendirSync(__dirname).closeSync();
  fs.opendirSync(__dirname);
})();
globalThis.gc();
assert.strictEqual(openDescriptors(), before);
// The warning's immediate is unreferenced: something else must run the loop.
setTimeout(() => {}, 20);

process.on('exit', () => {
  assert.deepStrictEqual(warnings,
                         ['Closing directory handle on garbage collection']);
});
