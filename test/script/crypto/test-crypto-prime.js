'use strict';
// generatePrime and checkPrime, both forms.

const assert = require('assert');
const crypto = require('crypto');
const { mustCall } = require('../common');

{
  const prime = crypto.generatePrimeSync(32);
  assert.ok(prime instanceof ArrayBuffer);
  assert.strictEqual(prime.byteLength, 4);
  assert.ok(crypto.checkPrimeSync(prime));
  const big = crypto.generatePrimeSync(32, { bigint: true });
  assert.strictEqual(typeof big, 'bigint');
  assert.ok(big < 2n ** 32n && big >= 2n ** 31n);
  const fixed = crypto.generatePrimeSync(32, { add: 12n, rem: 11n, bigint: true });
  assert.strictEqual(fixed % 12n, 11n);
  const safe = crypto.generatePrimeSync(24, { safe: true, bigint: true });
  assert.ok(crypto.checkPrimeSync((safe - 1n) / 2n));
}

for (const [args, code, message] of [
  [[0], 'ERR_OUT_OF_RANGE', /"size"/],
  [[2 ** 31], 'ERR_OUT_OF_RANGE', /"size"/],
  [[1.5], 'ERR_OUT_OF_RANGE', /"size"/],
  [['32'], 'ERR_INVALID_ARG_TYPE', /"size"/],
  [[32, null], 'ERR_INVALID_ARG_TYPE', /"options"/],
  [[32, { safe: 1 }], 'ERR_INVALID_ARG_TYPE', /options\.safe/],
  [[32, { bigint: 'yes' }], 'ERR_INVALID_ARG_TYPE', /options\.bigint/],
  [[32, { add: 2n ** 40n }], 'ERR_OUT_OF_RANGE', /^invalid options\.add$/],
  [[32, { add: 12n, rem: 12n }], 'ERR_OUT_OF_RANGE', /^invalid options\.rem$/],
  [[32, { add: -1n }], 'ERR_OUT_OF_RANGE', /"options\.add".*>= 0/],
  [[32, { add: null }], 'ERR_INVALID_ARG_TYPE', /options\.add/],
  [[32, { rem: 'x' }], 'ERR_INVALID_ARG_TYPE', /options\.rem/],
]) {
  assert.throws(() => crypto.generatePrimeSync(...args), { code, message },
                String(args));
}
// OpenSSL refuses a 1-bit prime: a job error, not a crash.
assert.throws(() => crypto.generatePrimeSync(1), (err) => {
  assert.ok(err instanceof Error && err.message.length > 0);
  return true;
});
// A zero modulus is refused by OpenSSL too.
assert.throws(() => crypto.generatePrimeSync(32, { add: 0n }), Error);

for (const [candidate, expected] of [
  [13n, true], [15n, false], [0n, false], [1n, false], [2n, true],
  [new ArrayBuffer(0), false], [Buffer.from([0, 13]), true],
  [2n ** 127n - 1n, true], [(2n ** 61n - 1n) * (2n ** 31n - 1n), false],
]) {
  assert.strictEqual(crypto.checkPrimeSync(candidate), expected, String(candidate));
}
for (const [args, code, message] of [
  [[-1n], 'ERR_OUT_OF_RANGE', /"candidate"/],
  [[13], 'ERR_INVALID_ARG_TYPE', /"candidate"/],
  [[13n, { checks: 2 ** 31 }], 'ERR_OUT_OF_RANGE', /^invalid options\.checks$/],
  [[13n, { checks: 2 ** 32 }], 'ERR_OUT_OF_RANGE', /options\.checks/],
  [[13n, { checks: -1 }], 'ERR_OUT_OF_RANGE', /options\.checks/],
  [[13n, 'x'], 'ERR_INVALID_ARG_TYPE', /"options"/],
]) {
  assert.throws(() => crypto.checkPrimeSync(...args), { code, message },
                String(args));
}

crypto.checkPrime(13n, mustCall((err, result) => {
  assert.strictEqual(err, undefined);
  assert.strictEqual(result, true);
}));
crypto.checkPrime(15n, undefined, mustCall((err, result) => {
  assert.strictEqual(result, false);
}));
crypto.generatePrime(48, { bigint: true }, mustCall((err, prime) => {
  assert.strictEqual(err, undefined);
  assert.ok(crypto.checkPrimeSync(prime));
}));
crypto.generatePrime(40, mustCall((err, prime) => {
  assert.strictEqual(prime.byteLength, 5);
}));
assert.throws(() => crypto.generatePrime(32, undefined, () => {}),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"options"/ });
assert.throws(() => crypto.generatePrime(32, {}),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"callback"/ });
assert.throws(() => crypto.checkPrime(13n, {}),
              { code: 'ERR_INVALID_ARG_TYPE', message: /"callback"/ });
// Job errors reach the callback.
crypto.generatePrime(1, mustCall((err) => assert.ok(err instanceof Error)));
