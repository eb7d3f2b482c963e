// Flags: --expose-gc
'use strict';
// References, externals and wraps of the stable C interface: the add-on's
// table of statuses, then finalizers after a full collection, run later
// from the loop and never for a removed wrap.

const assert = require('assert');
const path = require('path');

const refs = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_refs.vorn'));

assert.strictEqual(refs.runTable(), '');

// Filled in a frame of its own so that nothing on the stack holds them.
(function fill() {
  for (let i = 0; i < 5; i++) assert.strictEqual(refs.wrap({}), 0);
  refs.external();
  assert.strictEqual(refs.holdWeakly({ weak: true }), 0);
  const unwrapped = {};
  refs.wrap(unwrapped);
  assert.strictEqual(refs.removeWrap(unwrapped), 0);
  assert.strictEqual(refs.removeWrap(unwrapped), 1);
})();
assert.strictEqual(refs.weakValue().weak, true);
const kept = {};
refs.wrap(kept);

globalThis.gc();
globalThis.gc();
// Collected, but the finalizers wait for the loop.
assert.strictEqual(refs.weakValue(), 'collected');
assert.strictEqual(refs.finalized(), 0);
setImmediate(() => {
  assert.strictEqual(refs.finalized(), 6);
  assert.strictEqual(typeof kept, 'object');
});
