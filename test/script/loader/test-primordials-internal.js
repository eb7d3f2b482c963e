'use strict';
// Flags: --expose-internals

const assert = require('assert');
const { primordials } = require('internal/test/binding');

assert.strictEqual(Object.getPrototypeOf(primordials), null);
assert(Object.isFrozen(primordials));
assert.throws(() => { primordials.ArrayPrototypePush = null; }, TypeError);
assert.strictEqual(typeof primordials.ArrayPrototypePush, 'function');

const { ArrayPrototypePush, SafeSet, MathMaxApply } = primordials;
const list = [];
ArrayPrototypePush(list, 1);
assert.deepStrictEqual(list, [1]);
assert.strictEqual(MathMaxApply([1, 5, 3]), 5);
const values = [...new SafeSet([1, 2, 2])];
assert.deepStrictEqual(values, [1, 2]);
