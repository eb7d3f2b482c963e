'use strict';

// StringDecoder: characters split across chunks in every encoding, the
// legacy members, and the refused encodings.

const assert = require('assert');
const { Buffer } = require('buffer');
const { StringDecoder } = require('string_decoder');

const bytes = (h) => Buffer.from(h, 'hex');

// [encoding, chunks in hex, string of each write, string of end()].
const chunkCases = [
  ['utf8', ['e2', '82ac'], ['', '\u20ac'], ''],
  ['utf8', ['e282', 'ac'], ['', '\u20ac'], ''],
  ['utf8', ['f09f', '9880'], ['', '\u{1F600}'], ''],
  ['utf8', ['f0', '9f', '98', '80'], ['', '', '', '\u{1F600}'], ''],
  ['utf8', ['61e2', '82ac62'], ['a', '\u20acb'], ''],
  ['utf8', ['c3', 'a9c3', 'a9'], ['', '\u00e9', '\u00e9'], ''],
  ['utf8', ['e2', '41'], ['', '\ufffdA'], ''],
  ['utf8', ['80'], ['\ufffd'], ''],
  ['utf8', ['4180808080'], ['A\ufffd\ufffd\ufffd\ufffd'], ''],
  ['utf8', ['41f8'], ['A\ufffd'], ''],
  ['utf8', ['41c3a9'], ['A\u00e9'], ''],
  ['utf8', ['e2'], [''], '\ufffd'],
  ['utf8', ['', 'e2', '', '82'], ['', '', '', ''], '\ufffd'],
  ['utf8', [''], [''], ''],
  ['utf16le', ['610062'], ['a'], ''],
  ['utf16le', ['61003dd8', '00de'], ['a', '\u{1F600}'], ''],
  ['utf16le', ['3dd800', 'de'], ['\ud83d', '\ude00'], ''],
  ['utf16le', ['3dd8'], [''], '\ud83d'],
  ['utf16le', ['61', '00'], ['', 'a'], ''],
  ['base64', ['61626364'], ['YWJj'], 'ZA=='],
  ['base64', ['6162'], [''], 'YWI='],
  ['base64', ['61', '62', '63'], ['', '', 'YWJj'], ''],
  ['base64', ['6162', '6364'], ['', 'YWJj'], 'ZA=='],
  ['base64url', ['61626364'], ['YWJj'], 'ZA'],
  ['base64url', ['fbff'], [''], '-_8'],
  ['hex', ['01ff', ''], ['01ff', ''], ''],
  ['latin1', ['e9', 'ff'], ['\u00e9', '\u00ff'], ''],
  ['ascii', ['61', 'e9'], ['a', 'i'], ''],
];
for (const [encoding, chunks, writes, ending] of chunkCases) {
  const decoder = new StringDecoder(encoding);
  const label = `${encoding} ${chunks}`;
  assert.deepStrictEqual(chunks.map((c) => decoder.write(bytes(c))), writes,
                         label);
  assert.strictEqual(decoder.end(), ending, label);
  // end() leaves the decoder fresh.
  assert.strictEqual(decoder.lastNeed, 0, label);
  assert.strictEqual(decoder.write(bytes('616263')),
                     bytes('616263').toString(encoding), label);
}

// Every split of one input into two and three chunks gives the whole text.
const splitCases = [
  ['utf8', Buffer.from('a\u20ac\u{1F600}\u00e9b')],
  ['utf8', bytes('e2f09f41c3')],
  ['utf16le', Buffer.from('a\u{1F600}\u20ac', 'utf16le')],
  ['base64', bytes('00010203040506070809')],
  ['base64url', bytes('fbfffe01')],
  ['hex', bytes('0a0b0c')],
  ['latin1', bytes('e9ff41')],
];
for (const [encoding, input] of splitCases) {
  const whole = input.toString(encoding);
  for (let i = 0; i <= input.length; i++) {
    for (let j = i; j <= input.length; j++) {
      const decoder = new StringDecoder(encoding);
      const text = decoder.write(input.subarray(0, i)) +
                   decoder.write(input.subarray(i, j)) +
                   decoder.end(input.subarray(j));
      assert.strictEqual(text, whole, `${encoding} split ${i} ${j}`);
    }
  }
}

