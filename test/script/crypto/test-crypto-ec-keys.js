'use strict';
// Flags: --expose-internals
// EC, curve and DH key pairs: generation options, every encoding round
// trip, JWK members (order, padding, curve names), key details and the
// Web Crypto export jobs.

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { mustCall } = require('../common');
const { kHandle } = require('internal/crypto/util');
const {
  DHKeyExportJob, ECKeyExportJob, EcKeyPairGenJob, KeyObjectHandle,
  kCryptoJobAsync, kCryptoJobSync,
  kWebCryptoKeyFormatRaw, kWebCryptoKeyFormatPKCS8, kWebCryptoKeyFormatSPKI,
} = require('internal/test/binding').internalBinding('crypto');

const { generateKeyPairSync, createPrivateKey, createPublicKey } = crypto;

// ---- Generation options ------------------------------------------------------

for (const [namedCurve, curve] of [['P-256', 'prime256v1'], ['prime256v1', 'prime256v1'],
                                   ['P-384', 'secp384r1'], ['secp256k1', 'secp256k1']]) {
  const { publicKey, privateKey } = generateKeyPairSync('ec', { namedCurve });
  assert.deepStrictEqual(publicKey.asymmetricKeyDetails, { namedCurve: curve });
  assert.deepStrictEqual(privateKey.asymmetricKeyDetails, { namedCurve: curve });
}
// The OpenSSL short name of a curve key type makes that key.
assert.strictEqual(generateKeyPairSync('ec', { namedCurve: 'X25519' })
  .privateKey.asymmetricKeyType, 'x25519');
for (const [options, error] of [
  [{ namedCurve: 'p-256' }, { code: 'ERR_CRYPTO_INVALID_CURVE', message: 'Invalid EC curve name' }],
  [{ namedCurve: 'P-256', paramEncoding: 'other' }, { code: 'ERR_INVALID_ARG_VALUE' }],
  [{}, { code: 'ERR_INVALID_ARG_TYPE', message: /options\.namedCurve/ }],
]) {
  assert.throws(() => generateKeyPairSync('ec', options), error);
}
assert.throws(() => new EcKeyPairGenJob(kCryptoJobSync, 'P-256', 2,
                                        undefined, undefined, undefined,
                                        undefined, undefined, undefined),
              { code: 'ERR_OUT_OF_RANGE', message: 'Invalid param_encoding specified' });

{
  // Explicit parameters are written out in full.
  const explicit = generateKeyPairSync('ec', {
    namedCurve: 'P-256', paramEncoding: 'explicit',
    publicKeyEncoding: { type: 'spki', format: 'der' },
    privateKeyEncoding: { type: 'sec1', format: 'der' },
  });
  const named = generateKeyPairSync('ec', {
    namedCurve: 'P-256',
    publicKeyEncoding: { type: 'spki', format: 'der' },
    privateKeyEncoding: { type: 'sec1', format: 'der' },
  });
  assert(explicit.publicKey.length > named.publicKey.length + 100);
  const text = execFileSync('openssl', ['pkey', '-pubin', '-inform', 'DER', '-text', '-noout'],
                            { input: explicit.publicKey }).toString();
  assert.match(text, /Field Type: prime-field/);
}

