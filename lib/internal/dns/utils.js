'use strict';

const {
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  FunctionPrototypeBind,
  NumberParseInt,
  ObjectCreate,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
} = primordials;

const {
  ChannelWrap,
  strerror,
  AI_ADDRCONFIG,
  AI_ALL,
  AI_V4MAPPED,
} = internalBinding('cares_wrap');
const { getOptionValue } = require('internal/options');
const {
  validateArray,
  validateBoolean,
  validateInt32,
  validateNumber,
  validateOneOf,
  validateString,
} = require('internal/validators');
const {
  ERR_DNS_SET_SERVERS_FAILED,
  ERR_INVALID_ARG_VALUE,
  ERR_INVALID_IP_ADDRESS,
} = require('internal/errors').codes;

const IANA_DNS_PORT = 53;
const IPv6RE = /^\[([^[\]]*)\]/;
const addrSplitRE = /(^.+?)(?::(\d+))?$/;

// "internal/net" requires the stream stack; only the address tests are needed.
let internalNet;
function isIP(address) {
  internalNet ??= require('internal/net');
  return internalNet.isIP(address);
}

// Host names go to the resolver in their ASCII (IDNA) form.
const { toASCII } = require('internal/idna');

function validateTimeout(options) {
  const { timeout = -1 } = { ...options };
  validateInt32(timeout, 'options.timeout', -1);
  return timeout;
}

function validateTries(options) {
  const { tries = 4 } = { ...options };
  validateInt32(tries, 'options.tries', 1);
  return tries;
}

// A port of 0 or above 65535 cannot name a server.
function checkServerPort(port, serv, index) {
  if (port === 0 || port > 0xFFFF) {
    throw new ERR_INVALID_ARG_VALUE(`servers[${index}]`, serv,
                                    'has an invalid port');
  }
  return port;
}

// One server string as the (family, address, port) triple of the binding.
function parseServer(serv, index) {
  let ipVersion = isIP(serv);
  if (ipVersion !== 0) return [ipVersion, serv, IANA_DNS_PORT];

  const match = RegExpPrototypeExec(IPv6RE, serv);
  if (match) {
    ipVersion = isIP(match[1]);
    if (ipVersion !== 0) {
      const port = NumberParseInt(
        RegExpPrototypeSymbolReplace(addrSplitRE, serv, '$2')) || IANA_DNS_PORT;
      return [ipVersion, match[1], checkServerPort(port, serv, index)];
    }
  }

  const addrSplitMatch = RegExpPrototypeExec(addrSplitRE, serv);
  if (addrSplitMatch) {
    const hostIP = addrSplitMatch[1];
    ipVersion = isIP(hostIP);
    if (ipVersion !== 0) {
      const port = addrSplitMatch[2] === undefined ?
        IANA_DNS_PORT : NumberParseInt(addrSplitMatch[2]);
      return [ipVersion, hostIP, checkServerPort(port, serv, index)];
    }
  }

  throw new ERR_INVALID_IP_ADDRESS(serv);
}

// Sets the triples on the resolver's channel; on failure puts the old list
// back (as triples, the only form the binding takes) and throws.
function applyServers(resolver, triples, servers) {
  const orig = resolver._handle.getServers() || [];
  const errorNumber = resolver._handle.setServers(triples);
  if (errorNumber !== 0) {
    const restore = ArrayPrototypeMap(orig, ({ 0: address, 1: port }) =>
      [isIP(address), address, port || IANA_DNS_PORT]);
    resolver._handle.setServers(restore);
    throw new ERR_DNS_SET_SERVERS_FAILED(strerror(errorNumber),
                                         ArrayPrototypeJoin(servers, ','));
  }
}

class ResolverBase {
  constructor(options = undefined) {
    const timeout = validateTimeout(options);
    const tries = validateTries(options);
    this._handle = new ChannelWrap(timeout, tries);
  }

  cancel() {
    this._handle.cancel();
  }

