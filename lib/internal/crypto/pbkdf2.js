'use strict';

// PBKDF2 (PKCS #5 v2) over HMAC with a named digest.

const {
  PBKDF2Job,
  kCryptoJobAsync,
  kCryptoJobSync,
} = internalBinding('crypto');

const {
  validateFunction,
  validateInt32,
  validateInteger,
  validateString,
} = require('internal/validators');

const {
  getArrayBufferOrView,
  jobPromise,
  kKeyObject,
  normalizeHashName,
  runDerivedKeyJob,
  runDerivedKeyJobSync,
} = require('internal/crypto/util');

const {
  codes: {
    ERR_MISSING_OPTION,
  },
} = require('internal/errors');

const { lazyDOMException } = require('internal/util');
const { validateDerivedBitLength } = require('internal/crypto/hkdf');

function pbkdf2(password, salt, iterations, keylen, digest, callback) {
  ({ password, salt, iterations, keylen, digest } =
    check(password, salt, iterations, keylen, digest));

  validateFunction(callback, 'callback');

  const job = new PBKDF2Job(
    kCryptoJobAsync, password, salt, iterations, keylen, digest);

  runDerivedKeyJob(job, callback);
}

function pbkdf2Sync(password, salt, iterations, keylen, digest) {
  ({ password, salt, iterations, keylen, digest } =
    check(password, salt, iterations, keylen, digest));

  const job = new PBKDF2Job(
    kCryptoJobSync, password, salt, iterations, keylen, digest);

  return runDerivedKeyJobSync(job);
}

function check(password, salt, iterations, keylen, digest) {
  validateString(digest, 'digest');

  password = getArrayBufferOrView(password, 'password');
  salt = getArrayBufferOrView(salt, 'salt');
  validateInt32(iterations, 'iterations', 1);
  validateInt32(keylen, 'keylen', 0);

  return { password, salt, iterations, keylen, digest };
}

// Resolves with the job's ArrayBuffer itself: the legacy default encoding
// does not apply to Web Crypto.
async function pbkdf2DeriveBits(algorithm, baseKey, length) {
  const { iterations, hash } = algorithm;
  const salt = getArrayBufferOrView(algorithm.salt, 'algorithm.salt');
  if (hash === undefined)
    throw new ERR_MISSING_OPTION('algorithm.hash');
  validateInteger(iterations, 'algorithm.iterations');
  if (iterations === 0)
    throw lazyDOMException('iterations cannot be zero', 'OperationError');

  const digest = normalizeHashName(hash.name);
  const password = baseKey[kKeyObject].export();
  validateDerivedBitLength(length);

  return jobPromise(() => {
    const params = check(password, salt, iterations, length / 8, digest);
    return new PBKDF2Job(kCryptoJobAsync, params.password, params.salt,
                         params.iterations, params.keylen, params.digest);
  });
}

module.exports = {
  pbkdf2,
  pbkdf2Sync,
  pbkdf2DeriveBits,
};
