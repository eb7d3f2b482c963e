'use strict';
// Flags: --expose-internals
// The crypto module's shape and its process-wide switches.

const assert = require('assert');
const crypto = require('crypto');
const { mustCall } = require('../common');
const { internalBinding } = require('internal/test/binding');
const binding = internalBinding('crypto');
const util = require('internal/crypto/util');

// ---- enumerable or not --------------------------------------------------
const keys = Object.keys(crypto);
for (const hidden of ['fips', 'DEFAULT_ENCODING', 'prng', 'pseudoRandomBytes',
                      'rng'])
  assert.ok(!keys.includes(hidden), hidden);
assert.ok(keys.includes('constants'));
assert.strictEqual(crypto.constants, internalBinding('constants').crypto);
assert.strictEqual(crypto.timingSafeEqual, binding.timingSafeEqual);
for (const [name, value] of [['ENGINE_METHOD_ALL', 0xffff],
                             ['RSA_PKCS1_PADDING', 1],
                             ['POINT_CONVERSION_HYBRID', 6]])
  assert.strictEqual(crypto.constants[name], value);

// ---- the binding's constants and utility functions ------------------------
for (const name of ['kCryptoJobAsync', 'kCryptoJobSync']) {
  const desc = Object.getOwnPropertyDescriptor(binding, name);
  assert.strictEqual(desc.writable, false);
  assert.strictEqual(desc.configurable, false);
}
assert.strictEqual(binding.kCryptoJobAsync, 0);
assert.strictEqual(binding.kCryptoJobSync, 1);
assert.strictEqual(binding.getFipsCrypto(), 0);
assert.strictEqual(binding.testFipsCrypto(), 0);
assert.strictEqual(binding.secureHeapUsed(), undefined);
assert.deepStrictEqual(binding.secureBuffer(16), new Uint8Array(16));

// ---- FIPS: there is no FIPS provider; refusing leaves digests working ----
assert.strictEqual(crypto.getFips(), 0);
assert.strictEqual(crypto.fips, 0);
crypto.setFips(false);
crypto.fips = false;
for (const turnOn of [() => crypto.setFips(true), () => { crypto.fips = 1; }]) {
  assert.throws(turnOn, {
    code: 'ERR_CRYPTO_FIPS_UNAVAILABLE',
    message: 'Cannot set FIPS mode in a non-FIPS build.',
  });
  assert.strictEqual(crypto.getFips(), 0);
  assert.strictEqual(crypto.createHash('sha256').digest().length, 32);
}

// ---- engines ----------------------------------------------------------------
assert.throws(() => crypto.setEngine('no-such-engine'), {
  code: 'ERR_CRYPTO_ENGINE_UNKNOWN',
  message: 'Engine "no-such-engine" was not found',
});
// No OpenSSL error is left behind for the next report.
assert.throws(() => crypto.createHash('nope'),
              (err) => err.code === undefined && !err.opensslErrorStack);
for (const [args, name] of [[[1], 'id'], [['x', 'all'], 'flags'],
                            [['x', {}], 'flags']]) {
  assert.throws(() => crypto.setEngine(...args),
                { code: 'ERR_INVALID_ARG_TYPE', message: new RegExp(`"${name}"`) });
}
assert.throws(() => crypto.setEngine('/nonexistent/engine.so', 1),
              { code: 'ERR_CRYPTO_ENGINE_UNKNOWN' });
assert.strictEqual(binding.setEngine('no-such-engine', 0xffff), false);

// ---- secure heap without one --------------------------------------------
assert.deepStrictEqual(crypto.secureHeapUsed(),
                       { total: 0, used: 0, utilization: 0, min: 0 });

