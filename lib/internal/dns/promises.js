'use strict';

const {
  ObjectDefineProperty,
  Promise,
  ReflectApply,
  Symbol,
} = primordials;

const {
  bindDefaultResolver,
  defaultResolverSlots,
  defineQueryMethods,
  getDefaultResolver,
  lookupEntries,
  parseLookupOptions,
  setDefaultResolver,
  emitInvalidHostnameWarning,
  getDefaultVerbatim,
  errorCodes,
  isIP,
  toASCII,
  setDefaultResultOrder,
  ResolverBase,
  setPromisesExports,
  withTtls,
} = require('internal/dns/utils');
const { dnsException } = require('internal/errors');
const {
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_ARG_VALUE,
  ERR_MISSING_ARGS,
} = require('internal/errors').codes;
const {
  validateOneOf,
  validatePort,
  validateString,
} = require('internal/validators');
const {
  GetAddrInfoReqWrap,
  GetNameInfoReqWrap,
  QueryReqWrap,
  getaddrinfo,
  getnameinfo,
} = internalBinding('cares_wrap');

const {
  hasObserver,
  startPerf,
  stopPerf,
} = require('internal/perf/observe');

const validFamilies = [0, 4, 6];

const kPerfHooksDnsLookupContext = Symbol('kPerfHooksDnsLookupContext');
const kPerfHooksDnsLookupServiceContext =
  Symbol('kPerfHooksDnsLookupServiceContext');
const kPerfHooksDnsLookupResolveContext =
  Symbol('kPerfHooksDnsLookupResolveContext');

// Ends the operation's entry, if one was started and is still observed.
function endPerf(req, key, detail) {
  if (req[key] && hasObserver('dns'))
    stopPerf(req, key, { detail });
}

function onlookup(err, addresses) {
  if (err) {
    this.reject(dnsException(err, 'getaddrinfo', this.hostname));
    return;
  }
  const family = this.family || isIP(addresses[0]);
  this.resolve({ address: addresses[0], family });
  endPerf(this, kPerfHooksDnsLookupContext, { addresses });
}

function onlookupall(err, addresses) {
  if (err) {
    this.reject(dnsException(err, 'getaddrinfo', this.hostname));
    return;
  }
  const results = lookupEntries(addresses, this.family);
  this.resolve(results);
  endPerf(this, kPerfHooksDnsLookupContext, { addresses: results });
}

function createLookupPromise(family, hostname, all, hints, verbatim) {
  return new Promise((resolve, reject) => {
    if (!hostname) {
      emitInvalidHostnameWarning(hostname);
      resolve(all ? [] : { address: null, family: family === 6 ? 6 : 4 });
      return;
    }

    const matchedFamily = isIP(hostname);
    if (matchedFamily !== 0) {
      const result = { address: hostname, family: matchedFamily };
      resolve(all ? [result] : result);
      return;
    }

    const req = new GetAddrInfoReqWrap();
    req.family = family;
    req.hostname = hostname;
    req.oncomplete = all ? onlookupall : onlookup;
    req.resolve = resolve;
    req.reject = reject;
    const err = getaddrinfo(req, toASCII(hostname), family, hints, verbatim);
    if (err) {
      reject(dnsException(err, 'getaddrinfo', hostname));
    } else if (hasObserver('dns')) {
      startPerf(req, kPerfHooksDnsLookupContext, {
        type: 'dns',
        name: 'lookup',
        detail: { hostname, family, hints, verbatim },
      });
    }
  });
}

function parseFamily(family) {
  validateOneOf(family, 'options.family', validFamilies);
  return family | 0;  // -0 matches 0; the binding takes only +0.
}

