'use strict';
// Builtins by id, with and without the "vorn:" prefix; the loaders stay
// private even when internals are exposed; the builtins binding.
// Flags: --expose-internals

const assert = require('assert');

assert.strictEqual(require('vorn:events'), require('events'));
assert.strictEqual(typeof require('internal/fixed_queue'), 'function');
assert.strictEqual(require('internal/fixed_queue'), require('internal/fixed_queue'));
for (const id of ['internal/bootstrap/loaders', 'no/such/builtin']) {
  assert.throws(() => require(id), { code: 'MODULE_NOT_FOUND' }, id);
}

// The binding is frozen; its categories keep the protected ids out of reach.
const { internalBinding } = require('internal/test/binding');
const builtins = internalBinding('builtins');
assert(Object.isFrozen(builtins));
assert.throws(() => { builtins.compileFunction = null; }, TypeError);
const { canBeRequired, cannotBeRequired } = builtins.builtinCategories;
const categories = [
  ['events', true],
  ['internal/fixed_queue', true],
  ['internal/bootstrap/loaders', false],
  ['internal/main/run_main_module', false],
  ['internal/deps/acorn/acorn/dist/acorn', false],
  ['internal/test/binding', false],
];
for (const [id, can] of categories) {
  assert.strictEqual(canBeRequired.has(id), can, id);
  assert.strictEqual(cannotBeRequired.has(id), !can, id);
}
const ids = builtins.builtinIds;
assert.deepStrictEqual(ids, [...ids].sort());
assert(ids.includes('pelk') && ids.includes('pelk-server') && ids.includes('pelk-shared'));
assert.strictEqual(JSON.parse(builtins.config).variables.vorn_module_version, 108);

// Bootstrap handed the Buffer prototype over and removed the setter.
assert.strictEqual(internalBinding('buffer').setBufferPrototype, undefined);

// Each compile of this process took an embedded or fresh code cache.
const usage = builtins.getCacheUsage();
assert(usage.compiledWithCache.has('internal/bootstrap/loaders'));
assert.strictEqual(usage.compiledWithoutCache.size, 0);
