// Flags: --frozen-intrinsics --require ../../fixtures/intrinsics/preload.js
'use strict';

const assert = require('assert');
const { mustCall } = require('../common');

process.on('warning', mustCall((warning) => {
  assert.strictEqual(warning.name, 'ExperimentalWarning');
  assert.strictEqual(warning.message, 'The --frozen-intrinsics flag is experimental');
}));

const iterProto = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));
const frozen = {
  'Object': Object,
  'Object.prototype': Object.prototype,
  'Array.prototype': Array.prototype,
  'Function.prototype': Function.prototype,
  '%TypedArray%.prototype': Object.getPrototypeOf(Uint8Array).prototype,
  '%IteratorPrototype%': iterProto,
  '%GeneratorFunction%.prototype': Object.getPrototypeOf(function*() {}),
  'Promise': Promise,
  'Error': Error,
  'TypeError.prototype': TypeError.prototype,
  'JSON': JSON,
  'Math': Math,
  'Reflect': Reflect,
  'Intl.DateTimeFormat.prototype': Intl.DateTimeFormat.prototype,
  'WebAssembly.Module': WebAssembly.Module,
  'Buffer': Buffer,
  'Buffer.prototype': Buffer.prototype,
  'setTimeout': setTimeout,
  'EventTarget.prototype': EventTarget.prototype,
  'AbortController': AbortController,
  'console.log': console.log,
};
for (const [name, value] of Object.entries(frozen))
  assert.ok(Object.isFrozen(value), `${name} is not frozen`);

// Made afterwards, or owned by the program: not frozen.
for (const [name, value] of Object.entries({
  'globalThis': globalThis, 'process': process, 'object': {}, 'array': [],
  'map': new Map(), 'function': function() {}, 'class': class {},
  'module': module, 'exports': exports,
})) {
  assert.ok(!Object.isFrozen(value), `${name} is frozen`);
}
globalThis.addedLater = 1;
assert.strictEqual(addedLater, 1);

// Console keeps its state and fixes its methods.
console.group();
console.groupEnd();
assert.throws(() => { console.log = null; }, TypeError);

// What the preload did stays.
assert.strictEqual([1, 2].preloadedHelper(), 2);

// Strict code gets a TypeError; sloppy code a silent no-op.
for (const fn of [
  () => { Array.prototype.added = 1; },
  () => { Object.prototype.toString = null; },
  () => { Math.PI = 3; },
  () => { delete JSON.parse; },
  () => { Object.setPrototypeOf(Array.prototype, null); },
]) {
  assert.throws(fn, TypeError);
}
assert.deepStrictEqual(require('../../fixtures/intrinsics/sloppy.js'),
                       [undefined, undefined, Math.PI]);
assert.notStrictEqual(Math.PI, 3);

// Assignments that shadow an inherited method or message keep working.
function Legacy() {}
Legacy.prototype.toString = function() { return 'legacy'; };
assert.strictEqual(`${new Legacy()}`, 'legacy');
const plain = {};
plain.valueOf = () => 42;
assert.strictEqual(+plain, 42);
const err = new TypeError('boom');
err.name = 'CustomError';
err.message = 'changed';
assert.strictEqual(err.name, 'CustomError');
assert.strictEqual(String(err), 'CustomError: changed');
assert.strictEqual(TypeError.prototype.name, 'TypeError');
assert.strictEqual(Object.prototype.toString.call([]), '[object Array]');
// ... but not on the frozen prototype itself, which throws in sloppy code
// too for these shadowable names.
assert.throws(() => { Error.prototype.message = 'x'; }, TypeError);

// The runtime keeps working over frozen intrinsics.
assert.match(require('util').inspect(new Map([[1, { a: [] }]])), /Map\(1\)/);
assert.throws(() => assert.ok(false), /The expression evaluated to a falsy value/);
require('fs').readFile(__filename, mustCall((e, data) => {
  assert.ifError(e);
  assert.ok(data.length > 0);
}));
setImmediate(mustCall());
Promise.resolve().then(mustCall());
