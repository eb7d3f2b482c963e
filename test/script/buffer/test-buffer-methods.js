'use strict';

// copy, compare, equals, subarray/slice, swaps, toJSON, inspection, the
// module's constants and atob/btoa.

const assert = require('assert');
const util = require('util');
const buffer = require('buffer');
const { Buffer } = buffer;

const hex = (buf) => buf.toString('hex');

// 'abcd'.copy(4 zero bytes, ...args): [args, count, target in hex] or
// [args, error].
const copyCases = [
  [[], 4, '61626364'],
  [[2], 2, '00006162'],
  [[0, 1, 3], 2, '62630000'],
  [[0, 3], 1, '64000000'],
  [[0, 0, 10], 4, '61626364'],
  [[4], 0, '00000000'],
  [[10, 10], 0, '00000000'],
  [[0, 5], 0, '00000000'],
  [[NaN], 4, '61626364'],
  [['1'], 3, '00616263'],
  [[1.5, 0.5, 2.9], 2, '00616200'],
  [[0, 5, 6], { code: 'ERR_OUT_OF_RANGE', name: 'RangeError',
                message: 'The value of "sourceStart" is out of range. ' +
                         'It must be <= 4. Received 5' }],
  [[-1], { code: 'ERR_OUT_OF_RANGE',
           message: 'The value of "targetStart" is out of range. ' +
                    'It must be >= 0. Received -1' }],
  [[0, -1], { code: 'ERR_OUT_OF_RANGE', message: /"sourceStart"/ }],
  [[0, 0, -1], { code: 'ERR_OUT_OF_RANGE', message: /"sourceEnd"/ }],
];
for (const [args, ...expected] of copyCases) {
  const source = Buffer.from('abcd');
  const target = Buffer.alloc(4);
  const label = JSON.stringify(args);
  if (expected.length === 1) {
    assert.throws(() => source.copy(target, ...args), expected[0], label);
  } else {
    assert.strictEqual(source.copy(target, ...args), expected[0], label);
    assert.strictEqual(hex(target), expected[1], label);
  }
}
{
  // Overlapping ranges of one buffer move as memmove does.
  const buf = Buffer.from('abcdef');
  assert.strictEqual(buf.copy(buf, 2, 0, 4), 4);
  assert.strictEqual(buf.toString(), 'ababcd');
  const back = Buffer.from('abcdef');
  back.copy(back, 0, 2);
  assert.strictEqual(back.toString(), 'cdefef');

  const plain = new Uint8Array(2);
  assert.strictEqual(Buffer.from('xy').copy(plain), 2);
  assert.deepStrictEqual([...plain], [0x78, 0x79]);
  assert.throws(() => Buffer.from('a').copy({}),
                { code: 'ERR_INVALID_ARG_TYPE', message: /^The "target"/ });
  assert.throws(() => Buffer.prototype.copy.call('a', Buffer.alloc(1)),
                { code: 'ERR_INVALID_ARG_TYPE', message: /^The "source"/ });
}

// 'abc'.compare('abd', ...args): [args, result] or [args, error].
const abc = Buffer.from('abc');
const abd = Buffer.from('abd');
const compareCases = [
  [[], -1],
  [[0, 2, 0, 2], 0],
  [[2, 3, 2, 3], -1],
  [[0, 0], 1],
  [[0, 3, 1, 1], -1],
  [[0, 0, 1, 1], 0],
  [[0, 3, 0, 2], -1],
  [[1, 2, 0, 1], -1],
  [[0, 1, 1, 2], 1],
  [[undefined, undefined, 3], -1],
  [[0, 4], { code: 'ERR_OUT_OF_RANGE',
             message: /^The value of "targetEnd" is out of range\. It must be >= 0 && <= 3/ }],
  [[-1], { code: 'ERR_OUT_OF_RANGE', message: /"targetStart"/ }],
  [[0, 3, 0, 4], { code: 'ERR_OUT_OF_RANGE', message: /"sourceEnd"/ }],
  [[0, 3, 1.5], { code: 'ERR_OUT_OF_RANGE', message: /"sourceStart"/ }],
  [['0'], { code: 'ERR_INVALID_ARG_TYPE', message: /"targetStart"/ }],
];
for (const [args, expected] of compareCases) {
  const label = JSON.stringify(args);
  if (typeof expected === 'number')
    assert.strictEqual(abc.compare(abd, ...args), expected, label);
  else
    assert.throws(() => abc.compare(abd, ...args), expected, label);
}
assert.strictEqual(abd.compare(abc), 1);
assert.strictEqual(abc.compare(abc), 0);
assert.strictEqual(Buffer.from('ab').compare(Buffer.from('abc'), 0, 3, 0, 2),
                   -1);
