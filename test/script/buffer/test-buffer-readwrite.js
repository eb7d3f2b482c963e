'use strict';

// The numeric readers and writers of every width and byte order, with
// their range and bounds errors.

const assert = require('assert');
const { Buffer } = require('buffer');

const hex = (buf) => buf.toString('hex');

// [method, buffer contents in hex, arguments, value read].
const reads = [
  ['readUInt8', '00ff', [1], 255],
  ['readUint8', '7f', [], 127],
  ['readInt8', 'ff', [], -1],
  ['readInt8', '80', [0], -128],
  ['readUInt16LE', '0102', [], 0x0201],
  ['readUInt16BE', '0102', [], 0x0102],
  ['readUint16BE', '00ffff', [1], 0xffff],
  ['readInt16LE', 'ffff', [], -1],
  ['readInt16BE', '8000', [], -32768],
  ['readUInt32LE', '01020304', [], 0x04030201],
  ['readUInt32BE', 'ffffffff', [], 4294967295],
  ['readUint32LE', '00ffffffff', [1], 4294967295],
  ['readInt32LE', 'feffffff', [], -2],
  ['readInt32BE', '80000000', [], -2147483648],
  ['readUIntLE', '07', [0, 1], 7],
  ['readUIntBE', '0102', [0, 2], 0x0102],
  ['readUIntLE', '010203', [0, 3], 0x030201],
  ['readUIntBE', '010203', [0, 3], 0x010203],
  ['readUIntLE', '01020304', [0, 4], 0x04030201],
  ['readUIntLE', '0102030405', [0, 5], 0x0504030201],
  ['readUIntBE', '0102030405', [0, 5], 0x0102030405],
  ['readUintLE', '010203040506', [0, 6], 0x060504030201],
  ['readUIntBE', '010203040506', [0, 6], 0x010203040506],
  ['readUIntBE', 'ffffffffffff', [0, 6], 2 ** 48 - 1],
  ['readIntLE', 'ff', [0, 1], -1],
  ['readIntBE', 'fffe', [0, 2], -2],
  ['readIntBE', '800000', [0, 3], -8388608],
  ['readIntLE', '000080', [0, 3], -8388608],
  ['readIntLE', '7fffff', [0, 3], -129],
  ['readIntBE', '7fffff', [0, 3], 0x7fffff],
  ['readIntBE', 'ffffffff', [0, 4], -1],
  ['readIntLE', 'feffffffff', [0, 5], -2],
  ['readIntLE', '0000000080', [0, 5], -(2 ** 39)],
  ['readIntBE', '7fffffffff', [0, 5], 2 ** 39 - 1],
  ['readIntBE', 'ffffffffffff', [0, 6], -1],
  ['readIntBE', '800000000000', [0, 6], -(2 ** 47)],
  ['readIntLE', '000000000080', [0, 6], -(2 ** 47)],
  ['readBigUInt64LE', '0100000000000000', [], 1n],
  ['readBigUint64BE', 'ffffffffffffffff', [], 2n ** 64n - 1n],
  ['readBigUInt64BE', '0102030405060708', [], 0x0102030405060708n],
  ['readBigInt64LE', 'ffffffffffffffff', [], -1n],
  ['readBigInt64BE', '8000000000000000', [], -(2n ** 63n)],
  ['readBigInt64LE', '0000000000000080', [], -(2n ** 63n)],
  ['readBigInt64BE', '7fffffffffffffff', [], 2n ** 63n - 1n],
  ['readFloatLE', '0000803f', [], 1],
  ['readFloatBE', '3f800000', [], 1],
  ['readFloatBE', '00c0000000', [1], -2],
  ['readFloatLE', '0000c07f', [], NaN],
  ['readDoubleLE', '000000000000f03f', [], 1],
  ['readDoubleBE', 'c000000000000000', [], -2],
  ['readDoubleBE', '7ff0000000000000', [], Infinity],
];
for (const [method, bytes, args, expected] of reads) {
  const actual = Buffer.from(bytes, 'hex')[method](...args);
  assert.strictEqual(actual, expected, `${method} ${bytes} ${args}`);
}

