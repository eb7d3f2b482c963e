'use strict';

// The Web Cryptography API: the Crypto and SubtleCrypto singletons, whose
// methods check their arguments and key and hand the work to the module of
// the algorithm, loaded on first use.

const {
  ArrayPrototypeIncludes,
  JSONParse,
  JSONStringify,
  ObjectDefineProperties,
  ReflectApply,
  ReflectConstruct,
  SafeSet,
  StringPrototypeRepeat,
  SymbolToStringTag,
} = primordials;

const {
  kWebCryptoKeyFormatRaw,
  kWebCryptoKeyFormatPKCS8,
  kWebCryptoKeyFormatSPKI,
  kWebCryptoCipherEncrypt,
  kWebCryptoCipherDecrypt,
} = internalBinding('crypto');

const {
  validateArray,
  validateBoolean,
  validateObject,
  validateOneOf,
  validateString,
} = require('internal/validators');

const { TextDecoder, TextEncoder } = require('internal/encoding');

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');

const {
  CryptoKey,
  InternalCryptoKey,
  createSecretKey,
  isCryptoKey,
} = require('internal/crypto/keys');

const {
  asyncDigest,
} = require('internal/crypto/hash');

const {
  getArrayBufferOrView,
  getBlockSize,
  hasAnyNotIn,
  kExportFormats,
  kHandle,
  kKeyObject,
  normalizeAlgorithm,
  normalizeHashName,
  validateMaxBufferLength,
} = require('internal/crypto/util');

const {
  lazyDOMException,
} = require('internal/util');

const {
  getRandomValues: _getRandomValues,
  randomUUID: _randomUUID,
} = require('internal/crypto/random');

const kRsaNames = ['RSASSA-PKCS1-v1_5', 'RSA-PSS', 'RSA-OAEP'];
const kEcNames = ['ECDSA', 'ECDH'];
const kCfrgNames = ['Ed25519', 'Ed448', 'X25519', 'X448'];
const kAesNames = ['AES-CTR', 'AES-CBC', 'AES-GCM', 'AES-KW'];

// The algorithm modules, each loaded on first use.
let rsa, ec, cfrg, mac, aes, hkdf, pbkdf2, diffiehellman;
const lazyRsa = () => (rsa ??= require('internal/crypto/rsa'));
const lazyEc = () => (ec ??= require('internal/crypto/ec'));
const lazyCfrg = () => (cfrg ??= require('internal/crypto/cfrg'));
const lazyMac = () => (mac ??= require('internal/crypto/mac'));
const lazyAes = () => (aes ??= require('internal/crypto/aes'));
const lazyHkdf = () => (hkdf ??= require('internal/crypto/hkdf'));
const lazyPbkdf2 = () => (pbkdf2 ??= require('internal/crypto/pbkdf2'));
const lazyDiffieHellman =
  () => (diffiehellman ??= require('internal/crypto/diffiehellman'));

function unrecognizedName(name) {
  return lazyDOMException('Unrecognized name.', name);
}

async function digest(algorithm, data) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  return ReflectApply(asyncDigest, this, arguments);
}

async function generateKey(
  algorithm,
  extractable,
  keyUsages) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  algorithm = normalizeAlgorithm(algorithm);
  validateBoolean(extractable, 'extractable');
  validateArray(keyUsages, 'keyUsages');
  let result;
  let resultType;
  switch (algorithm.name) {
    case 'RSASSA-PKCS1-v1_5':
    case 'RSA-PSS':
    case 'RSA-OAEP':
      resultType = 'CryptoKeyPair';
      result = await lazyRsa()
        .rsaKeyGenerate(algorithm, extractable, keyUsages);
      break;
    case 'Ed25519':
    case 'Ed448':
    case 'X25519':
    case 'X448':
      resultType = 'CryptoKeyPair';
      result = await lazyCfrg()
        .cfrgGenerateKey(algorithm, extractable, keyUsages);
      break;
    case 'ECDSA':
    case 'ECDH':
      resultType = 'CryptoKeyPair';
      result = await lazyEc()
        .ecGenerateKey(algorithm, extractable, keyUsages);
      break;
    case 'HMAC':
      resultType = 'CryptoKey';
      result = await lazyMac()
        .hmacGenerateKey(algorithm, extractable, keyUsages);
      break;
    case 'AES-CTR':
    case 'AES-CBC':
    case 'AES-GCM':
    case 'AES-KW':
      resultType = 'CryptoKey';
      result = await lazyAes()
        .aesGenerateKey(algorithm, extractable, keyUsages);
      break;
    default:
      throw unrecognizedName();
  }

  if (
    (resultType === 'CryptoKey' &&
      (result.type === 'secret' || result.type === 'private') &&
      result.usages.length === 0) ||
    (resultType === 'CryptoKeyPair' && result.privateKey.usages.length === 0)
  ) {
    throw lazyDOMException(
      'Usages cannot be empty when creating a key.',
      'SyntaxError');
  }

  return result;
}