assert.throws(() => abc.compare('abc'),
              { code: 'ERR_INVALID_ARG_TYPE', message: /^The "target"/ });

// equals: [a, b, result].
const equalsCases = [
  [Buffer.from('abc'), Buffer.from('abc'), true],
  [abc, abc, true],
  [Buffer.from('abc'), Buffer.from('abd'), false],
  [Buffer.alloc(0), Buffer.alloc(0), true],
  [Buffer.from('a'), Buffer.from('ab'), false],
  [Buffer.from([1, 2]), new Uint8Array([1, 2]), true],
];
for (const [a, b, expected] of equalsCases)
  assert.strictEqual(a.equals(b), expected, `${hex(a)} ${b}`);
assert.throws(() => abc.equals('abc'),
              { code: 'ERR_INVALID_ARG_TYPE',
                message: /^The "otherBuffer" argument must be an instance of Buffer or Uint8Array\./ });

// 'abcdef'.subarray(...args) and .slice(...args): [args, text].
const subarrayCases = [
  [[-2], 'ef'],
  [[1, 3], 'bc'],
  [[2 ** 32 + 1], ''],
  [[-10], 'abcdef'],
  [[3, 1], ''],
  [[NaN, 2], 'ab'],
  [[1.7, 3.9], 'bc'],
  [['1'], 'bcdef'],
  [[undefined, -1], 'abcde'],
  [[0, 2 ** 32 + 1], 'abcdef'],
  [[-1, -3], ''],
];
const abcdef = Buffer.from('abcdef');
for (const [args, expected] of subarrayCases) {
  for (const method of ['subarray', 'slice']) {
    const part = abcdef[method](...args);
    assert.ok(part instanceof Buffer);
    assert.strictEqual(part.toString(), expected,
                       `${method} ${JSON.stringify(args)}`);
  }
}
{
  // Past the end: empty, at the end, never wrapped to 32 bits.
  const end = abcdef.subarray(2 ** 32 + 1);
  assert.strictEqual(end.byteOffset, abcdef.byteOffset + 6);
  // slice shares memory.
  const part = abcdef.slice(1);
  part[0] = 0x7a;
  assert.strictEqual(abcdef.toString(), 'azcdef');
}

// Swaps: [method, contents in hex, result in hex] or an error.
const seq = (n) => Buffer.from(Array.from({ length: n }, (_, i) => i));
const reversedUnits = (n, unit) => {
  const out = [];
  for (let i = 0; i < n; i += unit)
    for (let j = unit - 1; j >= 0; j--) out.push(i + j);
  return hex(Buffer.from(out));
};
const swapCases = [
  ['swap16', '01020304', '02010403'],
  ['swap32', '0102030405060708', '0403020108070605'],
  ['swap64', '0102030405060708', '0807060504030201'],
  ['swap16', '', ''],
  // Long enough for the native swap.
  ['swap16', hex(seq(256)), reversedUnits(256, 2)],
  ['swap32', hex(seq(192)), reversedUnits(192, 4)],
  ['swap64', hex(seq(192)), reversedUnits(192, 8)],
  ['swap32', hex(seq(188)), reversedUnits(188, 4)],
];
for (const [method, input, expected] of swapCases) {
  const buf = Buffer.from(input, 'hex');
  assert.strictEqual(buf[method](), buf);
  assert.strictEqual(hex(buf), expected, `${method} ${input.length / 2}`);
}
const swapErrors = [
  ['swap16', 3, '16-bits'],
  ['swap32', 6, '32-bits'],
  ['swap64', 4, '64-bits'],
  ['swap64', 196, '64-bits'],
];
for (const [method, size, unit] of swapErrors) {
  assert.throws(() => Buffer.alloc(size)[method](),
                { code: 'ERR_INVALID_BUFFER_SIZE', name: 'RangeError',
                  message: `Buffer size must be a multiple of ${unit}` });
}

