'use strict';

// Strings in and out of Buffers in every encoding: round trips, toString
// ranges, write, fill and search.

const assert = require('assert');
const { Buffer } = require('buffer');

const hex = (buf) => buf.toString('hex');

// [encoding, text, bytes in hex]: both directions must agree.
const roundTrips = [
  ['utf8', 'h\u20acllo', '68e282ac6c6c6f'],
  ['utf8', '\u{1F600}', 'f09f9880'],
  ['utf-8', 'a', '61'],
  ['UTF8', '\u00e9', 'c3a9'],
  ['ucs2', 'a\u20ac', '6100ac20'],
  ['ucs-2', 'hi', '68006900'],
  ['utf16le', '\u{1F600}', '3dd800de'],
  ['utf-16le', 'a', '6100'],
  ['latin1', '\u00e9\u00ff', 'e9ff'],
  ['binary', '\u00e9', 'e9'],
  ['ascii', 'abc', '616263'],
  ['base64', 'aGVsbG8=', '68656c6c6f'],
  ['base64', 'YWI=', '6162'],
  ['base64url', 'aGVsbG8', '68656c6c6f'],
  ['base64url', '_-8', 'ffef'],
  ['hex', '00ff10', '00ff10'],
];

for (const [encoding, text, bytes] of roundTrips) {
  const label = `${encoding} ${bytes}`;
  assert.strictEqual(hex(Buffer.from(text, encoding)), bytes, label);
  assert.strictEqual(Buffer.from(bytes, 'hex').toString(encoding), text, label);
  assert.strictEqual(Buffer.byteLength(text, encoding), bytes.length / 2,
                     label);
  // Long enough to go through the native string conversion.
  const longText = encoding.startsWith('base64') ?
    Buffer.from(bytes.repeat(1000), 'hex').toString(encoding) :
    text.repeat(3000);
  const longBuf = Buffer.from(longText, encoding);
  assert.strictEqual(longBuf.toString(encoding), longText, label);
}

// One-way conversions: [label, actual, expected].
const oneWay = [
  ['ascii decoding clears the top bit',
   Buffer.from('e941', 'hex').toString('ascii'), 'iA'],
  ['ascii encoding keeps the low byte', hex(Buffer.from('\u00e9', 'ascii')),
   'e9'],
  ['latin1 encoding of U+0100', hex(Buffer.from('\u0100', 'latin1')), '00'],
  ['utf8 of a lone surrogate', hex(Buffer.from('\ud800')), 'efbfbd'],
  ['invalid utf8 decodes to U+FFFD',
   Buffer.from('61ff62', 'hex').toString(), 'a\ufffdb'],
  ['base64 output is padded', Buffer.from('hi').toString('base64'), 'aGk='],
  ['base64url output is not', Buffer.from('hi').toString('base64url'), 'aGk'],
  ['base64 accepts url alphabet', hex(Buffer.from('_-8', 'base64')), 'ffef'],
  ['hex output is lower case', Buffer.from([0xab]).toString('hex'), 'ab'],
  ['hex input in upper case', hex(Buffer.from('ABCD', 'hex')), 'abcd'],
  ['odd ucs2 byte is dropped', Buffer.from('610062', 'hex').toString('ucs2'),
   'a'],
];
for (const [label, actual, expected] of oneWay)
  assert.strictEqual(actual, expected, label);

// toString(encoding, start, end) on 'abcdef'.
const abcdef = Buffer.from('abcdef');
const toStringCases = [
  [[], 'abcdef'],
  [['hex', 5, 2], ''],
  [[undefined, -3], 'abcdef'],
  [['utf8', 1, 3], 'bc'],
  [['utf8', 10], ''],
  [['utf8', 2, 100], 'cdef'],
  [['latin1', '1', '3'], 'bc'],
  [['utf8', NaN, NaN], ''],
  [['utf8', undefined, 2], 'ab'],
  [['hex', 4], '6566'],
  [['UCS2', 0, 4], '\u6261\u6463'],
];
for (const [args, expected] of toStringCases)
  assert.strictEqual(abcdef.toString(...args), expected, JSON.stringify(args));