// Other views are accepted as chunks.
{
  const decoder = new StringDecoder();
  const data = bytes('e282ac');
  assert.strictEqual(decoder.write(new DataView(data.buffer, data.byteOffset,
                                                2)), '');
  assert.strictEqual(decoder.write(new Uint8Array([0xac])), '\u20ac');
  const long = 'x\u20ac'.repeat(5000);
  assert.strictEqual(decoder.end(Buffer.from(long)), long);
}

// [argument, encoding property].
const names = [
  [undefined, 'utf8'], [null, 'utf8'], ['', 'utf8'], ['UTF-8', 'utf8'],
  ['UCS-2', 'utf16le'], ['ucs2', 'utf16le'], ['utf-16le', 'utf16le'],
  ['binary', 'latin1'], ['LATIN1', 'latin1'], ['Base64', 'base64'],
  ['base64url', 'base64url'], ['HEX', 'hex'], ['ascii', 'ascii'],
];
for (const [name, expected] of names)
  assert.strictEqual(new StringDecoder(name).encoding, expected, String(name));

const unknown = (name) => ({
  code: 'ERR_UNKNOWN_ENCODING',
  name: 'TypeError',
  message: `Unknown encoding: ${name}`,
});
for (const name of ['buffer', 'nope', 'utf16'])
  assert.throws(() => new StringDecoder(name), unknown(name));

// A replaced Buffer.isEncoding may accept more names, but none of them
// can be decoded: the decoder refuses them instead of failing later or
// decoding them as ASCII.
{
  const original = Buffer.isEncoding;
  Buffer.isEncoding = () => true;
  try {
    for (const name of ['buffer', 'BUFFER', 'nope'])
      assert.throws(() => new StringDecoder(name), unknown(name));
    assert.strictEqual(new StringDecoder('hex').write(bytes('ab')), 'ab');
    Buffer.isEncoding = () => false;
    assert.throws(() => new StringDecoder('nope'), unknown('nope'));
  } finally {
    Buffer.isEncoding = original;
  }
}

// Legacy members.
{
  const decoder = new StringDecoder('utf8');
  assert.strictEqual(decoder.write(bytes('e2')), '');
  assert.strictEqual(decoder.lastNeed, 2);
  assert.strictEqual(decoder.lastTotal, 3);
  assert.ok(decoder.lastChar instanceof Buffer);
  assert.strictEqual(decoder.lastChar.length, 4);
  assert.strictEqual(decoder.lastChar[0], 0xe2);

  // A string passes through and leaves the held byte alone.
  assert.strictEqual(decoder.write('xyz'), 'xyz');
  assert.strictEqual(decoder.lastNeed, 2);

  // text() drops the held byte and decodes from the offset.
  assert.strictEqual(decoder.text(Buffer.from('xxab'), 2), 'ab');
  assert.strictEqual(decoder.lastNeed, 0);
  assert.strictEqual(decoder.lastTotal, 0);

  assert.strictEqual(decoder.end(bytes('61e2')), 'a\ufffd');
  assert.strictEqual(decoder.end(), '');

  for (const name of ['lastChar', 'lastNeed', 'lastTotal']) {
    const desc = Object.getOwnPropertyDescriptor(StringDecoder.prototype, name);
    assert.strictEqual(desc.enumerable, true, name);
    assert.strictEqual(desc.configurable, true, name);
    assert.strictEqual(desc.set, undefined, name);
  }
}

// Argument and receiver errors.
{
  const decoder = new StringDecoder();
  for (const value of [5, null, {}, [1]]) {
    assert.throws(() => decoder.write(value), {
      code: 'ERR_INVALID_ARG_TYPE',
      name: 'TypeError',
      message: /^The "buf" argument must be an instance of Buffer, TypedArray, or DataView\./,
    });
  }
  const invalidThis = {
    code: 'ERR_INVALID_THIS',
    name: 'TypeError',
    message: 'Value of "this" must be of type StringDecoder',
  };
  const { write, end } = StringDecoder.prototype;
  assert.throws(() => write.call({}, Buffer.from('a')), invalidThis);
  assert.throws(() => write.call(undefined, Buffer.from('a')), invalidThis);
  assert.throws(() => end.call({}), invalidThis);
}