function checkBaseKey(algorithm, baseKey, usage) {
  if (!isCryptoKey(baseKey))
    throw new ERR_INVALID_ARG_TYPE('baseKey', 'CryptoKey', baseKey);
  if (!ArrayPrototypeIncludes(baseKey.usages, usage)) {
    throw lazyDOMException(
      `baseKey does not have ${usage} usage`,
      'InvalidAccessError');
  }
  if (baseKey.algorithm.name !== algorithm.name)
    throw lazyDOMException('Key algorithm mismatch', 'InvalidAccessError');
}

function deriveBitsFor(algorithm, baseKey, length) {
  switch (algorithm.name) {
    case 'X25519':
    case 'X448':
    case 'ECDH':
      return lazyDiffieHellman().ecdhDeriveBits(algorithm, baseKey, length);
    case 'HKDF':
      return lazyHkdf().hkdfDeriveBits(algorithm, baseKey, length);
    case 'PBKDF2':
      return lazyPbkdf2().pbkdf2DeriveBits(algorithm, baseKey, length);
  }
  throw unrecognizedName();
}

async function deriveBits(algorithm, baseKey, length) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  algorithm = normalizeAlgorithm(algorithm);
  checkBaseKey(algorithm, baseKey, 'deriveBits');
  return deriveBitsFor(algorithm, baseKey, length);
}

// The bits that deriveKey derives for a key of `algorithm`: null means
// whatever the derivation yields.
function getKeyLength({ name, length, hash }) {
  switch (name) {
    case 'AES-CTR':
    case 'AES-CBC':
    case 'AES-GCM':
    case 'AES-KW':
      if (length !== 128 && length !== 192 && length !== 256)
        throw lazyDOMException('Invalid key length', 'OperationError');
      return length;
    case 'HMAC':
      if (length === undefined) {
        return getBlockSize(hash?.name);
      } else if (typeof length === 'number' && length !== 0) {
        return length;
      }
      throw lazyDOMException('Invalid key length', 'OperationError');
    case 'HKDF':
    case 'PBKDF2':
      return null;
  }
}

async function deriveKey(
  algorithm,
  baseKey,
  derivedKeyAlgorithm,
  extractable,
  keyUsages) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  algorithm = normalizeAlgorithm(algorithm);
  derivedKeyAlgorithm = normalizeAlgorithm(derivedKeyAlgorithm);
  checkBaseKey(algorithm, baseKey, 'deriveKey');
  validateObject(derivedKeyAlgorithm, 'derivedKeyAlgorithm', {
    allowArray: true, allowFunction: true,
  });
  validateBoolean(extractable, 'extractable');
  validateArray(keyUsages, 'keyUsages');

  const length = getKeyLength(derivedKeyAlgorithm);
  const bits = await deriveBitsFor(algorithm, baseKey, length);

  return ReflectApply(
    importKey,
    this,
    ['raw', bits, derivedKeyAlgorithm, extractable, keyUsages]);
}

async function exportKeySpki(key) {
  const { name } = key.algorithm;
  if (key.type === 'public') {
    if (ArrayPrototypeIncludes(kRsaNames, name))
      return lazyRsa().rsaExportKey(key, kWebCryptoKeyFormatSPKI);
    if (ArrayPrototypeIncludes(kEcNames, name))
      return lazyEc().ecExportKey(key, kWebCryptoKeyFormatSPKI);
    if (ArrayPrototypeIncludes(kCfrgNames, name))
      return lazyCfrg().cfrgExportKey(key, kWebCryptoKeyFormatSPKI);
  }
  throw lazyDOMException(
    `Unable to export a spki ${name} ${key.type} key`,
    'InvalidAccessError');
}

