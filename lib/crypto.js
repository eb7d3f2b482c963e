'use strict';

// The public crypto module: hashing and HMAC, ciphers, key objects and
// public-key encryption, Diffie-Hellman and ECDH, key derivation (PBKDF2,
// HKDF, scrypt), random data and primes, timing-safe comparison and SPKAC, and the process-wide
// switches (FIPS, engines, the secure heap).

const {
  ObjectDefineProperty,
  ObjectDefineProperties,
} = primordials;

const {
  assertCrypto,
  cachedResult,
  deprecate,
  filterDuplicateStrings,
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
  getCiphers: _getCiphers,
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
  pbkdf2,
  pbkdf2Sync,
} = require('internal/crypto/pbkdf2');
const {
  scrypt,
  scryptSync,
} = require('internal/crypto/scrypt');
const {
  hkdf,
  hkdfSync,
} = require('internal/crypto/hkdf');
const {
  Hash,
  Hmac,
} = require('internal/crypto/hash');
const {
  KeyObject,
  createPublicKey,
  createPrivateKey,
  createSecretKey,
} = require('internal/crypto/keys');
const {
  getCurves,
  getDefaultEncoding,
  getHashes,
  setDefaultEncoding,
  setEngine,
  secureHeapUsed,
} = require('internal/crypto/util');
const {
  Cipher,
  Cipheriv,
  Decipher,
  Decipheriv,
  privateDecrypt,
  privateEncrypt,
  publicDecrypt,
  publicEncrypt,
  getCipherInfo,
} = require('internal/crypto/cipher');
const {
  generateKey,
  generateKeyPair,
  generateKeyPairSync,
  generateKeySync,
} = require('internal/crypto/keygen');
const {
  Sign,
  signOneShot,
  Verify,
  verifyOneShot,
} = require('internal/crypto/sig');
const Certificate = require('internal/crypto/certificate');
const { X509Certificate } = require('internal/crypto/x509');
const {
  DiffieHellman,
  DiffieHellmanGroup,
  ECDH,
  diffieHellman,
} = require('internal/crypto/diffiehellman');

// Each call gets its own copy of the list, computed once.
const getCiphers = cachedResult(() => filterDuplicateStrings(_getCiphers()));

function createDiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding) {
  return new DiffieHellman(sizeOrKey, keyEncoding, generator, genEncoding);
}

function createDiffieHellmanGroup(name) {
  return new DiffieHellmanGroup(name);
}

function createECDH(curve) {
  return new ECDH(curve);
}

function createHash(algorithm, options) {
  return new Hash(algorithm, options);
}

function createHmac(hmac, key, options) {
  return new Hmac(hmac, key, options);
}

function createCipher(cipher, password, options) {
  return new Cipher(cipher, password, options);
}

function createCipheriv(cipher, key, iv, options) {
  return new Cipheriv(cipher, key, iv, options);
}

function createDecipher(cipher, password, options) {
  return new Decipher(cipher, password, options);
}

function createDecipheriv(cipher, key, iv, options) {
  return new Decipheriv(cipher, key, iv, options);
}

function createSign(algorithm, options) {
  return new Sign(algorithm, options);
}

function createVerify(algorithm, options) {
  return new Verify(algorithm, options);
}

module.exports = {
  checkPrime,
  checkPrimeSync,
  createCipheriv,
  createDecipheriv,
  createDiffieHellman,
  createDiffieHellmanGroup,
  createECDH,
  createHash,
  createHmac,
  createPrivateKey,
  createPublicKey,
  createSecretKey,
  createSign,
  createVerify,
  generateKey,
  generateKeyPair,
  generateKeyPairSync,
  generateKeySync,
  generatePrime,
  diffieHellman,
  generatePrimeSync,
  getCiphers,
  getCipherInfo,
  getCurves,
  getDiffieHellman: createDiffieHellmanGroup,
  getHashes,
  hkdf,
  hkdfSync,
  pbkdf2,
  pbkdf2Sync,
  privateDecrypt,
  privateEncrypt,
  publicDecrypt,
  publicEncrypt,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  randomUUID,
  scrypt,
  scryptSync,
  setEngine,
  sign: signOneShot,
  timingSafeEqual,
  verify: verifyOneShot,
  getFips,
  setFips,
  secureHeapUsed,
  Certificate,
  Cipher,
  Cipheriv,
  Decipher,
  Decipheriv,
  DiffieHellman,
  DiffieHellmanGroup,
  ECDH,
  Hash,
  Hmac,
  KeyObject,
  Sign,
  Verify,
  X509Certificate,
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

// prng, pseudoRandomBytes and rng: randomBytes under old names. Reading
// one settles it as a hidden data property (deprecated with
// --pending-deprecation); assigning one makes an ordinary property.
function randomBytesAlias(key) {
  const settle = (object, value, enumerable) => {
    ObjectDefineProperty(object, key, {
      __proto__: null,
      enumerable,
      configurable: true,
      writable: true,
      value,
    });
  };
  return {
    __proto__: null,
    enumerable: false,
    configurable: true,
    get() {
      const value = getOptionValue('--pending-deprecation') ?
        deprecate(randomBytes, `crypto.${key} is deprecated.`, 'DEP0115') :
        randomBytes;
      settle(this, value, false);
      return value;
    },
    set(value) {
      settle(this, value, true);
    },
  };
}

ObjectDefineProperties(module.exports, {
  createCipher: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: deprecate(createCipher,
                     'crypto.createCipher is deprecated.', 'DEP0106'),
  },
  createDecipher: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    value: deprecate(createDecipher,
                     'crypto.createDecipher is deprecated.', 'DEP0106'),
  },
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

  prng: randomBytesAlias('prng'),
  pseudoRandomBytes: randomBytesAlias('pseudoRandomBytes'),
  rng: randomBytesAlias('rng'),
});

// Web Crypto is loaded on first use.
let webcrypto;
function lazyWebCrypto() {
  webcrypto ??= require('internal/crypto/webcrypto');
  return webcrypto;
}

// Called on the Crypto object, so that its receiver check passes.
function getRandomValues(array) {
  return lazyWebCrypto().crypto.getRandomValues(array);
}

ObjectDefineProperties(module.exports, {
  webcrypto: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    get() { return lazyWebCrypto().crypto; },
    set: undefined,
  },
  subtle: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    get() { return lazyWebCrypto().crypto.subtle; },
    set: undefined,
  },
  getRandomValues: {
    __proto__: null,
    configurable: false,
    enumerable: true,
    get: () => getRandomValues,
    set: undefined,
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
