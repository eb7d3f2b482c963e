'use strict';
// Flags: --expose-internals
// createHash and its stream form, HashJob through asyncDigest, getHashes
// and the digest-name table.

const assert = require('assert');
const crypto = require('crypto');
const { PassThrough } = require('stream');
const { mustCall } = require('../common');
const { asyncDigest } = require('internal/crypto/hash');
const { normalizeHashName } = require('internal/crypto/util');

// Known digests of 'abc' in several output encodings.
const abc = [
  ['md5', 'hex', '900150983cd24fb0d6963f7d28e17f72'],
  ['sha1', 'hex', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
  ['sha256', 'hex',
   'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
  ['SHA256', 'base64', 'ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='],
  ['sha256', 'base64url', 'ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0'],
  ['sha3-256', 'hex',
   '3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532'],
  ['RSA-SHA1', 'hex', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
  ['sha1', 'latin1', Buffer.from('a9993e364706816aba3e25717850c26c9cd0d89d',
                                 'hex').toString('latin1')],
];
for (const [name, encoding, expected] of abc) {
  assert.strictEqual(crypto.createHash(name).update('abc').digest(encoding),
                     expected, `${name} ${encoding}`);
  // The same bytes given as a view, split over two updates.
  const h = crypto.Hash(name).update(new Uint8Array([0x61, 0x62]));
  assert.strictEqual(h.update(Buffer.from('c')).digest(encoding), expected);
}

// Every output encoding gives the digest's bytes in that encoding; an odd
// byte count and an empty digest included. Unknown names give a Buffer.
for (const enc of ['hex', 'base64', 'base64url', 'latin1', 'binary', 'ascii',
                   'utf8', 'ucs2', 'utf16le', 'UTF16LE', 'buffer', undefined,
                   'bogus']) {
  for (const [name, options] of [['sha1'], ['shake128', { outputLength: 3 }],
                                 ['shake128', { outputLength: 0 }]]) {
    const raw = crypto.createHash(name, options).update('abc').digest();
    const expected = [undefined, 'buffer', 'bogus'].includes(enc) ?
      raw : raw.toString(enc);
    assert.deepStrictEqual(
      crypto.createHash(name, options).update('abc').digest(enc), expected,
      `${name} ${enc}`);
  }
}

// Input encodings; 'buffer' reads a string as UTF-8.
assert.deepStrictEqual(
  crypto.createHash('sha1').update('616263', 'hex').digest(),
  crypto.createHash('sha1').update('abc', 'buffer').digest());
assert.strictEqual(crypto.createHash('sha1').update('').digest('hex'),
                   'da39a3ee5e6b4b0d3255bfef95601890afd80709');

// copy() continues from the current state and leaves the original open.
{
  const h = crypto.createHash('sha256').update('a');
  const c = h.copy().update('bc');
  assert.strictEqual(c.digest('hex'), abc[2][2]);
  assert.strictEqual(h.update('bc').digest('hex'), abc[2][2]);
  assert.throws(() => h.copy(), { code: 'ERR_CRYPTO_HASH_FINALIZED' });
}

// Extendable output.
assert.deepStrictEqual(
  crypto.createHash('shake256', { outputLength: 0 }).digest(), Buffer.alloc(0));
assert.strictEqual(
  crypto.createHash('shake128', { outputLength: 100 }).digest('hex').length, 200);
{
  const h = crypto.createHash('shake128', { outputLength: 10 }).update('x');
  assert.strictEqual(h.copy().digest().length, 16);
  assert.strictEqual(h.copy({ outputLength: 5 }).digest().length, 5);
  assert.strictEqual(h.digest().length, 10);
}
assert.strictEqual(
  crypto.createHash('sha256', { outputLength: 32 }).digest().length, 32);

// Errors of the class and its arguments.
assert.throws(() => crypto.createHash('nope'), (err) => {
  assert.strictEqual(err.message, 'Digest method not supported');
  assert.strictEqual(err.code, undefined);
  return true;
});
assert.throws(() => crypto.createHash('sha256', { outputLength: 5 }), {
  code: 'ERR_OSSL_EVP_NOT_XOF_OR_INVALID_LENGTH',
  library: 'digital envelope routines',
  reason: 'not XOF or invalid length',
});
// Without the legacy provider md4 is known but cannot be used.
assert.throws(() => crypto.createHash('md4'), { code: /^ERR_OSSL_/ });
assert.ok(!crypto.getHashes().includes('md4'));
for (const [args, code] of [
  [[1], 'ERR_INVALID_ARG_TYPE'],
  [['sha1', { outputLength: -1 }], 'ERR_OUT_OF_RANGE'],
  [['sha1', { outputLength: 1.5 }], 'ERR_OUT_OF_RANGE'],
  [['sha1', { outputLength: '1' }], 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => crypto.createHash(...args), { code }, String(args));
}
{
  const h = crypto.createHash('sha1');
  assert.throws(() => h.update(new ArrayBuffer(1)),
                { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => h.update('abc', 'hex'), {
    code: 'ERR_INVALID_ARG_VALUE',
    message: /is invalid for data of length 3/,
  });
  h.digest();
  assert.throws(() => h.digest(), { code: 'ERR_CRYPTO_HASH_FINALIZED' });
  assert.throws(() => h.update('x'), { code: 'ERR_CRYPTO_HASH_FINALIZED' });
}

// As a stream the digest is pushed once and stays cached.
{
  const h = crypto.createHash('sha256');
  const source = new PassThrough();
  source.pipe(h);
  h.on('readable', mustCall(() => {
    const chunk = h.read();
    if (chunk === null) return;
    assert.strictEqual(chunk.toString('hex'), abc[2][2]);
    assert.strictEqual(h.digest('hex'), abc[2][2]);
  }, 2));
  source.end('abc');
}

// getHashes: every listed name works; each call is a fresh copy.
{
  const first = crypto.getHashes();
  const second = crypto.getHashes();
  assert.notStrictEqual(first, second);
  assert.deepStrictEqual(first, second);
  first.push('x');
  assert.deepStrictEqual(crypto.getHashes(), second);
  assert.deepStrictEqual([...second].sort(), second);
  for (const name of second)
    crypto.createHash(name).update('x').digest();
}

// The digest-name table.
for (const [args, expected] of [
  [['RS256'], 'sha256'],
  [['sha256', normalizeHashName.kContextJwkHmac], 'HS256'],
  [['SHA-1', normalizeHashName.kContextWebCrypto], 'SHA-1'],
  [['rsa-oaep'], 'sha1'],
  [['MD5'], 'md5'],
  [[42], 42],
]) {
  assert.strictEqual(normalizeHashName(...args), expected, String(args));
}

// The one-shot job behind subtle.digest.
(async () => {
  const digest = await asyncDigest('SHA-256', Buffer.from('abc'));
  assert.ok(digest instanceof ArrayBuffer);
  assert.strictEqual(Buffer.from(digest).toString('hex'), abc[2][2]);
  const rounded = await asyncDigest({ name: 'SHA-256', length: 257 }, 'abc');
  assert.strictEqual(rounded.byteLength, 32);
  await assert.rejects(asyncDigest({ name: 'SHA-256', length: 264 }, 'abc'),
                       (err) => err.name === 'OperationError' &&
                         err.cause.message === 'Digest method not supported');
  await assert.rejects(asyncDigest('AES-GCM', 'abc'),
                       { name: 'NotSupportedError' });
  await assert.rejects(asyncDigest('MD5', 'abc'),
                       { name: 'NotSupportedError' });
  // The job copies its input: a change after the call changes nothing.
  const data = Buffer.from('abc');
  const pending = asyncDigest('SHA-1', data);
  data.fill(0);
  assert.strictEqual(Buffer.from(await pending).toString('hex'), abc[1][2]);
})().then(mustCall());
