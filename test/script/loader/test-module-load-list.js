'use strict';
// process.moduleLoadList records every first load, once.
// Flags: --expose-internals

const assert = require('assert');
const list = process.moduleLoadList;

assert.strictEqual(list[0], 'Internal Binding builtins');
assert(list.includes('NativeModule events'));
assert.strictEqual(new Set(list).size, list.length);
const descriptor = Object.getOwnPropertyDescriptor(process, 'moduleLoadList');
assert.strictEqual(descriptor.writable, false);
assert.strictEqual(descriptor.enumerable, true);

// A builtin loaded for the first time is appended after it ran.
const id = 'internal/linkedlist';
if (!list.includes(`NativeModule ${id}`)) {
  require(id);
  assert.strictEqual(list.at(-1), `NativeModule ${id}`);
}
const before = list.length;
require(id);
assert.strictEqual(list.length, before);

// The loader's internalBinding caches; the native lookup does not.
const { internalBinding } = require('internal/test/binding');
assert.strictEqual(internalBinding('constants'), internalBinding('constants'));
assert.strictEqual(list.filter((e) => e === 'Internal Binding constants').length, 1);
