'use strict';
// Flags: --expose-internals --expose-gc
// Timeout: 180
// AES inputs of the largest accepted size, 2147483647 bytes: the output
// (input, a block and a tag) is larger than OpenSSL's int and must still
// be sized right. Skipped when the machine lacks the memory.

const assert = require('assert');
const crypto = require('crypto');
const os = require('os');
const { internalBinding } = require('internal/test/binding');

if (os.freemem() < 8 * 2 ** 30) {
  console.log('skipped: not enough free memory');
  process.exit(0);
}

const {
  AESCipherJob, kCryptoJobSync, kWebCryptoCipherEncrypt,
  kKeyVariantAES_CBC_128, kKeyVariantAES_GCM_128,
} = internalBinding('crypto');
const { subtle } = crypto.webcrypto;

const max = 2 ** 31 - 1;
const rawKey = crypto.randomBytes(16);
const keyObject = crypto.createSecretKey(rawKey);
const handle = keyObject[Object.getOwnPropertySymbols(keyObject)
  .find((s) => s.description === 'kHandle')];
const iv = crypto.randomBytes(16);

// The last block of a CBC ciphertext deciphers, with the block before it
// as IV, to the plaintext's tail.
function checkCbcTail(ct, size) {
  assert.strictEqual(ct.byteLength, (Math.floor(size / 16) + 1) * 16);
  const bytes = new Uint8Array(ct, ct.byteLength - 32);
  const d = crypto.createDecipheriv('aes-128-cbc', rawKey, bytes.subarray(0, 16));
  const tail = Buffer.concat([d.update(bytes.subarray(16)), d.final()]);
  assert.deepStrictEqual(tail, Buffer.alloc(size % 16));
}

// GCM's tag over the same zeros, computed in pieces.
function gcmTag(size, nonce) {
  const c = crypto.createCipheriv('aes-128-gcm', rawKey, nonce);
  const zeros = Buffer.alloc(2 ** 26);
  for (let left = size; left > 0; left -= zeros.length)
    c.update(zeros.subarray(0, Math.min(left, zeros.length)));
  c.final();
  return c.getAuthTag();
}

(async () => {
  // Never written: the input's pages stay unbacked.
  let input = new Uint8Array(max);

  // A synchronous job borrows the input, so only the output is allocated.
  {
    const [err, ct] =
      new AESCipherJob(kCryptoJobSync, kWebCryptoCipherEncrypt, handle, input,
                       kKeyVariantAES_CBC_128, iv).run();
    assert.strictEqual(err, undefined);
    checkCbcTail(ct, max);
  }
  global.gc();
  {
    const nonce = iv.subarray(0, 12);
    const [err, ct] =
      new AESCipherJob(kCryptoJobSync, kWebCryptoCipherEncrypt, handle, input,
                       kKeyVariantAES_GCM_128, nonce, 16).run();
    assert.strictEqual(err, undefined);
    assert.strictEqual(ct.byteLength, max + 16);
    assert.deepStrictEqual(Buffer.from(ct, max), gcmTag(max, nonce));
  }
  global.gc();
  // Key wrap is left out: OpenSSL takes minutes over 2 GiB, and its output
  // is sized by the same sum.

  // The public road copies the input for the thread pool.
  const key = await subtle.importKey('raw', rawKey, 'AES-CBC', false, ['encrypt']);
  checkCbcTail(await subtle.encrypt({ name: 'AES-CBC', iv }, key, input), max);
  input = null;
  global.gc();
  await assert.rejects(subtle.encrypt({ name: 'AES-CBC', iv }, key, new Uint8Array(max + 1)),
                       { name: 'OperationError', message: 'data must be less than 2147483648 bits' });
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