async function exportKeyPkcs8(key) {
  const { name } = key.algorithm;
  if (key.type === 'private') {
    if (ArrayPrototypeIncludes(kRsaNames, name))
      return lazyRsa().rsaExportKey(key, kWebCryptoKeyFormatPKCS8);
    if (ArrayPrototypeIncludes(kEcNames, name))
      return lazyEc().ecExportKey(key, kWebCryptoKeyFormatPKCS8);
    if (ArrayPrototypeIncludes(kCfrgNames, name))
      return lazyCfrg().cfrgExportKey(key, kWebCryptoKeyFormatPKCS8);
  }
  throw lazyDOMException(
    `Unable to export a pkcs8 ${name} ${key.type} key`,
    'InvalidAccessError');
}

async function exportKeyRaw(key) {
  const { name } = key.algorithm;
  if (ArrayPrototypeIncludes(kEcNames, name) && key.type === 'public')
    return lazyEc().ecExportKey(key, kWebCryptoKeyFormatRaw);
  if (ArrayPrototypeIncludes(kCfrgNames, name) && key.type === 'public')
    return lazyCfrg().cfrgExportKey(key, kWebCryptoKeyFormatRaw);
  if (ArrayPrototypeIncludes(kAesNames, name) || name === 'HMAC')
    return key[kKeyObject].export().buffer;
  throw lazyDOMException(
    `Unable to export a raw ${name} ${key.type} key`,
    'InvalidAccessError');
}

async function exportKeyJWK(key) {
  const jwk = key[kKeyObject][kHandle].exportJwk({
    key_ops: key.usages,
    ext: key.extractable,
  }, true);
  const { name } = key.algorithm;
  switch (name) {
    case 'RSASSA-PKCS1-v1_5':
      jwk.alg = normalizeHashName(
        key.algorithm.hash.name,
        normalizeHashName.kContextJwkRsa);
      return jwk;
    case 'RSA-PSS':
      jwk.alg = normalizeHashName(
        key.algorithm.hash.name,
        normalizeHashName.kContextJwkRsaPss);
      return jwk;
    case 'RSA-OAEP':
      jwk.alg = normalizeHashName(
        key.algorithm.hash.name,
        normalizeHashName.kContextJwkRsaOaep);
      return jwk;
    case 'ECDSA':
    case 'ECDH':
      jwk.crv ||= key.algorithm.namedCurve;
      return jwk;
    case 'X25519':
    case 'X448':
      jwk.crv ||= name;
      return jwk;
    case 'Ed25519':
    case 'Ed448':
      jwk.crv ||= name;
      jwk.alg = 'EdDSA';
      return jwk;
    case 'AES-CTR':
    case 'AES-CBC':
    case 'AES-GCM':
    case 'AES-KW':
      jwk.alg = lazyAes().getAlgorithmName(name, key.algorithm.length);
      return jwk;
    case 'HMAC':
      jwk.alg = normalizeHashName(
        key.algorithm.hash.name,
        normalizeHashName.kContextJwkHmac);
      return jwk;
  }
  throw lazyDOMException('Not yet supported', 'NotSupportedError');
}

async function exportKey(format, key) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');

  validateString(format, 'format');
  validateOneOf(format, 'format', kExportFormats);
  if (!isCryptoKey(key))
    throw new ERR_INVALID_ARG_TYPE('key', 'CryptoKey', key);

  if (!key.extractable)
    throw lazyDOMException('key is not extractable', 'InvalidAccessError');

  switch (format) {
    case 'spki': return exportKeySpki(key);
    case 'pkcs8': return exportKeyPkcs8(key);
    case 'jwk': return exportKeyJWK(key);
    case 'raw': return exportKeyRaw(key);
  }
}

// HKDF and PBKDF2 keys: raw bytes that never leave the key.
function importGenericSecretKey(
  { name, length },
  format,
  keyData,
  extractable,
  keyUsages) {
  if (extractable)
    throw lazyDOMException(`${name} keys are not extractable`, 'SyntaxError');

  const usagesSet = new SafeSet(keyUsages);
  if (hasAnyNotIn(usagesSet, ['deriveKey', 'deriveBits'])) {
    throw lazyDOMException(
      `Unsupported key usage for a ${name} key`,
      'SyntaxError');
  }

  switch (format) {
    case 'raw': {
      const checkLength = keyData.byteLength * 8;
      if (length !== undefined && length !== checkLength)
        throw lazyDOMException('Invalid key length', 'DataError');

      const keyObject = createSecretKey(keyData);
      return new InternalCryptoKey(keyObject, { name }, keyUsages, false);
    }
  }

  throw lazyDOMException(
    `Unable to import ${name} key with format ${format}`,
    'NotSupportedError');
}