// [method, buffer size, arguments, value returned, contents in hex].
const writes = [
  ['writeUInt8', 2, [255, 1], 2, '00ff'],
  ['writeUint8', 1, [3.7], 1, '03'],
  ['writeInt8', 1, [-1], 1, 'ff'],
  ['writeUInt16LE', 2, [0x0102], 2, '0201'],
  ['writeUInt16BE', 3, [0x0102, 1], 3, '000102'],
  ['writeUint16LE', 2, ['258'], 2, '0201'],
  ['writeInt16LE', 2, [-2], 2, 'feff'],
  ['writeInt16BE', 2, [-32768], 2, '8000'],
  ['writeUInt32LE', 4, [0x01020304], 4, '04030201'],
  ['writeUInt32BE', 4, [0xffffffff], 4, 'ffffffff'],
  ['writeUint32BE', 5, [1, 1], 5, '0000000001'],
  ['writeInt32LE', 4, [-2], 4, 'feffffff'],
  ['writeInt32BE', 4, [-0x80000000], 4, '80000000'],
  ['writeUIntLE', 1, [7, 0, 1], 1, '07'],
  ['writeUIntBE', 2, [0x0102, 0, 2], 2, '0102'],
  ['writeUIntLE', 3, [0x030201, 0, 3], 3, '010203'],
  ['writeUIntBE', 3, [0x010203, 0, 3], 3, '010203'],
  ['writeUintLE', 4, [0x04030201, 0, 4], 4, '01020304'],
  ['writeUIntLE', 5, [0x0504030201, 0, 5], 5, '0102030405'],
  ['writeUIntBE', 5, [0x0102030405, 0, 5], 5, '0102030405'],
  ['writeUIntLE', 6, [0x060504030201, 0, 6], 6, '010203040506'],
  ['writeUintBE', 6, [0x010203040506, 0, 6], 6, '010203040506'],
  ['writeIntLE', 1, [-1, 0, 1], 1, 'ff'],
  ['writeIntBE', 2, [-2, 0, 2], 2, 'fffe'],
  ['writeIntBE', 3, [-8388608, 0, 3], 3, '800000'],
  ['writeIntLE', 3, [-8388608, 0, 3], 3, '000080'],
  ['writeIntLE', 4, [-1, 0, 4], 4, 'ffffffff'],
  ['writeIntLE', 5, [-2, 0, 5], 5, 'feffffffff'],
  ['writeIntBE', 5, [-(2 ** 39), 0, 5], 5, '8000000000'],
  ['writeIntBE', 6, [-1, 0, 6], 6, 'ffffffffffff'],
  ['writeIntLE', 6, [-(2 ** 47), 0, 6], 6, '000000000080'],
  ['writeIntBE', 6, [2 ** 47 - 1, 0, 6], 6, '7fffffffffff'],
  ['writeBigUInt64LE', 8, [1n], 8, '0100000000000000'],
  ['writeBigUint64BE', 8, [2n ** 64n - 1n], 8, 'ffffffffffffffff'],
  ['writeBigUInt64BE', 9, [0x0102030405060708n, 1], 9,
   '000102030405060708'],
  ['writeBigInt64LE', 8, [-1n], 8, 'ffffffffffffffff'],
  ['writeBigInt64BE', 8, [-(2n ** 63n)], 8, '8000000000000000'],
  ['writeBigInt64LE', 8, [2n ** 63n - 1n], 8, 'ffffffffffffff7f'],
  ['writeFloatLE', 4, [1], 4, '0000803f'],
  ['writeFloatBE', 4, ['1'], 4, '3f800000'],
  ['writeFloatBE', 5, [-2, 1], 5, '00c0000000'],
  ['writeDoubleLE', 8, [1], 8, '000000000000f03f'],
  ['writeDoubleBE', 8, [-2], 8, 'c000000000000000'],
];
for (const [method, size, args, returned, bytes] of writes) {
  const buf = Buffer.alloc(size);
  const label = `${method} ${args}`;
  assert.strictEqual(buf[method](...args), returned, label);
  assert.strictEqual(hex(buf), bytes, label);
}