  getServers() {
    return ArrayPrototypeMap(this._handle.getServers() || [], (val) => {
      if (!val[1] || val[1] === IANA_DNS_PORT) return val[0];
      const host = isIP(val[0]) === 6 ? `[${val[0]}]` : val[0];
      return `${host}:${val[1]}`;
    });
  }

  setServers(servers) {
    validateArray(servers, 'servers');
    const triples = [];
    ArrayPrototypeForEach(servers, (serv, index) => {
      validateString(serv, `servers[${index}]`);
      ArrayPrototypePush(triples, parseServer(serv, index));
    });
    applyServers(this, triples, servers);
  }

  setLocalAddress(ipv4, ipv6) {
    validateString(ipv4, 'ipv4');
    if (ipv6 !== undefined) validateString(ipv6, 'ipv6');
    this._handle.setLocalAddress(ipv4, ipv6);
  }
}

let defaultResolver;
let dnsOrder;

function initializeDns() {
  const orderFromCLI = getOptionValue('--dns-result-order');
  if (!orderFromCLI) {
    dnsOrder ??= 'verbatim';
  } else {
    validateOneOf(orderFromCLI, 'dnsOrder', ['verbatim', 'ipv4first']);
    dnsOrder = orderFromCLI;
  }
}

function getDefaultResolver() {
  defaultResolver ??= new ResolverBase();
  return defaultResolver;
}

function setDefaultResolver(resolver) {
  defaultResolver = resolver;
}

const resolverKeys = [
  'getServers',
  'resolve',
  'resolve4',
  'resolve6',
  'resolveAny',
  'resolveCaa',
  'resolveCname',
  'resolveMx',
  'resolveNaptr',
  'resolveNs',
  'resolvePtr',
  'resolveSoa',
  'resolveSrv',
  'resolveTxt',
  'reverse',
];

// The exports' slots for the default resolver's methods, in their key order.
function defaultResolverSlots() {
  const slots = {};
  ArrayPrototypeForEach(resolverKeys, (key) => { slots[key] = null; });
  return slots;
}

// Script method, binding method and `resolve` record type of every query.
const queryMethods = [
  ['resolveAny', 'queryAny', 'ANY'],
  ['resolve4', 'queryA', 'A'],
  ['resolve6', 'queryAaaa', 'AAAA'],
  ['resolveCaa', 'queryCaa', 'CAA'],
  ['resolveCname', 'queryCname', 'CNAME'],
  ['resolveMx', 'queryMx', 'MX'],
  ['resolveNs', 'queryNs', 'NS'],
  ['resolveTxt', 'queryTxt', 'TXT'],
  ['resolveSrv', 'querySrv', 'SRV'],
  ['resolvePtr', 'queryPtr', 'PTR'],
  ['resolveNaptr', 'queryNaptr', 'NAPTR'],
  ['resolveSoa', 'querySoa', 'SOA'],
  ['reverse', 'getHostByAddr'],
];

// Puts the methods `makeQuery(bindingName)` builds (callback or promise form)
// on `prototype`; returns `resolve`'s record types, without inherited keys.
function defineQueryMethods(prototype, makeQuery) {
  const resolveMap = ObjectCreate(null);
  ArrayPrototypeForEach(queryMethods, (entry) => {
    const query = makeQuery(entry[1]);
    prototype[entry[0]] = query;
    if (entry[2] !== undefined) resolveMap[entry[2]] = query;
  });
  return resolveMap;
}

// The entries of an `all` lookup; `family` is the one asked for, if any.
function lookupEntries(addresses, family) {
  return ArrayPrototypeMap(addresses, (address) => ({
    address,
    family: family || isIP(address),
  }));
}

// The records of an answer with their TTLs, when the query asked for them.
function withTtls(result, ttls, wanted) {
  if (!ttls || !wanted) return result;
  return ArrayPrototypeMap(
    result, (address, index) => ({ address, ttl: ttls[index] }));
}

