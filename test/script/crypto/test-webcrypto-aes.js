'use strict';
// Flags: --expose-internals
// Web Crypto AES: the CTR counter's wrap within its low bits, CBC padding,
// GCM tags and additional data, key wrap, and the errors of each.

const assert = require('assert');
const crypto = require('crypto');
const { subtle } = crypto.webcrypto;

const rawKey = Buffer.from('000102030405060708090a0b0c0d0e0f', 'hex');

// AES-CTR's key stream as Web Crypto defines it: block i enciphers the
// counter whose low `length` bits are (low + i) mod 2^length.
function ctrKeyStream(key, counter, length, bytes) {
  const ecb = crypto.createCipheriv(`aes-${key.length * 8}-ecb`, key, null);
  ecb.setAutoPadding(false);
  const c = BigInt(`0x${counter.toString('hex')}`);
  const mask = (1n << BigInt(length)) - 1n;
  const blocks = [];
  for (let i = 0n; i < BigInt(Math.ceil(bytes / 16)); i++) {
    const value = (c & ~mask) | (((c & mask) + i) & mask);
    blocks.push(ecb.update(Buffer.from(value.toString(16).padStart(32, '0'), 'hex')));
  }
  return Buffer.concat(blocks).subarray(0, bytes);
}

function rejectsWith(promise, name, message, label) {
  return assert.rejects(promise, (err) => {
    assert.strictEqual(err.name, name);
    if (message instanceof RegExp) assert.match(err.message, message);
    else if (message !== undefined) assert.strictEqual(err.message, message);
    return true;
  }, label);
}

async function importAes(name, usages = ['encrypt', 'decrypt'], raw = rawKey) {
  return subtle.importKey('raw', raw, name, true, usages);
}

async function ctr() {
  const key = await importAes('AES-CTR');
  const ones64 = Buffer.from('0011223344556677ffffffffffffffff', 'hex');
  const low4 = Buffer.from('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaf', 'hex');
  const allOnes = Buffer.alloc(16, 0xff);
  // [counter, length, input bytes, refused]
  const cases = [
    [ones64, 64, 32],
    [low4, 4, 16],
    [low4, 4, 17],
    [low4, 4, 256],
    [low4, 4, 272, true],
    [allOnes, 128, 48],
    [Buffer.from('00000000000000000000000000000005', 'hex'), 3, 48],
    [Buffer.from('000000000000000000000000000001ff', 'hex'), 9, 40],
    [ones64, 64, 0],
  ];
  for (const [counter, length, bytes, refused] of cases) {
    const data = crypto.randomBytes(bytes);
    const algorithm = { name: 'AES-CTR', counter, length };
    if (refused) {
      await assert.rejects(subtle.encrypt(algorithm, key, data), (err) => {
        assert.strictEqual(err.name, 'OperationError');
        assert.strictEqual(err.cause.message, 'Cipher job failed');
        return true;
      });
      continue;
    }
    const ct = Buffer.from(await subtle.encrypt(algorithm, key, data));
    const stream = ctrKeyStream(rawKey, counter, length, bytes);
    const expected = Buffer.from(data.map((b, i) => b ^ stream[i]));
    assert.deepStrictEqual(ct, expected, `${length} bits, ${bytes} bytes`);
    assert.deepStrictEqual(
      Buffer.from(await subtle.decrypt(algorithm, key, ct)), data);
  }

  // Refused by the script, before any job: whole numbers of bits only.
  for (const length of [0, 129, -1, 1.5, NaN, Infinity, '64', undefined]) {
    await rejectsWith(
      subtle.encrypt({ name: 'AES-CTR', counter: ones64, length }, key, rawKey),
      'OperationError', 'AES-CTR algorithm.length must be between 1 and 128');
  }
  await rejectsWith(
    subtle.encrypt({ name: 'AES-CTR', counter: ones64.subarray(1), length: 8 },
                   key, rawKey),
    'OperationError', 'algorithm.counter must contain exactly 16 bytes');
}

async function cbc() {
  const key = await importAes('AES-CBC');
  const iv = crypto.randomBytes(16);
  for (const size of [0, 1, 15, 16, 17, 100]) {
    const data = crypto.randomBytes(size);
    const ct = Buffer.from(await subtle.encrypt({ name: 'AES-CBC', iv }, key, data));
    const c = crypto.createCipheriv('aes-128-cbc', rawKey, iv);
    assert.deepStrictEqual(ct, Buffer.concat([c.update(data), c.final()]));
    assert.strictEqual(ct.length, (Math.floor(size / 16) + 1) * 16);
    assert.deepStrictEqual(
      Buffer.from(await subtle.decrypt({ name: 'AES-CBC', iv }, key, ct)), data);
  }
  // Bad padding, a ciphertext that is not whole blocks, a short IV.
  const ct = Buffer.from(await subtle.encrypt({ name: 'AES-CBC', iv }, key, rawKey));
  ct[ct.length - 1] ^= 1;
  await rejectsWith(subtle.decrypt({ name: 'AES-CBC', iv }, key, ct), 'OperationError');
  await rejectsWith(subtle.decrypt({ name: 'AES-CBC', iv }, key, ct.subarray(1)),
                    'OperationError');
  await rejectsWith(subtle.encrypt({ name: 'AES-CBC', iv: iv.subarray(4) }, key, ct),
                    'OperationError', 'algorithm.iv must contain exactly 16 bytes');
}