const outOfRange = (name, range, received) => ({
  code: 'ERR_OUT_OF_RANGE',
  name: 'RangeError',
  message: `The value of "${name}" is out of range. It must be ${range}. ` +
           `Received ${received}`,
});
const outOfBounds = {
  code: 'ERR_BUFFER_OUT_OF_BOUNDS',
  name: 'RangeError',
  message: 'Attempt to access memory outside buffer bounds',
};
const offsetType = {
  code: 'ERR_INVALID_ARG_TYPE',
  name: 'TypeError',
  message: /^The "offset" argument must be of type number\./,
};

// [method, buffer size, arguments, error].
const failures = [
  ['readUInt8', 2, [1.5], outOfRange('offset', 'an integer', '1.5')],
  ['readUInt32LE', 3, [0], outOfBounds],
  ['readUInt16LE', 4, [3], outOfRange('offset', '>= 0 and <= 2', '3')],
  ['readInt8', 1, [-1], outOfRange('offset', '>= 0 and <= 0', '-1')],
  ['readUInt8', 2, ['1'], offsetType],
  ['readDoubleBE', 10, [3], outOfRange('offset', '>= 0 and <= 2', '3')],
  ['readBigInt64LE', 7, [0], outOfBounds],
  ['readBigUInt64BE', 8, [NaN], outOfRange('offset', 'an integer', 'NaN')],
  ['readFloatLE', 4, [1], outOfRange('offset', '>= 0 and <= 0', '1')],
  ['readUIntLE', 8, [0, 7],
   outOfRange('byteLength', '>= 1 and <= 6', '7')],
  ['readIntBE', 8, [0, 0], outOfRange('byteLength', '>= 1 and <= 6', '0')],
  ['readIntBE', 8, [0, 1.5], outOfRange('byteLength', 'an integer', '1.5')],
  ['readUIntLE', 8, [], offsetType],
  ['readIntLE', 8, [undefined, 2], offsetType],
  ['readUIntBE', 4, [0, 5], outOfBounds],
  ['readIntLE', 6, [1, 6], outOfRange('offset', '>= 0 and <= 0', '1')],
  ['writeUInt8', 1, [256], outOfRange('value', '>= 0 and <= 255', '256')],
  ['writeInt8', 1, [-129], outOfRange('value', '>= -128 and <= 127', '-129')],
  ['writeUInt16LE', 2, [65536],
   outOfRange('value', '>= 0 and <= 65535', '65536')],
  ['writeInt16BE', 2, [-32769],
   outOfRange('value', '>= -32768 and <= 32767', '-32769')],
  ['writeUInt32BE', 4, [-1],
   outOfRange('value', '>= 0 and <= 4294967295', '-1')],
  ['writeInt32BE', 4, [2 ** 31],
   outOfRange('value', '>= -2147483648 and <= 2147483647', '2147483648')],
  ['writeUIntLE', 3, [2 ** 24, 0, 3],
   outOfRange('value', '>= 0 and <= 16777215', '16777216')],
  ['writeUIntBE', 6, [2 ** 48, 0, 6],
   outOfRange('value', '>= 0 and < 2 ** 48', '281_474_976_710_656')],
  ['writeUIntLE', 5, [2 ** 40, 0, 5],
   outOfRange('value', '>= 0 and < 2 ** 40', '1_099_511_627_776')],
  ['writeIntLE', 5, [2 ** 39, 0, 5],
   outOfRange('value', '>= -(2 ** 39) and < 2 ** 39', '549_755_813_888')],
  ['writeIntBE', 6, [-(2 ** 47) - 1, 0, 6],
   outOfRange('value', '>= -(2 ** 47) and < 2 ** 47', '-140_737_488_355_329')],
  ['writeIntBE', 2, [32768, 0, 2],
   outOfRange('value', '>= -32768 and <= 32767', '32768')],
  ['writeBigUInt64LE', 8, [-1n],
   outOfRange('value', '>= 0n and < 2n ** 64n', '-1n')],
  ['writeBigInt64BE', 8, [2n ** 63n],
   outOfRange('value', '>= -(2n ** 63n) and < 2n ** 63n',
              '9_223_372_036_854_775_808n')],
  ['writeUIntLE', 8, [1, 0, 7],
   outOfRange('byteLength', '>= 1 and <= 6', '7')],
  ['writeIntBE', 8, [1, 0, 2.5],
   outOfRange('byteLength', 'an integer', '2.5')],
  ['writeUInt32LE', 3, [1, 0], outOfBounds],
  ['writeUInt16BE', 4, [1, 3], outOfRange('offset', '>= 0 and <= 2', '3')],
  ['writeDoubleLE', 8, [1, 1], outOfRange('offset', '>= 0 and <= 0', '1')],
  ['writeFloatBE', 4, [1, -1], outOfRange('offset', '>= 0 and <= 0', '-1')],
  ['writeUInt8', 1, [1, '0'], offsetType],
  ['writeInt16LE', 2, [1, 0.5], outOfRange('offset', 'an integer', '0.5')],
  ['writeBigInt64LE', 8, [1n, 1], outOfRange('offset', '>= 0 and <= 0', '1')],
  ['writeUIntBE', 5, [1, 1, 5], outOfRange('offset', '>= 0 and <= 0', '1')],
];
for (const [method, size, args, expected] of failures) {
  const buf = Buffer.alloc(size);
  assert.throws(() => buf[method](...args), expected, `${method} ${args}`);
  // A refused write leaves the bytes alone.
  assert.strictEqual(hex(buf), '00'.repeat(size), `${method} ${args}`);
}