// ---- defaultCipherList is read once, then an ordinary property ----------
{
  const first = crypto.constants.defaultCipherList;
  assert.match(first, /^TLS_AES_256_GCM_SHA384:/);
  assert.strictEqual(crypto.constants.defaultCipherList, first);
  crypto.constants.defaultCipherList = 'HIGH';
  assert.strictEqual(crypto.constants.defaultCipherList, 'HIGH');
  const desc = Object.getOwnPropertyDescriptor(crypto.constants,
                                               'defaultCipherList');
  assert.strictEqual(desc.writable && desc.enumerable && desc.configurable, true);
}

// ---- deprecated aliases --------------------------------------------------
const deprecations = [];
process.on('warning', (warning) => {
  if (warning.name === 'DeprecationWarning') deprecations.push(warning.code);
});
process.on('exit', () => assert.deepStrictEqual(deprecations, ['DEP0091']));
assert.strictEqual(crypto.DEFAULT_ENCODING, 'buffer');
crypto.DEFAULT_ENCODING = 'hex';
assert.strictEqual(util.getDefaultEncoding(), 'hex');
assert.strictEqual(crypto.createHash('sha1').update('').digest(),
                   'da39a3ee5e6b4b0d3255bfef95601890afd80709');
assert.strictEqual(crypto.scryptSync('', '', 2, { N: 16 }).length, 4);
crypto.DEFAULT_ENCODING = 'buffer';

assert.strictEqual(crypto.rng, crypto.randomBytes);
assert.strictEqual(crypto.prng, crypto.randomBytes);
assert.ok(!Object.keys(crypto).includes('rng'));
crypto.pseudoRandomBytes = 42;
assert.strictEqual(crypto.pseudoRandomBytes, 42);
assert.ok(Object.keys(crypto).includes('pseudoRandomBytes'));

// ---- the shared script utilities -----------------------------------------
assert.strictEqual(util.normalizeAlgorithm('aes-gcm').name, 'AES-GCM');
assert.strictEqual(
  util.normalizeAlgorithm({ name: 'hmac', hash: 'sha-256', length: 8 }).hash.name,
  'SHA-256');
for (const bad of [undefined, null, 1, () => {}, { name: 1 }, 'md5',
                   { name: 'HMAC', hash: 'MD5' }]) {
  assert.throws(() => util.normalizeAlgorithm(bad), { name: 'NotSupportedError' });
}
assert.throws(() => util.validateKeyOps(['sign', 'sign']), { name: 'DataError' });
util.validateKeyOps(['sign', 'bogus']);
assert.throws(() => util.validateKeyOps(['sign'], new Set(['verify'])),
              { name: 'DataError' });
assert.strictEqual(util.bigIntArrayToUnsignedInt(new Uint8Array([1, 0, 1])), 65537);
assert.strictEqual(util.bigIntArrayToUnsignedInt(new Uint8Array([1, 0, 0, 0, 0])),
                   undefined);
assert.strictEqual(util.bigIntArrayToUnsignedBigInt(new Uint8Array([1, 0, 0, 0, 0])),
                   2n ** 32n);
assert.deepStrictEqual(util.getArrayBufferOrView('abc', 'data', 'buffer'),
                       Buffer.from('abc'));
assert.throws(() => util.getArrayBufferOrView(1, 'data'),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"data"/ });
assert.throws(() => util.validateByteSource(1, 'key'),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"key"/ });
for (const [length, code] of [[-8, 'ERR_OUT_OF_RANGE'], [7, 'ERR_INVALID_ARG_VALUE'],
                              ['8', 'ERR_INVALID_ARG_TYPE']])
  assert.throws(() => util.validateBitLength(length, 'length'), { code });
assert.strictEqual(util.getStringOption({ a: 'x' }, 'a'), 'x');
assert.throws(() => util.getStringOption({ a: 1 }, 'a'), { message: /options\.a/ });

// jobPromise: a construction error becomes an OperationError whose cause is
// that error.
util.jobPromise(() => { throw new RangeError('bad'); }).then(
  assert.fail,
  mustCall((err) => {
    assert.strictEqual(err.name, 'OperationError');
    assert.strictEqual(err.cause.message, 'bad');
  }));