async function gcm() {
  const key = await importAes('AES-GCM');
  const iv = crypto.randomBytes(12);
  const additionalData = Buffer.from('header');
  const data = Buffer.from('the quick brown fox');

  for (const [tagLength, tagBytes] of [[undefined, 16], [128, 16], [96, 12],
                                       [32, 4], [104, 13]]) {
    const algorithm = { name: 'AES-GCM', iv, additionalData, tagLength };
    const ct = Buffer.from(await subtle.encrypt(algorithm, key, data));
    assert.strictEqual(ct.length, data.length + tagBytes);
    const c = crypto.createCipheriv('aes-128-gcm', rawKey, iv,
                                    { authTagLength: tagBytes });
    c.setAAD(additionalData);
    assert.deepStrictEqual(
      ct, Buffer.concat([c.update(data), c.final(), c.getAuthTag()]));

    // The data may come as any buffer type.
    const copy = new Uint8Array(ct);
    for (const input of [copy, copy.buffer, new DataView(copy.buffer),
                         new Uint8Array([0, ...copy]).subarray(1)]) {
      assert.deepStrictEqual(
        Buffer.from(await subtle.decrypt(algorithm, key, input)), data);
    }

    // Any changed part fails the tag check.
    for (const [what, alter] of [
      ['tag', (a, c) => { c[c.length - 1] ^= 1; }],
      ['ciphertext', (a, c) => { c[0] ^= 1; }],
      ['iv', (a) => { a.iv = Buffer.from(iv); a.iv[0] ^= 1; }],
      ['additional data', (a) => { a.additionalData = Buffer.from('Header'); }],
    ]) {
      const a = { ...algorithm };
      const c = Buffer.from(ct);
      alter(a, c);
      await rejectsWith(subtle.decrypt(a, key, c), 'OperationError', undefined, what);
    }
  }

  // No additional data, and an IV longer than 12 bytes.
  const longIv = crypto.randomBytes(16);
  const ct = Buffer.from(await subtle.encrypt({ name: 'AES-GCM', iv: longIv }, key, data));
  const c = crypto.createCipheriv('aes-128-gcm', rawKey, longIv);
  assert.deepStrictEqual(ct, Buffer.concat([c.update(data), c.final(), c.getAuthTag()]));

  await rejectsWith(
    subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 100 }, key, data),
    'OperationError', '100 is not a valid AES-GCM tag length');
  await rejectsWith(
    subtle.decrypt({ name: 'AES-GCM', iv }, key, new Uint8Array(15)),
    'OperationError', 'The provided data is too small.');
  await assert.rejects(
    subtle.encrypt({ name: 'AES-GCM', iv: iv.subarray(0, 8) }, key, data),
    (err) => err.name === 'OperationError' &&
      err.cause.code === 'ERR_CRYPTO_INVALID_IV' &&
      err.cause.message === 'Invalid initialization vector');
  // An empty plaintext is only a tag.
  assert.strictEqual(
    (await subtle.encrypt({ name: 'AES-GCM', iv }, key, new Uint8Array())).byteLength,
    16);
}

async function kw() {
  const key = await importAes('AES-KW', ['wrapKey', 'unwrapKey']);
  const secret = await importAes('AES-GCM', ['encrypt'], crypto.randomBytes(16));
  const wrapped = Buffer.from(await subtle.wrapKey('raw', secret, key, 'AES-KW'));
  assert.strictEqual(wrapped.length, 24);
  const unwrapped = await subtle.unwrapKey('raw', wrapped, key, 'AES-KW',
                                           'AES-GCM', true, ['encrypt']);
  assert.deepStrictEqual(Buffer.from(await subtle.exportKey('raw', unwrapped)),
                         Buffer.from(await subtle.exportKey('raw', secret)));
  wrapped[3] ^= 1;
  await rejectsWith(
    subtle.unwrapKey('raw', wrapped, key, 'AES-KW', 'AES-GCM', true, ['encrypt']),
    'OperationError');
  // AES-KW only wraps, even for a key that claims the encrypt usage.
  await rejectsWith(subtle.encrypt('AES-KW', key, rawKey), 'InvalidAccessError',
                    'The requested operation is not valid for the provided key');
  const { InternalCryptoKey, createSecretKey } = require('internal/crypto/keys');
  const odd = new InternalCryptoKey(createSecretKey(rawKey),
                                    { name: 'AES-KW', length: 128 }, ['encrypt'], true);
  await rejectsWith(subtle.encrypt('AES-KW', odd, rawKey), 'NotSupportedError',
                    'Unrecognized name.');
  // Key wrap takes whole 8-byte blocks of at least 16 bytes.
  const odd24 = await importAes('AES-CBC', ['encrypt'], crypto.randomBytes(24));
  await subtle.wrapKey('raw', odd24, key, 'AES-KW');
  const hmac = await subtle.importKey('raw', crypto.randomBytes(20),
                                      { name: 'HMAC', hash: 'SHA-1' }, true, ['sign']);
  await rejectsWith(subtle.wrapKey('raw', hmac, key, 'AES-KW'), 'OperationError');
  await rejectsWith(subtle.generateKey({ name: 'AES-KW', length: 128 }, true, ['encrypt']),
                    'SyntaxError', 'Unsupported key usage for an AES key');
}

