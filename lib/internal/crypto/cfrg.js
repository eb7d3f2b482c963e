'use strict';

// Web Crypto Ed25519, Ed448, X25519 and X448 (still experimental): key
// generation, import and export, and EdDSA signatures.

const {
  SafeSet,
  StringPrototypeToLowerCase,
} = primordials;

const { Buffer } = require('buffer');

const {
  ECKeyExportJob,
  KeyObjectHandle,
  SignJob,
  kCryptoJobAsync,
  kKeyTypePrivate,
  kKeyTypePublic,
  kSignJobModeSign,
  kSignJobModeVerify,
} = internalBinding('crypto');

const {
  getArrayBufferOrView,
  getUsagesUnion,
  hasAnyNotIn,
  jobPromise,
  validateJwkExtractable,
  validateKeyOps,
  kHandle,
  kKeyObject,
} = require('internal/crypto/util');

const {
  emitExperimentalWarning,
  lazyDOMException,
  promisify,
} = require('internal/util');

const {
  generateKeyPair: _generateKeyPair,
} = require('internal/crypto/keygen');

const {
  InternalCryptoKey,
  newCryptoKeyPair,
  createPublicKey,
  importDerKey,
  PrivateKeyObject,
  PublicKeyObject,
} = require('internal/crypto/keys');

const generateKeyPair = promisify(_generateKeyPair);

// Raw key sizes in bytes.
const kRawKeyLengths = {
  __proto__: null,
  'Ed25519': 32,
  'X25519': 32,
  'Ed448': 57,
  'X448': 56,
};

function warn(name) {
  emitExperimentalWarning(`The ${name} Web Crypto API algorithm`);
}

function isEdDSA(name) {
  return name === 'Ed25519' || name === 'Ed448';
}

function verifyAcceptableCfrgKeyUse(name, isPublic, usages) {
  let checkSet;
  switch (name) {
    case 'X25519':
    case 'X448':
      checkSet = isPublic ? [] : ['deriveKey', 'deriveBits'];
      break;
    case 'Ed25519':
    case 'Ed448':
      checkSet = isPublic ? ['verify'] : ['sign'];
      break;
    default:
      throw lazyDOMException(
        'The algorithm is not supported', 'NotSupportedError');
  }
  if (hasAnyNotIn(usages, checkSet)) {
    throw lazyDOMException(
      `Unsupported key usage for a ${name} key`,
      'SyntaxError');
  }
}

function createCFRGRawKey(name, keyData, isPublic) {
  const handle = new KeyObjectHandle();
  keyData = getArrayBufferOrView(keyData, 'keyData');

  const expected = kRawKeyLengths[name];
  if (keyData.byteLength !== expected) {
    throw lazyDOMException(
      `${name} raw keys must be exactly ${expected}-bytes`, 'DataError');
  }

  const keyType = isPublic ? kKeyTypePublic : kKeyTypePrivate;
  if (!handle.initEDRaw(name, keyData, keyType))
    throw lazyDOMException('Invalid keyData', 'DataError');

  return isPublic ? new PublicKeyObject(handle) : new PrivateKeyObject(handle);
}

async function cfrgGenerateKey(algorithm, extractable, keyUsages) {
  const { name } = algorithm;
  warn(name);

  const usageSet = new SafeSet(keyUsages);
  if (isEdDSA(name)) {
    if (hasAnyNotIn(usageSet, ['sign', 'verify'])) {
      throw lazyDOMException(
        `Unsupported key usage for an ${name} key`,
        'SyntaxError');
    }
  } else if (hasAnyNotIn(usageSet, ['deriveKey', 'deriveBits'])) {
    throw lazyDOMException(
      `Unsupported key usage for an ${name} key`,
      'SyntaxError');
  }

  let keyPair;
  try {
    keyPair = await generateKeyPair(StringPrototypeToLowerCase(name));
  } catch (err) {
    throw lazyDOMException(
      'The operation failed for an operation-specific reason',
      { name: 'OperationError', cause: err });
  }

  let publicUsages;
  let privateUsages;
  if (isEdDSA(name)) {
    publicUsages = getUsagesUnion(usageSet, 'verify');
    privateUsages = getUsagesUnion(usageSet, 'sign');
  } else {
    publicUsages = [];
    privateUsages = getUsagesUnion(usageSet, 'deriveKey', 'deriveBits');
  }

  const keyAlgorithm = { name };

  const { publicKey, privateKey } = newCryptoKeyPair(
    keyPair, keyAlgorithm, publicUsages, privateUsages, extractable);
  return { privateKey, publicKey };
}

