'use strict';
// timingSafeEqual and Certificate (SPKAC).

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const { timingSafeEqual, Certificate } = crypto;

// ---- timingSafeEqual ------------------------------------------------------
const same = new Uint16Array([0x0201, 0x0403]);
for (const [a, b, expected] of [
  [Buffer.alloc(0), new ArrayBuffer(0), true],
  [Buffer.from('abc'), Buffer.from('abc'), true],
  [Buffer.from('abc'), Buffer.from('abd'), false],
  [same, new Uint8Array(same.buffer), true],
  [new DataView(same.buffer, 2), Buffer.from([3, 4]), true],
  [new SharedArrayBuffer(2), new Uint8Array(2), true],
]) {
  assert.strictEqual(timingSafeEqual(a, b), expected);
}
for (const [args, message, name] of [
  [['a', 'a'], /"buf1" argument must be an instance of ArrayBuffer, Buffer, TypedArray, or DataView\.$/, 'TypeError'],
  [[Buffer.from('a')], /"buf2" argument/, 'TypeError'],
  [[], /"buf1" argument/, 'TypeError'],
  [[Buffer.alloc(1), Buffer.alloc(2)],
   /^Input buffers must have the same byte length$/, 'RangeError'],
]) {
  assert.throws(() => timingSafeEqual(...args), (err) => {
    assert.match(err.message, message);
    assert.strictEqual(err.name, name);
    assert.ok(err.code === 'ERR_INVALID_ARG_TYPE' ||
              err.code === 'ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH');
    return true;
  });
}

// ---- Certificate --------------------------------------------------------
const fixtures = path.join(__dirname, '../../fixtures/crypto');
for (const kind of ['rsa', 'ec']) {
  const spkac = fs.readFileSync(path.join(fixtures, `spkac-${kind}.txt`), 'latin1').trim();
  const pub = fs.readFileSync(path.join(fixtures, `spkac-${kind}.pub.pem`), 'latin1');
  for (const input of [spkac, Buffer.from(spkac)]) {
    assert.strictEqual(Certificate.verifySpkac(input), true);
    assert.strictEqual(Certificate.exportPublicKey(input).toString(), pub);
    assert.strictEqual(Certificate.exportChallenge(input).toString(),
                       `challenge-${kind}`);
  }
  // One changed signature byte: the structure still parses, the signature
  // no longer verifies.
  const tampered = Buffer.from(spkac, 'base64');
  tampered[tampered.length - 1] ^= 1;
  assert.strictEqual(Certificate.verifySpkac(tampered.toString('base64')), false);
}

// Empty input answers '', malformed input false or ''.
assert.strictEqual(Certificate.verifySpkac(Buffer.alloc(0)), '');
assert.strictEqual(Certificate.exportPublicKey(''), '');
assert.strictEqual(Certificate.verifySpkac('not base64 spkac'), false);
assert.strictEqual(Certificate.exportPublicKey('bm90IHNwa2Fj'), '');
assert.strictEqual(Certificate.exportChallenge('not base64 spkac'), '');
assert.throws(() => Certificate.exportChallenge(1),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"spkac"/ });

// The OpenSSL errors of a malformed SPKAC never reach a later report.
Certificate.exportChallenge('junk');
assert.throws(() => crypto.createHash('nope'), (err) => {
  assert.strictEqual(err.message, 'Digest method not supported');
  assert.strictEqual(err.code, undefined);
  assert.strictEqual(err.opensslErrorStack, undefined);
  return true;
});

const cert = Certificate();
assert.ok(cert instanceof Certificate);
assert.strictEqual(new Certificate().verifySpkac, Certificate.verifySpkac);
assert.strictEqual(cert.exportChallenge, Certificate.exportChallenge);