async function importKey(
  format,
  keyData,
  algorithm,
  extractable,
  keyUsages) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');

  validateString(format, 'format');
  validateOneOf(format, 'format', kExportFormats);
  if (format !== 'jwk')
    keyData = getArrayBufferOrView(keyData, 'keyData');
  algorithm = normalizeAlgorithm(algorithm);
  validateBoolean(extractable, 'extractable');
  validateArray(keyUsages, 'keyUsages');
  switch (algorithm.name) {
    case 'RSASSA-PKCS1-v1_5':
    case 'RSA-PSS':
    case 'RSA-OAEP':
      return lazyRsa()
        .rsaImportKey(format, keyData, algorithm, extractable, keyUsages);
    case 'ECDSA':
    case 'ECDH':
      return lazyEc()
        .ecImportKey(format, keyData, algorithm, extractable, keyUsages);
    case 'Ed25519':
    case 'Ed448':
    case 'X25519':
    case 'X448':
      return lazyCfrg()
        .cfrgImportKey(format, keyData, algorithm, extractable, keyUsages);
    case 'HMAC':
      return lazyMac()
        .hmacImportKey(format, keyData, algorithm, extractable, keyUsages);
    case 'AES-CTR':
    case 'AES-CBC':
    case 'AES-GCM':
    case 'AES-KW':
      return lazyAes()
        .aesImportKey(algorithm, format, keyData, extractable, keyUsages);
    case 'HKDF':
    case 'PBKDF2':
      return importGenericSecretKey(
        algorithm,
        format,
        keyData,
        extractable,
        keyUsages);
  }

  throw unrecognizedName('NotSupportedError');
}

// A JWK is wrapped as its JSON text, padded with 1 to 8 spaces to a
// multiple of 8 (the length counted in UTF-16 code units), as UTF-8.
async function wrapKey(format, key, wrappingKey, algorithm) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  algorithm = normalizeAlgorithm(algorithm);
  let keyData = await ReflectApply(exportKey, this, [format, key]);

  if (format === 'jwk') {
    if (keyData == null || typeof keyData !== 'object')
      throw lazyDOMException('Invalid exported JWK key', 'DataError');
    const json = JSONStringify(keyData);
    const padding = 8 - (json.length % 8);
    const ec = new TextEncoder();
    keyData = ec.encode(json + StringPrototypeRepeat(' ', padding));
  }

  return cipherOrWrap(
    kWebCryptoCipherEncrypt,
    algorithm,
    wrappingKey,
    keyData,
    'wrapKey');
}

async function unwrapKey(
  format,
  wrappedKey,
  unwrappingKey,
  unwrapAlgo,
  unwrappedKeyAlgo,
  extractable,
  keyUsages) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  wrappedKey = getArrayBufferOrView(wrappedKey, 'wrappedKey');
  unwrapAlgo = normalizeAlgorithm(unwrapAlgo);
  let keyData = await cipherOrWrap(
    kWebCryptoCipherDecrypt,
    unwrapAlgo,
    unwrappingKey,
    wrappedKey,
    'unwrapKey');

  if (format === 'jwk') {
    // Without ICU data there is no strict decoder; replacement decoding
    // still fails the JSON parse on anything that is not text.
    const dec = new TextDecoder('utf-8', {
      fatal: process.versions.icu !== undefined,
    });
    try {
      keyData = JSONParse(dec.decode(keyData));
    } catch {
      throw lazyDOMException('Invalid imported JWK key', 'DataError');
    }
  }

  return ReflectApply(
    importKey,
    this,
    [format, keyData, unwrappedKeyAlgo, extractable, keyUsages]);
}

function signVerify(algorithm, key, data, signature) {
  algorithm = normalizeAlgorithm(algorithm);
  if (!isCryptoKey(key))
    throw new ERR_INVALID_ARG_TYPE('key', 'CryptoKey', key);
  data = getArrayBufferOrView(data, 'data');
  let usage = 'sign';
  if (signature !== undefined) {
    signature = getArrayBufferOrView(signature, 'signature');
    usage = 'verify';
  }

  if (!ArrayPrototypeIncludes(key.usages, usage) ||
      algorithm.name !== key.algorithm.name) {
    throw lazyDOMException(
      `Unable to use this key to ${usage}`,
      'InvalidAccessError');
  }

  switch (algorithm.name) {
    case 'RSA-PSS':
    case 'RSASSA-PKCS1-v1_5':
      return lazyRsa().rsaSignVerify(key, data, algorithm, signature);
    case 'ECDSA':
      return lazyEc().ecdsaSignVerify(key, data, algorithm, signature);
    case 'Ed25519':
    case 'Ed448':
      return lazyCfrg().eddsaSignVerify(key, data, algorithm, signature);
    case 'HMAC':
      return lazyMac().hmacSignVerify(key, data, algorithm, signature);
  }
  // Programs compare this text; it stays as it always was.
  throw lazyDOMException('Unrecognized named.', 'NotSupportedError');
}

