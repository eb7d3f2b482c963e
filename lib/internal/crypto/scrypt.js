'use strict';

// scrypt key derivation (RFC 7914).

const {
  ScryptJob,
  kCryptoJobAsync,
  kCryptoJobSync,
} = internalBinding('crypto');

const {
  validateFunction,
  validateInteger,
  validateInt32,
  validateUint32,
} = require('internal/validators');

const {
  codes: {
    ERR_CRYPTO_SCRYPT_INVALID_PARAMETER,
  },
} = require('internal/errors');

const {
  getArrayBufferOrView,
  runDerivedKeyJob,
  runDerivedKeyJobSync,
} = require('internal/crypto/util');

const defaults = {
  N: 16384,
  r: 8,
  p: 1,
  maxmem: 32 << 20,  // 32 MiB, what OpenSSL allows by default.
};

function scrypt(password, salt, keylen, options, callback = defaults) {
  if (callback === defaults) {
    callback = options;
    options = defaults;
  }

  options = check(password, salt, keylen, options);
  const { N, r, p, maxmem } = options;
  ({ password, salt, keylen } = options);

  validateFunction(callback, 'callback');

  const job = new ScryptJob(
    kCryptoJobAsync, password, salt, N, r, p, maxmem, keylen);

  runDerivedKeyJob(job, callback);
}

function scryptSync(password, salt, keylen, options = defaults) {
  options = check(password, salt, keylen, options);
  const { N, r, p, maxmem } = options;
  ({ password, salt, keylen } = options);
  const job = new ScryptJob(
    kCryptoJobSync, password, salt, N, r, p, maxmem, keylen);
  return runDerivedKeyJobSync(job);
}

// An option and its long alias may not both be given.
function aliasedOption(options, name, alias) {
  let value;
  let used;
  if (options[name] !== undefined) {
    value = options[name];
    used = name;
  }
  if (options[alias] !== undefined) {
    if (used !== undefined)
      throw new ERR_CRYPTO_SCRYPT_INVALID_PARAMETER();
    value = options[alias];
    used = alias;
  }
  if (used !== undefined)
    validateUint32(value, used);
  return value;
}

function check(password, salt, keylen, options) {
  password = getArrayBufferOrView(password, 'password');
  salt = getArrayBufferOrView(salt, 'salt');
  validateInt32(keylen, 'keylen', 0);

  let { N, r, p, maxmem } = defaults;
  if (options && options !== defaults) {
    N = aliasedOption(options, 'N', 'cost') ?? N;
    r = aliasedOption(options, 'r', 'blockSize') ?? r;
    p = aliasedOption(options, 'p', 'parallelization') ?? p;
    if (options.maxmem !== undefined) {
      maxmem = options.maxmem;
      validateInteger(maxmem, 'maxmem', 0);
    }
    // 0 stands for the default.
    if (N === 0) N = defaults.N;
    if (r === 0) r = defaults.r;
    if (p === 0) p = defaults.p;
    if (maxmem === 0) maxmem = defaults.maxmem;
  }

  return { password, salt, keylen, N, r, p, maxmem };
}

module.exports = {
  scrypt,
  scryptSync,
};
