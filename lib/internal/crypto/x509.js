'use strict';

const {
  ObjectSetPrototypeOf,
  SafeMap,
  Symbol,
} = primordials;

const {
  parseX509,
  X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT,
  X509_CHECK_FLAG_NEVER_CHECK_SUBJECT,
  X509_CHECK_FLAG_NO_WILDCARDS,
  X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
  X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS,
  X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS,
} = internalBinding('crypto');

const {
  PublicKeyObject,
  isKeyObject,
} = require('internal/crypto/keys');

const { kHandle } = require('internal/crypto/util');

const {
  customInspectSymbol: kInspect,
  kEmptyObject,
} = require('internal/util');

const {
  validateBoolean,
  validateObject,
  validateString,
} = require('internal/validators');

const { inspect } = require('internal/util/inspect');

const { Buffer } = require('buffer');

const { isArrayBufferView } = require('internal/util/types');

const {
  kClone,
  kDeserialize,
  markTransferable,
} = require('internal/worker/js_transferable');

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');

const kInternalState = Symbol('kInternalState');

function isX509Certificate(value) {
  return value != null && value[kInternalState] !== undefined;
}

// The options of checkHost, checkEmail and checkIP as OpenSSL's flags.
function getFlags(options = kEmptyObject) {
  validateObject(options, 'options');
  const {
    subject = 'default',
    wildcards = true,
    partialWildcards = true,
    multiLabelWildcards = false,
    singleLabelSubdomains = false,
  } = options;
  let flags = 0;
  validateString(subject, 'options.subject');
  validateBoolean(wildcards, 'options.wildcards');
  validateBoolean(partialWildcards, 'options.partialWildcards');
  validateBoolean(multiLabelWildcards, 'options.multiLabelWildcards');
  validateBoolean(singleLabelSubdomains, 'options.singleLabelSubdomains');
  switch (subject) {
    case 'default': break;
    case 'always': flags |= X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT; break;
    case 'never': flags |= X509_CHECK_FLAG_NEVER_CHECK_SUBJECT; break;
    default:
      throw new ERR_INVALID_ARG_VALUE('options.subject', subject);
  }
  if (!wildcards) flags |= X509_CHECK_FLAG_NO_WILDCARDS;
  if (!partialWildcards) flags |= X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
  if (multiLabelWildcards) flags |= X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS;
  if (singleLabelSubdomains) flags |= X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS;
  return flags;
}

// Each native getter runs once per object. A plain function, not a private
// method: certificates made from a native handle (issuers, clones) share the
// prototype but never ran the class's constructor.
function cached(cert, name, compute) {
  const state = cert[kInternalState];
  if (state.has(name)) return state.get(name);
  const value = compute(cert[kHandle]);
  state.set(name, value);
  return value;
}

// Certificates made from a native handle (issuers, TLS peers, clones).
class InternalX509Certificate {
  constructor(handle) {
    markTransferable(this);
    this[kHandle] = handle;
    this[kInternalState] = new SafeMap();
  }
}

class X509Certificate {
  constructor(buffer) {
    if (typeof buffer === 'string')
      buffer = Buffer.from(buffer);
    if (!isArrayBufferView(buffer)) {
      throw new ERR_INVALID_ARG_TYPE(
        'buffer',
        ['string', 'Buffer', 'TypedArray', 'DataView'],
        buffer);
    }
    // A certificate travels in messages as a clone sharing the parsed one.
    markTransferable(this);
    this[kHandle] = parseX509(buffer);
    this[kInternalState] = new SafeMap();
  }

  [kClone]() {
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/crypto/x509:InternalX509Certificate',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
  }

