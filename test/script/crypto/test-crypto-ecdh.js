'use strict';
// Flags: --expose-internals
// ECDH objects, point conversion, curve names, and the ECDH bits job over
// key objects (EC, X25519, X448).

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { mustCall } = require('../common');
const { kHandle } = require('internal/crypto/util');
const {
  ECDHBitsJob, kCryptoJobAsync, kCryptoJobSync,
} = require('internal/test/binding').internalBinding('crypto');

const { createECDH, ECDH } = crypto;

// P-256's generator and order.
const gx = '6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296';
const order = 'ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551';

// ---- Curve names -------------------------------------------------------------

assert.throws(() => createECDH('P-256'),
              { code: 'ERR_CRYPTO_INVALID_CURVE', name: 'TypeError',
                message: 'Invalid EC curve name' });
assert.throws(() => createECDH(256), { code: 'ERR_INVALID_ARG_TYPE' });
// Names OpenSSL knows that are no EC curves get past the lookup.
for (const name of ['X25519', 'SHA256']) {
  assert.throws(() => createECDH(name),
                { code: 'ERR_CRYPTO_OPERATION_FAILED',
                  message: 'Failed to create key using named curve' });
}
assert(ECDH('prime256v1') instanceof ECDH);

{
  const curves = crypto.getCurves();
  assert.deepStrictEqual(curves, [...curves].sort());
  for (const name of ['prime256v1', 'secp256k1', 'secp384r1', 'secp521r1'])
    assert(curves.includes(name), name);
  curves.length = 0;
  assert.notStrictEqual(crypto.getCurves().length, 0);
}

// ---- Agreement on each curve ---------------------------------------------------

