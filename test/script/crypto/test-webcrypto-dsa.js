'use strict';
// Flags: --expose-internals
// The DSA functions in Web Crypto's manner, which no algorithm name
// reaches: generation, import, export and DER signatures.

const assert = require('assert');
const crypto = require('crypto');
const {
  dsaExportKey, dsaGenerateKey, dsaImportKey, dsaSignVerify,
} = require('internal/crypto/dsa');
const { kWebCryptoKeyFormatSPKI, kWebCryptoKeyFormatPKCS8, kWebCryptoKeyFormatRaw } =
  require('internal/test/binding').internalBinding('crypto');

function rejectsWith(promise, name, message, label) {
  return assert.rejects(promise, (err) => {
    assert.strictEqual(err.name, name, label);
    if (message !== undefined) assert.strictEqual(err.message, message, label);
    return true;
  }, label);
}

(async () => {
  const algorithm = { name: 'DSA', modulusLength: 1024, hash: { name: 'SHA-256' } };
  const { publicKey, privateKey } =
    await dsaGenerateKey(algorithm, false, ['sign', 'verify']);
  assert.deepStrictEqual(publicKey.usages, ['verify']);
  assert.deepStrictEqual(privateKey.usages, ['sign']);
  assert.strictEqual(publicKey.extractable, true);
  assert.strictEqual(privateKey.extractable, false);
  // The generated key's record holds what the caller gave.
  assert.deepStrictEqual(publicKey.algorithm,
                         { name: 'DSA', modulusLength: 1024, divisorLength: undefined,
                           hash: { name: 'SHA-256' } });

  const data = Buffer.from('signed');
  const sig = await dsaSignVerify(privateKey, data, algorithm);
  // DER: a SEQUENCE of two INTEGERs.
  assert.strictEqual(Buffer.from(sig)[0], 0x30);
  assert.strictEqual(await dsaSignVerify(publicKey, data, algorithm, sig), true);
  assert.strictEqual(await dsaSignVerify(publicKey, Buffer.from('x'), algorithm, sig), false);
  assert.strictEqual(crypto.verify('sha256', data, crypto.KeyObject.from(publicKey),
                                   Buffer.from(sig)), true);
  assert.throws(() => dsaSignVerify(publicKey, data, algorithm),
                { name: 'InvalidAccessError', message: 'Key must be a private key' });

  const spki = await dsaExportKey(publicKey, kWebCryptoKeyFormatSPKI);
  const pkcs8 = await dsaExportKey(privateKey, kWebCryptoKeyFormatPKCS8);
  assert.deepStrictEqual(Buffer.from(spki), crypto.KeyObject.from(publicKey)
    .export({ format: 'der', type: 'spki' }));
  for (const [key, format, message] of [
    [privateKey, kWebCryptoKeyFormatSPKI, 'Invalid key type'],
    [publicKey, kWebCryptoKeyFormatPKCS8, 'Invalid key type'],
    [publicKey, kWebCryptoKeyFormatRaw, 'Cipher job failed'],
  ]) {
    await assert.rejects(dsaExportKey(key, format),
                         (err) => err.name === 'OperationError' && err.cause.message === message);
  }

  // An imported key's record holds what the key says.
  const { divisorLength } = crypto.KeyObject.from(publicKey).asymmetricKeyDetails;
  assert(divisorLength === 160 || divisorLength === 224 || divisorLength === 256);
  const imported = await dsaImportKey('spki', spki, algorithm, true, ['verify']);
  assert.deepStrictEqual(imported.algorithm,
                         { name: 'DSA', modulusLength: 1024, divisorLength,
                           hash: { name: 'SHA-256' } });
  assert.strictEqual(await dsaSignVerify(imported, data, algorithm, sig), true);
  const importedPrivate = await dsaImportKey('pkcs8', pkcs8, algorithm, true, ['sign']);
  assert.strictEqual(importedPrivate.type, 'private');
  const fromObject = await dsaImportKey('vorn.keyObject', crypto.KeyObject.from(publicKey),
                                        algorithm, true, ['verify']);
  assert.strictEqual(fromObject.algorithm.divisorLength, divisorLength);

  const rsaSpki = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 }).publicKey
    .export({ format: 'der', type: 'spki' });
  const cases = [
    ['spki', spki, ['sign'], 'SyntaxError', 'Unsupported key usage for an DSA key'],
    ['spki', rsaSpki, ['verify'], 'DataError', 'Invalid key type'],
    ['raw', spki, ['verify'], 'NotSupportedError', 'Unable to import DSA key with format raw'],
    ['jwk', null, [], 'DataError', 'Invalid JWK keyData'],
    ['jwk', { kty: 'RSA' }, [], 'DataError', 'Invalid key type'],
    ['jwk', { kty: 'DSA', alg: 'RS384' }, [], 'DataError', 'Hash mismatch'],
    ['jwk', { kty: 'DSA', use: 'enc' }, ['verify'], 'DataError', 'Invalid use type'],
    ['jwk', { kty: 'DSA' }, [], 'TypeError', 'DSA is not a supported JWK key type'],
    ['vorn.keyObject', crypto.createSecretKey(Buffer.alloc(8)), [], 'InvalidAccessException',
     'Invalid key type'],
    ['vorn.keyObject', {}, [], 'TypeError', undefined],
  ];
  for (const [format, keyData, usages, name, message] of cases) {
    await rejectsWith(dsaImportKey(format, keyData, algorithm, true, usages), name, message,
                      `${format} ${message}`);
  }
  await assert.rejects(dsaImportKey('spki', spki, { name: 'DSA' }, true, []),
                       { code: 'ERR_MISSING_OPTION' });
  await rejectsWith(dsaGenerateKey(algorithm, true, ['encrypt']), 'SyntaxError',
                    'Unsupported key usage for a DSA key');
  await assert.rejects(dsaGenerateKey({ ...algorithm, divisorLength: -1 }, true, ['sign']),
                       { code: 'ERR_OUT_OF_RANGE' });
  await assert.rejects(dsaGenerateKey({ ...algorithm, modulusLength: 'big' }, true, ['sign']),
                       { code: 'ERR_INVALID_ARG_TYPE' });
  await assert.rejects(dsaGenerateKey({ ...algorithm, modulusLength: 7 }, true, ['sign']),
                       (err) => err.name === 'OperationError' && err.cause instanceof Error);
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
