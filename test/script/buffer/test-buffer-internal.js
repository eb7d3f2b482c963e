// Flags: --expose-internals
'use strict';

// The helpers of internal/buffer: the zero-fill switch, the untransferable
// mark and FastBuffer.

const assert = require('assert');
const { Buffer } = require('buffer');
const {
  FastBuffer,
  createUnsafeBuffer,
  markAsUntransferable,
  readUInt16BE,
  readUInt32BE,
} = require('internal/buffer');
const { internalBinding } = require('internal/test/binding');
const {
  privateSymbols: { untransferable_object_private_symbol: untransferable },
} = internalBinding('util');

// The allocator's zero-fill flag is back on after every unsafe allocation,
// also one that throws.
const zeroFill = internalBinding('buffer').getZeroFillToggle();
assert.strictEqual(zeroFill[0], 1);
assert.ok(createUnsafeBuffer(16) instanceof FastBuffer);
assert.strictEqual(zeroFill[0], 1);
assert.throws(() => createUnsafeBuffer(-1), RangeError);
assert.strictEqual(zeroFill[0], 1);
Buffer.allocUnsafeSlow(8);
Buffer.alloc(8, 'ab');
assert.strictEqual(zeroFill[0], 1);

// The pool's memory never moves to another thread; small objects and
// primitives are marked or left alone.
assert.strictEqual(Buffer.allocUnsafe(1).buffer[untransferable], true);
assert.strictEqual(Buffer.from('pooled').buffer[untransferable], true);
assert.notStrictEqual(Buffer.alloc(1).buffer[untransferable], true);
{
  const obj = {};
  const fn = () => {};
  markAsUntransferable(obj);
  markAsUntransferable(fn);
  assert.strictEqual(obj[untransferable], true);
  assert.strictEqual(fn[untransferable], true);
  for (const primitive of [null, undefined, 1, 'x'])
    markAsUntransferable(primitive);
}

// FastBuffer is what every Buffer is made of, and the exported readers work
// on any receiver.
assert.strictEqual(FastBuffer.prototype, Buffer.prototype);
assert.strictEqual(Buffer[Symbol.species], FastBuffer);
assert.ok(new FastBuffer(2) instanceof Buffer);
assert.strictEqual(readUInt16BE.call(new Uint8Array([1, 2]), 0), 0x0102);
assert.strictEqual(readUInt32BE.call(new Uint8Array([0, 1, 2, 3, 4]), 1),
                   0x01020304);
