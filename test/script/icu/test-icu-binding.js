'use strict';
// Flags: --expose-internals

// The icu binding itself: transcoding pairs, decoders with their stream
// and BOM state, display widths and the IDNA conversions.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const icu = internalBinding('icu');

const hex = (b) => Buffer.from(b).toString('hex');

// [source hex, from, to, result hex or ICU error name]
const transcodes = [
  ['e9ff41', 'latin1', 'ucs2', 'e900ff004100'],
  ['e9ff41', 'binary', 'utf16le', 'e900ff004100'],
  ['414243', 'ascii', 'ucs2', '410042004300'],
  ['c3a9e282ac', 'utf8', 'ucs2', 'e900ac20'],
  ['f09f9880', 'utf8', 'utf16le', '3dd800de'],
  ['c3', 'utf8', 'ucs2', 'U_INVALID_CHAR_FOUND'],
  ['ff41', 'utf8', 'ucs2', 'U_INVALID_CHAR_FOUND'],
  ['e900ac20', 'ucs2', 'utf8', 'c3a9e282ac'],
  // A trailing odd byte is not a unit.
  ['e900ac2041', 'ucs2', 'utf8', 'c3a9e282ac'],
  ['00d8', 'ucs2', 'utf8', 'U_INVALID_CHAR_FOUND'],
  ['e900ac20', 'ucs2', 'latin1', 'e93f'],
  ['e900ac20', 'ucs2', 'ascii', '3f3f'],
  ['3dd800de', 'ucs2', 'latin1', '3f'],
  ['c3a9e282ac', 'utf8', 'latin1', 'e93f'],
  ['c3a9', 'utf8', 'ascii', '3f'],
  ['e9', 'latin1', 'utf8', 'c3a9'],
  ['41e9', 'ascii', 'utf8', '41efbfbd'],
  ['e9', 'latin1', 'ascii', '3f'],
  ['ff', 'utf8', 'utf8', 'efbfbd'],
  ['4142', 'hex', 'utf8', 'U_ILLEGAL_ARGUMENT_ERROR'],
  ['4142', 'utf8', 'base64', 'U_ILLEGAL_ARGUMENT_ERROR'],
];
for (const [source, from, to, expected] of transcodes) {
  const result = icu.transcode(Buffer.from(source, 'hex'), from, to);
  const label = `${source} ${from}->${to}`;
  if (typeof result === 'number')
    assert.strictEqual(icu.icuErrName(result), expected, label);
  else
    assert.strictEqual(hex(result), expected, label);
}
assert.strictEqual(icu.icuErrName(1), 'U_ILLEGAL_ARGUMENT_ERROR');
// Beyond the inline storage, and ArrayBuffer sources.
{
  const text = 'h\u00e9\u20ac\u{1F600}'.repeat(2000);
  const u16 = Buffer.from(text, 'utf16le');
  assert.strictEqual(hex(icu.transcode(Buffer.from(text), 'utf8', 'ucs2')),
                     hex(u16));
  assert.strictEqual(icu.transcode(u16.buffer.slice(u16.byteOffset,
                                                    u16.byteOffset + u16.length),
                                   'ucs2', 'utf8').toString(), text);
}

const FLUSH = 0x1;
const FATAL = 0x2;
const IGNORE_BOM = 0x4;

// [encoding, flags, chunks in hex (the last one flushes), expected pieces]
const decodes = [
  ['utf-8', 0, ['efbbbf41'], ['A']],
  ['utf-8', IGNORE_BOM, ['efbbbf41'], ['\ufeffA']],
  ['utf-8', 0, ['efbbbfefbbbf41'], ['\ufeffA']],
  ['utf-8', 0, ['41efbbbf'], ['A\ufeff']],
  // The BOM split over calls is still the start of the stream.
  ['utf-8', 0, ['efbb', 'bf41'], ['', 'A']],
  ['utf-8', 0, ['e282', 'ac'], ['', '\u20ac']],
  ['utf-8', 0, ['f09f', '98', '80'], ['', '', '\u{1F600}']],
  ['utf-8', 0, ['41e2'], ['A\ufffd']],
  ['utf-8', 0, ['ff41'], ['\ufffdA']],
  ['utf-16le', 0, ['fffe4100'], ['A']],
  ['utf-16le', 0, ['41', '00'], ['', 'A']],
  ['utf-16be', 0, ['feff0041'], ['A']],
  ['utf-16le', 0, ['4100d8'], ['A\ufffd']],
  ['windows-1252', 0, ['efbbbf80'], ['\u00ef\u00bb\u00bf\u20ac']],
  ['shift_jis', 0, ['82', 'a0'], ['', '\u3042']],
  ['gb18030', 0, ['8130', '8130'], ['', '\u0080']],
];
for (const [encoding, flags, chunks, expected] of decodes) {
  const converter = icu.getConverter(encoding, flags);
  const label = `${encoding} ${chunks}`;
  for (let round = 0; round < 2; round++) {
    // The second round checks that a flushing call began a new stream.
    const got = chunks.map((c, i) => icu.decode(
      converter, Buffer.from(c, 'hex'),
      i === chunks.length - 1 ? FLUSH : 0, encoding));
    assert.deepStrictEqual(got, expected, label);
  }
}

