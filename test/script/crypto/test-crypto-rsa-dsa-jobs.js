'use strict';
// Flags: --expose-internals
// The RSA and DSA jobs Web Crypto builds on (OAEP, SPKI / PKCS #8 export),
// RSA JWKs in and out, and the key details read through the handle.

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { mustCall, tempTree } = require('../common');
const { internalBinding } = require('internal/test/binding');
const { kHandle } = require('internal/crypto/util');

const {
  DsaKeyPairGenJob,
  RsaKeyPairGenJob,
  RSACipherJob,
  RSAKeyExportJob,
  DSAKeyExportJob,
  KeyObjectHandle,
  kCryptoJobAsync,
  kCryptoJobSync,
  kKeyVariantRSA_OAEP,
  kKeyVariantRSA_PSS,
  kKeyVariantRSA_SSA_PKCS1_v1_5,
  kWebCryptoCipherEncrypt,
  kWebCryptoCipherDecrypt,
  kWebCryptoKeyFormatRaw,
  kWebCryptoKeyFormatPKCS8,
  kWebCryptoKeyFormatSPKI,
  kWebCryptoKeyFormatJWK,
} = internalBinding('crypto');

const { createPrivateKey, createPublicKey, generateKeyPairSync } = crypto;
const tmp = tempTree('vorn-rsa-');
const openssl = (args, input) => execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'pipe'] });

const rsa = generateKeyPairSync('rsa', { modulusLength: 1024 });
const dsa = generateKeyPairSync('dsa', { modulusLength: 1024 });
const run = (job) => {
  const { 0: err, 1: result } = job.run();
  if (err !== undefined) throw err;
  return result;
};

// ---- OAEP ------------------------------------------------------------------------

