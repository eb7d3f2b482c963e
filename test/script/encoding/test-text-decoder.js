'use strict';
// Flags: --expose-internals

// TextDecoder and TextEncoder: label lookup, one-shot and streaming decodes
// on both paths, BOM and fatal rules, receivers and options.

const assert = require('assert');
const util = require('util');
const { getEncodingFromLabel } = require('internal/encoding');

assert.strictEqual(util.TextDecoder, TextDecoder);
assert.strictEqual(util.TextEncoder, TextEncoder);
for (const name of ['TextDecoder', 'TextEncoder']) {
  const desc = Object.getOwnPropertyDescriptor(globalThis, name);
  assert.deepStrictEqual([desc.writable, desc.enumerable, desc.configurable],
                         [true, false, true], name);
}

// [label, encoding or undefined]
const labels = [
  [' UTF8 ', 'utf-8'],
  ['\t\n\f\rutf-8\r', 'utf-8'],
  ['unicode-1-1-utf-8', 'utf-8'],
  ['latin1', 'windows-1252'],
  ['ASCII', 'windows-1252'],
  ['us-ascii', 'windows-1252'],
  ['utf-16', 'utf-16le'],
  ['UTF-16BE', 'utf-16be'],
  ['sjis', 'shift_jis'],
  ['x-mac-ukrainian', 'x-mac-cyrillic'],
  ['ks_c_5601-1989', 'euc-kr'],
  ['logical', 'iso-8859-8-i'],
  ['gb_2312-80', 'gbk'],
  // The replacement and x-user-defined encodings, and other strangers.
  ['replacement', undefined],
  ['iso-2022-kr', undefined],
  ['hz-gb-2312', undefined],
  ['x-user-defined', undefined],
  ['iso-8859-16', undefined],
  ['utf-32', undefined],
  ['\u00a0utf-8', undefined],
  ['utf 8', undefined],
];
for (const [label, encoding] of labels) {
  assert.strictEqual(getEncodingFromLabel(label), encoding, label);
  if (encoding === undefined) {
    assert.throws(() => new TextDecoder(label), {
      name: 'RangeError',
      code: 'ERR_ENCODING_NOT_SUPPORTED',
      message: `The "${label}" encoding is not supported`,
    });
  } else {
    assert.strictEqual(new TextDecoder(label).encoding, encoding, label);
  }
}

// Every encoding of the table opens an ICU decoder.
{
  const seen = new Set();
  for (const label of ['utf8', 'ibm866', 'iso-8859-2', 'iso-8859-3',
    'iso-8859-4', 'iso-8859-5', 'iso-8859-6', 'iso-8859-7', 'iso-8859-8',
    'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13', 'iso-8859-14',
    'iso-8859-15', 'koi8-r', 'koi8-u', 'macintosh', 'windows-874',
    'windows-1250', 'windows-1251', 'windows-1252', 'windows-1253',
    'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257',
    'windows-1258', 'x-mac-cyrillic', 'gbk', 'gb18030', 'big5', 'euc-jp',
    'iso-2022-jp', 'shift_jis', 'euc-kr', 'utf-16be', 'utf-16le']) {
    const decoder = new TextDecoder(label, { fatal: true });
    seen.add(decoder.encoding);
    assert.strictEqual(decoder.decode(Buffer.from('abcd')).length,
                       label.startsWith('utf-16') ? 2 : 4, label);
  }
  assert.strictEqual(seen.size, 37);
}

// [encoding, options, chunks in hex, expected results; the last call of a
// row flushes]
const decodes = [
  ['utf-8', {}, ['efbbbf68c3a9'], ['h\u00e9']],
  ['utf-8', { ignoreBOM: true }, ['efbbbf68'], ['\ufeffh']],
  ['utf-8', { fatal: true }, ['efbbbf68'], ['h']],
  ['utf-8', {}, ['68ff'], ['h\ufffd']],
  ['utf-8', {}, ['e282'], ['\ufffd']],
  ['utf-8', {}, ['f0', '9f98', '80'], ['', '', '\u{1F600}']],
  ['utf-8', { ignoreBOM: true }, ['efbb', 'bf'], ['', '\ufeff']],
  ['utf-16le', {}, ['fffe', '6800', '00d8'], ['', 'h', '\ufffd']],
  ['utf-16le', {}, ['3dd8', '00de'], ['', '\u{1F600}']],
  ['utf-16be', {}, ['feff0068'], ['h']],
  ['windows-1252', {}, ['80efbbbf'], ['\u20ac\u00ef\u00bb\u00bf']],
  ['shift_jis', {}, ['82', 'a082'], ['', '\u3042\ufffd']],
  ['euc-kr', {}, ['b0a1'], ['\uac00']],
];
for (const [encoding, options, chunks, expected] of decodes) {
  const decoder = new TextDecoder(encoding, options);
  const label = `${encoding} ${JSON.stringify(options)} ${chunks}`;
  for (let round = 0; round < 2; round++) {
    const got = chunks.map((c, i) => decoder.decode(
      Buffer.from(c, 'hex'), { stream: i < chunks.length - 1 }));
    // The last chunk goes in without options when there is just one.
    assert.deepStrictEqual(got, expected, label);
  }
}

