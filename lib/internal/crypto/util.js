'use strict';

// What the crypto scripts share: the Web Crypto algorithm registry, byte
// views of buffer arguments, job promises, the legacy default encoding and
// the cached name lists.

const {
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  BigInt,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  Number,
  Promise,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const {
  getCurves: _getCurves,
  getHashes: _getHashes,
  setEngine: _setEngine,
  secureHeapUsed: _secureHeapUsed,
} = internalBinding('crypto');

const { getOptionValue } = require('internal/options');

const {
  crypto: {
    ENGINE_METHOD_ALL,
  },
} = internalBinding('constants');

const normalizeHashName = require('internal/crypto/hashnames');

const {
  hideStackFrames,
  codes: {
    ERR_CRYPTO_ENGINE_UNKNOWN,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');

const {
  validateArray,
  validateNumber,
  validateString,
} = require('internal/validators');

const { Buffer } = require('buffer');

const {
  cachedResult,
  filterDuplicateStrings,
  lazyDOMException,
} = require('internal/util');

const {
  isArrayBufferView,
  isAnyArrayBuffer,
} = require('internal/util/types');

const kHandle = Symbol('kHandle');
const kKeyObject = Symbol('kKeyObject');

// The legacy APIs' default text encoding; crypto.DEFAULT_ENCODING changes it.
let defaultEncoding = 'buffer';

function setDefaultEncoding(val) {
  defaultEncoding = val;
}

function getDefaultEncoding() {
  return defaultEncoding;
}

// Each call gets its own copy of the list, computed once.
const getHashes = cachedResult(() => filterDuplicateStrings(_getHashes()));
const getCurves = cachedResult(() => filterDuplicateStrings(_getCurves()));

function setEngine(id, flags) {
  validateString(id, 'id');
  if (flags)
    validateNumber(flags, 'flags');
  flags = flags >>> 0;

  // A flags value of 0 means every method.
  if (flags === 0)
    flags = ENGINE_METHOD_ALL;

  if (!_setEngine(id, flags))
    throw new ERR_CRYPTO_ENGINE_UNKNOWN(id);
}

const getArrayBufferOrView = hideStackFrames((buffer, name, encoding) => {
  if (isAnyArrayBuffer(buffer))
    return buffer;
  if (typeof buffer === 'string') {
    if (encoding === 'buffer')
      encoding = 'utf8';
    return Buffer.from(buffer, encoding);
  }
  if (!isArrayBufferView(buffer)) {
    throw new ERR_INVALID_ARG_TYPE(
      name,
      [
        'string',
        'ArrayBuffer',
        'Buffer',
        'TypedArray',
        'DataView',
      ],
      buffer,
    );
  }
  return buffer;
});

function toBuf(val, encoding) {
  if (typeof val === 'string') {
    if (encoding === 'buffer')
      encoding = 'utf8';
    return Buffer.from(val, encoding);
  }
  return val;
}

const validateByteSource = hideStackFrames((val, name) => {
  val = toBuf(val);

  if (isAnyArrayBuffer(val) || isArrayBufferView(val))
    return val;

  throw new ERR_INVALID_ARG_TYPE(
    name,
    [
      'string',
      'ArrayBuffer',
      'TypedArray',
      'DataView',
      'Buffer',
    ],
    val);
});

// ---- Web Crypto algorithm registry ---------------------------------------

const kAlgorithms = {
  '__proto__': null,
  'rsassa-pkcs1-v1_5': 'RSASSA-PKCS1-v1_5',
  'rsa-pss': 'RSA-PSS',
  'rsa-oaep': 'RSA-OAEP',
  'ecdsa': 'ECDSA',
  'ecdh': 'ECDH',
  'aes-ctr': 'AES-CTR',
  'aes-cbc': 'AES-CBC',
  'aes-gcm': 'AES-GCM',
  'aes-kw': 'AES-KW',
  'hmac': 'HMAC',
  'sha-1': 'SHA-1',
  'sha-256': 'SHA-256',
  'sha-384': 'SHA-384',
  'sha-512': 'SHA-512',
  'hkdf': 'HKDF',
  'pbkdf2': 'PBKDF2',
  'ed25519': 'Ed25519',
  'ed448': 'Ed448',
  'x25519': 'X25519',
  'x448': 'X448',
};

const kHashTypes = [
  'SHA-1',
  'SHA-256',
  'SHA-384',
  'SHA-512',
];

const kExportFormats = [
  'raw',
  'pkcs8',
  'spki',
  'jwk',
];

const kAesKeyLengths = [128, 192, 256];

const kNamedCurveAliases = {
  '__proto__': null,
  'P-256': 'prime256v1',
  'P-384': 'secp384r1',
  'P-521': 'secp521r1',
};

const kMaxBufferLength = 2 ** 31 - 1;

const kKeyOps = {
  __proto__: null,
  sign: 1,
  verify: 2,
  encrypt: 3,
  decrypt: 4,
  wrapKey: 5,
  unwrapKey: 6,
  deriveKey: 7,
  deriveBits: 8,
};

function unrecognizedName() {
  return lazyDOMException('Unrecognized name.', 'NotSupportedError');
}

function normalizeAlgorithm(algorithm) {
  if (algorithm == null)
    throw unrecognizedName();
  if (typeof algorithm === 'string')
    algorithm = { name: algorithm };
  if (typeof algorithm !== 'object')
    throw unrecognizedName();

  const { name } = algorithm;
  if (typeof name !== 'string')
    throw unrecognizedName();
  const canonical = kAlgorithms[StringPrototypeToLowerCase(name)];
  if (canonical === undefined)
    throw unrecognizedName();

  let { hash } = algorithm;
  if (hash !== undefined) {
    hash = normalizeAlgorithm(hash);
    if (!ArrayPrototypeIncludes(kHashTypes, hash.name))
      throw unrecognizedName();
  }

  const normalized = {
    ...algorithm,
    name: canonical,
  };
  if (hash)
    normalized.hash = hash;
  return normalized;
}

function hasAnyNotIn(set, checks) {
  for (const s of set)
    if (!ArrayPrototypeIncludes(checks, s))
      return true;
  return false;
}

function validateBitLength(length, name, required = false) {
  if (length !== undefined || required) {
    validateNumber(length, name);
    if (length < 0)
      throw new ERR_OUT_OF_RANGE(name, '> 0', length);
    if (length % 8) {
      throw new ERR_INVALID_ARG_VALUE(
        name,
        length,
        'must be a multiple of 8');
    }
  }
}

function validateByteLength(buf, name, target) {
  if (buf.byteLength !== target) {
    throw lazyDOMException(
      `${name} must contain exactly ${target} bytes`,
      'OperationError');
  }
}

const validateMaxBufferLength = (data, name) => {
  if (data.byteLength > kMaxBufferLength) {
    throw lazyDOMException(
      `${name} must be less than ${kMaxBufferLength + 1} bits`,
      'OperationError');
  }
};

function validateKeyOps(keyOps, usagesSet) {
  if (keyOps === undefined) return;
  validateArray(keyOps, 'keyData.key_ops');
  let seen = 0;
  for (let i = 0; i < keyOps.length; i++) {
    const bit = kKeyOps[keyOps[i]];
    // Operations this runtime does not know are ignored.
    if (bit === undefined)
      continue;
    if (seen & (1 << bit))
      throw lazyDOMException('Duplicate key operation', 'DataError');
    seen |= 1 << bit;
  }

  if (usagesSet === undefined) return;
  for (const usage of usagesSet) {
    if (!ArrayPrototypeIncludes(keyOps, usage))
      throw lazyDOMException('Key operations and usage mismatch', 'DataError');
  }
}

// A JWK that says it may not be extracted makes no extractable key.
function validateJwkExtractable(keyData, extractable) {
  if (keyData.ext === false && extractable === true)
    throw lazyDOMException('JWK is not extractable', 'DataError');
}

function getBlockSize(name) {
  switch (name) {
    case 'SHA-1': return 512;
    case 'SHA-256': return 512;
    case 'SHA-384': return 1024;
    case 'SHA-512': return 1024;
  }
}

function getUsagesUnion(usageSet, ...usages) {
  const union = [];
  for (let i = 0; i < usages.length; i++) {
    if (usageSet.has(usages[i]))
      ArrayPrototypePush(union, usages[i]);
  }
  return union;
}

function getStringOption(options, key) {
  let value;
  if (options && (value = options[key]) != null)
    validateString(value, `options.${key}`);
  return value;
}

// Big-endian bytes to a 32-bit number (with 32-bit shifts, so a top bit
// set comes out negative); undefined when a byte beyond the last four is
// not zero.
function bigIntArrayToUnsignedInt(input) {
  let value = 0;
  for (let i = 0; i < input.length; i++) {
    const shift = input.length - i - 1;
    if (shift >= 4) {
      if (input[i] !== 0) return undefined;
      continue;
    }
    value |= input[i] << (8 * shift);
  }
  return value;
}

function bigIntArrayToUnsignedBigInt(input) {
  let value = 0n;
  for (let i = 0; i < input.length; i++)
    value = (value << 8n) | BigInt(input[i]);
  return value;
}

// ---- Jobs as promises ----------------------------------------------------

function onDone(resolve, reject, err, result) {
  if (err) {
    return reject(lazyDOMException(
      'The operation failed for an operation-specific reason',
      { name: 'OperationError', cause: err }));
  }
  resolve(result);
}

function jobPromise(getJob) {
  return new Promise((resolve, reject) => {
    try {
      const job = getJob();
      job.ondone = FunctionPrototypeBind(onDone, job, resolve, reject);
      job.run();
    } catch (err) {
      onDone(resolve, reject, err);
    }
  });
}

// ---- Derived keys of the legacy API ----------------------------------------

// A derived key as the default encoding wants it: a Buffer over the job's
// ArrayBuffer, or its text.
function encodeDerivedKey(result, encoding) {
  const buf = Buffer.from(result);
  return encoding === 'buffer' ? buf : buf.toString(encoding);
}

// Runs an asynchronous derivation job; the callback gets the error alone,
// or null and the key, with the job as `this`.
function runDerivedKeyJob(job, callback) {
  const encoding = defaultEncoding;
  job.ondone = (error, result) => {
    if (error !== undefined)
      return FunctionPrototypeCall(callback, job, error);
    FunctionPrototypeCall(callback, job, null,
                          encodeDerivedKey(result, encoding));
  };
  job.run();
}

function runDerivedKeyJobSync(job) {
  const { 0: err, 1: result } = job.run();
  if (err !== undefined)
    throw err;
  return encodeDerivedKey(result, defaultEncoding);
}

// ---- Secure heap ---------------------------------------------------------

function secureHeapUsed() {
  const val = _secureHeapUsed();
  if (val === undefined)
    return { total: 0, used: 0, utilization: 0, min: 0 };

  // Asked again: the heap may have changed since the probe.
  const used = Number(_secureHeapUsed());
  const total = Number(getOptionValue('--secure-heap'));
  const min = Number(getOptionValue('--secure-heap-min'));
  const utilization = used / total;

  return { total, used, utilization, min };
}

module.exports = {
  getArrayBufferOrView,
  getCurves,
  getHashes,
  kHandle,
  kKeyObject,
  setDefaultEncoding,
  getDefaultEncoding,
  setEngine,
  toBuf,

  kHashTypes,
  kNamedCurveAliases,
  kAesKeyLengths,
  kExportFormats,
  kAlgorithms,
  kKeyOps,
  kMaxBufferLength,
  normalizeAlgorithm,
  normalizeHashName,
  hasAnyNotIn,
  validateBitLength,
  validateByteLength,
  validateByteSource,
  validateJwkExtractable,
  validateKeyOps,
  jobPromise,
  runDerivedKeyJob,
  runDerivedKeyJobSync,
  validateMaxBufferLength,
  bigIntArrayToUnsignedBigInt,
  bigIntArrayToUnsignedInt,
  getBlockSize,
  getStringOption,
  getUsagesUnion,
  secureHeapUsed,
};