{
  const privFile = tmp.write('rsa.key', rsa.privateKey.export({ type: 'pkcs8', format: 'pem' }));
  const pubFile = tmp.write('rsa.pub', rsa.publicKey.export({ type: 'spki', format: 'pem' }));
  const plaintext = Buffer.from('attack at dawn');
  const cipher = (mode, key, data, hash, label) =>
    Buffer.from(run(new RSACipherJob(kCryptoJobSync, mode, key[kHandle], data,
                                     kKeyVariantRSA_OAEP, hash, label)));

  for (const [hash, label] of [['sha1', undefined], ['sha256', Buffer.from('a label')],
                               ['sha384', new Uint8Array([0, 1, 2])]]) {
    const ciphertext = cipher(kWebCryptoCipherEncrypt, rsa.publicKey, plaintext, hash, label);
    assert.strictEqual(ciphertext.length, 128);
    assert.deepStrictEqual(cipher(kWebCryptoCipherDecrypt, rsa.privateKey, ciphertext, hash, label), plaintext);

    // openssl decrypts ours and we decrypt its.
    const opts = ['-pkeyopt', 'rsa_padding_mode:oaep', '-pkeyopt', `rsa_oaep_md:${hash}`,
                  '-pkeyopt', `rsa_mgf1_md:${hash}`];
    if (label) opts.push('-pkeyopt', `rsa_oaep_label:${Buffer.from(label).toString('hex')}`);
    assert.deepStrictEqual(openssl(['pkeyutl', '-decrypt', '-inkey', privFile, ...opts], ciphertext),
                           plaintext);
    const theirs = openssl(['pkeyutl', '-encrypt', '-pubin', '-inkey', pubFile, ...opts], plaintext);
    assert.deepStrictEqual(cipher(kWebCryptoCipherDecrypt, rsa.privateKey, theirs, hash, label), plaintext);

    // The label is part of the ciphertext.
    assert.throws(() => cipher(kWebCryptoCipherDecrypt, rsa.privateKey, ciphertext, hash,
                               Buffer.from('other')));
  }

  // An empty label is no label.
  const noLabel = cipher(kWebCryptoCipherEncrypt, rsa.publicKey, plaintext, 'sha256');
  assert.deepStrictEqual(
    cipher(kWebCryptoCipherDecrypt, rsa.privateKey, noLabel, 'sha256', Buffer.alloc(0)), plaintext);
  // An empty message too.
  const empty = cipher(kWebCryptoCipherEncrypt, rsa.publicKey, Buffer.alloc(0), 'sha256');
  assert.strictEqual(cipher(kWebCryptoCipherDecrypt, rsa.privateKey, empty, 'sha256').length, 0);

  // Argument errors throw from the constructor; work errors come from run().
  for (const variant of [kKeyVariantRSA_SSA_PKCS1_v1_5, kKeyVariantRSA_PSS]) {
    assert.throws(() => new RSACipherJob(kCryptoJobSync, kWebCryptoCipherEncrypt, rsa.publicKey[kHandle],
                                         plaintext, variant, 'sha256'),
                  { code: 'ERR_CRYPTO_INVALID_KEYTYPE', name: 'RangeError', message: 'Invalid key type' });
  }
  assert.throws(() => new RSACipherJob(kCryptoJobSync, kWebCryptoCipherEncrypt, rsa.publicKey[kHandle],
                                       plaintext, kKeyVariantRSA_OAEP, 'nope'),
                { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' });
  const { 0: err, 1: result } = new RSACipherJob(kCryptoJobSync, kWebCryptoCipherDecrypt,
                                                 rsa.privateKey[kHandle], Buffer.alloc(128, 1),
                                                 kKeyVariantRSA_OAEP, 'sha256').run();
  assert(err instanceof Error);
  assert.strictEqual(result, undefined);
  // Too long for the key.
  assert.throws(() => cipher(kWebCryptoCipherEncrypt, rsa.publicKey, Buffer.alloc(100), 'sha256'));

  // On the pool, with the input and label copied at construction.
  const data = Buffer.from(plaintext);
  const label = Buffer.from('label');
  const job = new RSACipherJob(kCryptoJobAsync, kWebCryptoCipherEncrypt, rsa.publicKey[kHandle],
                               data, kKeyVariantRSA_OAEP, 'sha256', label);
  job.ondone = mustCall((err, out) => {
    assert.strictEqual(err, undefined);
    assert(out instanceof ArrayBuffer);
    assert.deepStrictEqual(cipher(kWebCryptoCipherDecrypt, rsa.privateKey, Buffer.from(out), 'sha256',
                                  Buffer.from('label')), plaintext);
  });
  job.run();
  data.fill(0);
  label.fill(0);
}

// ---- SPKI and PKCS #8 export ---------------------------------------------------------

{
  const exported = (Job, format, key, ...rest) =>
    Buffer.from(run(new Job(kCryptoJobSync, format, key[kHandle], ...rest)));
  for (const [Job, pair, rest] of [[RSAKeyExportJob, rsa, [kKeyVariantRSA_SSA_PKCS1_v1_5]],
                                   [DSAKeyExportJob, dsa, []]]) {
    assert.deepStrictEqual(exported(Job, kWebCryptoKeyFormatSPKI, pair.publicKey, ...rest),
                           pair.publicKey.export({ type: 'spki', format: 'der' }));
    const pkcs8 = exported(Job, kWebCryptoKeyFormatPKCS8, pair.privateKey, ...rest);
    assert(createPrivateKey({ key: pkcs8, format: 'der', type: 'pkcs8' }).equals(pair.privateKey));
    openssl(['pkey', '-inform', 'DER', '-noout'], pkcs8);

    for (const [format, key, message] of [
      [kWebCryptoKeyFormatSPKI, pair.privateKey, 'Invalid key type'],
      [kWebCryptoKeyFormatPKCS8, pair.publicKey, 'Invalid key type'],
      [kWebCryptoKeyFormatRaw, pair.publicKey, 'Cipher job failed'],
    ]) {
      const { 0: err, 1: result } = new Job(kCryptoJobSync, format, key[kHandle], ...rest).run();
      assert.strictEqual(err.message, message);
      assert.strictEqual(result, undefined);
    }
  }
  const { 0: err } = new RSAKeyExportJob(kCryptoJobSync, kWebCryptoKeyFormatJWK, rsa.publicKey[kHandle],
                                         kKeyVariantRSA_OAEP).run();
  assert.strictEqual(err.message, 'Cipher job failed');

  const job = new DSAKeyExportJob(kCryptoJobAsync, kWebCryptoKeyFormatSPKI, dsa.publicKey[kHandle]);
  job.ondone = mustCall((err, der) => {
    assert.strictEqual(err, undefined);
    assert(createPublicKey({ key: Buffer.from(der), format: 'der', type: 'spki' }).equals(dsa.publicKey));
  });
  job.run();
}

// ---- RSA JWK ---------------------------------------------------------------------------

{
  const jwk = rsa.privateKey.export({ format: 'jwk' });
  assert.deepStrictEqual(Object.keys(jwk), ['kty', 'n', 'e', 'd', 'p', 'q', 'dp', 'dq', 'qi']);
  assert.deepStrictEqual(Object.keys(rsa.publicKey.export({ format: 'jwk' })), ['kty', 'n', 'e']);
  assert(createPrivateKey({ key: jwk, format: 'jwk' }).equals(rsa.privateKey));
  assert(createPublicKey({ key: jwk, format: 'jwk' }).equals(rsa.publicKey));

  // The standard base64 alphabet reads like the URL-safe one.
  const standard = {};
  for (const [name, value] of Object.entries(jwk))
    standard[name] = name === 'kty' ? value : Buffer.from(value, 'base64url').toString('base64');
  assert(createPrivateKey({ key: standard, format: 'jwk' }).equals(rsa.privateKey));

  // Without d a JWK is public, whatever else it holds.
  const handle = new KeyObjectHandle();
  const { d, ...noD } = jwk;
  assert.strictEqual(handle.initJwk(noD), 1);
  // Without qi a private one is refused.
  const { qi, ...noQi } = jwk;
  for (const bad of [noQi, { ...jwk, n: 1 }, { kty: 'RSA', e: jwk.e }, { ...jwk, d: 5 }]) {
    assert.throws(() => new KeyObjectHandle().initJwk(bad),
                  { code: 'ERR_CRYPTO_INVALID_JWK', name: 'TypeError', message: 'Invalid JWK RSA key' });
  }
  // An RSA-PSS key is written as plain RSA when the caller admits it.
  const pss = generateKeyPairSync('rsa-pss', { modulusLength: 1024, hashAlgorithm: 'sha256' });
  assert.throws(() => pss.publicKey[kHandle].exportJwk({}, false), { message: 'Unsupported JWK Key Type.' });
  const pssJwk = pss.publicKey[kHandle].exportJwk({ ext: true }, true);
  assert.deepStrictEqual(Object.keys(pssJwk), ['ext', 'kty', 'n', 'e']);
  assert.strictEqual(pssJwk.n, pss.publicKey[kHandle].exportJwk({}, true).n);
  // DSA keys have no JWK form.
  assert.throws(() => dsa.publicKey.export({ format: 'jwk' }), { code: 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE' });
}

// ---- Key-pair arguments only the binding checks ----------------------------------------

{
  const encodings = [undefined, undefined, undefined, undefined, undefined, undefined];
  assert.throws(() => new DsaKeyPairGenJob(kCryptoJobSync, 1024, -2, ...encodings),
                { code: 'ERR_OUT_OF_RANGE', name: 'RangeError', message: 'invalid value for divisor_bits' });
  assert.throws(() => new RsaKeyPairGenJob(kCryptoJobSync, kKeyVariantRSA_PSS, 1024, 65537,
                                           undefined, undefined, -1, ...encodings),
                { code: 'ERR_OUT_OF_RANGE', message: 'salt length is out of range' });
  // -1 lets OpenSSL choose q's size.
  const { 1: [pub] } = new DsaKeyPairGenJob(kCryptoJobSync, 1024, -1, ...encodings).run();
  assert.strictEqual(pub.keyDetail({}).modulusLength, 1024);
}

// ---- Details through the handle --------------------------------------------------------

{
  const detail = rsa.publicKey[kHandle].keyDetail({});
  assert.strictEqual(detail.modulusLength, 1024);
  assert.deepStrictEqual(new Uint8Array(detail.publicExponent), new Uint8Array([1, 0, 1]));
  assert.deepStrictEqual(dsa.privateKey[kHandle].keyDetail({}).modulusLength, 1024);
  // Numbers from openssl's own text.
  const text = openssl(['pkey', '-pubin', '-noout', '-text'],
                       dsa.publicKey.export({ type: 'spki', format: 'pem' })).toString();
  const q = /\nQ:\s*\n((?:\s+[0-9a-f:]+\n)+)/.exec(text)[1].replace(/[\s:]/g, '').replace(/^00/, '');
  assert.strictEqual(dsa.publicKey.asymmetricKeyDetails.divisorLength, q.length * 4);
}