// Each width takes its extremes and reads them back.
const widths = [
  ['UInt8', 1, 0, 0xff], ['Int8', 1, -0x80, 0x7f],
  ['UInt16LE', 2, 0, 0xffff], ['UInt16BE', 2, 0, 0xffff],
  ['Int16LE', 2, -0x8000, 0x7fff], ['Int16BE', 2, -0x8000, 0x7fff],
  ['UInt32LE', 4, 0, 0xffffffff], ['UInt32BE', 4, 0, 0xffffffff],
  ['Int32LE', 4, -0x80000000, 0x7fffffff],
  ['Int32BE', 4, -0x80000000, 0x7fffffff],
  ['BigUInt64LE', 8, 0n, 2n ** 64n - 1n], ['BigUInt64BE', 8, 0n, 2n ** 64n - 1n],
  ['BigInt64LE', 8, -(2n ** 63n), 2n ** 63n - 1n],
  ['BigInt64BE', 8, -(2n ** 63n), 2n ** 63n - 1n],
  ['FloatLE', 4, -3.5, 2 ** 100], ['FloatBE', 4, -Infinity, 0.5],
  ['DoubleLE', 8, -Number.MAX_VALUE, Number.MIN_VALUE],
  ['DoubleBE', 8, -0.1, 1e300],
];
for (const [suffix, size, min, max] of widths) {
  const buf = Buffer.alloc(size + 1);
  for (const value of [min, max]) {
    assert.strictEqual(buf[`write${suffix}`](value, 1), size + 1, suffix);
    assert.strictEqual(buf[`read${suffix}`](1), value, suffix);
  }
}
for (let byteLength = 1; byteLength <= 6; byteLength++) {
  const buf = Buffer.alloc(byteLength);
  const top = 2 ** (8 * byteLength);
  const cases = [
    ['UIntLE', 0], ['UIntLE', top - 1], ['UIntBE', top - 1],
    ['IntLE', -top / 2], ['IntBE', -top / 2], ['IntLE', top / 2 - 1],
    ['IntBE', -1],
  ];
  for (const [suffix, value] of cases) {
    assert.strictEqual(buf[`write${suffix}`](value, 0, byteLength),
                       byteLength);
    assert.strictEqual(buf[`read${suffix}`](0, byteLength), value,
                       `${suffix} ${byteLength} ${value}`);
  }
}