function bindDefaultResolver(target, source) {
  const resolver = getDefaultResolver();
  ArrayPrototypeForEach(resolverKeys, (key) => {
    target[key] = FunctionPrototypeBind(source[key], resolver);
  });
}

// The exports of "internal/dns/promises" once it is loaded, so that the
// "dns" module's setServers rebinds them too.
let promisesExports = null;
function setPromisesExports(exports) {
  promisesExports = exports;
}
function getPromisesExports() {
  return promisesExports;
}

function validateHints(hints) {
  if ((hints & ~(AI_ADDRCONFIG | AI_ALL | AI_V4MAPPED)) !== 0) {
    throw new ERR_INVALID_ARG_VALUE('hints', hints);
  }
}

// hints, family, all and verbatim of a lookup's options object, checked in
// that order; `parseFamily` turns a given family into its number.
function parseLookupOptions(options, parseFamily, verbatim) {
  let hints = 0;
  let family = 0;
  let all = false;
  if (options?.hints != null) {
    validateNumber(options.hints, 'options.hints');
    hints = options.hints >>> 0;
    validateHints(hints);
  }
  if (options?.family != null) family = parseFamily(options.family);
  if (options?.all != null) {
    validateBoolean(options.all, 'options.all');
    all = options.all;
  }
  if (options?.verbatim != null) {
    validateBoolean(options.verbatim, 'options.verbatim');
    verbatim = options.verbatim;
  }
  return { hints, family, all, verbatim };
}

let invalidHostnameWarningEmitted = false;
function emitInvalidHostnameWarning(hostname) {
  if (invalidHostnameWarningEmitted) return;
  invalidHostnameWarningEmitted = true;
  process.emitWarning(
    `The provided hostname "${hostname}" is not a valid ` +
    'hostname, and is supported in the dns module solely for compatibility.',
    'DeprecationWarning',
    'DEP0118',
  );
}

function getDefaultVerbatim() {
  if (dnsOrder === undefined) initializeDns();
  return dnsOrder !== 'ipv4first';
}

function setDefaultResultOrder(order) {
  validateOneOf(order, 'dnsOrder', ['verbatim', 'ipv4first']);
  dnsOrder = order;
}

// Error code constants of both dns modules.
const errorCodes = {
  NODATA: 'ENODATA',
  FORMERR: 'EFORMERR',
  SERVFAIL: 'ESERVFAIL',
  NOTFOUND: 'ENOTFOUND',
  NOTIMP: 'ENOTIMP',
  REFUSED: 'EREFUSED',
  BADQUERY: 'EBADQUERY',
  BADNAME: 'EBADNAME',
  BADFAMILY: 'EBADFAMILY',
  BADRESP: 'EBADRESP',
  CONNREFUSED: 'ECONNREFUSED',
  TIMEOUT: 'ETIMEOUT',
  EOF: 'EOF',
  FILE: 'EFILE',
  NOMEM: 'ENOMEM',
  DESTRUCTION: 'EDESTRUCTION',
  BADSTR: 'EBADSTR',
  BADFLAGS: 'EBADFLAGS',
  NONAME: 'ENONAME',
  BADHINTS: 'EBADHINTS',
  NOTINITIALIZED: 'ENOTINITIALIZED',
  LOADIPHLPAPI: 'ELOADIPHLPAPI',
  ADDRGETNETWORKPARAMS: 'EADDRGETNETWORKPARAMS',
  CANCELLED: 'ECANCELLED',
};

module.exports = {
  bindDefaultResolver,
  defaultResolverSlots,
  defineQueryMethods,
  lookupEntries,
  parseLookupOptions,
  withTtls,
  getDefaultResolver,
  setDefaultResolver,
  validateHints,
  validateTimeout,
  validateTries,
  emitInvalidHostnameWarning,
  getDefaultVerbatim,
  setDefaultResultOrder,
  errorCodes,
  initializeDns,
  setPromisesExports,
  getPromisesExports,
  isIP,
  toASCII,
  ResolverBase,
};