function lookup(hostname, options) {
  let hints = 0;
  let family = 0;
  let all = false;
  let verbatim = getDefaultVerbatim();

  if (hostname) validateString(hostname, 'hostname');

  if (typeof options === 'number') {
    validateOneOf(options, 'family', validFamilies);
    family = options | 0;  // -0 matches 0; the binding takes only +0.
  } else if (options !== undefined && typeof options !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('options', ['integer', 'object'], options);
  } else {
    ({ hints, family, all, verbatim } =
      parseLookupOptions(options, parseFamily, verbatim));
  }

  return createLookupPromise(family, hostname, all, hints, verbatim);
}

function onlookupservice(err, hostname, service) {
  if (err) {
    this.reject(dnsException(err, 'getnameinfo', this.hostname));
    return;
  }
  this.resolve({ hostname, service });
  endPerf(this, kPerfHooksDnsLookupServiceContext, { hostname, service });
}

function lookupService(address, port) {
  if (arguments.length !== 2) throw new ERR_MISSING_ARGS('address', 'port');
  if (typeof address !== 'string' || isIP(address) === 0)
    throw new ERR_INVALID_ARG_VALUE('address', address);
  validatePort(port);
  port = +port | 0;  // From a string, and without a sign on 0.

  return new Promise((resolve, reject) => {
    const req = new GetNameInfoReqWrap();
    req.hostname = address;
    req.port = port;
    req.oncomplete = onlookupservice;
    req.resolve = resolve;
    req.reject = reject;
    const err = getnameinfo(req, address, port);
    if (err) {
      reject(dnsException(err, 'getnameinfo', address));
    } else if (hasObserver('dns')) {
      startPerf(req, kPerfHooksDnsLookupServiceContext, {
        type: 'dns',
        name: 'lookupService',
        detail: { host: address, port },
      });
    }
  });
}

function onresolve(err, result, ttls) {
  if (err) {
    this.reject(dnsException(err, this.bindingName, this.hostname));
    return;
  }
  this.resolve(withTtls(result, ttls, this.ttl));
  endPerf(this, kPerfHooksDnsLookupResolveContext, { result });
}

function createResolverPromise(resolver, bindingName, hostname, ttl) {
  return new Promise((resolve, reject) => {
    const req = new QueryReqWrap();
    req.bindingName = bindingName;
    req.hostname = hostname;
    req.oncomplete = onresolve;
    req.resolve = resolve;
    req.reject = reject;
    req.ttl = ttl;
    const err = resolver._handle[bindingName](req, toASCII(hostname));
    if (err) {
      reject(dnsException(err, bindingName, hostname));
    } else if (hasObserver('dns')) {
      startPerf(req, kPerfHooksDnsLookupResolveContext, {
        type: 'dns',
        name: bindingName,
        detail: { host: hostname, ttl },
      });
    }
  });
}

function resolver(bindingName) {
  function query(name, options) {
    validateString(name, 'name');
    const ttl = !!(options && options.ttl);
    return createResolverPromise(this, bindingName, name, ttl);
  }
  ObjectDefineProperty(query, 'name', { __proto__: null, value: bindingName });
  return query;
}

class Resolver extends ResolverBase {}

const resolveMap = defineQueryMethods(Resolver.prototype, resolver);
Resolver.prototype.resolve = function resolve(hostname, rrtype) {
  let method;
  if (rrtype !== undefined) {
    validateString(rrtype, 'rrtype');
    method = resolveMap[rrtype];
    if (typeof method !== 'function')
      throw new ERR_INVALID_ARG_VALUE('rrtype', rrtype);
  } else {
    method = resolveMap.A;
  }
  return ReflectApply(method, this, [hostname]);
};

function setServers(servers) {
  const resolver = new Resolver();
  resolver.setServers(servers);
  setDefaultResolver(resolver);
  bindDefaultResolver(module.exports, Resolver.prototype);
}

module.exports = {
  lookup,
  lookupService,
  Resolver,
  setDefaultResultOrder,
  setServers,

  // Bound to the default resolver below.
  ...defaultResolverSlots(),
  ...errorCodes,
};

getDefaultResolver();
bindDefaultResolver(module.exports, Resolver.prototype);
setPromisesExports(module.exports);
