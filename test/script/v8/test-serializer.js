'use strict';
// The value serializer classes: round trips, raw fields, views as host
// objects with their alignment, and the errors of malformed use.

const assert = require('assert');
const v8 = require('v8');

// Values that survive a round trip unchanged.
const values = [
  { a: [1, 'two', null], b: new Map([[1, { c: 2n }]]) },
  new Set(['x']), new Date(7), /re/g, 'text \u00e9', -0, 2 ** 60,
  Buffer.from('bytes'), new Float64Array([1.5, -2]), new Uint16Array([7]),
  new DataView(new ArrayBuffer(3)), new BigInt64Array([-1n]),
];
for (const value of values)
  assert.deepStrictEqual(v8.deserialize(v8.serialize(value)), value);

// A pooled Buffer sends only its own bytes, not the pool around it.
{
  const small = Buffer.from('ab');
  assert.ok(small.buffer.byteLength > 2);
  assert.ok(v8.serialize(small).length < 32);
}

// Views at a misaligned offset are copied into aligned memory; aligned ones
// share the input. Of eight shifts exactly one lands aligned.
{
  const wire = v8.serialize(new Float64Array([3.25]));
  let shared = 0;
  for (let shift = 0; shift < 8; shift++) {
    const input = Buffer.alloc(wire.length + 8);
    wire.copy(input, shift);
    const view = v8.deserialize(input.subarray(shift, shift + wire.length));
    assert.deepStrictEqual(view, new Float64Array([3.25]));
    assert.strictEqual(view.byteOffset % 8, 0);
    if (view.buffer === input.buffer) shared++;
  }
  assert.strictEqual(shared, 1);
}

// Raw fields of the low-level classes.
{
  const ser = new v8.Serializer();
  ser.writeHeader();
  ser.writeUint32(7);
  ser.writeUint64(1, 2);
  ser.writeDouble(0.5);
  ser.writeRawBytes(Buffer.from('raw'));
  const des = new v8.Deserializer(ser.releaseBuffer());
  assert.strictEqual(des.readHeader(), true);
  assert.strictEqual(des.getWireFormatVersion() > 0, true);
  assert.strictEqual(des.readUint32(), 7);
  assert.deepStrictEqual(des.readUint64(), [1, 2]);
  assert.strictEqual(des.readDouble(), 0.5);
  assert.strictEqual(des.readRawBytes(3).toString(), 'raw');
  assert.throws(() => des.readUint32(), { message: 'ReadUint32() failed' });
  assert.throws(() => des.readRawBytes(1), { message: 'ReadRawBytes() failed' });
}

// [description, call, expected error]
const errors = [
  ['Serializer without new', () => v8.Serializer(),
   { code: 'ERR_CONSTRUCT_CALL_REQUIRED',
     message: "Class constructor Serializer cannot be invoked without 'new'" }],
  ['Deserializer over an ArrayBuffer', () => new v8.Deserializer(new ArrayBuffer(1)),
   { code: 'ERR_INVALID_ARG_TYPE', message: 'buffer must be a TypedArray or a DataView' }],
  ['raw bytes from a string', () => new v8.Serializer().writeRawBytes('x'),
   { code: 'ERR_INVALID_ARG_TYPE', message: 'source must be a TypedArray or a DataView' }],
  ['transfer of a non-buffer', () => new v8.Serializer().transferArrayBuffer(0, {}),
   { code: 'ERR_INVALID_ARG_TYPE', message: 'arrayBuffer must be an ArrayBuffer' }],
  ['a function is not cloneable', () => v8.serialize(() => {}), Error],
  ['host object without a writer', () => {
    const ser = new v8.Serializer();
    ser._setTreatArrayBufferViewsAsHostObjects(true);
    ser.writeValue(new Uint8Array(1));
  }, Error],
  ['a reader that returns no object', () => {
    class D extends v8.DefaultDeserializer { _readHostObject() { return 1; } }
    const d = new D(v8.serialize(Buffer.from('x')));
    d.readHeader();
    d.readValue();
  }, { name: 'TypeError', message: 'readHostObject must return an object' }],
  ['an unknown view index', () => {
    const wire = v8.serialize(Buffer.from('x'));
    // The index follows the header and the host-object tag.
    const i = wire.indexOf(10, 2);
    wire[i] = 99;
    v8.deserialize(wire);
  }, TypeError],
];
for (const [description, call, expected] of errors)
  assert.throws(call, expected, description);
