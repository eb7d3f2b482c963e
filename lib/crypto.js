'use strict';

// The public crypto module: hashing, random data and primes, scrypt,
// timing-safe comparison and SPKAC, and the process-wide switches (FIPS,
// engines, the secure heap).

const {
  ObjectDefineProperty,
  ObjectDefineProperties,
} = primordials;

const {
  assertCrypto,
  deprecate,
} = require('internal/util');
assertCrypto();

const {
  codes: {
    ERR_CRYPTO_FIPS_FORCED,
    ERR_CRYPTO_FIPS_UNAVAILABLE,
  },
} = require('internal/errors');
const constants = internalBinding('constants').crypto;
const { getOptionValue } = require('internal/options');
const {
  getFipsCrypto,
  setFipsCrypto,
  timingSafeEqual,
} = internalBinding('crypto');
const {
  checkPrime,
  checkPrimeSync,
  generatePrime,
  generatePrimeSync,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  randomUUID,
} = require('internal/crypto/random');
const {
  scrypt,
  scryptSync,
} = require('internal/crypto/scrypt');
const {
  Hash,
} = require('internal/crypto/hash');
const {
  getDefaultEncoding,
  getHashes,
  setDefaultEncoding,
  setEngine,
  secureHeapUsed,
} = require('internal/crypto/util');
const Certificate = require('internal/crypto/certificate');

function createHash(algorithm, options) {
  return new Hash(algorithm, options);
}

module.exports = {
  // Methods
  checkPrime,
  checkPrimeSync,
  createHash,
  generatePrime,
  generatePrimeSync,
  getHashes,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  randomUUID,
  scrypt,
  scryptSync,
  setEngine,
  timingSafeEqual,
  getFips,
  setFips,

  // Classes
  Certificate,
  Hash,

  secureHeapUsed,
};

function getFips() {
  return getOptionValue('--force-fips') ? 1 : getFipsCrypto();
}

// This build's OpenSSL has no FIPS provider; switching to FIPS properties
// without one would make every later digest and cipher fail, so the binding
// refuses and OpenSSL's defaults stay as they are.
function setFips(val) {
  if (getOptionValue('--force-fips')) {
    if (val) return;
    throw new ERR_CRYPTO_FIPS_FORCED();
  }
  if (!setFipsCrypto(val))
    throw new ERR_CRYPTO_FIPS_UNAVAILABLE();
}

function getRandomBytesAlias(key) {
  return {
    enumerable: false,
    configurable: true,
    get() {
      let value;
      if (getOptionValue('--pending-deprecation')) {
        value = deprecate(
          randomBytes,
          `crypto.${key} is deprecated.`,
          'DEP0115');
      } else {
        value = randomBytes;
      }
      ObjectDefineProperty(
        this,
        key,
        {
          __proto__: null,
          enumerable: false,
          configurable: true,
          writable: true,
          value: value,
        },
      );
      return value;
    },
    set(value) {
      ObjectDefineProperty(
        this,
        key,
        {
          __proto__: null,
          enumerable: true,
          configurable: true,
          writable: true,
          value,
        },
      );
    },
  };
}

ObjectDefineProperties(module.exports, {
  fips: {
    __proto__: null,
    get: getFips,
    set: setFips,
  },
  DEFAULT_ENCODING: {
    __proto__: null,
    enumerable: false,
    configurable: true,
    get: deprecate(getDefaultEncoding,
                   'crypto.DEFAULT_ENCODING is deprecated.', 'DEP0091'),
    set: deprecate(setDefaultEncoding,
                   'crypto.DEFAULT_ENCODING is deprecated.', 'DEP0091'),
  },
  constants: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: constants,
  },

  // Aliases of randomBytes.
  prng: {
    __proto__: null,
    ...getRandomBytesAlias('prng'),
  },
  pseudoRandomBytes: {
    __proto__: null,
    ...getRandomBytesAlias('pseudoRandomBytes'),
  },
  rng: {
    __proto__: null,
    ...getRandomBytesAlias('rng'),
  },
});

// The cipher list comes from the command line, read on first use only.
function replaceDefaultCipherList(value) {
  ObjectDefineProperty(constants, 'defaultCipherList', {
    __proto__: null,
    writable: true,
    configurable: true,
    enumerable: true,
    value,
  });
}

ObjectDefineProperty(constants, 'defaultCipherList', {
  __proto__: null,
  get() {
    const value = getOptionValue('--tls-cipher-list');
    replaceDefaultCipherList(value);
    return value;
  },
  set(val) {
    replaceDefaultCipherList(val);
  },
  configurable: true,
  enumerable: true,
});