async function keys() {
  // Generation and both export formats, for every name and length.
  const { getAlgorithmName } = require('internal/crypto/aes');
  for (const name of ['AES-CTR', 'AES-CBC', 'AES-GCM', 'AES-KW']) {
    const usages = name === 'AES-KW' ? ['wrapKey', 'unwrapKey'] : ['encrypt', 'wrapKey', 'encrypt'];
    for (const length of [128, 192, 256]) {
      const key = await subtle.generateKey({ name, length }, true, usages);
      assert.deepStrictEqual(key.algorithm, { name, length });
      assert.deepStrictEqual(key.usages, [...new Set(usages)]);
      const raw = await subtle.exportKey('raw', key);
      assert(raw instanceof ArrayBuffer);
      assert.strictEqual(raw.byteLength, length / 8);
      const jwk = await subtle.exportKey('jwk', key);
      assert.strictEqual(jwk.alg, getAlgorithmName(name, length));
      assert.strictEqual(jwk.alg, `A${length}${name.slice(4)}`);
      assert.deepStrictEqual(Buffer.from(jwk.k, 'base64url'), Buffer.from(raw));
      assert.deepStrictEqual([jwk.kty, jwk.ext, jwk.key_ops],
                             ['oct', true, [...new Set(usages)]]);
      for (const [format, data] of [['raw', raw], ['jwk', jwk]]) {
        const back = await subtle.importKey(format, data, name, false, usages);
        assert.deepStrictEqual(back.algorithm, { name, length });
        // Import keeps the usages as given.
        assert.deepStrictEqual(back.usages, usages);
        await rejectsWith(subtle.exportKey(format, back), 'InvalidAccessError',
                          'key is not extractable');
      }
    }
    for (const length of [0, 64, 512, undefined]) {
      await rejectsWith(subtle.generateKey({ name, length }, true, usages),
                        'OperationError', 'AES key length must be 128, 192, or 256 bits');
    }
    await rejectsWith(subtle.generateKey({ name, length: 128 }, true, []),
                      'SyntaxError', 'Usages cannot be empty when creating a key.');
  }
  assert.strictEqual(getAlgorithmName('HMAC', 128), undefined);

  const jwk = { kty: 'oct', k: rawKey.toString('base64url') };
  const imports = [
    ['raw', crypto.randomBytes(20), 'DataError', 'Invalid key length'],
    ['spki', rawKey, 'NotSupportedError', 'Unable to import AES key with format spki'],
    ['jwk', null, 'DataError', 'Invalid JWK keyData'],
    ['jwk', { ...jwk, kty: 'RSA' }, 'DataError', 'Invalid key type'],
    ['jwk', { ...jwk, use: 'sig' }, 'DataError', 'Invalid use type'],
    ['jwk', { ...jwk, key_ops: ['encrypt', 'encrypt'] }, 'DataError', 'Duplicate key operation'],
    ['jwk', { ...jwk, key_ops: ['decrypt'] }, 'DataError', 'Key operations and usage mismatch'],
    ['jwk', { ...jwk, ext: false }, 'DataError', 'JWK is not extractable'],
    ['jwk', { ...jwk, alg: 7 }, 'DataError', 'Invalid alg'],
    ['jwk', { ...jwk, alg: 'A256GCM' }, 'DataError', 'Algorithm mismatch'],
    ['jwk', { ...jwk, alg: 'A128CBC' }, 'DataError', 'Algorithm mismatch'],
    ['jwk', { kty: 'oct', k: crypto.randomBytes(20).toString('base64url') },
     'DataError', 'Invalid key length'],
  ];
  for (const [format, data, name, message] of imports) {
    await rejectsWith(subtle.importKey(format, data, 'AES-GCM', true, ['encrypt']),
                      name, message);
  }
  // A JWK whose alg fits, and a JWK with no usages asked skips `use`.
  await subtle.importKey('jwk', { ...jwk, alg: 'A128GCM', key_ops: ['encrypt', 'sign'] },
                         'AES-GCM', true, ['encrypt']);
  await subtle.importKey('jwk', { ...jwk, use: 'sig' }, 'AES-GCM', true, []);
}

(async () => {
  await ctr();
  await cbc();
  await gcm();
  await kw();
  await keys();
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
