'use strict';
// Flags: --expose-internals --no-warnings
// Web Crypto digest, sign and verify, RSA-OAEP, and bit and key derivation:
// results against the classic API and known vectors, and the errors.

const assert = require('assert');
const crypto = require('crypto');
const { subtle } = crypto.webcrypto;
const { InternalCryptoKey, createSecretKey } = require('internal/crypto/keys');

function rejectsWith(promise, name, message, label) {
  return assert.rejects(promise, (err) => {
    assert.strictEqual(err.name, name, label);
    if (message instanceof RegExp) assert.match(err.message, message, label);
    else if (message !== undefined) assert.strictEqual(err.message, message, label);
    return true;
  }, label);
}

const data = Buffer.from('a message to sign');
const e65537 = new Uint8Array([1, 0, 1]);

async function digests() {
  for (const [name, node] of [['SHA-1', 'sha1'], ['sha-256', 'sha256'],
                              ['SHA-384', 'sha384'], [{ name: 'SHA-512' }, 'sha512']]) {
    for (const input of [data, new Uint8Array(), 'text', new DataView(data.buffer)]) {
      const d = await subtle.digest(name, input);
      assert(d instanceof ArrayBuffer);
      assert.deepStrictEqual(
        Buffer.from(d),
        crypto.createHash(node).update(typeof input === 'string' ? input :
          new Uint8Array(input.buffer || input, input.byteOffset, input.byteLength)).digest());
    }
  }
  for (const name of ['MD5', 'SHA-3', undefined, 7, { name: 'HMAC' }]) {
    await rejectsWith(subtle.digest(name, data), 'NotSupportedError', 'Unrecognized name.');
  }
  await assert.rejects(subtle.digest('SHA-256', 7), { code: 'ERR_INVALID_ARG_TYPE' });
}

