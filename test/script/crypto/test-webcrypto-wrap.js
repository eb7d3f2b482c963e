'use strict';
// Flags: --no-warnings
// wrapKey and unwrapKey: every exportable key in every format it allows,
// with every wrapping algorithm; the JWK padding and parsing rules.

const assert = require('assert');
const crypto = require('crypto');
const { subtle } = crypto.webcrypto;

const e65537 = new Uint8Array([1, 0, 1]);

// [algorithm, usages]: one secret key or pair of each kind.
const wrapped = [
  [{ name: 'AES-GCM', length: 256 }, ['encrypt']],
  [{ name: 'AES-KW', length: 128 }, ['wrapKey']],
  [{ name: 'HMAC', hash: 'SHA-256' }, ['sign']],
  [{ name: 'HMAC', hash: 'SHA-1', length: 72 }, ['sign']],
  [{ name: 'ECDSA', namedCurve: 'P-256' }, ['sign', 'verify']],
  [{ name: 'ECDH', namedCurve: 'P-384' }, ['deriveBits']],
  [{ name: 'Ed25519' }, ['sign', 'verify']],
  [{ name: 'X448' }, ['deriveBits']],
  [{ name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537, hash: 'SHA-256' },
   ['sign', 'verify']],
];

// [algorithm, the most bytes it takes (Infinity: any), whole 8-byte blocks]
const wrappers = [
  [{ name: 'AES-KW' }, Infinity, true],
  [{ name: 'AES-GCM', iv: crypto.randomBytes(12), tagLength: 96 }, Infinity, false],
  [{ name: 'AES-CBC', iv: crypto.randomBytes(16) }, Infinity, false],
  [{ name: 'AES-CTR', counter: crypto.randomBytes(16), length: 32 }, Infinity, false],
  // 2048-bit modulus, SHA-256: 256 - 2 * 32 - 2 bytes.
  [{ name: 'RSA-OAEP', label: Buffer.from('wrap') }, 190, false],
];

async function wrappingKeys() {
  const keys = [];
  for (const [algorithm] of wrappers) {
    if (algorithm.name === 'RSA-OAEP') {
      const { publicKey, privateKey } = await subtle.generateKey(
        { name: 'RSA-OAEP', modulusLength: 2048, publicExponent: e65537, hash: 'SHA-256' },
        true, ['wrapKey', 'unwrapKey']);
      keys.push([publicKey, privateKey]);
    } else {
      const key = await subtle.generateKey({ name: algorithm.name, length: 256 }, true,
                                           ['wrapKey', 'unwrapKey']);
      keys.push([key, key]);
    }
  }
  return keys;
}

async function exported(key, format) {
  const data = await subtle.exportKey(format, key);
  if (format !== 'jwk') return Buffer.from(data);
  const json = JSON.stringify(data);
  return Buffer.from(json + ' '.repeat(8 - (json.length % 8)));
}

async function everyKeyEveryWrapper() {
  const keys = await wrappingKeys();
  let done = 0;
  for (const [algorithm, usages] of wrapped) {
    const made = await subtle.generateKey(algorithm, true, usages);
    const parts = made.privateKey ?
      [[made.publicKey, ['spki', 'jwk', 'raw']], [made.privateKey, ['pkcs8', 'jwk']]] :
      [[made, ['raw', 'jwk']]];
    for (const [key, formats] of parts) {
      for (const format of formats) {
        if (format === 'raw' && algorithm.name === 'RSA-PSS') continue;
        const plain = await exported(key, format);
        for (let i = 0; i < wrappers.length; i++) {
          const [wrapAlgorithm, limit, blocks] = wrappers[i];
          const [wrapKey, unwrapKey] = keys[i];
          const label = `${algorithm.name} ${key.type} ${format} with ${wrapAlgorithm.name}`;
          const fits = plain.length <= limit &&
            (!blocks || (plain.length % 8 === 0 && plain.length >= 16));
          const promise = subtle.wrapKey(format, key, wrapKey, wrapAlgorithm);
          if (!fits) {
            await assert.rejects(promise, { name: 'OperationError' }, label);
            continue;
          }
          const blob = await promise;
          const back = await subtle.unwrapKey(format, blob, unwrapKey, wrapAlgorithm,
                                              algorithm, true, key.usages);
          assert.strictEqual(back.type, key.type, label);
          assert.deepStrictEqual(await exported(back, format), plain, label);
          done++;
        }
      }
    }
  }
  assert(done > 100, `${done}`);
}