// The fast path keeps U+FFFD; fatal decoders throw and start afresh.
{
  const fatal = new TextDecoder('utf-8', { fatal: true });
  assert.strictEqual(fatal.fatal, true);
  assert.strictEqual(fatal.ignoreBOM, false);
  assert.strictEqual(fatal.decode(Buffer.from('e282', 'hex'), { stream: true }),
                     '');
  assert.throws(() => fatal.decode(), {
    name: 'TypeError',
    code: 'ERR_ENCODING_INVALID_ENCODED_DATA',
    message: 'The encoded data was not valid for encoding utf-8',
  });
  assert.strictEqual(fatal.decode(Buffer.from('ok')), 'ok');
  assert.throws(() => new TextDecoder('shift_jis', { fatal: true })
    .decode(Buffer.from('82', 'hex')), {
    message: 'The encoded data was not valid for encoding shift_jis',
  });
  // null options end the stream like no options.
  const d = new TextDecoder();
  assert.strictEqual(d.decode(Buffer.from('e2', 'hex'), { stream: true }), '');
  assert.strictEqual(d.decode(Buffer.from('82', 'hex'), null), '\ufffd');
  assert.strictEqual(new TextDecoder(undefined, null).encoding, 'utf-8');
}

// Input kinds.
{
  const bytes = Buffer.from('h\u00e9llo');
  const ab = bytes.buffer.slice(bytes.byteOffset,
                                bytes.byteOffset + bytes.length);
  const sab = new SharedArrayBuffer(bytes.length);
  new Uint8Array(sab).set(bytes);
  for (const options of [{}, { fatal: true }]) {
    const d = new TextDecoder('utf-8', options);
    for (const input of [bytes, new Uint16Array(ab, 0, 2), new DataView(ab),
                         ab, sab]) {
      const expected = Buffer.from(input.buffer ?? input,
                                   input.byteOffset ?? 0,
                                   input.byteLength).toString();
      assert.strictEqual(d.decode(input), expected);
    }
    assert.strictEqual(d.decode(), '');
    for (const bad of ['str', 1, {}, null]) {
      assert.throws(() => d.decode(bad), { code: 'ERR_INVALID_ARG_TYPE' });
    }
  }
}

// Options bags and receivers.
for (const options of [1, 'x', true, Symbol('s')]) {
  assert.throws(() => new TextDecoder('utf-8', options), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /"options" argument/,
  });
  assert.throws(() => new TextDecoder('latin1').decode(new Uint8Array(1),
                                                        options),
                { code: 'ERR_INVALID_ARG_TYPE' });
}
for (const options of [null, [], () => {}])
  assert.strictEqual(new TextDecoder('latin1', options).decode(), '');
{
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const decoderMembers = ['decode', 'encoding', 'fatal', 'ignoreBOM'];
  for (const name of decoderMembers) {
    const desc = Object.getOwnPropertyDescriptor(TextDecoder.prototype, name);
    assert.strictEqual(desc.enumerable, true, name);
    const call = desc.value ?? desc.get;
    for (const receiver of [null, undefined, {}, encoder]) {
      assert.throws(() => call.call(receiver), {
        name: 'TypeError',
        code: 'ERR_INVALID_THIS',
        message: 'Value of "this" must be of type TextDecoder',
      }, name);
    }
  }
  for (const name of ['encode', 'encodeInto', 'encoding']) {
    const desc = Object.getOwnPropertyDescriptor(TextEncoder.prototype, name);
    assert.strictEqual(desc.enumerable, true, name);
    const call = desc.value ?? desc.get;
    for (const receiver of [null, {}, decoder]) {
      assert.throws(() => call.call(receiver), {
        code: 'ERR_INVALID_THIS',
        message: 'Value of "this" must be of type TextEncoder',
      }, name);
    }
  }
  assert.strictEqual(Object.prototype.toString.call(decoder),
                     '[object TextDecoder]');
  assert.strictEqual(Object.prototype.toString.call(encoder),
                     '[object TextEncoder]');
  assert.strictEqual(util.inspect(decoder),
                     "TextDecoder { encoding: 'utf-8', fatal: false, " +
                     'ignoreBOM: false }');
  assert.strictEqual(util.inspect(encoder), "{ encoding: 'utf-8' }");
  assert.strictEqual(util.inspect({ a: decoder }, { depth: 0 }),
                     '{ a: [TextDecoder] }');
}

// TextEncoder.
{
  const encoder = new TextEncoder();
  assert.strictEqual(encoder.encoding, 'utf-8');
  // [input, bytes in hex]
  const encodes = [
    [undefined, ''],
    ['', ''],
    ['h\u00e9\u20ac\u{1F600}', '68c3a9e282acf09f9880'],
    ['\ud800', 'efbfbd'],
    [42, '3432'],
    [null, '6e756c6c'],
  ];
  for (const [input, bytes] of encodes) {
    const out = encoder.encode(input);
    assert.ok(out instanceof Uint8Array && !Buffer.isBuffer(out));
    assert.strictEqual(Buffer.from(out).toString('hex'), bytes, `${input}`);
  }
  // [source, destination length, read, written, bytes written in hex]
  const intos = [
    ['h\u20acllo', 3, 1, 1, '68'],
    ['h\u20acllo', 4, 2, 4, '68e282ac'],
    ['\u{1F600}x', 3, 0, 0, ''],
    ['\u{1F600}x', 5, 3, 5, 'f09f988078'],
    ['abc', 0, 0, 0, ''],
  ];
  for (const [src, size, read, written, bytes] of intos) {
    const dest = new Uint8Array(size);
    assert.deepStrictEqual(encoder.encodeInto(src, dest), { read, written });
    assert.strictEqual(Buffer.from(dest.subarray(0, written)).toString('hex'),
                       bytes);
  }
  assert.throws(() => encoder.encodeInto(1, new Uint8Array(1)), {
    code: 'ERR_INVALID_ARG_TYPE', message: /"src" argument/,
  });
  for (const dest of [undefined, [], new Uint16Array(1), new ArrayBuffer(1)]) {
    assert.throws(() => encoder.encodeInto('a', dest), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: /"dest" argument must be an instance of Uint8Array/,
    });
  }
}