for (const [curve, size] of [['prime256v1', 32], ['secp256k1', 32],
                             ['secp384r1', 48], ['secp521r1', 66]]) {
  const a = createECDH(curve);
  const b = createECDH(curve);
  const aPub = a.generateKeys();
  const bPub = b.generateKeys('hex');
  const secret = a.computeSecret(bPub, 'hex');
  assert.strictEqual(secret.length, size, curve);
  assert.strictEqual(b.computeSecret(aPub, undefined, 'base64'),
                     secret.toString('base64'));
  // The point at infinity decodes but yields no secret.
  assert.throws(() => a.computeSecret(Buffer.from([0])),
                { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Failed to compute ECDH key' });
  // Compressed peer points work too.
  assert.deepStrictEqual(a.computeSecret(b.getPublicKey(null, 'compressed')),
                         secret);
  // A point of another curve, and bytes that are no point.
  const other = createECDH(curve === 'secp384r1' ? 'prime256v1' : 'secp384r1');
  for (const peer of [other.generateKeys(), Buffer.from([4, 1, 2, 3]),
                      Buffer.alloc(0)]) {
    assert.throws(() => a.computeSecret(peer),
                  { code: 'ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY',
                    message: 'Public key is not valid for specified curve' });
  }
}

// ---- Keys and their forms ---------------------------------------------------

{
  const ecdh = createECDH('prime256v1');
  for (const [fn, message] of [
    [() => ecdh.getPublicKey(), 'Failed to get ECDH public key'],
    [() => ecdh.getPrivateKey(), 'Failed to get ECDH private key'],
  ]) {
    assert.throws(fn, { code: 'ERR_CRYPTO_OPERATION_FAILED', message });
  }
  assert.throws(() => ecdh.computeSecret(Buffer.alloc(65)),
                { code: 'ERR_CRYPTO_INVALID_KEYPAIR', name: 'RangeError',
                  message: 'Invalid key pair' });

  ecdh.generateKeys();
  for (const [format, length, prefixes] of [
    [undefined, 65, [4]], ['uncompressed', 65, [4]],
    ['compressed', 33, [2, 3]], ['hybrid', 65, [6, 7]],
  ]) {
    const key = ecdh.getPublicKey(undefined, format);
    assert.strictEqual(key.length, length, format);
    assert(prefixes.includes(key[0]), format);
  }
  assert.throws(() => ecdh.getPublicKey(undefined, 'foo'),
                { code: 'ERR_CRYPTO_ECDH_INVALID_FORMAT', name: 'TypeError',
                  message: 'Invalid ECDH format: foo' });

  // The new pair is in place before the format is refused.
  const before = ecdh.getPublicKey('hex');
  assert.throws(() => ecdh.generateKeys('hex', 'foo'),
                { code: 'ERR_CRYPTO_ECDH_INVALID_FORMAT' });
  assert.notStrictEqual(ecdh.getPublicKey('hex'), before);

  // Scalars outside 1 .. order - 1 are refused and leave the key alone.
  const held = ecdh.getPrivateKey('hex');
  for (const scalar of ['00', '', order, 'ff'.repeat(32)]) {
    assert.throws(() => ecdh.setPrivateKey(scalar, 'hex'),
                  { code: 'ERR_CRYPTO_INVALID_KEYTYPE', name: 'RangeError',
                    message: 'Private key is not valid for specified curve.' });
  }
  assert.strictEqual(ecdh.getPrivateKey('hex'), held);

  // order - 1 is -1: its point is the generator mirrored.
  const minusOne = (BigInt(`0x${order}`) - 1n).toString(16);
  assert.strictEqual(ecdh.setPrivateKey(minusOne, 'hex'), ecdh);
  assert.strictEqual(ecdh.getPublicKey('hex').slice(2, 66), gx);

  // A scalar with a zero top byte comes back without it.
  const short = `00${'11'.repeat(31)}`;
  ecdh.setPrivateKey(short, 'hex');
  assert.strictEqual(ecdh.getPrivateKey('hex'), '11'.repeat(31));

  // Another key's point breaks the pair; setting the scalar mends it.
  const peer = createECDH('prime256v1');
  peer.generateKeys();
  ecdh.setPublicKey(peer.getPublicKey());
  assert.strictEqual(ecdh.getPrivateKey('hex'), '11'.repeat(31));
  assert.throws(() => ecdh.computeSecret(peer.getPublicKey()),
                { code: 'ERR_CRYPTO_INVALID_KEYPAIR' });
  ecdh.setPrivateKey(short, 'hex');
  assert.strictEqual(ecdh.computeSecret(peer.getPublicKey()).length, 32);
  assert.throws(() => ecdh.setPublicKey(Buffer.from([4, 1])),
                { code: 'ERR_CRYPTO_OPERATION_FAILED',
                  message: 'Failed to convert Buffer to EC_POINT' });
  assert.throws(() => ecdh.setPublicKey(1), { code: 'ERR_INVALID_ARG_TYPE' });
}

// ---- convertKey ------------------------------------------------------------------

{
  const ecdh = createECDH('secp256k1');
  ecdh.generateKeys();
  const uncompressed = ecdh.getPublicKey('hex');
  const compressed = ecdh.getPublicKey('hex', 'compressed');
  const hybrid = ecdh.getPublicKey('hex', 'hybrid');
  for (const [from, to, format] of [[uncompressed, compressed, 'compressed'],
                                    [compressed, uncompressed, undefined],
                                    [compressed, hybrid, 'hybrid'],
                                    [hybrid, uncompressed, 'uncompressed']]) {
    // The output takes the input's encoding unless told otherwise.
    assert.strictEqual(ECDH.convertKey(from, 'secp256k1', 'hex', undefined, format), to);
    assert.deepStrictEqual(
      ECDH.convertKey(Buffer.from(from, 'hex'), 'secp256k1', undefined, 'buffer', format),
      Buffer.from(to, 'hex'));
  }
  // An empty key is settled before the curve is even looked up.
  assert.strictEqual(ECDH.convertKey('', 'no such curve', 'hex', 'buffer'), '');
  for (const [args, error] of [
    [[uncompressed, 'P-256', 'hex'], { code: 'ERR_CRYPTO_INVALID_CURVE' }],
    [[uncompressed, 1, 'hex'], { code: 'ERR_INVALID_ARG_TYPE' }],
    [['0401', 'secp256k1', 'hex'],
     { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Failed to convert Buffer to EC_POINT' }],
    [[uncompressed, 'prime256v1', 'hex'],
     { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Failed to convert Buffer to EC_POINT' }],
    [[uncompressed, 'secp256k1', 'hex', 'hex', 'foo'], { code: 'ERR_CRYPTO_ECDH_INVALID_FORMAT' }],
  ]) {
    assert.throws(() => ECDH.convertKey(...args), error);
  }
}

// ---- ECDHBitsJob --------------------------------------------------------------

function genpkey(...args) {
  return execFileSync('openssl', ['genpkey', ...args]).toString();
}

function pair(...args) {
  const privateKey = crypto.createPrivateKey(genpkey(...args));
  return { privateKey, publicKey: crypto.createPublicKey(privateKey) };
}

function runSync(name, publicKey, privateKey) {
  return new ECDHBitsJob(kCryptoJobSync, name, publicKey[kHandle], privateKey[kHandle]).run();
}

for (const [name, args, size] of [
  ['P-256', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'], 32],
  ['P-521', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-521'], 66],
  ['X25519', ['-algorithm', 'X25519'], 32],
  ['X448', ['-algorithm', 'X448'], 56],
]) {
  const a = pair(...args);
  const b = pair(...args);
  const [err, bits] = runSync(name, b.publicKey, a.privateKey);
  assert.strictEqual(err, undefined, name);
  assert.strictEqual(bits.byteLength, size, name);
  assert.deepStrictEqual(Buffer.from(bits),
                         crypto.diffieHellman({ privateKey: b.privateKey, publicKey: a.publicKey }));

  const job = new ECDHBitsJob(kCryptoJobAsync, name, b.publicKey[kHandle], a.privateKey[kHandle]);
  job.ondone = mustCall((error, result) => {
    assert.strictEqual(error, undefined);
    assert.deepStrictEqual(Buffer.from(result), Buffer.from(bits));
  });
  job.run();

  // The public slot takes public keys only.
  assert.throws(() => runSync(name, a.privateKey, a.privateKey),
                { code: 'ERR_CRYPTO_INVALID_KEYTYPE', message: 'Invalid key type' });
  assert.throws(() => runSync(name, a.publicKey, a.publicKey),
                { code: 'ERR_CRYPTO_INVALID_KEYTYPE' });
}

{
  // Keys of different curves agree on nothing.
  const a = pair('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256');
  const b = pair('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384');
  const [err, bits] = runSync('P-256', b.publicKey, a.privateKey);
  assert(err instanceof Error);
  assert.strictEqual(bits, undefined);

  // A JWK may pair a scalar with another key's point: no secret from it.
  const mine = a.privateKey.export({ format: 'jwk' });
  const other = pair('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256');
  const theirs = other.publicKey.export({ format: 'jwk' });
  const forged = crypto.createPrivateKey({ key: { ...mine, x: theirs.x, y: theirs.y },
                                           format: 'jwk' });
  const [forgedErr, forgedBits] = runSync('P-256', other.publicKey, forged);
  assert(forgedErr instanceof Error);
  assert.strictEqual(forgedBits, undefined);
  assert.throws(() => crypto.diffieHellman({ privateKey: forged, publicKey: other.publicKey }),
                (err) => err.code.startsWith('ERR_OSSL_'));
  const job = new ECDHBitsJob(kCryptoJobAsync, 'P-256', other.publicKey[kHandle],
                              forged[kHandle]);
  job.ondone = mustCall((error, result) => {
    assert(error instanceof Error);
    assert.strictEqual(result, undefined);
  });
  job.run();
}
