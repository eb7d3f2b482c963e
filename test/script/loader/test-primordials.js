'use strict';
// Builtins keep working after user code replaces built-ins, and user code
// cannot reach or change primordials.

const assert = require('assert');

assert.strictEqual(typeof primordials, 'undefined');
assert.throws(() => require('internal/test/binding'), { code: 'MODULE_NOT_FOUND' });

// Replacing built-ins that the loaders use must not break later loads.
const { push } = Array.prototype;
const { set } = Map.prototype;
Array.prototype.push = () => { throw new Error('user push'); };
Map.prototype.set = () => { throw new Error('user set'); };
try {
  assert.strictEqual(typeof require('timers/promises').setTimeout, 'function');
  assert(process.moduleLoadList.length > 0);
} finally {
  Array.prototype.push = push;
  Map.prototype.set = set;
}