function cfrgExportKey(key, format) {
  warn(key.algorithm.name);
  return jobPromise(() => new ECKeyExportJob(
    kCryptoJobAsync,
    format,
    key[kKeyObject][kHandle]));
}

async function cfrgImportKey(
  format,
  keyData,
  algorithm,
  extractable,
  keyUsages) {

  const { name } = algorithm;
  let keyObject;
  const usagesSet = new SafeSet(keyUsages);
  warn(name);
  switch (format) {
    case 'spki': {
      verifyAcceptableCfrgKeyUse(name, true, usagesSet);
      keyObject = importDerKey(keyData, 'spki');
      break;
    }
    case 'pkcs8': {
      verifyAcceptableCfrgKeyUse(name, false, usagesSet);
      keyObject = importDerKey(keyData, 'pkcs8');
      break;
    }
    case 'jwk': {
      if (keyData == null || typeof keyData !== 'object')
        throw lazyDOMException('Invalid JWK keyData', 'DataError');
      if (keyData.kty !== 'OKP')
        throw lazyDOMException('Invalid key type', 'DataError');
      if (keyData.crv !== name)
        throw lazyDOMException('Subtype mismatch', 'DataError');
      const isPublic = keyData.d === undefined;

      if (usagesSet.size > 0 && keyData.use !== undefined) {
        const checkUse = isEdDSA(name) ? 'sig' : 'enc';
        if (keyData.use !== checkUse)
          throw lazyDOMException('Invalid use type', 'DataError');
      }

      validateKeyOps(keyData.key_ops, usagesSet);

      validateJwkExtractable(keyData, extractable);

      if (keyData.alg !== undefined) {
        if (typeof keyData.alg !== 'string')
          throw lazyDOMException('Invalid alg', 'DataError');
        if (isEdDSA(name) && keyData.alg !== 'EdDSA')
          throw lazyDOMException('Invalid alg', 'DataError');
      }

      // Members that are no text would fail later as argument errors.
      if (typeof keyData.x !== 'string' ||
          (!isPublic && typeof keyData.d !== 'string')) {
        throw lazyDOMException('Invalid JWK keyData', 'DataError');
      }

      verifyAcceptableCfrgKeyUse(name, isPublic, usagesSet);

      // The base64 reader takes the base64url alphabet too.
      const publicKeyObject = createCFRGRawKey(
        name,
        Buffer.from(keyData.x, 'base64'),
        true);

      if (isPublic) {
        keyObject = publicKeyObject;
      } else {
        keyObject = createCFRGRawKey(
          name,
          Buffer.from(keyData.d, 'base64'),
          false);

        if (!createPublicKey(keyObject).equals(publicKeyObject))
          throw lazyDOMException('Invalid JWK keyData', 'DataError');
      }
      break;
    }
    case 'raw': {
      verifyAcceptableCfrgKeyUse(name, true, usagesSet);
      keyObject = createCFRGRawKey(name, keyData, true);
      break;
    }
    default:
      throw lazyDOMException(
        `Unable to import ${name} key with format ${format}`,
        'NotSupportedError');
  }

  if (keyObject.asymmetricKeyType !== StringPrototypeToLowerCase(name))
    throw lazyDOMException('Invalid key type', 'DataError');

  return new InternalCryptoKey(
    keyObject,
    { name },
    keyUsages,
    extractable);
}

function eddsaSignVerify(key, data, { name, context }, signature) {
  warn(name);
  const mode = signature === undefined ? kSignJobModeSign : kSignJobModeVerify;
  const type = mode === kSignJobModeSign ? 'private' : 'public';

  if (key.type !== type)
    throw lazyDOMException(`Key must be a ${type} key`, 'InvalidAccessError');

  if (name === 'Ed448' && context !== undefined) {
    context =
      getArrayBufferOrView(context, 'algorithm.context');
    if (context.byteLength !== 0) {
      throw lazyDOMException(
        'Non zero-length context is not yet supported.', 'NotSupportedError');
    }
  }

  return jobPromise(() => new SignJob(
    kCryptoJobAsync,
    mode,
    key[kKeyObject][kHandle],
    undefined,
    undefined,
    undefined,
    data,
    undefined,
    undefined,
    undefined,
    undefined,
    signature));
}

module.exports = {
  cfrgExportKey,
  cfrgImportKey,
  cfrgGenerateKey,
  eddsaSignVerify,
};
