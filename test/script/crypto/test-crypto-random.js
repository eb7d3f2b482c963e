'use strict';
// Flags: --expose-internals --expose-gc
// randomBytes, the fills, randomInt, randomUUID and getRandomValues.

const assert = require('assert');
const crypto = require('crypto');
const { mustCall } = require('../common');
const { getRandomValues } = require('internal/crypto/random');

// ---- randomBytes ----------------------------------------------------------
assert.strictEqual(crypto.randomBytes(0).length, 0);
assert.strictEqual(crypto.randomBytes(33).length, 33);
{
  let called = false;
  crypto.randomBytes(0, mustCall(function(err, buf) {
    assert.strictEqual(err, null);
    assert.strictEqual(buf.length, 0);
    called = true;
  }));
  assert.ok(called, 'a size of 0 answers before randomBytes returns');
}
crypto.randomBytes(16, mustCall(function(err, buf) {
  assert.strictEqual(err, null);
  assert.strictEqual(buf.length, 16);
  assert.strictEqual(this.constructor.name, 'RandomBytesJob');
}));
for (const [size, code] of [
  [2 ** 31, 'ERR_OUT_OF_RANGE'], [-1, 'ERR_OUT_OF_RANGE'],
  [NaN, 'ERR_OUT_OF_RANGE'], ['1', 'ERR_INVALID_ARG_TYPE'],
  [undefined, 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => crypto.randomBytes(size), { code }, String(size));
}
assert.throws(() => crypto.randomBytes(1, 'cb'),
              { code: 'ERR_INVALID_ARG_TYPE' });
// Sizes on both sides of where the bytes are written through a copy: every
// 8-byte window is written, each result has a buffer of its own, and the
// bytes stay what they were after collections move small buffers.
for (const size of [8, 32, 1023, 1024, 1025, 65536]) {
  const results = [crypto.randomBytes(size), crypto.randomBytes(size)];
  const copies = results.map((b) => Buffer.from(b));
  for (const buf of results) {
    assert.strictEqual(buf.buffer.byteLength, size);
    for (let i = 0; i + 8 <= size; i += 8)
      assert.ok(buf.subarray(i, i + 8).some((b) => b !== 0), `${size} at ${i}`);
  }
  assert.notDeepStrictEqual(results[0], results[1]);
  globalThis.gc();
  assert.deepStrictEqual(results, copies, String(size));
}

// ---- fills: exactly the requested range, in element units ------------------
// A range of 8 random bytes is all zero with probability 2^-64, so a zero
// inside the range is taken as a byte left unwritten, and vice versa.
function checkRange(view, from, to) {
  const bytes = new Uint8Array(view.buffer || view, view.byteOffset || 0,
                               view.byteLength);
  for (let i = 0; i < bytes.length; i++) {
    if (i < from || i >= to)
      assert.strictEqual(bytes[i], 0, `byte ${i} outside [${from}, ${to})`);
  }
  assert.ok(bytes.subarray(from, to).some((b) => b !== 0) || to === from);
}
for (const [make, args, from, to] of [
  [() => new Uint32Array(4), [1, 2], 4, 12],
  [() => new Uint8Array(16), [1.5, 8], 1, 9],
  [() => new ArrayBuffer(16), [8], 8, 16],
  [() => new DataView(new ArrayBuffer(16), 4), [2, 8], 2, 10],
  [() => new Uint16Array(8), [], 0, 16],
  [() => new BigInt64Array(2), [1], 8, 16],
]) {
  const buf = make();
  assert.strictEqual(crypto.randomFillSync(buf, ...args), buf);
  checkRange(buf, from, to);
}
assert.throws(() => crypto.randomFillSync(new Uint32Array(4), 1, 4), {
  code: 'ERR_OUT_OF_RANGE',
  message: /"size \+ offset" is out of range\. It must be <= 16\. Received 20/,
});
for (const [args, code] of [
  [['buf'], 'ERR_INVALID_ARG_TYPE'],
  [[new Uint8Array(4), '1'], 'ERR_INVALID_ARG_TYPE'],
  [[new Uint8Array(4), 5], 'ERR_OUT_OF_RANGE'],
  [[new Uint8Array(4), -1], 'ERR_OUT_OF_RANGE'],
  [[new Uint8Array(4), 0, -1], 'ERR_OUT_OF_RANGE'],
  [[new Uint8Array(4), 0, 2 ** 32], 'ERR_OUT_OF_RANGE'],
]) {
  assert.throws(() => crypto.randomFillSync(...args), { code }, String(args));
}
{
  const buf = new Uint8Array(4);
  let called = false;
  crypto.randomFill(buf, 0, 0, mustCall((err, result) => {
    assert.strictEqual(result, buf);
    called = true;
  }));
  assert.ok(called);
  assert.throws(() => crypto.randomFill(buf, 0, 1),
                { code: 'ERR_INVALID_ARG_TYPE' });
}

// Async fills of small arrays, whose bytes the engine may keep inside the
// array object, while collections run: exactly the range is written.
{
  const cases = [];
  for (let i = 0; i < 64; i++) {
    const buf = new Uint16Array(8);
    cases.push(buf);
    if (i % 2)
      crypto.randomFill(buf, 2, 3, mustCall((err, b) => {
        assert.strictEqual(b, buf);
        checkRange(buf, 4, 10);
      }));
    else
      crypto.randomFill(buf, mustCall((err, b) => checkRange(b, 0, 16)));
    globalThis.gc();
  }
  // Asking for an array's buffer meanwhile moves its bytes out of the
  // array object.
  for (const buf of cases.slice(0, 8)) assert.strictEqual(buf.buffer.byteLength, 16);
  globalThis.gc();
}

// ---- randomInt --------------------------------------------------------------
for (const [args, min, max] of [
  [[10], 0, 10], [[0, 10], 0, 10], [[-5, -1], -5, -1],
  [[0, 2 ** 48 - 1], 0, 2 ** 48 - 1], [[10, undefined], 0, 10],
]) {
  for (let i = 0; i < 50; i++) {
    const n = crypto.randomInt(...args);
    assert.ok(Number.isInteger(n) && n >= min && n < max, `${args}: ${n}`);
  }
}
for (const [args, code, name] of [
  [[0], 'ERR_OUT_OF_RANGE', 'max'],
  [[0, 2 ** 48], 'ERR_OUT_OF_RANGE', 'max - min'],
  [[2 ** 48], 'ERR_OUT_OF_RANGE', 'max'],
  [[1.5], 'ERR_INVALID_ARG_TYPE', 'max'],
  [[1.5, 3], 'ERR_INVALID_ARG_TYPE', 'min'],
  [[5, 5], 'ERR_OUT_OF_RANGE', 'max'],
  [[1, 2, 'cb'], 'ERR_INVALID_ARG_TYPE', 'callback'],
]) {
  assert.throws(() => crypto.randomInt(...args),
                { code, message: new RegExp(`"${name}"`) }, String(args));
}
// Many async calls after the cache runs dry: one refill serves them all.
for (let i = 0; i < 3000; i++) {
  crypto.randomInt(3, 7, mustCall((err, n) => {
    assert.strictEqual(err, undefined);
    assert.ok(n >= 3 && n < 7);
  }));
}

// ---- randomUUID ---------------------------------------------------------------
{
  const seen = new Set();
  for (let i = 0; i < 300; i++) {
    const uuid = crypto.randomUUID(i % 3 ? undefined : { disableEntropyCache: true });
    assert.match(uuid,
                 /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.ok(!seen.has(uuid));
    seen.add(uuid);
  }
  assert.throws(() => crypto.randomUUID(null), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => crypto.randomUUID({ disableEntropyCache: 1 }), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /options\.disableEntropyCache/,
  });
}

// ---- getRandomValues ----------------------------------------------------------
for (const array of [new BigInt64Array(2), new Uint8ClampedArray(4),
                     new Int16Array(3), new Uint8Array(65536)]) {
  assert.strictEqual(getRandomValues(array), array);
}
for (const [value, name] of [
  [new Float32Array(1), 'TypeMismatchError'],
  [new Float64Array(1), 'TypeMismatchError'],
  [new DataView(new ArrayBuffer(1)), 'TypeMismatchError'],
  [new ArrayBuffer(1), 'TypeMismatchError'],
  [new Uint8Array(65537), 'QuotaExceededError'],
]) {
  assert.throws(() => getRandomValues(value), { name });
}