// toJSON.
assert.deepStrictEqual(Buffer.from([1, 2]).toJSON(),
                       { type: 'Buffer', data: [1, 2] });
assert.deepStrictEqual(Buffer.alloc(0).toJSON(), { type: 'Buffer', data: [] });
assert.strictEqual(JSON.stringify(Buffer.from('a')),
                   '{"type":"Buffer","data":[97]}');
assert.strictEqual(
  Buffer.from(JSON.parse(JSON.stringify(Buffer.from('xyz')))).toString(),
  'xyz');
// A length whose JSON text could not exist is refused before the array is
// made, not by running out of memory.
{
  const { MAX_STRING_LENGTH } = require('buffer').constants;
  const limit = Math.floor(MAX_STRING_LENGTH / 2);
  const claims = (length) => {
    const fake = Object.create(Buffer.prototype);
    Object.defineProperty(fake, 'length', { value: length });
    return fake;
  };
  const tooLong = { code: 'ERR_OUT_OF_RANGE', name: 'RangeError',
                    message: `The value of "length" is out of range. It must be <= ${limit}. ` +
                             `Received ${limit + 1}` };
  assert.throws(() => claims(limit + 1).toJSON(), tooLong);
  assert.throws(() => JSON.stringify(claims(2 ** 31)), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => JSON.stringify({ nested: [claims(Infinity)] }), { code: 'ERR_OUT_OF_RANGE' });
  assert.deepStrictEqual(claims(2).toJSON(), { type: 'Buffer', data: [undefined, undefined] });
}

// parent and offset.
{
  const ab = new ArrayBuffer(8);
  const buf = Buffer.from(ab, 2, 4);
  assert.strictEqual(buf.parent, ab);
  assert.strictEqual(buf.offset, 2);
  const { get } = Object.getOwnPropertyDescriptor(Buffer.prototype, 'parent');
  assert.strictEqual(get.call(new Uint8Array(2)), undefined);
}

// Inspection: [value, options, text].
const withProp = Buffer.from('ab');
withProp.x = 1;
const emptyWithProp = Buffer.alloc(0);
emptyWithProp.y = 'z';
const withHidden = Buffer.from('ab');
Object.defineProperty(withHidden, 'h', { value: 2, enumerable: false });
const inspectCases = [
  [Buffer.from([1, 2, 3]), undefined, '<Buffer 01 02 03>'],
  [Buffer.alloc(0), undefined, '<Buffer >'],
  [Buffer.alloc(50, 0xab), undefined, `<Buffer ${'ab '.repeat(49)}ab>`],
  [Buffer.alloc(51), undefined,
   `<Buffer ${'00 '.repeat(49)}00 ... 1 more byte>`],
  [Buffer.alloc(52), undefined,
   `<Buffer ${'00 '.repeat(49)}00 ... 2 more bytes>`],
  [withProp, undefined, '<Buffer 61 62, x: 1>'],
  [emptyWithProp, undefined, "<Buffer y: 'z'>"],
  [withHidden, undefined, '<Buffer 61 62>'],
  [withHidden, { showHidden: true }, '<Buffer 61 62, h: 2>'],
  [{ b: Buffer.from('a') }, undefined, '{ b: <Buffer 61> }'],
];
for (const [value, options, expected] of inspectCases)
  assert.strictEqual(util.inspect(value, options), expected);
