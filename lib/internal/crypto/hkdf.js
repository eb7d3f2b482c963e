'use strict';

// HKDF (RFC 5869) over a secret key object.

const {
  FunctionPrototypeCall,
} = primordials;

const {
  HKDFJob,
  kCryptoJobAsync,
  kCryptoJobSync,
} = internalBinding('crypto');

const {
  validateFunction,
  validateInteger,
  validateString,
} = require('internal/validators');

const { kMaxLength } = require('buffer');

const {
  getArrayBufferOrView,
  jobPromise,
  kKeyObject,
  normalizeHashName,
  toBuf,
  validateByteSource,
} = require('internal/crypto/util');

const {
  createSecretKey,
  isKeyObject,
} = require('internal/crypto/keys');

const {
  isAnyArrayBuffer,
  isArrayBufferView,
} = require('internal/util/types');

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_MISSING_OPTION,
    ERR_OUT_OF_RANGE,
  },
  hideStackFrames,
} = require('internal/errors');

const { lazyDOMException } = require('internal/util');

const validateParameters = hideStackFrames((hash, key, salt, info, length) => {
  validateString(hash, 'digest');
  key = prepareKey(key);
  salt = validateByteSource(salt, 'salt');
  info = validateByteSource(info, 'info');

  validateInteger(length, 'length', 0, kMaxLength);

  if (info.byteLength > 1024) {
    throw new ERR_OUT_OF_RANGE(
      'info',
      'must not contain more than 1024 bytes',
      info.byteLength);
  }

  return { hash, key, salt, info, length };
});

function prepareKey(key) {
  if (isKeyObject(key)) {
    if (key.type === 'secret')
      return key;
  } else if (isAnyArrayBuffer(key)) {
    return createSecretKey(key);
  } else if (typeof key === 'string' || isArrayBufferView(key)) {
    return createSecretKey(toBuf(key));
  }

  throw new ERR_INVALID_ARG_TYPE(
    'ikm',
    [
      'string',
      'SecretKeyObject',
      'ArrayBuffer',
      'TypedArray',
      'DataView',
      'Buffer',
    ],
    key);
}

function hkdf(hash, key, salt, info, length, callback) {
  ({ hash, key, salt, info, length } =
    validateParameters(hash, key, salt, info, length));

  validateFunction(callback, 'callback');

  const job = new HKDFJob(kCryptoJobAsync, hash, key, salt, info, length);

  job.ondone = (error, bits) => {
    if (error) return FunctionPrototypeCall(callback, job, error);
    FunctionPrototypeCall(callback, job, null, bits);
  };

  job.run();
}

function hkdfSync(hash, key, salt, info, length) {
  ({ hash, key, salt, info, length } =
    validateParameters(hash, key, salt, info, length));

  const job = new HKDFJob(kCryptoJobSync, hash, key, salt, info, length);
  const { 0: err, 1: bits } = job.run();
  if (err !== undefined)
    throw err;

  return bits;
}

// Web Crypto's bit lengths: whole bytes, neither zero nor null.
function validateDerivedBitLength(length) {
  if (length === 0)
    throw lazyDOMException('length cannot be zero', 'OperationError');
  if (length === null)
    throw lazyDOMException('length cannot be null', 'OperationError');
  if (length % 8) {
    throw lazyDOMException(
      'length must be a multiple of 8',
      'OperationError');
  }
}

async function hkdfDeriveBits(algorithm, baseKey, length) {
  const { hash } = algorithm;
  const salt = getArrayBufferOrView(algorithm.salt, 'algorithm.salt');
  const info = getArrayBufferOrView(algorithm.info, 'algorithm.info');
  if (hash === undefined)
    throw new ERR_MISSING_OPTION('algorithm.hash');
  validateDerivedBitLength(length);

  // Errors of the parameters, like those of the job, become the cause of
  // an OperationError (an undefined length among them).
  return jobPromise(() => {
    const params = validateParameters(
      normalizeHashName(hash.name), baseKey[kKeyObject], salt, info,
      length / 8);
    return new HKDFJob(kCryptoJobAsync, params.hash, params.key, params.salt,
                       params.info, params.length);
  });
}

module.exports = {
  hkdf,
  hkdfSync,
  hkdfDeriveBits,
  validateDerivedBitLength,
};
