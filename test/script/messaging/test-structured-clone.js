'use strict';
// structuredClone over every cloneable kind, and the transfer-list rules.
const assert = require('assert');

const sab = new SharedArrayBuffer(4);
const wasm = new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));

const cycle = { name: 'cycle' };
cycle.self = cycle;
const holes = [1, , 3]; // eslint-disable-line no-sparse-arrays

const kinds = [
  ['cycle', cycle, (c) => assert.strictEqual(c.self, c)],
  ['holes', holes, (c) => { assert.strictEqual(c.length, 3); assert(!(1 in c)); }],
  ['bigint', 12345678901234567890n, (c) => assert.strictEqual(c, 12345678901234567890n)],
  ['date', new Date(42), (c) => assert.strictEqual(c.getTime(), 42)],
  ['regexp', /ab+c/gi, (c) => { assert.strictEqual(c.source, 'ab+c'); assert.strictEqual(c.flags, 'gi'); }],
  ['map', new Map([[1, { a: 1 }]]), (c) => assert.deepStrictEqual(c.get(1), { a: 1 })],
  ['set', new Set(['x', 'y']), (c) => assert.deepStrictEqual([...c], ['x', 'y'])],
  ['error', new RangeError('boom'), (c) => { assert(c instanceof RangeError); assert.strictEqual(c.message, 'boom'); }],
  ['shared buffer', sab, (c) => { new Int32Array(c)[0] = 7; assert.strictEqual(new Int32Array(sab)[0], 7); }],
  ['wasm module', wasm, (c) => assert(c instanceof WebAssembly.Module)],
  ['boxed', [new Number(3), new String('s'), new Boolean(false)],
   (c) => assert.deepStrictEqual(c.map((x) => x.valueOf()), [3, 's', false])],
];
for (const ctor of [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array,
                    Uint16Array, Int32Array, Uint32Array, Float32Array,
                    Float64Array, BigInt64Array, BigUint64Array, DataView]) {
  const buf = new ArrayBuffer(16);
  const view = ctor === DataView ? new DataView(buf, 8) : new ctor(buf, 8);
  kinds.push([ctor.name, view, (c) => {
    assert.strictEqual(c.constructor, ctor);
    assert.strictEqual(c.byteOffset, 8);
    assert.strictEqual(c.byteLength, 8);
  }]);
}

for (const [name, value, check] of kinds) {
  try {
    check(structuredClone(value));
  } catch (err) {
    err.message = `${name}: ${err.message}`;
    throw err;
  }
}

// Transfer: the copy owns the memory, the original is detached.
{
  const ab = new ArrayBuffer(8);
  new Uint8Array(ab)[0] = 9;
  const copy = structuredClone({ ab }, { transfer: [ab] });
  assert.strictEqual(ab.byteLength, 0);
  assert.strictEqual(new Uint8Array(copy.ab)[0], 9);
}

// process.env arrives as a plain object holding the variables.
{
  const env = structuredClone(process.env);
  assert.strictEqual(Object.getPrototypeOf(env), Object.prototype);
  assert.strictEqual(env.PATH, process.env.PATH);
}

const dataCloneError = (message) => (err) => {
  assert.strictEqual(err.name, 'DataCloneError');
  if (message !== undefined) assert.strictEqual(err.message, message);
  return true;
};
const { port1 } = new MessageChannel();
const errorCases = [
  [() => structuredClone(() => {}), dataCloneError()],
  [() => structuredClone(Symbol('s')), dataCloneError()],
  [() => { const ab = new ArrayBuffer(1); structuredClone(ab, { transfer: [ab, ab] }); },
   dataCloneError('Transfer list contains duplicate ArrayBuffer')],
  [() => structuredClone(1, { transfer: [{}] }),
   { code: 'ERR_INVALID_TRANSFER_OBJECT', message: 'Found invalid object in transferList' }],
  [() => structuredClone(1, { transfer: [port1, port1] }),
   dataCloneError('Transfer list contains duplicate MessagePort')],
  [() => structuredClone(port1),
   { code: 'ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST' }],
  [() => structuredClone(1, { transfer: 5 }),
   { code: 'ERR_INVALID_ARG_TYPE', message: 'Optional transferList argument must be an iterable' }],
  [() => structuredClone(), { code: 'ERR_MISSING_ARGS' }],
];
for (const [fn, expected] of errorCases) assert.throws(fn, expected);

// A failed post leaves the listed buffers with the sender.
{
  const ab = new ArrayBuffer(4);
  assert.throws(() => structuredClone({ ab, f() {} }, { transfer: [ab] }), dataCloneError());
  assert.strictEqual(ab.byteLength, 4);
}
port1.close();

// A Blob (a script object with a native stand-in made on its first post):
// met twice it arrives once, listed it is cloned, listed twice it fails.
{
  const blob = new Blob(['abc'], { type: 'text/plain' });
  const [a, b] = structuredClone([blob, blob]);
  assert.strictEqual(a, b);
  assert(a instanceof Blob);
  assert.strictEqual(a.size, 3);
  assert.strictEqual(structuredClone(blob, { transfer: [blob] }).type, 'text/plain');
  assert.throws(() => structuredClone(blob, { transfer: [blob, blob] }),
                dataCloneError('Transfer list contains duplicate Blob'));
  const slice = structuredClone(blob.slice(1));
  slice.text().then((text) => assert.strictEqual(text, 'bc'));
}