  [kInspect](depth, options) {
    if (depth < 0)
      return this;

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `X509Certificate ${inspect({
      subject: this.subject,
      subjectAltName: this.subjectAltName,
      issuer: this.issuer,
      infoAccess: this.infoAccess,
      validFrom: this.validFrom,
      validTo: this.validTo,
      fingerprint: this.fingerprint,
      fingerprint256: this.fingerprint256,
      fingerprint512: this.fingerprint512,
      keyUsage: this.keyUsage,
      serialNumber: this.serialNumber,
    }, opts)}`;
  }

  get subject() {
    return cached(this, 'subject', (h) => h.subject());
  }

  get subjectAltName() {
    return cached(this, 'subjectAltName', (h) => h.subjectAltName());
  }

  get issuer() {
    return cached(this, 'issuer', (h) => h.issuer());
  }

  get issuerCertificate() {
    return cached(this, 'issuerCertificate', (h) => {
      const issuer = h.getIssuerCert();
      return issuer ? new InternalX509Certificate(issuer) : undefined;
    });
  }

  get infoAccess() {
    return cached(this, 'infoAccess', (h) => h.infoAccess());
  }

  get validFrom() {
    return cached(this, 'validFrom', (h) => h.validFrom());
  }

  get validTo() {
    return cached(this, 'validTo', (h) => h.validTo());
  }

  get fingerprint() {
    return cached(this, 'fingerprint', (h) => h.fingerprint());
  }

  get fingerprint256() {
    return cached(this, 'fingerprint256', (h) => h.fingerprint256());
  }

  get fingerprint512() {
    return cached(this, 'fingerprint512', (h) => h.fingerprint512());
  }

  get keyUsage() {
    return cached(this, 'keyUsage', (h) => h.keyUsage());
  }

  get serialNumber() {
    return cached(this, 'serialNumber', (h) => h.serialNumber());
  }

  get raw() {
    return cached(this, 'raw', (h) => h.raw());
  }

  get publicKey() {
    return cached(this, 'publicKey',
                        (h) => new PublicKeyObject(h.publicKey()));
  }

  toString() {
    return cached(this, 'pem', (h) => h.pem());
  }

  // There is no standard JSON encoding for X509 certificates: the PEM text.
  toJSON() { return this.toString(); }

  get ca() {
    return cached(this, 'ca', (h) => h.checkCA());
  }

  checkHost(name, options) {
    validateString(name, 'name');
    return this[kHandle].checkHost(name, getFlags(options));
  }

  checkEmail(email, options) {
    validateString(email, 'email');
    return this[kHandle].checkEmail(email, getFlags(options));
  }

  checkIP(ip, options) {
    validateString(ip, 'ip');
    // OpenSSL ignores the flags for addresses; they are still validated.
    return this[kHandle].checkIP(ip, getFlags(options));
  }

  checkIssued(otherCert) {
    if (!isX509Certificate(otherCert))
      throw new ERR_INVALID_ARG_TYPE('otherCert', 'X509Certificate', otherCert);
    return this[kHandle].checkIssued(otherCert[kHandle]);
  }

  checkPrivateKey(pkey) {
    if (!isKeyObject(pkey))
      throw new ERR_INVALID_ARG_TYPE('pkey', 'KeyObject', pkey);
    if (pkey.type !== 'private')
      throw new ERR_INVALID_ARG_VALUE('pkey', pkey);
    return this[kHandle].checkPrivateKey(pkey[kHandle]);
  }

  verify(pkey) {
    if (!isKeyObject(pkey))
      throw new ERR_INVALID_ARG_TYPE('pkey', 'KeyObject', pkey);
    if (pkey.type !== 'public')
      throw new ERR_INVALID_ARG_VALUE('pkey', pkey);
    return this[kHandle].verify(pkey[kHandle]);
  }

  toLegacyObject() {
    return this[kHandle].toLegacy();
  }
}

InternalX509Certificate.prototype.constructor = X509Certificate;
ObjectSetPrototypeOf(
  InternalX509Certificate.prototype,
  X509Certificate.prototype);

module.exports = {
  X509Certificate,
  InternalX509Certificate,
  isX509Certificate,
};
