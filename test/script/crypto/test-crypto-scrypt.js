'use strict';
// scrypt and scryptSync: RFC 7914's vectors, the options and their errors.

const assert = require('assert');
const crypto = require('crypto');
const { mustCall } = require('../common');

// RFC 7914, section 12 (the N = 2^20 vector is left to the peer test).
const vectors = [
  ['', '', { N: 16, r: 1, p: 1 }, 64,
   '77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442' +
   'fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906'],
  ['password', 'NaCl', { N: 1024, r: 8, p: 16 }, 64,
   'fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162' +
   '2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640'],
  ['pleaseletmein', 'SodiumChloride',
   { cost: 16384, blockSize: 8, parallelization: 1 }, 64,
   '7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2' +
   'd5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887'],
];
for (const [password, salt, options, keylen, expected] of vectors) {
  assert.strictEqual(
    crypto.scryptSync(password, salt, keylen, options).toString('hex'),
    expected);
  crypto.scrypt(Buffer.from(password), new Uint8Array(Buffer.from(salt)).buffer,
                keylen, options, mustCall(function(err, key) {
                  assert.strictEqual(err, null);
                  assert.strictEqual(key.toString('hex'), expected);
                  assert.strictEqual(this.constructor.name, 'ScryptJob');
                }));
}

// Defaults (N 16384, r 8, p 1), the callback in fourth place, 0 meaning the
// default, and an empty key.
{
  const expected = crypto.scryptSync('pw', 'salt', 16,
                                     { N: 16384, r: 8, p: 1 });
  assert.deepStrictEqual(crypto.scryptSync('pw', 'salt', 16), expected);
  assert.deepStrictEqual(
    crypto.scryptSync('pw', 'salt', 16, { N: 0, r: 0, p: 0, maxmem: 0 }),
    expected);
  crypto.scrypt('pw', 'salt', 16, mustCall((err, key) => {
    assert.deepStrictEqual(key, expected);
  }));
  assert.deepStrictEqual(crypto.scryptSync('pw', 'salt', 0), Buffer.alloc(0));
}

// N 32768 needs a little more than the default 32 MiB.
assert.throws(() => crypto.scryptSync('pw', 'salt', 8, { N: 32768 }),
              { code: 'ERR_CRYPTO_INVALID_SCRYPT_PARAMS',
                message: 'Invalid scrypt params', name: 'RangeError' });
assert.strictEqual(
  crypto.scryptSync('pw', 'salt', 8, { N: 32768, maxmem: 2 ** 26 }).length, 8);

for (const [args, code, message] of [
  [[1, 'salt', 8], 'ERR_INVALID_ARG_TYPE', /"password"/],
  [['pw', null, 8], 'ERR_INVALID_ARG_TYPE', /"salt"/],
  [['pw', 'salt', -1], 'ERR_OUT_OF_RANGE', /"keylen"/],
  [['pw', 'salt', 2 ** 31], 'ERR_OUT_OF_RANGE', /"keylen"/],
  [['pw', 'salt', '8'], 'ERR_INVALID_ARG_TYPE', /"keylen"/],
  [['pw', 'salt', 8, { N: 16, cost: 16 }],
   'ERR_CRYPTO_SCRYPT_INVALID_PARAMETER', /^Invalid scrypt parameter$/],
  [['pw', 'salt', 8, { r: 1, blockSize: 1 }],
   'ERR_CRYPTO_SCRYPT_INVALID_PARAMETER', /^Invalid scrypt parameter$/],
  [['pw', 'salt', 8, { p: 1, parallelization: 1 }],
   'ERR_CRYPTO_SCRYPT_INVALID_PARAMETER', /^Invalid scrypt parameter$/],
  [['pw', 'salt', 8, { N: -1 }], 'ERR_OUT_OF_RANGE', /"N"/],
  [['pw', 'salt', 8, { cost: 1.5 }], 'ERR_OUT_OF_RANGE', /"cost"/],
  [['pw', 'salt', 8, { blockSize: '1' }], 'ERR_INVALID_ARG_TYPE', /"blockSize"/],
  [['pw', 'salt', 8, { parallelization: 2 ** 32 }], 'ERR_OUT_OF_RANGE',
   /"parallelization"/],
  [['pw', 'salt', 8, { maxmem: -1 }], 'ERR_OUT_OF_RANGE', /"maxmem"/],
  [['pw', 'salt', 8, { maxmem: 2 ** 53 }], 'ERR_OUT_OF_RANGE', /"maxmem"/],
  [['pw', 'salt', 8, { N: 1000 }], 'ERR_CRYPTO_INVALID_SCRYPT_PARAMS',
   /^Invalid scrypt params$/],
  [['pw', 'salt', 8, { N: 1 }], 'ERR_CRYPTO_INVALID_SCRYPT_PARAMS',
   /^Invalid scrypt params$/],
]) {
  assert.throws(() => crypto.scryptSync(...args), { code, message },
                JSON.stringify(args));
  // The async form throws the same errors synchronously.
  assert.throws(() => crypto.scrypt(...args, () => {}), { code, message });
}
assert.throws(() => crypto.scrypt('pw', 'salt', 8, {}),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"callback"/ });

// The async job works on copies of its inputs.
{
  const password = Buffer.from('pw');
  const expected = crypto.scryptSync(password, 'salt', 16, { N: 16 });
  crypto.scrypt(password, 'salt', 16, { N: 16 }, mustCall((err, key) => {
    assert.deepStrictEqual(key, expected);
  }));
  password.fill(0);
}
