'use strict';

// buffer.transcode: encoding names, empty and wrong sources, and how ICU's
// failures reach scripts.

const assert = require('assert');
const { Buffer, transcode } = require('buffer');

// [source, from, to, result in hex]
const cases = [
  [Buffer.from('h\u00e9'), 'UTF-8', 'UCS-2', '6800e900'],
  [Buffer.from('h\u00e9', 'latin1'), 'Latin1', 'utf16le', '6800e900'],
  [Buffer.from('\u20ac', 'utf16le'), 'utf-16le', 'latin1', '3f'],
  [new Uint8Array([0xe9]), 'binary', 'utf8', 'c3a9'],
  [Buffer.alloc(0), 'utf8', 'ucs2', ''],
  // An empty source never reaches ICU, whatever the names.
  [Buffer.alloc(0), 'hex', 'nonsense', ''],
];
for (const [source, from, to, expected] of cases) {
  const result = transcode(source, from, to);
  assert.ok(Buffer.isBuffer(result));
  assert.strictEqual(result.toString('hex'), expected, `${from}->${to}`);
}

for (const source of ['abc', [1], new Uint16Array(1), new ArrayBuffer(1)]) {
  assert.throws(() => transcode(source, 'utf8', 'ucs2'), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /"source" argument must be an instance of Buffer or Uint8Array/,
  });
}

// [from, to, source in hex, ICU error name, number]
const failures = [
  ['hex', 'utf8', '41', 'U_ILLEGAL_ARGUMENT_ERROR', 1],
  ['utf8', 'base64', '41', 'U_ILLEGAL_ARGUMENT_ERROR', 1],
  ['nonsense', 'utf8', '41', 'U_ILLEGAL_ARGUMENT_ERROR', 1],
  ['utf8', 'ucs2', 'c3', 'U_INVALID_CHAR_FOUND', 10],
  ['ucs2', 'utf8', '00dc', 'U_INVALID_CHAR_FOUND', 10],
];
for (const [from, to, source, code, errno] of failures) {
  assert.throws(() => transcode(Buffer.from(source, 'hex'), from, to), {
    name: 'Error',
    message: `Unable to transcode Buffer [${code}]`,
    code,
    errno,
  }, `${from}->${to}`);
}
