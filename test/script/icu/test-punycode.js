'use strict';

// "punycode": the RFC 3492 sample strings, domain and e-mail mapping, the
// UCS-2 helpers and the errors for bad input.

const assert = require('assert');
const punycode = require('punycode');

// RFC 3492 section 7.1 samples: [decoded, encoded]
const samples = [
  ['\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648' +
   '\u0634\u0639\u0631\u0628\u064A\u061F', 'egbpdaj6bu4bxfgehfvwxn'],
  ['\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587',
   'ihqwcrb4cv8a8dqg056pqjye'],
  ['\u0033\u5E74\u0042\u7D44\u91D1\u516B\u5148\u751F', '3B-ww4c5e180e575a65lsy2b'],
  ['\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B\u0032', '2-u9tlzr9756bt3uc0v'],
  ['-> $1.00 <-', '-> $1.00 <--'],
  ['', ''],
  ['\u{1F600}', 'e28h'],
];
for (const [decoded, encoded] of samples) {
  assert.strictEqual(punycode.encode(decoded), encoded);
  assert.strictEqual(punycode.decode(encoded), decoded);
}
// Digits decode in either case.
assert.strictEqual(punycode.decode('TDA'), '\u00fc');

// [unicode, ascii]
const domains = [
  ['ma\u00f1ana.com', 'xn--maana-pta.com'],
  ['example.com', 'example.com'],
  ['\u00fc\u3002\u00fc\uff0e\u00fc\uff61x', 'xn--tda.xn--tda.xn--tda.x'],
  ['jos\u00e9@ma\u00f1ana.com', 'jos\u00e9@xn--maana-pta.com'],
  ['', ''],
];
for (const [unicode, ascii] of domains)
  assert.strictEqual(punycode.toASCII(unicode), ascii, unicode);
assert.strictEqual(punycode.toUnicode('xn--maana-pta.com'), 'ma\u00f1ana.com');
assert.strictEqual(punycode.toUnicode('XN--tda.com'), 'XN--tda.com');
assert.strictEqual(punycode.toUnicode('jos\u00e9@xn--maana-pta.com'),
                   'jos\u00e9@ma\u00f1ana.com');

assert.deepStrictEqual(punycode.ucs2.decode('a\u{1F600}\ud800b\udc00'),
                       [0x61, 0x1F600, 0xD800, 0x62, 0xDC00]);
assert.strictEqual(punycode.ucs2.encode([0x61, 0x1F600, 0xD800]),
                   'a\u{1F600}\ud800');
assert.strictEqual(typeof punycode.version, 'string');

// [input, message]
const bad = [
  ['\u00fc-tda', 'Illegal input >= 0x80 (not a basic code point)'],
  ['a-!', 'Invalid input'],
  ['zz', 'Invalid input'],
  ['99999999999', 'Overflow: input needs wider integers to process'],
  // One past U+10FFFF ("dn32g"), and a lone surrogate.
  ['dn32h', 'Invalid input'],
  ['ib9b', 'Invalid input'],
];
for (const [input, message] of bad) {
  assert.throws(() => punycode.decode(input), { name: 'RangeError', message },
                input);
}