// Fatal decoders throw on malformed and unfinished input, and still reset.
{
  const fatal = icu.getConverter('utf-8', FATAL);
  assert.strictEqual(icu.decode(fatal, Buffer.from('e282', 'hex'), 0, 'utf-8'),
                     '');
  assert.throws(() => icu.decode(fatal, new Uint8Array(0), FLUSH, 'utf-8'), {
    name: 'TypeError',
    code: 'ERR_ENCODING_INVALID_ENCODED_DATA',
    message: 'The encoded data was not valid for encoding utf-8',
  });
  assert.strictEqual(icu.decode(fatal, Buffer.from('A'), FLUSH, 'utf-8'), 'A');
  assert.throws(() => icu.decode(fatal, Buffer.from('ff', 'hex'), FLUSH, 'x'),
                { code: 'ERR_ENCODING_INVALID_ENCODED_DATA' });
  for (const input of ['str', 1, {}, null]) {
    assert.throws(() => icu.decode(fatal, input, FLUSH, 'utf-8'), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: 'The "input" argument must be an instance of ' +
               'SharedArrayBuffer, ArrayBuffer or ArrayBufferView.',
    });
  }
  // Every kind of input, beyond the inline storage too.
  const text = 'h\u00e9llo \u20ac'.repeat(500);
  const bytes = Buffer.from(text);
  const sab = new SharedArrayBuffer(bytes.length);
  new Uint8Array(sab).set(bytes);
  const ab = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
  for (const input of [bytes, new DataView(ab), ab, sab])
    assert.strictEqual(icu.decode(fatal, input, FLUSH, 'utf-8'), text);
}

assert.strictEqual(icu.getConverter('no-such-encoding', 0), undefined);
assert.strictEqual(icu.hasConverter('windows-1252'), true);
assert.strictEqual(icu.hasConverter('no-such-encoding'), false);

// [string, ambiguousAsFullWidth, expandEmojiSequence, width]
const widths = [
  ['', false, true, 0],
  ['\u4e2d\u6587', false, true, 4],
  ['a\u0301', false, true, 1],
  ['\u00ad', false, true, 1],
  ['\u200b\u0007', false, true, 0],
  ['\u{1F600}', false, true, 2],
  ['\u00a1', false, true, 1],
  ['\u00a1', true, true, 2],
  ['\ud800x', false, true, 2],
  ['\u{1F468}\u200d\u{1F469}', false, true, 4],
  ['\u{1F468}\u200d\u{1F469}', false, false, 2],
  // Skin tones are Wide themselves.
  ['\u{1F44D}\u{1F3FD}', false, true, 4],
  ['\uff21', false, true, 2],
];
for (const [str, ambiguous, expand, width] of widths) {
  assert.strictEqual(icu.getStringWidth(str, ambiguous, expand), width,
                     JSON.stringify(str));
}

// [input, lenient, ascii or null for the error]
const idna = [
  ['example.com', false, 'example.com'],
  ['B\u00fccher.DE', false, 'xn--bcher-kva.de'],
  ['-abc-.de', false, '-abc-.de'],
  ['ab--c.de', false, 'ab--c.de'],
  ['a..b', false, 'a..b'],
  ['.', false, '.'],
  ['a\ufffdb', false, null],
  ['a\ufffdb', true, 'a\ufffdb'],
  ['xn--a.com', false, null],
];
for (const [input, lenient, ascii] of idna) {
  if (ascii === null) {
    assert.throws(() => icu.toASCII(input, lenient), {
      name: 'TypeError',
      code: 'ERR_INVALID_ARG_VALUE',
      message: 'Cannot convert name to ASCII',
    }, input);
  } else {
    assert.strictEqual(icu.toASCII(input, lenient), ascii, input);
  }
}
assert.strictEqual(icu.toUnicode('xn--bcher-kva.de'), 'b\u00fccher.de');
// Label errors are marked, not failures.
assert.strictEqual(icu.toUnicode('xn--a.com'), 'xn--a\ufffd.com');

const idnaModule = require('internal/idna');
assert.strictEqual(idnaModule.toASCII('\u00e4.de'), 'xn--4ca.de');
assert.strictEqual(idnaModule.toUnicode('xn--4ca.de'), '\u00e4.de');
// dns hands the resolver the ASCII form, and refuses names without one.
assert.throws(() => require('dns').lookup('a\ufffdb.example', () => {}), {
  code: 'ERR_INVALID_ARG_VALUE',
  message: 'Cannot convert name to ASCII',
});
