'use strict';

// Buffer construction: every factory, the pool, and their argument errors.

const assert = require('assert');
const { Buffer, SlowBuffer } = require('buffer');

const hex = (buf) => buf.toString('hex');

// Factories that succeed: [label, make, expected bytes in hex].
const made = [
  ['alloc zero-fills', () => Buffer.alloc(3), '000000'],
  ['alloc(0)', () => Buffer.alloc(0), ''],
  ['alloc with empty string fill', () => Buffer.alloc(5, ''), '0000000000'],
  ['alloc with one-byte fill', () => Buffer.alloc(3, 'a'), '616161'],
  ['alloc with repeated string', () => Buffer.alloc(5, 'abc'), '6162636162'],
  ['alloc with hex fill', () => Buffer.alloc(4, 'ab', 'hex'), 'abababab'],
  ['alloc with number fill mod 256', () => Buffer.alloc(4, 0x101), '01010101'],
  ['alloc with latin1 fill', () => Buffer.alloc(3, '\u00e9', 'latin1'),
   'e9e9e9'],
  ['alloc with utf8 multi-byte fill', () => Buffer.alloc(4, '\u00e9'),
   'c3a9c3a9'],
  ['alloc with ucs2 fill', () => Buffer.alloc(4, 'a', 'ucs2'), '61006100'],
  ['alloc with Buffer fill', () => Buffer.alloc(4, Buffer.from([1, 2, 3])),
   '01020301'],
  ['alloc with boolean fill', () => Buffer.alloc(3, true), '010101'],
  ['from empty string', () => Buffer.from(''), ''],
  ['from empty string in hex', () => Buffer.from('', 'hex'), ''],
  ['from string', () => Buffer.from('abc'), '616263'],
  ['from string, empty encoding is utf8', () => Buffer.from('\u20ac', ''),
   'e282ac'],
  ['from base64', () => Buffer.from('YWJj', 'base64'), '616263'],
  ['from hex stops at an invalid pair', () => Buffer.from('abzz12', 'hex'),
   'ab'],
  ['from hex drops an odd digit', () => Buffer.from('abc', 'hex'), 'ab'],
  ['from array, values mod 256', () => Buffer.from([1, 2, 256, -1]),
   '010200ff'],
  ['from Uint16Array copies elements', () =>
    Buffer.from(new Uint16Array([0x102, 3])), '0203'],
  ['from Buffer JSON', () => Buffer.from({ type: 'Buffer', data: [1, 2] }),
   '0102'],
  ['from array-like', () => Buffer.from({ length: 2, 0: 5, 1: 6 }), '0506'],
  ['from array-like with string length', () => Buffer.from({ length: '2' }),
   ''],
  ['from String object', () => Buffer.from(new String('ab')), '6162'],
  ['from toPrimitive', () =>
    Buffer.from({ [Symbol.toPrimitive]() { return 'hi'; } }), '6869'],
  ['from ArrayBuffer with NaN offset', () =>
    Buffer.from(new Uint8Array([1, 2, 3]).buffer, NaN), '010203'],
  ['from ArrayBuffer range', () =>
    Buffer.from(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2), '0203'],
  ['from ArrayBuffer with length <= 0', () =>
    Buffer.from(new ArrayBuffer(4), 1, -5), ''],
  ['of', () => Buffer.of(1, 2, 300), '01022c'],
  ['of nothing', () => Buffer.of(), ''],
  ['concat', () => Buffer.concat([Buffer.from('ab'), Buffer.from('c')]),
   '616263'],
  ['concat pads with zeroes', () =>
    Buffer.concat([Buffer.from('abc'), Buffer.from('def')], 10),
   '61626364656600000000'],
  ['concat cuts at length', () =>
    Buffer.concat([Buffer.from('abc'), Buffer.from('def')], 4), '61626364'],
  ['concat of nothing', () => Buffer.concat([]), ''],
  ['concat takes Uint8Arrays', () =>
    Buffer.concat([new Uint8Array([1]), Buffer.from([2])]), '0102'],
  ['legacy call with a number', () => Buffer(2), '0000'],
  ['legacy new with a string', () => new Buffer('ab'), '6162'],
];

for (const [label, make, expected] of made) {
  const buf = make();
  assert.ok(buf instanceof Buffer, label);
  assert.strictEqual(hex(buf), expected, label);
}

