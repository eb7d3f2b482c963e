'use strict';
// Flags: --expose-internals
// DiffieHellman objects and MODP groups; diffieHellman() over key objects
// and the DH bits job.

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { mustCall } = require('../common');
const { kHandle } = require('internal/crypto/util');
const {
  DHBitsJob, kCryptoJobAsync, kCryptoJobSync,
} = require('internal/test/binding').internalBinding('crypto');

const {
  createDiffieHellman, createDiffieHellmanGroup, getDiffieHellman,
  DiffieHellman, DiffieHellmanGroup,
} = crypto;

const modp2 = getDiffieHellman('modp2').getPrime();
const toBig = (buf) => BigInt(`0x${buf.toString('hex') || '0'}`);
const fromBig = (n) => {
  const hex = n.toString(16);
  return Buffer.from(hex.length % 2 ? `0${hex}` : hex, 'hex');
};
function modPow(base, exp, mod) {
  let result = 1n;
  base %= mod;
  for (; exp > 0n; exp >>= 1n, base = base * base % mod)
    if (exp & 1n) result = result * base % mod;
  return result;
}

// ---- Construction ------------------------------------------------------------

assert.strictEqual(getDiffieHellman, createDiffieHellmanGroup);

{
  const dh = createDiffieHellman(512);
  assert.deepStrictEqual(dh.getGenerator(), Buffer.from([2]));
  assert.strictEqual(dh.getPrime().length, 64);
  assert(DiffieHellman(512, 5) instanceof DiffieHellman);
}

// A falsy generator means 2.
for (const generator of [undefined, null, 0, false, '']) {
  const dh = createDiffieHellman(modp2, generator);
  assert.strictEqual(dh.getGenerator('hex'), '02', String(generator));
  assert.strictEqual(dh.verifyError, 0);
}

for (const [args, error] of [
  [[modp2, 1], { code: 'ERR_OSSL_DH_BAD_GENERATOR' }],
  [[modp2, Buffer.from([1])], { code: 'ERR_OSSL_DH_BAD_GENERATOR' }],
  [[modp2, Buffer.from([0])], { code: 'ERR_OSSL_DH_BAD_GENERATOR' }],
  [[modp2, Buffer.alloc(0)], { code: 'ERR_OSSL_DH_BAD_GENERATOR' }],
  [[Buffer.alloc(0)], { code: 'ERR_OSSL_BN_BITS_TOO_SMALL' }],
  [[{}], { code: 'ERR_INVALID_ARG_TYPE', message: /sizeOrKey/ }],
  [[1.5], { code: 'ERR_OUT_OF_RANGE' }],
  [[modp2, {}], { code: 'ERR_INVALID_ARG_TYPE', message: /generator/ }],
  [[modp2, 2 ** 31], { code: 'ERR_OUT_OF_RANGE' }],
  // -0 is a size like 0, not bytes.
  [[-0], { code: 'ERR_OSSL_DH_MODULUS_TOO_SMALL' }],
]) {
  assert.throws(() => createDiffieHellman(...args), error);
}

// 'abc' is no encoding, so it becomes the generator: a size with bytes
// fits no initialiser, and nothing was queued by OpenSSL.
assert.throws(() => createDiffieHellman(1024, 'abc'), (err) => {
  assert.strictEqual(err.message, 'Initialization failed');
  assert.strictEqual(err.code, undefined);
  return true;
});
{
  const dh = createDiffieHellman('abcd', 'foo');
  assert.strictEqual(dh.getPrime('utf8'), 'abcd');
  assert.strictEqual(dh.getGenerator('utf8'), 'foo');
  const hex = createDiffieHellman(modp2.toString('hex'), 'hex', '05', 'hex');
  assert.deepStrictEqual(hex.getPrime(), modp2);
  assert.strictEqual(hex.getGenerator('hex'), '05');
}

{
  // A prime below 512 bits constructs, says so, and makes no keys.
  const dh = createDiffieHellman(Buffer.from([23]), 5);
  assert.strictEqual(dh.verifyError & 128, 128);
  assert.throws(() => dh.generateKeys(), { message: /modulus too small/ });

  // verifyError is fixed, listed and read-only.
  assert(Object.keys(dh).includes('verifyError'));
  assert.strictEqual(dh.verifyError, dh[kHandle].verifyError);
  assert.throws(() => { 'use strict'; dh.verifyError = 0; }, TypeError);
}

