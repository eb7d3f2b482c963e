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
    ERR_OUT_OF_RANGE,
  },
  hideStackFrames,
} = require('internal/errors');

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

module.exports = {
  hkdf,
  hkdfSync,
};