assert.strictEqual(abcdef.toLocaleString('hex', 0, 1), '61');
assert.throws(() => abcdef.toString('nope'),
              { code: 'ERR_UNKNOWN_ENCODING', name: 'TypeError',
                message: 'Unknown encoding: nope' });

// write(...args) on a Buffer of `size` zero bytes:
// [size, args, bytes written, contents in hex] or [size, args, error].
const writeCases = [
  [4, ['ab'], 2, '61620000'],
  [2, ['abc', 1], 1, '0061'],
  [4, ['ab', 'hex'], 1, 'ab000000'],
  [4, ['abcd', 1, 2], 2, '00616200'],
  [4, ['abcd', 1, 'latin1'], 3, '00616263'],
  [4, ['\u20ac'], 3, 'e282ac00'],
  [2, ['\u20ac'], 0, '0000'],
  [4, ['aGk=', 'base64'], 2, '68690000'],
  [4, ['hi', 0, 4, 'ucs2'], 4, '68006900'],
  [4, ['abcdef', 0, 4, 'hex'], 3, 'abcdef00'],
  [4, ['ab', 4], 0, '00000000'],
  [2, ['abc', 3], { code: 'ERR_OUT_OF_RANGE', name: 'RangeError',
                    message: /^The value of "offset" is out of range\. It must be >= 0 && <= 2\. Received 3/ }],
  [4, ['ab', -1], { code: 'ERR_OUT_OF_RANGE' }],
  [4, ['ab', 0, 10], { code: 'ERR_OUT_OF_RANGE',
                       message: /^The value of "length" is out of range/ }],
  [4, ['ab', 0.5], { code: 'ERR_OUT_OF_RANGE', message: /an integer/ }],
  [4, ['ab', 0, 4, 'nope'], { code: 'ERR_UNKNOWN_ENCODING' }],
  [2, [5], { code: 'ERR_INVALID_ARG_TYPE' }],
];
for (const [size, args, ...expected] of writeCases) {
  const buf = Buffer.alloc(size);
  const label = JSON.stringify(args);
  if (expected.length === 1) {
    assert.throws(() => buf.write(...args), expected[0], label);
  } else {
    assert.strictEqual(buf.write(...args), expected[0], label);
    assert.strictEqual(hex(buf), expected[1], label);
  }
}

// fill(...args) on a Buffer of `size` zero bytes:
// [size, args, contents in hex] or [size, args, error].
const fillCases = [
  [8, ['abc'], '6162636162636162'],
  [4, [0x41, 1, 3], '00414100'],
  [4, [0x141], '41414141'],
  [4, ['a', 2], '00006161'],
  [4, ['ab', 'hex'], 'abababab'],
  [4, ['abcd', 1, 'latin1'], '00616263'],
  [4, ['\u0101', 'latin1'], '01010101'],
  [4, ['a', 0, 4, 'ucs2'], '61006100'],
  [4, [Buffer.from([1, 2, 3]), 0, 2], '01020000'],
  [4, [new Uint16Array([0x0201])], '01020102'],
  [4, [true], '01010101'],
  [4, [1, 3, 2], '00000000'],
  [4, [''], '00000000'],
  [4, [1, 0, 5], { code: 'ERR_OUT_OF_RANGE',
                   message: /^The value of "end" is out of range/ }],
  [4, [1, -1], { code: 'ERR_OUT_OF_RANGE',
                 message: /^The value of "offset" is out of range/ }],
  [4, ['zz', 'hex'], { code: 'ERR_INVALID_ARG_VALUE', name: 'TypeError',
                       message: "The argument 'value' is invalid. Received 'zz'" }],
  [4, [Buffer.alloc(0)], { code: 'ERR_INVALID_ARG_VALUE' }],
  [4, ['a', 'nope'], { code: 'ERR_UNKNOWN_ENCODING' }],
  [4, ['a', 0, 4, 1], { code: 'ERR_INVALID_ARG_TYPE',
                        message: /^The "encoding" argument/ }],
];
for (const [size, args, expected] of fillCases) {
  const buf = Buffer.alloc(size);
  const label = JSON.stringify(args);
  if (typeof expected === 'string') {
    assert.strictEqual(buf.fill(...args), buf, label);
    assert.strictEqual(hex(buf), expected, label);
  } else {
    assert.throws(() => buf.fill(...args), expected, label);
  }
}
{
  // A value that is a view of the target itself.
  const buf = Buffer.from('abcdef');
  buf.fill(buf.subarray(0, 2), 2);
  assert.strictEqual(buf.toString(), 'ababab');
}