// ---- Groups ------------------------------------------------------------------

for (const [name, bits] of [['modp1', 768], ['modp2', 1024], ['modp5', 1536],
                            ['modp14', 2048], ['MODP14', 2048], ['Modp14', 2048],
                            ['modp15', 3072], ['modp16', 4096],
                            ['modp17', 6144], ['modp18', 8192]]) {
  const group = createDiffieHellmanGroup(name);
  assert(group instanceof DiffieHellmanGroup);
  assert.strictEqual(group.getPrime().length * 8, bits, name);
  assert.strictEqual(group.getGenerator('hex'), '02');
  assert.strictEqual(group.verifyError, 0);
  assert.strictEqual(group.setPublicKey, undefined);
}
for (const name of ['modp3', 'modp14 ', 'ffdhe2048', '']) {
  assert.throws(() => DiffieHellmanGroup(name),
                { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP', message: 'Unknown DH group' });
}
assert.throws(() => createDiffieHellmanGroup(14),
              { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError',
                message: 'Group name must be a string' });

// ---- Keys and secrets ----------------------------------------------------------

{
  const dh = createDiffieHellman(modp2);
  for (const [fn, message] of [
    [() => dh.getPublicKey(), 'No public key - did you forget to generate one?'],
    [() => dh.getPrivateKey(), 'No private key - did you forget to generate one?'],
  ]) {
    assert.throws(fn, { code: 'ERR_CRYPTO_INVALID_STATE', message });
  }
  const peer = createDiffieHellman(modp2);
  const peerKey = peer.generateKeys();
  // No private key yet: a well-formed peer key is still refused.
  assert.throws(() => dh.computeSecret(peerKey),
                { code: 'ERR_CRYPTO_INVALID_KEYTYPE', message: 'Invalid key type' });
  dh.setPublicKey(peerKey);
  assert.throws(() => dh.getPrivateKey(), { code: 'ERR_CRYPTO_INVALID_STATE' });

  const pub = dh.generateKeys('hex');
  assert.notStrictEqual(pub, peerKey.toString('hex'));
  assert.strictEqual(dh.generateKeys('hex'), pub);
  const x = Buffer.from('0123456789abcdef', 'hex');
  assert.strictEqual(dh.setPrivateKey(x), dh);
  assert.deepStrictEqual(dh.generateKeys(), fromBig(modPow(2n, toBig(x), toBig(modp2))));

  const secret = dh.computeSecret(peerKey);
  assert.strictEqual(secret.length, 128);
  assert.deepStrictEqual(secret, peer.computeSecret(dh.getPublicKey()));
  assert.strictEqual(dh.computeSecret(peerKey.toString('hex'), 'hex', 'base64'),
                     secret.toString('base64'));

  const p = toBig(modp2);
  for (const [key, message] of [
    [Buffer.from([0]), 'Supplied key is too small'],
    [Buffer.from([1]), 'Supplied key is too small'],
    [Buffer.alloc(0), 'Supplied key is too small'],
    [fromBig(p - 1n), 'Supplied key is too large'],
    [modp2, 'Supplied key is too large'],
    [fromBig(p + 5n), 'Supplied key is too large'],
  ]) {
    assert.throws(() => dh.computeSecret(key),
                  { code: 'ERR_CRYPTO_INVALID_KEYLEN', name: 'RangeError', message });
  }

  // With the private key 1 the secret is the peer key itself: a small one
  // comes back padded to the prime's length.
  dh.setPrivateKey(Buffer.from([1]));
  const padded = dh.computeSecret(Buffer.from([2]));
  assert.strictEqual(padded.length, 128);
  assert.deepStrictEqual(padded, Buffer.concat([Buffer.alloc(127), Buffer.from([2])]));
}

// ---- diffieHellman() over key objects ----------------------------------------

function genpkey(...args) {
  return execFileSync('openssl', ['genpkey', ...args]).toString();
}
function pair(...args) {
  const privateKey = crypto.createPrivateKey(genpkey(...args));
  return { privateKey, publicKey: crypto.createPublicKey(privateKey) };
}

const kinds = {
  dh: ['-algorithm', 'DH', '-pkeyopt', 'group:modp_2048'],
  ec: ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'],
  x25519: ['-algorithm', 'X25519'],
  x448: ['-algorithm', 'X448'],
};
const sizes = { dh: 256, ec: 48, x25519: 32, x448: 56 };
const keys = {};
for (const [type, args] of Object.entries(kinds)) {
  const a = pair(...args);
  const b = pair(...args);
  keys[type] = a;
  const secret = crypto.diffieHellman({ privateKey: a.privateKey, publicKey: b.publicKey });
  assert.strictEqual(secret.length, sizes[type], type);
  assert.deepStrictEqual(
    crypto.diffieHellman({ privateKey: b.privateKey, publicKey: a.privateKey }), secret);
  assert.deepStrictEqual(a.privateKey.asymmetricKeyDetails,
                         type === 'ec' ? { namedCurve: 'secp384r1' } : {});
}

{
  const ed = pair('-algorithm', 'ED25519');
  const secret = crypto.createSecretKey(Buffer.alloc(16));
  for (const [options, error] of [
    [null, { code: 'ERR_INVALID_ARG_TYPE' }],
    [{ privateKey: 'x', publicKey: keys.dh.publicKey },
     { code: 'ERR_INVALID_ARG_VALUE', message: /options\.privateKey/ }],
    [{ privateKey: keys.dh.privateKey, publicKey: {} },
     { code: 'ERR_INVALID_ARG_VALUE', message: /options\.publicKey/ }],
    [{ privateKey: secret, publicKey: keys.dh.publicKey },
     { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE',
       message: 'Invalid key object type secret, expected private.' }],
    [{ privateKey: keys.dh.publicKey, publicKey: keys.dh.publicKey },
     { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE', message: /public, expected private/ }],
    [{ privateKey: keys.dh.privateKey, publicKey: secret },
     { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE', message: /expected private or public/ }],
    [{ privateKey: ed.privateKey, publicKey: ed.publicKey },
     { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY',
       message: 'Incompatible key types for Diffie-Hellman: ed25519 and ed25519' }],
    [{ privateKey: keys.dh.privateKey, publicKey: keys.ec.publicKey },
     { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY', message: /dh and ec/ }],
  ]) {
    assert.throws(() => crypto.diffieHellman(options), error);
  }
}

// Keys of two groups: OpenSSL's reason from diffieHellman(), and the job
// fails the same way instead of handing back an empty secret.
const modp3072 = pair('-algorithm', 'DH', '-pkeyopt', 'group:modp_3072');
assert.throws(() => crypto.diffieHellman({ privateKey: keys.dh.privateKey,
                                           publicKey: modp3072.publicKey }),
              (err) => err.library !== undefined && err.code.startsWith('ERR_OSSL_'));

{
  const peer = pair(...kinds.dh);
  const run = (pub, priv) => new DHBitsJob(kCryptoJobSync, pub[kHandle], priv[kHandle]).run();
  const [err, bits] = run(peer.publicKey, keys.dh.privateKey);
  assert.strictEqual(err, undefined);
  assert.deepStrictEqual(Buffer.from(bits), crypto.diffieHellman({
    privateKey: peer.privateKey, publicKey: keys.dh.publicKey }));

  const [badErr, badBits] = run(modp3072.publicKey, keys.dh.privateKey);
  assert(badErr instanceof Error);
  assert.notStrictEqual(badErr.message, '');
  assert.strictEqual(badBits, undefined);

  const job = new DHBitsJob(kCryptoJobAsync, modp3072.publicKey[kHandle],
                            keys.dh.privateKey[kHandle]);
  job.ondone = mustCall((error, result) => {
    assert(error instanceof Error);
    assert.strictEqual(result, undefined);
  });
  job.run();

  // Unlike diffieHellman(), the job takes no private key as the peer.
  assert.throws(() => run(peer.privateKey, keys.dh.privateKey),
                { code: 'ERR_CRYPTO_INVALID_KEYTYPE', message: 'Invalid key type' });
  assert.deepStrictEqual(keys.dh.privateKey[kHandle].keyDetail({}), {});
}