assert.strictEqual(withProp.inspect(), '<Buffer 61 62>');
buffer.INSPECT_MAX_BYTES = 2;
assert.strictEqual(util.inspect(Buffer.from([1, 2, 3])),
                   '<Buffer 01 02 ... 1 more byte>');
buffer.INSPECT_MAX_BYTES = 50;
assert.throws(() => { buffer.INSPECT_MAX_BYTES = -1; },
              { code: 'ERR_OUT_OF_RANGE' });
assert.strictEqual(buffer.INSPECT_MAX_BYTES, 50);

// Module exports and constants.
assert.strictEqual(buffer.kMaxLength, 2 ** 32);
assert.strictEqual(buffer.kStringMaxLength, 0x1fffffe8);
assert.strictEqual(buffer.constants.MAX_LENGTH, 2 ** 32);
assert.strictEqual(buffer.constants.MAX_STRING_LENGTH, 0x1fffffe8);
{
  const desc = Object.getOwnPropertyDescriptor(buffer, 'constants');
  assert.strictEqual(desc.configurable, false);
  assert.strictEqual(desc.enumerable, true);
  const max = Object.getOwnPropertyDescriptor(buffer.constants, 'MAX_LENGTH');
  assert.strictEqual(max.writable, false);
  assert.strictEqual(max.enumerable, true);
  const inspectMax =
    Object.getOwnPropertyDescriptor(buffer, 'INSPECT_MAX_BYTES');
  assert.strictEqual(inspectMax.configurable, true);
  assert.strictEqual(typeof inspectMax.get, 'function');
}
for (const name of ['Buffer', 'SlowBuffer', 'atob', 'btoa'])
  assert.strictEqual(typeof buffer[name], 'function', name);

// atob and btoa: [function, input, result] or [function, input, error].
const invalidChar = { name: 'InvalidCharacterError',
                      message: 'Invalid character' };
const notEncoded = { name: 'InvalidCharacterError',
                     message: 'The string to be decoded is not correctly ' +
                              'encoded.' };
const webCases = [
  [buffer.btoa, 'a', 'YQ=='],
  [buffer.btoa, '\xff\x00', '/wA='],
  [buffer.btoa, 123, 'MTIz'],
  [buffer.btoa, '', ''],
  [buffer.btoa, '\u0100', invalidChar],
  [buffer.atob, 'YQ', 'a'],
  [buffer.atob, 'YQ==', 'a'],
  [buffer.atob, ' Y\tQ\n=\f=\r', 'a'],
  [buffer.atob, '/wA=', '\xff\x00'],
  [buffer.atob, 'YWJj', 'abc'],
  [buffer.atob, '', ''],
  [buffer.atob, 'Y', notEncoded],
  [buffer.atob, 'YWJjZ', notEncoded],
  [buffer.atob, undefined, notEncoded],
  [buffer.atob, 'YQ=', invalidChar],
  [buffer.atob, 'YQ==a', invalidChar],
  [buffer.atob, 'YQ=a', invalidChar],
  [buffer.atob, 'Y===', invalidChar],
  [buffer.atob, 'YQ!=', invalidChar],
  [buffer.atob, 'Y-_=', invalidChar],
];
for (const [fn, input, expected] of webCases) {
  const label = `${fn.name}(${JSON.stringify(input)})`;
  if (typeof expected === 'string')
    assert.strictEqual(fn(input), expected, label);
  else
    assert.throws(() => fn(input), expected, label);
}
for (const fn of [buffer.atob, buffer.btoa]) {
  assert.throws(() => fn(), { code: 'ERR_MISSING_ARGS',
                              message: 'The "input" argument must be specified' });
}