// Failures: [label, call, expected error].
const failures = [
  ['alloc size type', () => Buffer.alloc('5'),
   { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError',
     message: /^The "size" argument must be of type number/ }],
  ['alloc negative size', () => Buffer.alloc(-1),
   { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError',
     message: "The argument 'size' is invalid. Received -1" }],
  ['allocUnsafe NaN size', () => Buffer.allocUnsafe(NaN),
   { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
  ['allocUnsafeSlow size above kMaxLength', () =>
    Buffer.allocUnsafeSlow(2 ** 32 + 1),
   { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
  ['SlowBuffer size type', () => SlowBuffer('1'),
   { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError' }],
  ['alloc hex fill without bytes', () => Buffer.alloc(2, 'zz', 'hex'),
   { code: 'ERR_INVALID_ARG_VALUE', name: 'TypeError',
     message: "The argument 'value' is invalid. Received 'zz'" }],
  ['alloc unknown fill encoding', () => Buffer.alloc(2, 'a', 'nope'),
   { code: 'ERR_UNKNOWN_ENCODING', name: 'TypeError',
     message: 'Unknown encoding: nope' }],
  ['alloc fill encoding type', () => Buffer.alloc(2, 'a', 5),
   { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError' }],
  ['from unknown encoding', () => Buffer.from('x', 'nope'),
   { code: 'ERR_UNKNOWN_ENCODING', message: 'Unknown encoding: nope' }],
  ['from ArrayBuffer offset beyond', () => Buffer.from(new ArrayBuffer(1), 2),
   { code: 'ERR_BUFFER_OUT_OF_BOUNDS', name: 'RangeError',
     message: '"offset" is outside of buffer bounds' }],
  ['from ArrayBuffer length beyond', () =>
    Buffer.from(new ArrayBuffer(4), 1, 4),
   { code: 'ERR_BUFFER_OUT_OF_BOUNDS', name: 'RangeError',
     message: '"length" is outside of buffer bounds' }],
  ['from a number', () => Buffer.from(5),
   { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError',
     message: /^The first argument must be of type string or an instance of Buffer, ArrayBuffer, or Array or an Array-like Object\./ }],
  ['from null', () => Buffer.from(null),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['from a plain object', () => Buffer.from({}),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['legacy number with encoding', () => Buffer(2, 'utf8'),
   { code: 'ERR_INVALID_ARG_TYPE',
     message: /^The "string" argument must be of type string/ }],
  ['concat of a non-array', () => Buffer.concat('x'),
   { code: 'ERR_INVALID_ARG_TYPE', message: /^The "list" argument/ }],
  ['concat of a string element', () =>
    Buffer.concat([Buffer.from('a'), 'b']),
   { code: 'ERR_INVALID_ARG_TYPE',
     message: /^The "list\[1\]" argument must be an instance of Buffer or Uint8Array\./ }],
  ['concat of a null element', () => Buffer.concat([null]),
   { code: 'ERR_INVALID_ARG_TYPE', message: /^The "list\[0\]" argument/ }],
  ['concat negative length', () => Buffer.concat([Buffer.from('a')], -1),
   { code: 'ERR_OUT_OF_RANGE', message: /^The value of "length" is out of range/ }],
  ['concat fractional length', () => Buffer.concat([Buffer.from('a')], 1.5),
   { code: 'ERR_OUT_OF_RANGE' }],
];

for (const [label, call, expected] of failures) {
  assert.throws(call, expected, label);
}

// The pool: small unsafe Buffers share one 8-byte aligned ArrayBuffer,
// larger ones and the slow forms get their own.
assert.strictEqual(Buffer.poolSize, 8192);
{
  const pooled = Buffer.allocUnsafe(4095);
  assert.strictEqual(pooled.buffer.byteLength, 8192);
  assert.strictEqual(Buffer.allocUnsafe(4096).buffer.byteLength, 4096);
  assert.strictEqual(Buffer.allocUnsafeSlow(10).buffer.byteLength, 10);
  assert.strictEqual(SlowBuffer(10).buffer.byteLength, 10);
  assert.strictEqual(Buffer.allocUnsafe(0).length, 0);

  const a = Buffer.allocUnsafe(3);
  const b = Buffer.allocUnsafe(3);
  assert.strictEqual(a.byteOffset % 8, 0);
  assert.strictEqual(b.byteOffset % 8, 0);
  if (a.buffer === b.buffer)
    assert.strictEqual(b.byteOffset, a.byteOffset + 8);

  // Short strings and array-likes are cut from the pool too.
  assert.strictEqual(Buffer.from('abc').buffer.byteLength, 8192);
  assert.strictEqual(Buffer.from([1, 2]).buffer.byteLength, 8192);

  // A short string whose byte length was overestimated takes only what it
  // wrote, so the next pooled Buffer does not overlap it.
  const shortHex = Buffer.from('ab!!', 'hex');
  const next = Buffer.from('zz');
  assert.strictEqual(shortHex.length, 1);
  assert.strictEqual(hex(shortHex), 'ab');
  assert.strictEqual(next.toString(), 'zz');
  assert.strictEqual(hex(shortHex), 'ab');

  // Long strings go to the native side whole.
  const long = 'ab\u20ac'.repeat(2000);
  const longBuf = Buffer.from(long);
  // Made natively, with the Buffer prototype all the same.
  assert.ok(longBuf instanceof Buffer);
  assert.strictEqual(longBuf.length, 10000);
  assert.strictEqual(longBuf.toString(), long);

  // A changed poolSize moves the threshold at once.
  Buffer.poolSize = 64;
  assert.strictEqual(Buffer.allocUnsafe(40).buffer.byteLength, 40);
  Buffer.poolSize = 8192;
}

// concat's zero padding does not rely on fresh pool memory being zero.
{
  new Uint8Array(Buffer.allocUnsafe(1).buffer).fill(0xff);
  const padded = Buffer.concat([Buffer.from([1])], 4);
  assert.strictEqual(hex(padded), '01000000');
}

// A Buffer over an ArrayBuffer shares its memory.
{
  const ab = new ArrayBuffer(4);
  const buf = Buffer.from(ab, 1, 2);
  new Uint8Array(ab)[1] = 9;
  assert.strictEqual(buf[0], 9);
  assert.strictEqual(buf.buffer, ab);

  const shared = new SharedArrayBuffer(4);
  const onShared = Buffer.from(shared, 1);
  new Uint8Array(shared)[3] = 7;
  assert.strictEqual(onShared.length, 3);
  assert.strictEqual(onShared[2], 7);
}

// A long array-like gets its own memory and keeps every element.
{
  const values = Array.from({ length: 5000 }, (_, i) => i);
  const buf = Buffer.from(values);
  assert.strictEqual(buf.buffer.byteLength, 5000);
  assert.strictEqual(buf[4999], 4999 % 256);
}

// Static predicates and measures.
const statics = [
  ['isBuffer(Buffer)', Buffer.isBuffer(Buffer.alloc(1)), true],
  ['isBuffer(Uint8Array)', Buffer.isBuffer(new Uint8Array(1)), false],
  ['isBuffer({})', Buffer.isBuffer({}), false],
  ['byteLength utf8', Buffer.byteLength('\u20ac'), 3],
  ['byteLength empty', Buffer.byteLength(''), 0],
  ['byteLength ucs2', Buffer.byteLength('\u20ac', 'ucs2'), 2],
  ['byteLength base64 padded', Buffer.byteLength('aGk=', 'base64'), 2],
  ['byteLength base64 unpadded', Buffer.byteLength('aGk', 'base64'), 2],
  ['byteLength base64url', Buffer.byteLength('aGVsbG8', 'base64url'), 5],
  ['byteLength hex', Buffer.byteLength('abcd', 'hex'), 2],
  ['byteLength latin1', Buffer.byteLength('\u00e9\u00e9', 'latin1'), 2],
  ['byteLength unknown encoding counts utf8',
   Buffer.byteLength('\u00e9', 'nope'), 2],
  ['byteLength of ArrayBuffer', Buffer.byteLength(new ArrayBuffer(5)), 5],
  ['byteLength of a view', Buffer.byteLength(new Uint16Array(3)), 6],
  ['compare shorter first', Buffer.compare(Buffer.from('ab'),
                                           Buffer.from('abc')), -1],
  ['compare greater', Buffer.compare(Buffer.from('b'), Buffer.from('a')), 1],
  ['compare empty', Buffer.compare(Buffer.alloc(0), Buffer.alloc(0)), 0],
];
for (const [label, actual, expected] of statics)
  assert.strictEqual(actual, expected, label);

assert.throws(() => Buffer.byteLength(5),
              { code: 'ERR_INVALID_ARG_TYPE',
                message: /^The "string" argument must be of type string or an instance of Buffer or ArrayBuffer/ });
assert.throws(() => Buffer.compare('a', Buffer.alloc(1)),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"buf1"/ });
assert.throws(() => Buffer.compare(Buffer.alloc(1), 'a'),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"buf2"/ });

// [name, expected] for isEncoding.
const encodingNames = [
  ['utf8', true], ['UTF-8', true], ['ucs2', true], ['UCS-2', true],
  ['utf16le', true], ['utf-16le', true], ['latin1', true], ['binary', true],
  ['ascii', true], ['base64', true], ['Base64url', true], ['HEX', true],
  ['buffer', false], ['utf16', false], ['', false], [5, false],
  [null, false], [undefined, false],
];
for (const [name, expected] of encodingNames)
  assert.strictEqual(Buffer.isEncoding(name), expected, String(name));

// The class wiring.
assert.strictEqual(Object.getPrototypeOf(Buffer), Uint8Array);
assert.strictEqual(Buffer.prototype.constructor, Buffer);
assert.ok(Buffer.alloc(1) instanceof Uint8Array);
assert.ok(Buffer.from('ab').map((x) => x + 1) instanceof Buffer);
assert.ok(SlowBuffer(1) instanceof Buffer);
assert.strictEqual(Object.getPrototypeOf(SlowBuffer), Uint8Array);
assert.strictEqual(Object.getPrototypeOf(SlowBuffer.prototype),
                   Uint8Array.prototype);

// The legacy constructor warns once.
{
  const warnings = [];
  process.on('warning', (w) => warnings.push(w));
  Buffer(1);
  Buffer(1);
  process.on('exit', () => {
    const dep = warnings.filter((w) => w.code === 'DEP0005');
    assert.strictEqual(dep.length, 1);
    assert.strictEqual(dep[0].name, 'DeprecationWarning');
    assert.match(dep[0].message, /^Buffer\(\) is deprecated/);
  });
}
