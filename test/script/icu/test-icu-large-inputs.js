'use strict';

// Inputs of 2^31 bytes and more reach ICU in pieces, and results that
// cannot be a Buffer or a string are errors. Needs about 4 GiB.

const assert = require('assert');
const os = require('os');
const { transcode } = require('buffer');

if (os.freemem() < 10 * 2 ** 30) {
  console.log('skipped: needs 10 GiB of free memory');
  process.exit(0);
}

const pieceEnd = 2 ** 31 - 1;  // the end of the first piece ICU sees
const big = Buffer.alloc(2 ** 31 + 16);
// A character across the end of the first piece.
big[pieceEnd - 1] = 0xC3;
big[pieceEnd] = 0xA9;

let latin1 = transcode(big, 'utf8', 'latin1');
assert.strictEqual(latin1.length, big.length - 1);
assert.strictEqual(latin1[pieceEnd - 1], 0xE9);
assert.strictEqual(latin1[pieceEnd], 0);
assert.strictEqual(latin1[pieceEnd - 2], 0);
latin1 = null;

// Two bytes a unit would pass the largest Buffer.
assert.throws(() => transcode(big, 'latin1', 'ucs2'), {
  code: 'U_BUFFER_OVERFLOW_ERROR',
  message: 'Unable to transcode Buffer [U_BUFFER_OVERFLOW_ERROR]',
});

// Far longer than a string can be.
assert.throws(() => new TextDecoder('windows-1252').decode(big), {
  code: 'ERR_ENCODING_INVALID_ENCODED_DATA',
});
assert.throws(() => new TextDecoder().decode(big), {
  code: 'ERR_STRING_TOO_LONG',
});
