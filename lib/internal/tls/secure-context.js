'use strict';

// Applies the options of tls.createSecureContext() to a native
// SecureContext. The order matters: CA certificates go in before the
// certificate so that its issuer is found, and the cipher lists before the
// version fix-up that depends on them.

const {
  ArrayIsArray,
  ArrayPrototypeFilter,
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
} = primordials;

const {
  codes: {
    ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');

const {
  validateInt32,
  validateObject,
  validateString,
} = require('internal/validators');

const { isArrayBufferView } = require('internal/util/types');

const kTLS13 = 0x304;
const kTLS12 = 0x303;

function toV(which, v, types) {
  if (typeof v === 'string' || isArrayBufferView(v)) return v;
  throw new ERR_INVALID_ARG_TYPE(which, types, v);
}

function validateKeyOrCertOption(name, value) {
  if (typeof value !== 'string' && !isArrayBufferView(value)) {
    throw new ERR_INVALID_ARG_TYPE(
      `options.${name}`,
      ['string', 'Buffer', 'TypedArray', 'DataView'],
      value);
  }
}

// Each list entry is a string or a byte view; an array may hold several.
function forEachOption(value, name, fn) {
  if (ArrayIsArray(value)) {
    ArrayPrototypeForEach(value, (v) => {
      validateKeyOrCertOption(name, v);
      fn(v);
    });
  } else {
    validateKeyOrCertOption(name, value);
    fn(value);
  }
}

function setKey(context, key, passphrase, name) {
  validateKeyOrCertOption(`${name}.key`, key);
  if (passphrase !== undefined && passphrase !== null)
    validateString(passphrase, `${name}.passphrase`);
  context.setKey(key, passphrase);
}

// Splits a cipher list into its TLS 1.3 suites and the rest.
function processCiphers(ciphers, name) {
  ciphers = StringPrototypeSplit(ciphers || require('tls').DEFAULT_CIPHERS,
                                 ':');
  const cipherList = ArrayPrototypeJoin(
    ArrayPrototypeFilter(ciphers, (cipher) => {
      return cipher.length > 0 && !StringPrototypeStartsWith(cipher, 'TLS_');
    }), ':');
  const cipherSuites = ArrayPrototypeJoin(
    ArrayPrototypeFilter(ciphers, (cipher) => {
      return cipher.length > 0 && StringPrototypeStartsWith(cipher, 'TLS_');
    }), ':');

  // Nothing left at all means the caller named only unknown ciphers.
  if (cipherSuites === '' && cipherList === '')
    throw new ERR_INVALID_ARG_VALUE(name, ciphers);
  return { cipherList, cipherSuites };
}

function configSecureContext(context, options = {}, name = 'options') {
  validateObject(options, name);

  const {
    ca,
    cert,
    ciphers = require('tls').DEFAULT_CIPHERS,
    clientCertEngine,
    crl,
    dhparam,
    ecdhCurve = require('tls').DEFAULT_ECDH_CURVE,
    key,
    passphrase,
    pfx,
    privateKeyIdentifier,
    privateKeyEngine,
    sessionIdContext,
    sessionTimeout,
    sigalgs,
    ticketKeys,
  } = options;

  if (ca) {
    forEachOption(ca, `${name}.ca`, (v) => context.addCACert(v));
  } else {
    context.addRootCerts();
  }

  if (cert) {
    forEachOption(cert, `${name}.cert`, (v) => context.setCert(v));
  }

  if (key) {
    if (ArrayIsArray(key)) {
      ArrayPrototypeForEach(key, (val) => {
        if (val !== null && typeof val === 'object' && !isArrayBufferView(val)) {
          setKey(context, val.pem, val.passphrase || passphrase, `${name}.key`);
        } else {
          setKey(context, val, passphrase, name);
        }
      });
    } else {
      setKey(context, key, passphrase, name);
    }
  }

  if (sigalgs !== undefined && sigalgs !== null) {
    validateString(sigalgs, `${name}.sigalgs`);
    if (sigalgs === '')
      throw new ERR_INVALID_ARG_VALUE(`${name}.sigalgs`, sigalgs);
    context.setSigalgs(sigalgs);
  }

  if (privateKeyIdentifier !== undefined && privateKeyIdentifier !== null) {
    if (privateKeyEngine === undefined || privateKeyEngine === null) {
      // An identifier alone names no key.
    } else if (typeof privateKeyEngine !== 'string') {
      throw new ERR_INVALID_ARG_TYPE(`${name}.privateKeyEngine`,
                                     ['string', 'null', 'undefined'],
                                     privateKeyEngine);
    } else if (typeof privateKeyIdentifier !== 'string') {
      throw new ERR_INVALID_ARG_TYPE(`${name}.privateKeyIdentifier`,
                                     ['string', 'null', 'undefined'],
                                     privateKeyIdentifier);
    } else if (typeof context.setEngineKey !== 'function') {
      throw new ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED();
    } else {
      context.setEngineKey(privateKeyIdentifier, privateKeyEngine);
    }
  }

  if (ciphers !== undefined && ciphers !== null)
    validateString(ciphers, `${name}.ciphers`);

  const { cipherList, cipherSuites } =
    processCiphers(ciphers, `${name}.ciphers`);

  if (cipherSuites !== '') context.setCipherSuites(cipherSuites);
  context.setCiphers(cipherList);

  // Without any TLS 1.2 cipher only TLS 1.3 can be spoken.
  if (cipherList === '' &&
      context.getMinProto() < kTLS13 &&
      context.getMaxProto() > kTLS12) {
    context.setMinProto(kTLS13);
  }

  validateString(ecdhCurve, `${name}.ecdhCurve`);
  context.setECDHCurve(ecdhCurve);

  if (dhparam !== undefined && dhparam !== null) {
    validateKeyOrCertOption(`${name}.dhparam`, dhparam);
    const warning = context.setDHParam(dhparam);
    if (warning)
      process.emitWarning(warning, 'SecurityWarning');
  }

  if (crl !== undefined && crl !== null) {
    forEachOption(crl, `${name}.crl`, (v) => context.addCRL(v));
  }

  if (sessionIdContext !== undefined && sessionIdContext !== null) {
    validateString(sessionIdContext, `${name}.sessionIdContext`);
    context.setSessionIdContext(sessionIdContext);
  }

  if (pfx !== undefined && pfx !== null) {
    const pfxs = ArrayIsArray(pfx) ? pfx : [pfx];
    ArrayPrototypeForEach(pfxs, (val) => {
      let raw = val;
      let pass = passphrase;
      if (val !== null && typeof val === 'object' && !isArrayBufferView(val)) {
        raw = val.buf;
        if (val.passphrase !== undefined) pass = val.passphrase;
      }
      raw = toV(`${name}.pfx`, raw, ['string', 'Buffer']);
      if (pass !== undefined && pass !== null) {
        context.loadPKCS12(raw, typeof pass === 'string' ?
          Buffer.from(pass) : pass);
      } else {
        context.loadPKCS12(raw);
      }
    });
  }

  if (typeof clientCertEngine === 'string') {
    if (typeof context.setClientCertEngine !== 'function')
      throw new ERR_CRYPTO_CUSTOM_ENGINE_NOT_SUPPORTED();
    context.setClientCertEngine(clientCertEngine);
  } else if (clientCertEngine !== undefined && clientCertEngine !== null) {
    throw new ERR_INVALID_ARG_TYPE(`${name}.clientCertEngine`,
                                   ['string', 'null', 'undefined'],
                                   clientCertEngine);
  }

  if (ticketKeys !== undefined && ticketKeys !== null) {
    if (!isArrayBufferView(ticketKeys)) {
      throw new ERR_INVALID_ARG_TYPE(`${name}.ticketKeys`,
                                     ['Buffer', 'TypedArray', 'DataView'],
                                     ticketKeys);
    }
    if (ticketKeys.byteLength !== 48) {
      throw new ERR_INVALID_ARG_VALUE(`${name}.ticketKeys`,
                                      ticketKeys.byteLength,
                                      'must be exactly 48 bytes');
    }
    context.setTicketKeys(ticketKeys);
  }

  if (sessionTimeout !== undefined && sessionTimeout !== null) {
    validateInt32(sessionTimeout, `${name}.sessionTimeout`);
    context.setSessionTimeout(sessionTimeout);
  }
}

module.exports = {
  configSecureContext,
};
