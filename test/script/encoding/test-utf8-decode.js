'use strict';

// UTF-8 decoding of invalid and truncated input: every maximal invalid
// subsequence becomes one U+FFFD, checked against a plain decoder written
// after the standard's algorithm, through Buffer and TextDecoder, for
// strings short enough to be copied and long enough to be adopted.

const assert = require('assert');

function reference(bytes) {
  let out = '';
  let cp = 0;
  let seen = 0;
  let needed = 0;
  let lower = 0x80;
  let upper = 0xBF;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (needed === 0) {
      if (b <= 0x7F) {
        out += String.fromCharCode(b);
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        cp = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b === 0xE0) lower = 0xA0;
        if (b === 0xED) upper = 0x9F;
        needed = 2;
        cp = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b === 0xF0) lower = 0x90;
        if (b === 0xF4) upper = 0x8F;
        needed = 3;
        cp = b & 0x7;
      } else {
        out += '\ufffd';
      }
      continue;
    }
    if (b < lower || b > upper) {
      cp = needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out += '\ufffd';
      i--;  // the byte starts afresh
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    if (++seen === needed) {
      out += String.fromCodePoint(cp);
      cp = needed = seen = 0;
    }
  }
  if (needed !== 0) out += '\ufffd';
  return out;
}

const decoder = new TextDecoder();
function check(bytes, what) {
  const want = reference(bytes);
  const buf = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
  assert.strictEqual(buf.toString('utf8'), want, `toString of ${what}`);
  assert.strictEqual(decoder.decode(bytes), want, `decode of ${what}`);
}
const hex = (bytes) => Buffer.from(bytes).toString('hex');

// Bytes where the rules change: ASCII, the continuation ranges' edges,
// each kind of lead, bytes that lead nothing.
const edges = [0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
               0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF];

// Every lead byte followed by up to three edge bytes, alone (so that the
// input ends inside a sequence) and then all of them in one buffer.
for (let lead = 0x80; lead <= 0xFF; lead++) {
  const all = [];
  for (const a of edges) {
    check(Uint8Array.of(lead, a), hex([lead, a]));
    for (const b of edges) {
      check(Uint8Array.of(0x61, lead, a, b), hex([0x61, lead, a, b]));
      for (const c of edges) all.push(lead, a, b, c);
    }
  }
  check(Uint8Array.of(lead), hex([lead]));
  check(Uint8Array.from(all), `every run led by ${hex([lead])}`);
}

// Well-formed characters of each length, at their range edges, around
// ASCII runs long and short enough to be taken a word at a time.
const cases = [
  ['c280', '\u0080'], ['dfbf', '\u07ff'], ['c3a9', '\u00e9'],
  ['e0a080', '\u0800'], ['ed9fbf', '\ud7ff'], ['ee8080', '\ue000'],
  ['efbfbd', '\ufffd'], ['efbfbf', '\uffff'],
  ['f0908080', '\u{10000}'], ['f48fbfbf', '\u{10ffff}'],
  ['eda080', '\ufffd\ufffd\ufffd'],  // an encoded surrogate
  ['f4908080', '\ufffd\ufffd\ufffd\ufffd'],  // past U+10FFFF
  ['e0808f', '\ufffd\ufffd\ufffd'],  // overlong
];
for (const [bytes, text] of cases) {
  for (const pad of [0, 1, 7, 8, 9, 17]) {
    const ascii = 'x'.repeat(pad);
    const input = Buffer.concat([Buffer.from(ascii), Buffer.from(bytes, 'hex'),
                                 Buffer.from(ascii)]);
    assert.strictEqual(input.toString(), ascii + text + ascii, bytes);
    assert.strictEqual(decoder.decode(input), ascii + text + ascii, bytes);
  }
}

// Random bytes, and random mixes of ASCII and well-formed text, in lengths
// either side of where a decoded string adopts its memory.
let seed = 7;
function random(n) {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return (seed >>> 8) % n;
}
const pieces = ['a', 'plain words ', '\u00e9', '\u0800', '\uffff',
                '\u{1f600}', '\u{10ffff}'];
for (const length of [3, 100, 255, 256, 257, 1024, 5000]) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = random(256);
  check(bytes, `${length} random bytes`);
  let text = '';
  while (text.length < length) text += pieces[random(pieces.length)];
  check(new TextEncoder().encode(text), `${length} characters of text`);
  // The same with an invalid byte dropped in at random places.
  const broken = new TextEncoder().encode(text);
  for (let i = 0; i < 4; i++) broken[random(broken.length)] = 0xFF;
  check(broken, `${length} characters of text, broken`);
}
