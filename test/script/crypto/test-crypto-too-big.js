'use strict';
// Buffers of 2 GiB and more reach the size limits as coded errors, never a
// native assertion; skipped when the machine lacks the memory.

const assert = require('assert');
const crypto = require('crypto');
const os = require('os');

if (os.freemem() < 6 * 2 ** 30) {
  console.log('skipped: not enough free memory');
  process.exit(0);
}

for (const size of [2 ** 31, 2 ** 32 + 8]) {
  // Never written: the pages stay unbacked.
  const buf = new Uint8Array(size);
  for (const [fn, message] of [
    [() => crypto.randomFillSync(buf), 'buffer is too large'],
    [() => crypto.randomFill(buf, assert.fail), /"size"/],
    [() => crypto.randomFillSync(buf.buffer), 'buffer is too large'],
    [() => crypto.createHash('sha1').update(buf), 'data is too long'],
    [() => crypto.scryptSync(buf, 'salt', 8), 'pass is too large'],
    [() => crypto.scryptSync('pw', buf, 8), 'salt is too large'],
    [() => crypto.checkPrimeSync(buf), 'candidate is too big'],
    [() => crypto.Certificate.verifySpkac(buf), 'spkac is too large'],
  ]) {
    assert.throws(fn, { code: 'ERR_OUT_OF_RANGE', message, name: 'RangeError' },
                  `${size}: ${fn}`);
  }
}