// Search in 'abcabc': [method, args, result].
const haystack = Buffer.from('abcabc');
const searchCases = [
  ['indexOf', ['b'], 1],
  ['indexOf', ['b', 2], 4],
  ['indexOf', ['b', -2], 4],
  ['indexOf', ['b', -10], 1],
  ['indexOf', ['bc', 10], -1],
  ['indexOf', ['', 10], 6],
  ['indexOf', ['', -10], 0],
  ['indexOf', ['z'], -1],
  ['indexOf', [0x62], 1],
  ['indexOf', [0x162], 1],
  ['indexOf', [Buffer.from('ca')], 2],
  ['indexOf', [new Uint8Array([0x63])], 2],
  ['indexOf', ['YmM=', 'base64'], 1],
  ['indexOf', ['6263', 'hex'], 1],
  ['indexOf', ['b', 'latin1'], 1],
  ['indexOf', ['b', null], 1],
  ['indexOf', ['b', {}], 1],
  ['indexOf', ['c', 2 ** 40], -1],
  ['lastIndexOf', ['b'], 4],
  ['lastIndexOf', ['b', 3], 1],
  ['lastIndexOf', ['b', -3], 1],
  ['lastIndexOf', ['abc', 100], 3],
  ['lastIndexOf', ['b', -10], -1],
  ['lastIndexOf', ['z'], -1],
  ['lastIndexOf', [0x61], 3],
  ['lastIndexOf', [Buffer.from('ab'), 2], 0],
  ['includes', ['ca'], true],
  ['includes', ['cb'], false],
  ['includes', [0x63, 3], true],
];
for (const [method, args, expected] of searchCases)
  assert.strictEqual(haystack[method](...args), expected,
                     `${method} ${JSON.stringify(args)}`);

// Two-byte searches count in bytes.
const wide = Buffer.from('abcb', 'ucs2');
assert.strictEqual(wide.indexOf('b', 0, 'ucs2'), 2);
// An odd byte offset starts at the code unit it falls in.
assert.strictEqual(wide.indexOf('b', 3, 'utf16le'), 2);
assert.strictEqual(wide.indexOf('b', 4, 'utf16le'), 6);
assert.strictEqual(wide.lastIndexOf('b', undefined, 'ucs2'), 6);
assert.strictEqual(Buffer.from('xa').indexOf('\u0161', 0, 'latin1'), 1);

const searchErrors = [
  [() => haystack.indexOf({}), { code: 'ERR_INVALID_ARG_TYPE',
                                 message: /^The "value" argument must be one of type number or string or an instance of Buffer or Uint8Array\./ }],
  [() => haystack.indexOf('b', 0, 'nope'), { code: 'ERR_UNKNOWN_ENCODING' }],
  [() => Buffer.prototype.indexOf.call('abc', 'b'),
   { code: 'ERR_INVALID_ARG_TYPE', message: /^The "buffer" argument/ }],
];
for (const [call, expected] of searchErrors)
  assert.throws(call, expected);