async function signatures() {
  // [generate params, sign params, signature length]
  const cases = [
    ...['SHA-1', 'SHA-256', 'SHA-384', 'SHA-512'].map((hash) => [
      { name: 'RSASSA-PKCS1-v1_5', modulusLength: 1024, publicExponent: e65537, hash },
      { name: 'RSASSA-PKCS1-v1_5' }, 128]),
    ...[0, 32, -2].map((saltLength) => [
      { name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-256' },
      { name: 'RSA-PSS', saltLength }, 128]),
    [{ name: 'ECDSA', namedCurve: 'P-256' }, { name: 'ECDSA', hash: 'SHA-256' }, 64],
    [{ name: 'ECDSA', namedCurve: 'P-384' }, { name: 'ECDSA', hash: 'SHA-1' }, 96],
    [{ name: 'ECDSA', namedCurve: 'P-521' }, { name: 'ECDSA', hash: 'SHA-512' }, 132],
    [{ name: 'Ed25519' }, { name: 'Ed25519', context: new Uint8Array(3) }, 64],
    [{ name: 'Ed448' }, { name: 'Ed448', context: new Uint8Array() }, 114],
    [{ name: 'HMAC', hash: 'SHA-256' }, { name: 'HMAC' }, 32],
    [{ name: 'HMAC', hash: 'SHA-512', length: 8 }, { name: 'HMAC', hash: 'SHA-1' }, 64],
  ];
  for (const [gen, params, length] of cases) {
    const label = JSON.stringify([gen.name, gen.hash || gen.namedCurve, params.saltLength]);
    const made = await subtle.generateKey(gen, true, ['sign', 'verify']);
    const { privateKey, publicKey } = made.privateKey ? made : { privateKey: made, publicKey: made };
    const sig = await subtle.sign(params, privateKey, data);
    assert.strictEqual(sig.byteLength, length, label);
    assert.strictEqual(await subtle.verify(params, publicKey, sig, data), true, label);
    assert.strictEqual(await subtle.verify(params, publicKey, sig, Buffer.from('other')),
                       false, label);
    const bad = new Uint8Array(sig).slice();
    bad[bad.length >> 1] ^= 1;
    assert.strictEqual(await subtle.verify(params, publicKey, bad, data), false, label);
    for (const short of [bad.subarray(1), new Uint8Array()])
      assert.strictEqual(await subtle.verify(params, publicKey, short, data), false, label);
    // The classic API checks the same signature.
    if (gen.name !== 'HMAC' && gen.name !== 'RSA-PSS') {
      const algorithm = gen.name.startsWith('Ed') ? null :
        (params.hash || gen.hash).replace('-', '');
      assert.strictEqual(crypto.verify(
        algorithm, data,
        { key: crypto.KeyObject.from(publicKey), dsaEncoding: 'ieee-p1363' },
        Buffer.from(sig)), true, label);
    } else if (gen.name === 'HMAC') {
      assert.deepStrictEqual(
        Buffer.from(sig),
        crypto.createHmac(gen.hash.replace('-', ''), crypto.KeyObject.from(privateKey))
          .update(data).digest());
    }
    // A key of the pair that lacks the usage, or another algorithm's key.
    if (made.privateKey) {
      await rejectsWith(subtle.sign(params, publicKey, data), 'InvalidAccessError',
                        'Unable to use this key to sign');
      await rejectsWith(subtle.verify(params, privateKey, sig, data), 'InvalidAccessError',
                        'Unable to use this key to verify');
    }
  }

  const { privateKey: rsa } = await subtle.generateKey(
    { name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-256' }, true,
    ['sign']);
  await assert.rejects(subtle.sign({ name: 'RSA-PSS', saltLength: -3 }, rsa, data),
                       { code: 'ERR_OUT_OF_RANGE' });
  await assert.rejects(subtle.sign({ name: 'RSA-PSS' }, rsa, data),
                       { code: 'ERR_INVALID_ARG_TYPE' });
  await rejectsWith(subtle.sign({ name: 'RSASSA-PKCS1-v1_5' }, rsa, data),
                    'InvalidAccessError', 'Unable to use this key to sign');
  const { privateKey: ed448 } = await subtle.generateKey({ name: 'Ed448' }, true, ['sign']);
  await rejectsWith(subtle.sign({ name: 'Ed448', context: new Uint8Array(1) }, ed448, data),
                    'NotSupportedError', 'Non zero-length context is not yet supported.');
  const { privateKey: ec } = await subtle.generateKey(
    { name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign']);
  await assert.rejects(subtle.sign('ECDSA', ec, data), { code: 'ERR_MISSING_OPTION' });
  await assert.rejects(subtle.sign('ECDSA', {}, data), { code: 'ERR_INVALID_ARG_TYPE' });
  await assert.rejects(subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, ec, 5),
                       { code: 'ERR_INVALID_ARG_TYPE' });

  // Keys that no import makes: a public key with the sign usage, and an
  // algorithm that does not sign.
  const pub = new InternalCryptoKey(crypto.KeyObject.from(
    (await subtle.generateKey({ name: 'Ed25519' }, true, ['sign'])).publicKey),
                                    { name: 'Ed25519' }, ['sign'], true);
  await rejectsWith(subtle.sign('Ed25519', pub, data), 'InvalidAccessError',
                    'Key must be a private key');
  const aes = new InternalCryptoKey(createSecretKey(Buffer.alloc(16)),
                                    { name: 'AES-GCM', length: 128 }, ['sign'], true);
  await rejectsWith(subtle.sign('AES-GCM', aes, data), 'NotSupportedError',
                    'Unrecognized named.');
}

async function oaep() {
  for (const hash of ['SHA-1', 'SHA-256', 'SHA-512']) {
    const { publicKey, privateKey } = await subtle.generateKey(
      { name: 'RSA-OAEP', modulusLength: 2048, publicExponent: e65537, hash }, true,
      ['encrypt', 'decrypt']);
    for (const label of [undefined, new Uint8Array(), Buffer.from('label')]) {
      const ct = await subtle.encrypt({ name: 'RSA-OAEP', label }, publicKey, data);
      assert.strictEqual(ct.byteLength, 256);
      assert.deepStrictEqual(
        Buffer.from(await subtle.decrypt({ name: 'RSA-OAEP', label }, privateKey, ct)), data);
      // The classic API agrees.
      assert.deepStrictEqual(crypto.privateDecrypt({
        key: crypto.KeyObject.from(privateKey), oaepHash: hash.replace('-', ''),
        oaepLabel: label,
      }, Buffer.from(ct)), data);
      // An empty label is no label.
      if (label !== undefined && label.length === 0) {
        assert.deepStrictEqual(
          Buffer.from(await subtle.decrypt({ name: 'RSA-OAEP' }, privateKey, ct)), data);
      }
    }
    const ct = await subtle.encrypt({ name: 'RSA-OAEP', label: Buffer.from('a') }, publicKey, data);
    await rejectsWith(subtle.decrypt({ name: 'RSA-OAEP', label: Buffer.from('b') }, privateKey, ct),
                      'OperationError');
    await rejectsWith(subtle.decrypt({ name: 'RSA-OAEP' }, publicKey, ct), 'InvalidAccessError',
                      'The requested operation is not valid for the provided key');
    await rejectsWith(subtle.encrypt({ name: 'RSA-OAEP' }, publicKey, new Uint8Array(300)),
                      'OperationError');
    await rejectsWith(subtle.encrypt({ name: 'AES-CBC', iv: new Uint8Array(16) }, publicKey, data),
                      'InvalidAccessError');
  }
}

async function deriveBits() {
  for (const [gen, size] of [[{ name: 'ECDH', namedCurve: 'P-256' }, 32],
                             [{ name: 'ECDH', namedCurve: 'P-384' }, 48],
                             [{ name: 'ECDH', namedCurve: 'P-521' }, 66],
                             [{ name: 'X25519' }, 32], [{ name: 'X448' }, 56]]) {
    const a = await subtle.generateKey(gen, true, ['deriveBits', 'deriveKey']);
    const b = await subtle.generateKey(gen, true, ['deriveBits']);
    const ab = await subtle.deriveBits({ name: gen.name, public: b.publicKey }, a.privateKey, null);
    const ba = await subtle.deriveBits({ name: gen.name, public: a.publicKey }, b.privateKey, null);
    assert.strictEqual(ab.byteLength, size);
    assert.deepStrictEqual(Buffer.from(ab), Buffer.from(ba));
    assert.deepStrictEqual(Buffer.from(ab), crypto.diffieHellman({
      privateKey: crypto.KeyObject.from(a.privateKey),
      publicKey: crypto.KeyObject.from(b.publicKey) }));
    for (const [length, bytes] of [[12, 2], [8, 1], [size * 8, size]]) {
      const bits = await subtle.deriveBits({ name: gen.name, public: b.publicKey },
                                           a.privateKey, length);
      assert.deepStrictEqual(Buffer.from(bits), Buffer.from(ab).subarray(0, bytes));
    }
    await rejectsWith(subtle.deriveBits({ name: gen.name, public: b.publicKey }, a.privateKey,
                                        size * 8 + 8),
                      'OperationError', 'derived bit length is too small');
    await rejectsWith(subtle.deriveBits({ name: gen.name, public: a.privateKey }, a.privateKey, 8),
                      'InvalidAccessError', 'algorithm.public must be a public key');
    const c = await subtle.generateKey(gen, true, ['deriveKey']);
    await rejectsWith(subtle.deriveBits({ name: gen.name, public: b.publicKey }, c.privateKey, 8),
                      'InvalidAccessError', 'baseKey does not have deriveBits usage');
    await assert.rejects(subtle.deriveBits({ name: gen.name, public: {} }, a.privateKey, 8),
                         { code: 'ERR_INVALID_ARG_TYPE' });
    await assert.rejects(subtle.deriveBits({ name: gen.name, public: b.publicKey }, a.privateKey,
                                           -1), { code: 'ERR_OUT_OF_RANGE' });
    const derived = await subtle.deriveKey({ name: gen.name, public: b.publicKey }, a.privateKey,
                                           { name: 'AES-GCM', length: 128 }, true, ['encrypt']);
    assert.deepStrictEqual(Buffer.from(await subtle.exportKey('raw', derived)),
                           Buffer.from(ab).subarray(0, 16));
  }
  const p256 = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
  const p384 = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-384' }, true, ['deriveBits']);
  const x = await subtle.generateKey({ name: 'X25519' }, true, ['deriveBits']);
  const ed = await subtle.generateKey({ name: 'Ed25519' }, true, ['sign']);
  await rejectsWith(subtle.deriveBits({ name: 'ECDH', public: p384.publicKey }, p256.privateKey, null),
                    'InvalidAccessError', 'Named curve mismatch');
  await rejectsWith(subtle.deriveBits({ name: 'ECDH', public: x.publicKey }, p256.privateKey, null),
                    'InvalidAccessError', 'The public and private keys must be of the same type');
  await rejectsWith(subtle.deriveBits({ name: 'X25519', public: ed.publicKey }, x.privateKey, null),
                    'InvalidAccessError', 'Keys must be ECDH, X25519, or X448 keys');
  await rejectsWith(subtle.deriveBits({ name: 'X448', public: x.publicKey }, x.privateKey, null),
                    'InvalidAccessError', 'Key algorithm mismatch');
  await rejectsWith(subtle.deriveBits({ name: 'SHA-256' }, x.privateKey, null),
                    'InvalidAccessError', 'Key algorithm mismatch');
  // A private key whose scalar is not its point's derives nothing.
  const other = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true,
                                         ['deriveBits']);
  const mixed = await subtle.importKey('jwk', {
    ...await subtle.exportKey('jwk', p256.privateKey),
    d: (await subtle.exportKey('jwk', other.privateKey)).d,
  }, { name: 'ECDH', namedCurve: 'P-256' }, false, ['deriveBits']);
  await rejectsWith(subtle.deriveBits({ name: 'ECDH', public: other.publicKey }, mixed, null),
                    'OperationError');
}

async function kdfs() {
  // RFC 5869, case 1 and case 3 (empty salt and info).
  const ikm = Buffer.alloc(22, 0x0b);
  const hkdfKey = await subtle.importKey('raw', ikm, 'HKDF', false, ['deriveBits', 'deriveKey']);
  for (const [salt, info, okm] of [
    ['000102030405060708090a0b0c', 'f0f1f2f3f4f5f6f7f8f9',
     '3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865'],
    ['', '',
     '8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8'],
  ]) {
    const bits = await subtle.deriveBits(
      { name: 'HKDF', hash: 'SHA-256', salt: Buffer.from(salt, 'hex'),
        info: Buffer.from(info, 'hex') }, hkdfKey, 42 * 8);
    assert.strictEqual(Buffer.from(bits).toString('hex'), okm);
  }
  const hkdf = { name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(), info: new Uint8Array() };
  for (const [length, message] of [[0, 'length cannot be zero'], [null, 'length cannot be null'],
                                   [12, 'length must be a multiple of 8'],
                                   [undefined, 'The operation failed for an operation-specific reason'],
                                   [255 * 32 * 8 + 8,
                                    'The operation failed for an operation-specific reason']]) {
    await rejectsWith(subtle.deriveBits(hkdf, hkdfKey, length), 'OperationError', message);
  }
  assert.strictEqual((await subtle.deriveBits(hkdf, hkdfKey, 256)).byteLength, 32);
  await assert.rejects(subtle.deriveBits({ ...hkdf, hash: undefined }, hkdfKey, 256),
                       { code: 'ERR_MISSING_OPTION' });
  await assert.rejects(subtle.deriveBits({ ...hkdf, salt: 1 }, hkdfKey, 256),
                       { code: 'ERR_INVALID_ARG_TYPE' });

  // RFC 6070, cases 1 and 2; the legacy default encoding plays no part.
  const pbkdf2Key = await subtle.importKey('raw', Buffer.from('password'), 'PBKDF2', false,
                                           ['deriveBits', 'deriveKey']);
  process.noDeprecation = true;
  crypto.DEFAULT_ENCODING = 'hex';
  for (const [iterations, dk] of [[1, '0c60c80f961f0e71f3a9b524af6012062fe037a6'],
                                  [2, 'ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957']]) {
    const bits = await subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-1', salt: Buffer.from('salt'), iterations }, pbkdf2Key, 160);
    assert(bits instanceof ArrayBuffer);
    assert.strictEqual(Buffer.from(bits).toString('hex'), dk);
  }
  crypto.DEFAULT_ENCODING = 'buffer';
  const pbkdf2 = { name: 'PBKDF2', hash: 'SHA-256', salt: Buffer.from('salt'), iterations: 2 };
  for (const [params, length, message] of [
    [{ iterations: 0 }, 256, 'iterations cannot be zero'],
    [{}, 12, 'length must be a multiple of 8'],
    [{}, 0, 'length cannot be zero'],
    [{}, null, 'length cannot be null'],
    [{ iterations: -1 }, 256, 'The operation failed for an operation-specific reason'],
  ]) {
    await rejectsWith(subtle.deriveBits({ ...pbkdf2, ...params }, pbkdf2Key, length),
                      'OperationError', message);
  }
  await assert.rejects(subtle.deriveBits({ ...pbkdf2, iterations: 1.5 }, pbkdf2Key, 256),
                       { code: 'ERR_OUT_OF_RANGE' });
  await assert.rejects(subtle.deriveBits({ ...pbkdf2, hash: undefined }, pbkdf2Key, 256),
                       { code: 'ERR_MISSING_OPTION' });

  // deriveKey: the length each target needs.
  const targets = [
    [{ name: 'HMAC', hash: 'SHA-256' }, ['sign'], 512],
    [{ name: 'HMAC', hash: 'SHA-384' }, ['sign'], 1024],
    [{ name: 'HMAC', hash: 'SHA-1', length: 160 }, ['sign'], 160],
    [{ name: 'AES-KW', length: 192 }, ['wrapKey'], 192],
    [{ name: 'AES-CBC', length: 256 }, ['decrypt'], 256],
  ];
  for (const base of [hkdf, pbkdf2]) {
    const key = base === hkdf ? hkdfKey : pbkdf2Key;
    for (const [algorithm, usages, bits] of targets) {
      const derived = await subtle.deriveKey(base, key, algorithm, true, usages);
      assert.strictEqual(derived.algorithm.length, bits);
      assert.deepStrictEqual(
        Buffer.from(await subtle.exportKey('raw', derived)),
        Buffer.from(await subtle.deriveBits(base, key, bits)));
    }
    for (const algorithm of [{ name: 'AES-GCM', length: 100 }, { name: 'AES-GCM' },
                             { name: 'HMAC', hash: 'SHA-256', length: 0 }]) {
      await rejectsWith(subtle.deriveKey(base, key, algorithm, true, ['sign', 'encrypt']),
                        'OperationError', 'Invalid key length');
    }
    // HKDF and PBKDF2 targets take what the derivation gives, which a null
    // length cannot.
    await rejectsWith(subtle.deriveKey(base, key, 'HKDF', false, ['deriveBits']),
                      'OperationError', 'length cannot be null');
    await assert.rejects(subtle.deriveKey(base, key, 'AES-GCM', 'yes', ['encrypt']),
                         { code: 'ERR_INVALID_ARG_TYPE' });
  }
  const onlyBits = await subtle.importKey('raw', ikm, 'HKDF', false, ['deriveBits']);
  await rejectsWith(subtle.deriveKey(hkdf, onlyBits, { name: 'AES-GCM', length: 128 }, true,
                                     ['encrypt']),
                    'InvalidAccessError', 'baseKey does not have deriveKey usage');
  await assert.rejects(subtle.deriveBits(hkdf, 'key', 8), { code: 'ERR_INVALID_ARG_TYPE' });
  await rejectsWith(subtle.deriveBits({ ...hkdf, name: 'PBKDF2' }, hkdfKey, 8),
                    'InvalidAccessError', 'Key algorithm mismatch');
  const aes = new InternalCryptoKey(createSecretKey(Buffer.alloc(16)),
                                    { name: 'AES-GCM', length: 128 }, ['deriveBits'], true);
  await rejectsWith(subtle.deriveBits('AES-GCM', aes, 8), 'Error', 'Unrecognized name.');
}

(async () => {
  await digests();
  await signatures();
  await oaep();
  await deriveBits();
  await kdfs();
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