async function sign(algorithm, key, data) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  return signVerify(algorithm, key, data);
}

async function verify(algorithm, key, signature, data) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  return signVerify(algorithm, key, data, signature);
}

async function cipherOrWrap(mode, algorithm, key, data, op) {
  algorithm = normalizeAlgorithm(algorithm);
  if (!isCryptoKey(key))
    throw new ERR_INVALID_ARG_TYPE('key', 'CryptoKey', key);
  if (algorithm.name !== key.algorithm.name ||
      !ArrayPrototypeIncludes(key.usages, op)) {
    throw lazyDOMException(
      'The requested operation is not valid for the provided key',
      'InvalidAccessError');
  }

  data = getArrayBufferOrView(data, 'data');
  validateMaxBufferLength(data, 'data');

  switch (algorithm.name) {
    case 'RSA-OAEP':
      return lazyRsa().rsaCipher(mode, key, data, algorithm);
    case 'AES-CTR':
    case 'AES-CBC':
    case 'AES-GCM':
      return lazyAes().aesCipher(mode, key, data, algorithm);
    case 'AES-KW':
      if (op === 'wrapKey' || op === 'unwrapKey')
        return lazyAes().aesCipher(mode, key, data, algorithm);
  }
  throw unrecognizedName('NotSupportedError');
}

async function encrypt(algorithm, key, data) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  return cipherOrWrap(kWebCryptoCipherEncrypt, algorithm, key, data,
                      'encrypt');
}

async function decrypt(algorithm, key, data) {
  if (this !== subtle) throw new ERR_INVALID_THIS('SubtleCrypto');
  return cipherOrWrap(kWebCryptoCipherDecrypt, algorithm, key, data,
                      'decrypt');
}

// The classes are the interfaces; their one instance each is made without
// running the constructor, which always refuses.
class SubtleCrypto {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }
}
const subtle = ReflectConstruct(function() {}, [], SubtleCrypto);

class Crypto {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get subtle() {
    if (this !== crypto) throw new ERR_INVALID_THIS('Crypto');
    return subtle;
  }
}
const crypto = ReflectConstruct(function() {}, [], Crypto);

function getRandomValues(array) {
  if (this !== crypto) throw new ERR_INVALID_THIS('Crypto');
  return ReflectApply(_getRandomValues, this, arguments);
}

function randomUUID() {
  if (this !== crypto) throw new ERR_INVALID_THIS('Crypto');
  return _randomUUID();
}

const kMethod = { __proto__: null, enumerable: true, configurable: true,
                  writable: true };

ObjectDefineProperties(
  Crypto.prototype, {
    [SymbolToStringTag]: {
      __proto__: null,
      enumerable: false,
      configurable: true,
      writable: false,
      value: 'Crypto',
    },
    subtle: { __proto__: null, enumerable: true },
    getRandomValues: { ...kMethod, value: getRandomValues },
    randomUUID: { ...kMethod, value: randomUUID },
    CryptoKey: {
      __proto__: null,
      enumerable: true,
      configurable: true,
      writable: true,
      value: CryptoKey,
    },
  });

ObjectDefineProperties(
  SubtleCrypto.prototype, {
    [SymbolToStringTag]: {
      __proto__: null,
      enumerable: false,
      configurable: true,
      writable: false,
      value: 'SubtleCrypto',
    },
    encrypt: { ...kMethod, value: encrypt },
    decrypt: { ...kMethod, value: decrypt },
    sign: { ...kMethod, value: sign },
    verify: { ...kMethod, value: verify },
    digest: { ...kMethod, value: digest },
    generateKey: { ...kMethod, value: generateKey },
    deriveKey: { ...kMethod, value: deriveKey },
    deriveBits: { ...kMethod, value: deriveBits },
    importKey: { ...kMethod, value: importKey },
    exportKey: { ...kMethod, value: exportKey },
    wrapKey: { ...kMethod, value: wrapKey },
    unwrapKey: { ...kMethod, value: unwrapKey },
  });

module.exports = {
  Crypto,
  CryptoKey,
  SubtleCrypto,
  crypto,
};