for (const [options, error] of [
  [{ group: 'modp14', generator: 2 },
   { code: 'ERR_INCOMPATIBLE_OPTION_PAIR', message: /"group" cannot be used in combination with option "generator"/ }],
  [{ group: 'modp14', prime: Buffer.alloc(8) }, { code: 'ERR_INCOMPATIBLE_OPTION_PAIR', message: /"prime"/ }],
  [{ group: 'modp14', primeLength: 512 }, { code: 'ERR_INCOMPATIBLE_OPTION_PAIR', message: /"primeLength"/ }],
  [{ prime: Buffer.alloc(8), primeLength: 512 }, { code: 'ERR_INCOMPATIBLE_OPTION_PAIR' }],
  [{}, { code: 'ERR_MISSING_OPTION',
         message: 'At least one of the group, prime, or primeLength options is required' }],
  [{ group: 'modp3' }, { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP', message: 'Unknown DH group' }],
  [{ primeLength: 0 }, { message: /modulus too small/ }],
  [{ primeLength: -0 }, { message: /modulus too small/ }],
  // Generators that would make public keys of 0 and 1.
  [{ prime: crypto.getDiffieHellman('modp2').getPrime(), generator: 0 }, { message: /bad generator/ }],
  [{ prime: crypto.getDiffieHellman('modp2').getPrime(), generator: -0 }, { message: /bad generator/ }],
  [{ prime: crypto.getDiffieHellman('modp2').getPrime(), generator: 1 }, { message: /bad generator/ }],
  [{ primeLength: 512, generator: 1 }, { message: /bad generator/ }],
  [{ primeLength: -1 }, { code: 'ERR_OUT_OF_RANGE' }],
  [{ prime: 'abc' }, { code: 'ERR_INVALID_ARG_TYPE' }],
]) {
  assert.throws(() => generateKeyPairSync('dh', options), error);
}
for (const options of [{ group: 'modp14' }, { group: 'MODP14' },
                       { prime: crypto.getDiffieHellman('modp2').getPrime() },
                       { prime: crypto.getDiffieHellman('modp2').getPrime(), generator: 5 }]) {
  const { publicKey, privateKey } = generateKeyPairSync('dh', options);
  assert.strictEqual(privateKey.asymmetricKeyType, 'dh');
  assert.deepStrictEqual(publicKey.asymmetricKeyDetails, {});
  assert.strictEqual(crypto.diffieHellman({ privateKey, publicKey }).length,
                     options.group ? 256 : 128);
}
// A prime given without a generator is used with 2: the DH object says so.
{
  const prime = crypto.getDiffieHellman('modp2').getPrime();
  const { privateKey } = generateKeyPairSync('dh', { prime });
  const text = execFileSync('openssl', ['pkey', '-text', '-noout'],
                            { input: privateKey.export({ type: 'pkcs8', format: 'pem' }) });
  assert.match(text.toString(), /(G:\s+2 \(0x2\))|(GROUP: modp_1024)/);
}

// ---- Every encoding, both ways ---------------------------------------------------

const types = [
  ['ec', { namedCurve: 'P-256' }], ['ec', { namedCurve: 'P-521' }],
  ['ec', { namedCurve: 'secp256k1' }], ['x25519', {}], ['x448', {}],
  ['ed25519', {}], ['ed448', {}], ['dh', { group: 'modp5' }],
];
for (const [type, options] of types) {
  const label = `${type} ${JSON.stringify(options)}`;
  const { publicKey, privateKey } = generateKeyPairSync(type, options);
  const privateTypes = type === 'ec' ? ['pkcs8', 'sec1'] : ['pkcs8'];
  for (const format of ['pem', 'der']) {
    const spki = publicKey.export({ type: 'spki', format });
    assert(createPublicKey({ key: spki, type: 'spki', format }).equals(publicKey), label);
    for (const privateType of privateTypes) {
      const key = privateKey.export({ type: privateType, format });
      assert(createPrivateKey({ key, type: privateType, format }).equals(privateKey), label);
      // openssl reads what we write.
      const args = ['pkey', '-inform', format.toUpperCase(), '-pubout', '-outform', 'DER'];
      assert.deepStrictEqual(execFileSync('openssl', args, { input: key }),
                             publicKey.export({ type: 'spki', format: 'der' }), label);
    }
  }
  const encrypted = privateKey.export({ type: 'pkcs8', format: 'pem',
                                        cipher: 'aes-128-cbc', passphrase: 'pw' });
  assert(createPrivateKey({ key: encrypted, passphrase: 'pw' }).equals(privateKey), label);
  execFileSync('openssl', ['pkey', '-passin', 'pass:pw', '-noout'], { input: encrypted });

  if (type === 'dh') {
    assert.throws(() => privateKey.export({ format: 'jwk' }),
                  { code: 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE' });
    continue;
  }
  const jwk = privateKey.export({ format: 'jwk' });
  assert(createPrivateKey({ key: jwk, format: 'jwk' }).equals(privateKey), label);
  assert(createPublicKey({ key: publicKey.export({ format: 'jwk' }), format: 'jwk' })
    .equals(publicKey), label);

  // Generated straight into the encodings.
  const encoded = generateKeyPairSync(type, {
    ...options,
    publicKeyEncoding: { format: 'jwk' },
    privateKeyEncoding: { type: 'pkcs8', format: 'der' },
  });
  assert.strictEqual(typeof encoded.publicKey.x, 'string');
  assert(Buffer.isBuffer(encoded.privateKey));
}

// ---- JWK members ----------------------------------------------------------------

for (const [namedCurve, crv, size] of [['P-256', 'P-256', 32], ['secp256k1', 'secp256k1', 32],
                                       ['P-384', 'P-384', 48], ['P-521', 'P-521', 66]]) {
  const { publicKey, privateKey } = generateKeyPairSync('ec', { namedCurve });
  const jwk = privateKey.export({ format: 'jwk' });
  assert.deepStrictEqual(Object.keys(jwk), ['kty', 'x', 'y', 'crv', 'd']);
  assert.deepStrictEqual(Object.keys(publicKey.export({ format: 'jwk' })),
                         ['kty', 'x', 'y', 'crv']);
  assert.strictEqual(jwk.crv, crv);
  for (const member of ['x', 'y', 'd'])
    assert.strictEqual(Buffer.from(jwk[member], 'base64url').length, size, `${crv} ${member}`);
}

{
  // Coordinates keep leading zero bytes.
  let key;
  for (let i = 0; i < 4096 && !key; i++) {
    const ecdh = crypto.createECDH('prime256v1');
    ecdh.generateKeys();
    if (ecdh.getPublicKey()[1] === 0) key = ecdh;
  }
  assert(key, 'no point with a zero top byte in x');
  const pub = key.getPublicKey();
  const jwk = { kty: 'EC', crv: 'P-256',
                x: pub.subarray(1, 33).toString('base64url'),
                y: pub.subarray(33).toString('base64url') };
  const exported = createPublicKey({ key: jwk, format: 'jwk' }).export({ format: 'jwk' });
  assert.strictEqual(Buffer.from(exported.x, 'base64url').length, 32);
  assert.deepStrictEqual(exported, jwk.kty && { kty: 'EC', x: jwk.x, y: jwk.y, crv: 'P-256' });
  // Unpadded coordinates are read all the same.
  const short = { ...jwk, x: pub.subarray(2, 33).toString('base64url') };
  assert(createPublicKey({ key: short, format: 'jwk' })
    .equals(createPublicKey({ key: jwk, format: 'jwk' })));
}

{
  const pem = execFileSync('openssl', ['genpkey', '-algorithm', 'EC',
                                       '-pkeyopt', 'ec_paramgen_curve:secp224r1']);
  const key = createPrivateKey(pem);
  assert.deepStrictEqual(key.asymmetricKeyDetails, { namedCurve: 'secp224r1' });
  assert.throws(() => key.export({ format: 'jwk' }),
                { code: 'ERR_CRYPTO_JWK_UNSUPPORTED_CURVE',
                  message: 'Unsupported JWK EC curve: secp224r1.' });
}

{
  const { privateKey } = generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const jwk = privateKey.export({ format: 'jwk' });
  const handle = new KeyObjectHandle();
  const y = Buffer.from(jwk.y, 'base64url');
  y[31] ^= 1;
  for (const [input, curve] of [
    [{ kty: 'EC', x: jwk.x, y: jwk.y, d: null }, 'P-256'],
    [{ kty: 'EC', x: jwk.x, y: y.toString('base64url') }, 'P-256'],
    [{ kty: 'EC', x: 1, y: jwk.y }, 'P-256'],
    [{ kty: 'EC', x: jwk.x, y: jwk.y }, 'P-384'],
  ]) {
    assert.throws(() => handle.initJwk(input, curve),
                  { code: 'ERR_CRYPTO_INVALID_JWK', name: 'TypeError', message: 'Invalid JWK EC key' });
  }
  assert.throws(() => handle.initJwk({ kty: 'EC', x: jwk.x, y: jwk.y }, 'p-256'),
                { code: 'ERR_CRYPTO_INVALID_CURVE' });
  assert.strictEqual(handle.initJwk({ kty: 'EC', x: jwk.x, y: jwk.y, d: jwk.d }, 'P-256'), 2);
  assert.throws(() => createPublicKey({ key: { ...jwk, y: y.toString('base64url') }, format: 'jwk' }),
                { code: 'ERR_CRYPTO_INVALID_JWK' });
}

{
  const { privateKey } = generateKeyPairSync('ed448');
  const jwk = privateKey.export({ format: 'jwk' });
  assert.deepStrictEqual(Object.keys(jwk), ['crv', 'd', 'x', 'kty']);
  assert.strictEqual(Buffer.from(jwk.d, 'base64url').length, 57);
  assert.strictEqual(Buffer.from(jwk.x, 'base64url').length, 57);
}

// ---- Web Crypto export jobs ---------------------------------------------------------

function exportSync(Job, format, key) {
  return new Job(kCryptoJobSync, format, key[kHandle]).run();
}

{
  const { publicKey, privateKey } = generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const [, raw] = exportSync(ECKeyExportJob, kWebCryptoKeyFormatRaw, publicKey);
  assert.strictEqual(raw.byteLength, 65);
  assert.strictEqual(new Uint8Array(raw)[0], 4);
  for (const [format, key] of [[kWebCryptoKeyFormatRaw, privateKey],
                               [kWebCryptoKeyFormatPKCS8, publicKey],
                               [kWebCryptoKeyFormatSPKI, privateKey]]) {
    const [err, result] = exportSync(ECKeyExportJob, format, key);
    assert.strictEqual(err.message, 'Invalid key type');
    assert.strictEqual(result, undefined);
  }
  const [, spki] = exportSync(ECKeyExportJob, kWebCryptoKeyFormatSPKI, publicKey);
  assert.deepStrictEqual(Buffer.from(spki), publicKey.export({ type: 'spki', format: 'der' }));
  const job = new ECKeyExportJob(kCryptoJobAsync, kWebCryptoKeyFormatPKCS8, privateKey[kHandle]);
  job.ondone = mustCall((err, pkcs8) => {
    assert.strictEqual(err, undefined);
    assert.deepStrictEqual(Buffer.from(pkcs8), privateKey.export({ type: 'pkcs8', format: 'der' }));
  });
  job.run();
}

for (const [type, size] of [['x25519', 32], ['x448', 56], ['ed25519', 32], ['ed448', 57]]) {
  const { publicKey, privateKey } = generateKeyPairSync(type);
  const [, pub] = exportSync(ECKeyExportJob, kWebCryptoKeyFormatRaw, publicKey);
  assert.deepStrictEqual(Buffer.from(pub),
                         Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url'));
  const [, priv] = exportSync(ECKeyExportJob, kWebCryptoKeyFormatRaw, privateKey);
  assert.strictEqual(priv.byteLength, size, type);
}

{
  const { publicKey, privateKey } = generateKeyPairSync('dh', { group: 'modp5' });
  const [err] = exportSync(DHKeyExportJob, kWebCryptoKeyFormatPKCS8, publicKey);
  assert.strictEqual(err.message, 'Invalid key type');
  const [, spki] = exportSync(DHKeyExportJob, kWebCryptoKeyFormatSPKI, publicKey);
  assert.deepStrictEqual(Buffer.from(spki), publicKey.export({ type: 'spki', format: 'der' }));
  const [, pkcs8] = exportSync(DHKeyExportJob, kWebCryptoKeyFormatPKCS8, privateKey);
  assert(createPrivateKey({ key: Buffer.from(pkcs8), type: 'pkcs8', format: 'der' })
    .equals(privateKey));
}