// Every start offset, both directions, against a plain scan: needles of
// one byte and of several, with near misses around the matches.
{
  const text = Buffer.from('xxabxabcxab'.repeat(3) + 'ab');
  const naive = (needle, from, forward) => {
    const n = needle.length;
    const last = text.length - n;
    const at = (i) => text.subarray(i, i + n).equals(needle);
    if (forward) {
      for (let i = Math.max(from, 0); i <= last; i++) if (at(i)) return i;
    } else {
      for (let i = Math.min(from, last); i >= 0; i--) if (at(i)) return i;
    }
    return -1;
  };
  for (const needle of ['a', 'b', 'abc', 'xab', 'abx', 'bb']) {
    const bytes = Buffer.from(needle);
    for (let from = 0; from <= text.length; from++) {
      assert.strictEqual(text.indexOf(needle, from), naive(bytes, from, true),
                         `indexOf ${needle} ${from}`);
      assert.strictEqual(text.lastIndexOf(needle, from),
                         naive(bytes, from, false),
                         `lastIndexOf ${needle} ${from}`);
      assert.strictEqual(text.indexOf(bytes, from), naive(bytes, from, true));
    }
  }
}

// Long strings convert as short ones do (their characters are read and
// written in place, past a length).
{
  const pieces = ['ab', 'caf\u00e9 ', '\u20ac ', '\u{1F600}', '\ud800'];
  for (const piece of pieces) {
    for (const count of [1, 200, 3000]) {
      const text = piece.repeat(count);
      const utf8 = Buffer.from(text);
      assert.strictEqual(utf8.length, Buffer.byteLength(text));
      const encoded = new TextEncoder().encode(text);
      assert.deepStrictEqual(Buffer.from(encoded), utf8);
      assert.strictEqual(encoded.buffer.byteLength, utf8.length);
      // Lone surrogates come back replaced.
      assert.strictEqual(utf8.toString(), text.replace(/\p{Cs}/gu, '\ufffd'),
                         `${piece} x ${count}`);
      for (const encoding of ['base64', 'base64url', 'hex', 'latin1']) {
        const encoded = utf8.toString(encoding);
        assert.deepStrictEqual(Buffer.from(encoded, encoding), utf8,
                               `${encoding} ${piece} x ${count}`);
      }
    }
  }
  // Symbols in a two-byte string: characters past Latin-1 are skipped.
  const symbols = Buffer.from('hello world'.repeat(100)).toString('base64');
  assert.strictEqual(
    Buffer.from(symbols.replace(/Q/g, 'Q\u2028'), 'base64').toString(),
    'hello world'.repeat(100));
  assert.strictEqual(Buffer.from('6869\u20ac6a', 'hex').toString(), 'hi');
}

// Latin-1 text as UTF-8, with one character past ASCII at each place around
// the encoder's word and block steps, written whole and into every room up to
// its length: whole characters only, the same bytes as a plain encoder.
{
  const plain = (text) => {
    const bytes = [];
    for (const ch of text) {
      const c = ch.charCodeAt(0);
      if (c < 0x80) bytes.push(c);
      else bytes.push(0xc0 | (c >> 6), 0x80 | (c & 0x3f));
    }
    return Buffer.from(bytes);
  };
  const ascii = 'abcdefghijklmnopqrstuvwxyz0123456789'.repeat(3);
  for (const length of [0, 7, 8, 9, 31, 32, 33, 40, 63, 64, 65, 97]) {
    for (const at of [-1, 0, 7, 8, 30, 31, 32, 33, 63, 64, length - 1]) {
      let text = ascii.slice(0, length);
      if (at >= 0 && at < length)
        text = text.slice(0, at) + '\u00e9' + text.slice(at + 1);
      const expected = plain(text);
      assert.deepStrictEqual(Buffer.from(text), expected, `${length} ${at}`);
      for (let room = 0; room <= expected.length + 1; room++) {
        const target = Buffer.alloc(room, 0x2e);
        const written = target.write(text);
        // A two-byte character that does not fit is left out whole.
        let whole = Math.min(room, expected.length);
        if (whole > 0 && whole < expected.length &&
            (expected[whole] & 0xc0) === 0x80) {
          whole--;
        }
        assert.strictEqual(written, whole, `${length} ${at} ${room}`);
        assert.deepStrictEqual(target.subarray(0, written),
                               expected.subarray(0, written));
      }
    }
  }
}
