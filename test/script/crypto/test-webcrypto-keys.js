'use strict';
// Web Crypto keys of every asymmetric algorithm and HMAC: generation, each
// export format a key allows round-tripped through import, and the errors
// of generation, import and export.

const assert = require('assert');
const crypto = require('crypto');
const { subtle } = crypto.webcrypto;

process.on('warning', (w) => {
  if (w.name !== 'ExperimentalWarning') throw w;
  warnings.push(w.message);
});
const warnings = [];

function rejectsWith(promise, name, message, label) {
  return assert.rejects(promise, (err) => {
    assert.strictEqual(err.name, name, label);
    if (message instanceof RegExp) assert.match(err.message, message, label);
    else if (message !== undefined) assert.strictEqual(err.message, message, label);
    return true;
  }, label);
}

const e65537 = new Uint8Array([1, 0, 1]);
// [generate params, import params, public usages, private usages, formats
// of the public key, formats of the private key]
const algorithms = [
  [{ name: 'RSASSA-PKCS1-v1_5', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-256' },
   { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-256' }, ['verify'], ['sign'],
   ['spki', 'jwk'], ['pkcs8', 'jwk']],
  [{ name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-384' },
   { name: 'RSA-PSS', hash: 'SHA-384' }, ['verify'], ['sign'],
   ['spki', 'jwk'], ['pkcs8', 'jwk']],
  [{ name: 'RSA-OAEP', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-1' },
   { name: 'RSA-OAEP', hash: 'SHA-1' }, ['encrypt', 'wrapKey'], ['decrypt', 'unwrapKey'],
   ['spki', 'jwk'], ['pkcs8', 'jwk']],
  ...['P-256', 'P-384', 'P-521'].flatMap((namedCurve) => [
    [{ name: 'ECDSA', namedCurve }, { name: 'ECDSA', namedCurve }, ['verify'], ['sign'],
     ['spki', 'jwk', 'raw'], ['pkcs8', 'jwk']],
    [{ name: 'ECDH', namedCurve }, { name: 'ECDH', namedCurve }, [], ['deriveKey', 'deriveBits'],
     ['spki', 'jwk', 'raw'], ['pkcs8', 'jwk']],
  ]),
  ...['Ed25519', 'Ed448'].map((name) =>
    [{ name }, { name }, ['verify'], ['sign'], ['spki', 'jwk', 'raw'], ['pkcs8', 'jwk']]),
  ...['X25519', 'X448'].map((name) =>
    [{ name }, { name }, [], ['deriveKey', 'deriveBits'], ['spki', 'jwk', 'raw'],
     ['pkcs8', 'jwk']]),
];
const allFormats = ['spki', 'pkcs8', 'jwk', 'raw'];

async function same(a, b, format) {
  const x = await subtle.exportKey(format, a);
  const y = await subtle.exportKey(format, b);
  assert.deepStrictEqual(format === 'jwk' ? x : Buffer.from(x),
                         format === 'jwk' ? y : Buffer.from(y));
}

async function roundTrips() {
  for (const [gen, imp, pubUsages, privUsages, pubFormats, privFormats] of algorithms) {
    const label = `${gen.name} ${gen.namedCurve || ''}`;
    const { publicKey, privateKey } = await subtle.generateKey(
      gen, false, [...pubUsages, ...privUsages, ...privUsages]);
    assert.deepStrictEqual(publicKey.usages, pubUsages, label);
    assert.deepStrictEqual(privateKey.usages, privUsages, label);
    // The public key is always extractable; the private one as asked.
    assert.strictEqual(publicKey.extractable, true);
    assert.strictEqual(privateKey.extractable, false);
    assert.strictEqual(publicKey.algorithm, privateKey.algorithm);
    for (const format of allFormats)
      await rejectsWith(subtle.exportKey(format, privateKey), 'InvalidAccessError',
                        'key is not extractable', label);

    const pair = await subtle.generateKey(gen, true, [...pubUsages, ...privUsages]);
    for (const [key, formats, usages] of [[pair.publicKey, pubFormats, pubUsages],
                                          [pair.privateKey, privFormats, privUsages]]) {
      for (const format of allFormats) {
        if (!formats.includes(format)) {
          await rejectsWith(subtle.exportKey(format, key), 'InvalidAccessError',
                            undefined, `${label} ${format}`);
          continue;
        }
        const data = await subtle.exportKey(format, key);
        if (format === 'jwk') {
          assert.deepStrictEqual(data.key_ops, usages);
          assert.strictEqual(data.ext, true);
        }
        const back = await subtle.importKey(format, data, imp, true, usages);
        assert.strictEqual(back.type, key.type, `${label} ${format}`);
        assert.deepStrictEqual(back.usages, usages);
        for (const f of formats) await same(key, back, f);
        const algorithm = { ...key.algorithm };
        if (algorithm.hash) algorithm.hash = { name: algorithm.hash.name };
        assert.deepStrictEqual(back.algorithm, algorithm, `${label} ${format}`);
      }
    }
  }
}

async function jwkNames() {
  const rsa = [
    ['RSASSA-PKCS1-v1_5', 'SHA-1', 'RS1'], ['RSASSA-PKCS1-v1_5', 'SHA-512', 'RS512'],
    ['RSA-PSS', 'SHA-256', 'PS256'], ['RSA-OAEP', 'SHA-1', 'RSA-OAEP'],
    ['RSA-OAEP', 'SHA-384', 'RSA-OAEP-384'],
  ];
  const { privateKey } = await subtle.generateKey(
    { name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-1' },
    true, ['sign']);
  const base = await subtle.exportKey('jwk', privateKey);
  assert.deepStrictEqual(Object.keys(base).slice(0, 11),
                         ['key_ops', 'ext', 'kty', 'n', 'e', 'd', 'p', 'q', 'dp', 'dq', 'qi']);
  for (const [name, hash, alg] of rsa) {
    const usages = name === 'RSA-OAEP' ? ['decrypt'] : ['sign'];
    const key = await subtle.importKey('jwk', { ...base, alg: undefined, key_ops: undefined },
                                       { name, hash }, true, usages);
    assert.strictEqual((await subtle.exportKey('jwk', key)).alg, alg);
    // Only the hash of `alg` is compared.
    await subtle.importKey('jwk', { ...base, alg: `PS${hash.slice(4)}`, key_ops: undefined },
                           { name, hash }, true, usages);
  }
  for (const [hash, alg] of [['SHA-1', 'HS1'], ['SHA-256', 'HS256'],
                             ['SHA-384', 'HS384'], ['SHA-512', 'HS512']]) {
    const key = await subtle.generateKey({ name: 'HMAC', hash }, true, ['sign']);
    const jwk = await subtle.exportKey('jwk', key);
    assert.strictEqual(jwk.alg, alg);
    assert.strictEqual(Buffer.from(jwk.k, 'base64url').length * 8, key.algorithm.length);
  }
  for (const [name, crv, alg] of [['Ed25519', 'Ed25519', 'EdDSA'], ['Ed448', 'Ed448', 'EdDSA'],
                                  ['X25519', 'X25519', undefined], ['ECDSA', 'P-384', undefined]]) {
    const { publicKey } = await subtle.generateKey({ name, namedCurve: crv }, true,
                                                   name === 'X25519' ? ['deriveBits'] : ['sign']);
    const jwk = await subtle.exportKey('jwk', publicKey);
    assert.strictEqual(jwk.crv, crv);
    assert.strictEqual(jwk.alg, alg);
  }
}

async function hmacKeys() {
  for (const [hash, bits] of [['SHA-1', 512], ['SHA-256', 512], ['SHA-384', 1024],
                              ['SHA-512', 1024]]) {
    const key = await subtle.generateKey({ name: 'HMAC', hash }, true, ['sign', 'verify', 'sign']);
    assert.deepStrictEqual(key.algorithm, { name: 'HMAC', length: bits, hash: { name: hash } });
    assert.deepStrictEqual(key.usages, ['sign', 'verify']);
    const raw = await subtle.exportKey('raw', key);
    assert.strictEqual(raw.byteLength, bits / 8);
    for (const format of ['raw', 'jwk']) {
      const data = await subtle.exportKey(format, key);
      const back = await subtle.importKey(format, data, { name: 'HMAC', hash }, true,
                                          ['verify', 'verify']);
      // Import keeps the usages as given, duplicates too.
      assert.deepStrictEqual(back.usages, ['verify', 'verify']);
      assert.deepStrictEqual(back.algorithm, key.algorithm);
      await same(key, back, 'raw');
    }
  }
  const key = await subtle.generateKey({ name: 'HMAC', hash: 'SHA-256', length: 136 }, true, ['sign']);
  assert.strictEqual(key.algorithm.length, 136);
  const gen = [
    [{ length: 0 }, 'OperationError'],
    [{ length: 12 }, 'ERR_INVALID_ARG_VALUE'],
    [{ length: -8 }, 'ERR_OUT_OF_RANGE'],
    [{ length: '8' }, 'ERR_INVALID_ARG_TYPE'],
    [{ hash: undefined }, 'ERR_MISSING_OPTION'],
    [{ hash: 'MD5' }, 'NotSupportedError'],
  ];
  for (const [extra, expected] of gen) {
    await assert.rejects(
      subtle.generateKey({ name: 'HMAC', hash: 'SHA-256', ...extra }, true, ['sign']),
      (err) => err.name === expected || err.code === expected, JSON.stringify(extra));
  }
  await rejectsWith(subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, true, []),
                    'SyntaxError', 'Usages cannot be empty when creating a key.');
  await rejectsWith(subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, true, ['encrypt']),
                    'SyntaxError', 'Unsupported key usage for an HMAC key');

  const k = crypto.randomBytes(16);
  const jwk = { kty: 'oct', k: k.toString('base64url') };
  const imports = [
    ['raw', k, { length: 256 }, 'DataError', 'Invalid key length'],
    ['raw', k, { length: 127 }, 'DataError', 'Invalid key length'],
    ['raw', new Uint8Array(), {}, 'DataError', 'Zero-length key is not supported'],
    ['raw', k, { length: 0 }, 'DataError', 'Zero-length key is not supported'],
    ['spki', k, {}, 'Error', 'Unable to import HMAC key with format spki'],
    ['jwk', { ...jwk, kty: 'EC' }, {}, 'DataError', 'Invalid key type'],
    ['jwk', { ...jwk, use: 'enc' }, {}, 'DataError', 'Invalid use type'],
    ['jwk', { ...jwk, alg: 'HS384' }, {}, 'DataError', 'Digest algorithm mismatch'],
    ['jwk', { ...jwk, alg: 'HS999' }, {}, 'DataError', 'Unsupported digest algorithm'],
    ['jwk', { ...jwk, alg: [] }, {}, 'DataError', 'Invalid alg'],
    ['jwk', { ...jwk, ext: false }, {}, 'DataError', 'JWK is not extractable'],
    ['jwk', { ...jwk, key_ops: ['verify', 'sign', 'verify'] }, {}, 'DataError',
     'Duplicate key operation'],
  ];
  for (const [format, data, extra, name, message] of imports) {
    await rejectsWith(
      subtle.importKey(format, data, { name: 'HMAC', hash: 'SHA-256', ...extra }, true,
                       ['sign']),
      name, message, `${format} ${message}`);
  }
  // The JWK's length is not compared with algorithm.length.
  const loose = await subtle.importKey('jwk', jwk, { name: 'HMAC', hash: 'SHA-256', length: 8 },
                                       true, ['sign']);
  assert.strictEqual(loose.algorithm.length, 128);
}

async function asymmetricErrors() {
  const ecJwk = await subtle.exportKey('jwk', (await subtle.generateKey(
    { name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign'])).privateKey);
  const edJwk = await subtle.exportKey('jwk', (await subtle.generateKey(
    { name: 'Ed25519' }, true, ['sign'])).privateKey);
  const otherEd = await subtle.exportKey('jwk', (await subtle.generateKey(
    { name: 'Ed25519' }, true, ['sign'])).publicKey);
  const rsaPair = await subtle.generateKey(
    { name: 'RSA-OAEP', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-256' },
    true, ['encrypt', 'decrypt']);
  const rsaJwk = await subtle.exportKey('jwk', rsaPair.privateKey);
  const rsaSpki = await subtle.exportKey('spki', rsaPair.publicKey);
  const x448Spki = await subtle.exportKey('spki', (await subtle.generateKey(
    { name: 'X448' }, true, ['deriveBits'])).publicKey);
  const p384Spki = await subtle.exportKey('spki', (await subtle.generateKey(
    { name: 'ECDSA', namedCurve: 'P-384' }, true, ['sign'])).publicKey);
  const edSpki = await subtle.exportKey('spki', (await subtle.generateKey(
    { name: 'Ed25519' }, true, ['sign'])).publicKey);
  const pssSpki = crypto.generateKeyPairSync('rsa-pss', { modulusLength: 1024 })
    .publicKey.export({ format: 'der', type: 'spki' });
  const ecdsa = { name: 'ECDSA', namedCurve: 'P-256' };
  const oaep = { name: 'RSA-OAEP', hash: 'SHA-256' };
  const strip = ({ key_ops, ext, ...rest }) => rest;

  // [format, data, algorithm, usages, name, message]
  const cases = [
    ['jwk', { ...ecJwk, crv: 'P-384' }, ecdsa, ['sign'], 'DataError', 'Named curve mismatch'],
    ['jwk', { ...ecJwk, alg: 'ES384' }, ecdsa, ['sign'], 'DataError', 'Named curve mismatch'],
    ['jwk', { ...ecJwk, alg: 1 }, ecdsa, ['sign'], 'DataError', 'Invalid alg'],
    ['jwk', { ...ecJwk, use: 'enc' }, ecdsa, ['sign'], 'DataError', 'Invalid use type'],
    ['jwk', { ...ecJwk, kty: 'OKP' }, ecdsa, ['sign'], 'DataError', 'Invalid key type'],
    ['jwk', { ...ecJwk, key_ops: ['verify'] }, ecdsa, ['sign'], 'DataError',
     'Key operations and usage mismatch'],
    ['jwk', { ...ecJwk, key_ops: ['sign', 'sign'] }, ecdsa, ['sign'], 'DataError',
     'Duplicate key operation'],
    ['jwk', { ...ecJwk, ext: false }, ecdsa, ['sign'], 'DataError', 'JWK is not extractable'],
    ['jwk', ecJwk, ecdsa, ['verify'], 'SyntaxError', 'Unsupported key usage for a ECDSA key'],
    ['jwk', ecJwk, { name: 'ECDSA', namedCurve: 'P-192' }, ['sign'], 'NotSupportedError',
     'Unrecognized namedCurve'],
    ['jwk', { ...strip(ecJwk), x: ecJwk.y }, ecdsa, ['sign'], 'TypeError', 'Invalid JWK EC key'],
    ['spki', p384Spki, ecdsa, ['verify'], 'DataError', 'Named curve mismatch'],
    ['spki', edSpki, ecdsa, ['verify'], 'DataError', 'Invalid key type'],
    ['spki', new Uint8Array(3), ecdsa, ['verify'], 'DataError', 'Invalid keyData'],
    ['raw', new Uint8Array(65), ecdsa, ['verify'], 'DataError', 'Invalid keyData'],
    ['pkcs8', p384Spki, ecdsa, ['sign'], 'DataError', 'Invalid keyData'],
    ['jwk', { ...edJwk, crv: 'Ed448' }, { name: 'Ed25519' }, ['sign'], 'DataError',
     'Subtype mismatch'],
    ['jwk', { ...edJwk, alg: 'ES256' }, { name: 'Ed25519' }, ['sign'], 'DataError',
     'Invalid alg'],
    ['jwk', { ...edJwk, x: otherEd.x }, { name: 'Ed25519' }, ['sign'], 'DataError',
     'Invalid JWK keyData'],
    ['jwk', { ...edJwk, x: undefined }, { name: 'Ed25519' }, ['sign'], 'DataError',
     'Invalid JWK keyData'],
    ['jwk', { ...edJwk, use: 'enc' }, { name: 'Ed25519' }, ['sign'], 'DataError',
     'Invalid use type'],
    ['raw', new Uint8Array(31), { name: 'Ed25519' }, ['verify'], 'DataError',
     'Ed25519 raw keys must be exactly 32-bytes'],
    ['raw', new Uint8Array(56), { name: 'Ed448' }, ['verify'], 'DataError',
     'Ed448 raw keys must be exactly 57-bytes'],
    ['raw', new Uint8Array(57), { name: 'X448' }, [], 'DataError',
     'X448 raw keys must be exactly 56-bytes'],
    ['raw', new Uint8Array(32), { name: 'X25519' }, ['deriveBits'], 'SyntaxError',
     'Unsupported key usage for a X25519 key'],
    ['spki', x448Spki, { name: 'X25519' }, [], 'DataError', 'Invalid key type'],
    ['spki', rsaSpki, { name: 'X25519' }, [], 'DataError', 'Invalid key type'],
    ['jwk', { ...rsaJwk, alg: 'RSA-OAEP-384' }, oaep, ['decrypt'], 'DataError', 'Hash mismatch'],
    ['jwk', { ...rsaJwk, alg: 5 }, oaep, ['decrypt'], 'DataError', 'Invalid alg'],
    ['jwk', { ...rsaJwk, use: 'sig' }, oaep, ['decrypt'], 'DataError', 'Invalid use type'],
    ['jwk', { ...rsaJwk, kty: 'EC' }, oaep, ['decrypt'], 'DataError', 'Invalid key type'],
    ['jwk', rsaJwk, oaep, ['encrypt'], 'SyntaxError', 'Unsupported key usage for an RSA-OAEP key'],
    ['jwk', { ...strip(rsaJwk), qi: undefined }, oaep, ['decrypt'], 'TypeError',
     'Invalid JWK RSA key'],
    ['jwk', rsaJwk, { name: 'RSA-OAEP' }, ['decrypt'], 'TypeError', 'algorithm.hash is required'],
    ['spki', pssSpki, oaep, ['encrypt'], 'DataError', 'Invalid key type'],
    ['spki', edSpki, oaep, ['encrypt'], 'DataError', 'Invalid key type'],
    ['raw', rsaSpki, oaep, ['encrypt'], 'NotSupportedError',
     'Unable to import RSA key with format raw'],
    ['raw', rsaSpki, { name: 'SHA-256' }, [], 'NotSupportedError', 'Unrecognized name.'],
    ['raw', rsaSpki, { name: 'AES-XTS' }, [], 'NotSupportedError', 'Unrecognized name.'],
  ];
  for (const [format, data, algorithm, usages, name, message] of cases) {
    await rejectsWith(subtle.importKey(format, data, algorithm, true, usages), name, message,
                      `${format} ${algorithm.name} ${message}`);
  }

  // Without usages `use` is not checked; an X25519 JWK takes any string alg;
  // a JWK without d is public even with p and q.
  await subtle.importKey('jwk', { ...ecJwk, use: 'enc', key_ops: undefined }, ecdsa, true, []);
  const x = await subtle.exportKey('jwk', (await subtle.generateKey(
    { name: 'X25519' }, true, ['deriveBits'])).publicKey);
  await subtle.importKey('jwk', { ...x, alg: 'anything' }, { name: 'X25519' }, true, []);
  const pub = await subtle.importKey('jwk', { ...strip(rsaJwk), d: undefined }, oaep, true,
                                     ['encrypt']);
  assert.strictEqual(pub.type, 'public');
  // base64 and base64url members read alike.
  const b64 = { ...strip(rsaJwk), n: Buffer.from(rsaJwk.n, 'base64url').toString('base64') };
  await same(await subtle.importKey('jwk', b64, oaep, true, ['decrypt']), rsaPair.privateKey,
             'pkcs8');

  const gen = [
    [{ name: 'ECDSA', namedCurve: 'P-192' }, ['sign'], 'NotSupportedError', 'Unrecognized namedCurve'],
    [{ name: 'ECDSA', namedCurve: 'P-256' }, ['deriveBits'], 'SyntaxError',
     'Unsupported key usage for an ECDSA key'],
    [{ name: 'ECDH', namedCurve: 'P-256' }, ['sign'], 'SyntaxError',
     'Unsupported key usage for an ECDH key'],
    [{ name: 'ECDH', namedCurve: 'P-256' }, [], 'SyntaxError',
     'Usages cannot be empty when creating a key.'],
    [{ name: 'Ed448' }, ['deriveKey'], 'SyntaxError', 'Unsupported key usage for an Ed448 key'],
    [{ name: 'X448' }, ['verify'], 'SyntaxError', 'Unsupported key usage for an X448 key'],
    [{ name: 'Ed25519' }, ['verify'], 'SyntaxError', 'Usages cannot be empty when creating a key.'],
    [{ name: 'RSA-OAEP', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-1' }, ['sign'],
     'SyntaxError', 'Unsupported key usage for a RSA key'],
    [{ name: 'RSA-PSS', modulusLength: 1024, publicExponent: new Uint8Array([1, 0, 0, 0, 0, 1]),
       hash: 'SHA-1' }, ['sign'], 'OperationError',
     'The publicExponent must be equivalent to an unsigned 32-bit value'],
    [{ name: 'RSA-PSS', modulusLength: 1024, publicExponent: new Uint8Array([128, 0, 0, 1]),
       hash: 'SHA-1' }, ['sign'], 'OperationError',
     'The operation failed for an operation-specific reason'],
    [{ name: 'RSA-PSS', modulusLength: 1024, publicExponent: [1, 0, 1], hash: 'SHA-1' }, ['sign'],
     'TypeError', /algorithm\.publicExponent/],
    [{ name: 'RSA-PSS', modulusLength: -1, publicExponent: e65537, hash: 'SHA-1' }, ['sign'],
     'RangeError', /algorithm\.modulusLength/],
    [{ name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537 }, ['sign'],
     'TypeError', 'algorithm.hash is required'],
    [{ name: 'PBKDF2' }, ['deriveBits'], 'Error', 'Unrecognized name.'],
  ];
  for (const [algorithm, usages, name, message] of gen) {
    await rejectsWith(subtle.generateKey(algorithm, true, usages), name, message,
                      `${algorithm.name} ${message}`);
  }
  // Leading zero bytes of the exponent do not count.
  const { publicKey } = await subtle.generateKey(
    { name: 'RSA-PSS', modulusLength: 1024, hash: 'SHA-1',
      publicExponent: new Uint8Array([0, 0, 0, 0, 1, 0, 1]) }, true, ['sign']);
  assert.deepStrictEqual(publicKey.algorithm.publicExponent, new Uint8Array([0, 0, 0, 0, 1, 0, 1]));
  assert.strictEqual(crypto.KeyObject.from(publicKey).asymmetricKeyType, 'rsa');
  // Imported RSA keys report the exponent as read from the key.
  const imported = await subtle.importKey('spki', await subtle.exportKey('spki', publicKey),
                                          { name: 'RSA-PSS', hash: 'SHA-1' }, true, ['verify']);
  assert.deepStrictEqual(imported.algorithm.publicExponent, e65537);
  assert.strictEqual(imported.algorithm.modulusLength, 1024);
}

async function derivedSecretKeys() {
  for (const name of ['HKDF', 'PBKDF2']) {
    const key = await subtle.importKey('raw', Buffer.from('pw'), name, false,
                                       ['deriveBits', 'deriveKey']);
    assert.deepStrictEqual([key.type, key.extractable, key.algorithm], ['secret', false, { name }]);
    await rejectsWith(subtle.exportKey('raw', key), 'InvalidAccessError');
    await rejectsWith(subtle.importKey('raw', Buffer.from('pw'), name, true, ['deriveBits']),
                      'SyntaxError', `${name} keys are not extractable`);
    await rejectsWith(subtle.importKey('raw', Buffer.from('pw'), name, false, ['sign']),
                      'SyntaxError', `Unsupported key usage for a ${name} key`);
    await rejectsWith(subtle.importKey('jwk', { kty: 'oct', k: 'cHc' }, name, false, []),
                      'NotSupportedError', `Unable to import ${name} key with format jwk`);
    await rejectsWith(subtle.importKey('raw', Buffer.from('pw'), { name, length: 8 }, false, []),
                      'DataError', 'Invalid key length');
    await subtle.importKey('raw', Buffer.from('pw'), { name, length: 16 }, false, []);
    await subtle.importKey('raw', new Uint8Array(), name, false, []);
  }
}

async function exportErrors() {
  const hmac = await subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, true, ['sign']);
  const { privateKey } = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true,
                                                  ['deriveBits']);
  for (const [format, key, message] of [
    ['spki', hmac, 'Unable to export a spki HMAC secret key'],
    ['pkcs8', hmac, 'Unable to export a pkcs8 HMAC secret key'],
    ['raw', privateKey, 'Unable to export a raw ECDH private key'],
  ]) {
    await rejectsWith(subtle.exportKey(format, key), 'InvalidAccessError', message);
  }
  for (const [args, code] of [
    [['raw', {}], 'ERR_INVALID_ARG_TYPE'],
    [['der', hmac], 'ERR_INVALID_ARG_VALUE'],
    [[1, hmac], 'ERR_INVALID_ARG_TYPE'],
  ]) {
    await assert.rejects(subtle.exportKey(...args), { code });
  }
  for (const [args, code] of [
    [['raw', Buffer.from('k'), 'HMAC', 'yes', ['sign']], 'ERR_INVALID_ARG_TYPE'],
    [['raw', Buffer.from('k'), 'HMAC', true, 'sign'], 'ERR_INVALID_ARG_TYPE'],
    [['raw', 7, 'HMAC', true, ['sign']], 'ERR_INVALID_ARG_TYPE'],
    [['x509', Buffer.from('k'), 'HMAC', true, ['sign']], 'ERR_INVALID_ARG_VALUE'],
  ]) {
    await assert.rejects(subtle.importKey(...args), { code });
  }
}

(async () => {
  await roundTrips();
  await jwkNames();
  await hmacKeys();
  await asymmetricErrors();
  await derivedSecretKeys();
  await exportErrors();
  // One warning per curve name, however many operations ran.
  assert.deepStrictEqual(warnings.sort(), ['Ed25519', 'Ed448', 'X25519', 'X448'].map(
    (n) => `The ${n} Web Crypto API algorithm is an experimental feature and might change at any time`));
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