async function jwkPadding() {
  const ctr = { name: 'AES-CTR', counter: new Uint8Array(16), length: 64 };
  const kek = await subtle.generateKey({ name: 'AES-CTR', length: 128 }, true,
                                       ['wrapKey', 'unwrapKey', 'encrypt', 'decrypt']);
  // HMAC keys of growing length, until one's JSON text is a multiple of 8
  // (base64url lengths skip some remainders, so not all of them come).
  const seen = new Set();
  for (let bytes = 1; bytes <= 24; bytes++) {
    const key = await subtle.importKey('raw', crypto.randomBytes(bytes),
                                       { name: 'HMAC', hash: 'SHA-256' }, true, ['sign']);
    const json = JSON.stringify(await subtle.exportKey('jwk', key));
    const text = Buffer.from(await subtle.decrypt(
      ctr, kek, await subtle.wrapKey('jwk', key, kek, ctr))).toString();
    const pad = json.length % 8 === 0 ? 8 : 8 - (json.length % 8);
    assert.strictEqual(text, json + ' '.repeat(pad));
    seen.add(json.length % 8);
  }
  assert(seen.has(0) && seen.size >= 4, [...seen].join());
  // Lengths count UTF-16 code units while the bytes are UTF-8: no key
  // holds such text, so a key-ops member the runtime ignores carries it.
  const jwk = { kty: 'oct', k: 'AAAAAAAAAAAAAAAAAAAAAA', key_ops: ['encrypt', 'é€'] };
  const blob = await subtle.encrypt(ctr, kek,
                                    Buffer.from(JSON.stringify(jwk) + '   '));
  const key = await subtle.unwrapKey('jwk', blob, kek, ctr, 'AES-GCM', true, ['encrypt']);
  assert.strictEqual(key.algorithm.length, 128);

  // What does not decrypt to a JWK's JSON text.
  for (const bytes of [Buffer.from('{"kty": '), Buffer.from([0xff, 0xfe, 0x7b, 0x7d]),
                       Buffer.from('')]) {
    await assert.rejects(
      subtle.unwrapKey('jwk', await subtle.encrypt(ctr, kek, bytes), kek, ctr, 'AES-GCM',
                       true, ['encrypt']),
      { name: 'DataError', message: 'Invalid imported JWK key' });
  }
  // A JWK that parses but does not fit the key asked for.
  await assert.rejects(
    subtle.unwrapKey('jwk', await subtle.encrypt(ctr, kek, Buffer.from('{"kty":"EC"}')),
                     kek, ctr, 'AES-GCM', true, ['encrypt']),
    { name: 'DataError', message: 'Invalid key type' });
}

async function errors() {
  const kek = await subtle.generateKey({ name: 'AES-KW', length: 128 }, true, ['wrapKey']);
  const secret = await subtle.generateKey({ name: 'AES-GCM', length: 128 }, false, ['encrypt']);
  await assert.rejects(subtle.wrapKey('raw', secret, kek, 'AES-KW'),
                       { name: 'InvalidAccessError', message: 'key is not extractable' });
  const open = await subtle.generateKey({ name: 'AES-GCM', length: 128 }, true, ['encrypt']);
  await assert.rejects(subtle.unwrapKey('raw', new Uint8Array(24), kek, 'AES-KW', 'AES-GCM',
                                        true, ['encrypt']),
                       { name: 'InvalidAccessError',
                         message: 'The requested operation is not valid for the provided key' });
  await assert.rejects(subtle.wrapKey('raw', open, open, 'AES-GCM'),
                       { name: 'InvalidAccessError' });
  await assert.rejects(subtle.wrapKey('raw', open, kek, 'AES-CBC'),
                       { name: 'InvalidAccessError' });
  await assert.rejects(subtle.wrapKey('raw', open, kek, 'HMAC'),
                       { name: 'InvalidAccessError' });
  await assert.rejects(subtle.wrapKey('raw', open, kek, 'SHA-3'),
                       { name: 'NotSupportedError', message: 'Unrecognized name.' });
  await assert.rejects(subtle.unwrapKey('raw', 'not bytes', kek, 'AES-KW', 'AES-GCM', true, []),
                       { name: 'InvalidAccessError' });
  await assert.rejects(subtle.unwrapKey('raw', 5, kek, 'AES-KW', 'AES-GCM', true, []),
                       { code: 'ERR_INVALID_ARG_TYPE' });
}

(async () => {
  await everyKeyEveryWrapper();
  await jwkPadding();
  await errors();
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
