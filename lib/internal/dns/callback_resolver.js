'use strict';

const {
  ObjectDefineProperty,
  ReflectApply,
  Symbol,
} = primordials;

const { QueryReqWrap } = internalBinding('cares_wrap');
const {
  ResolverBase,
  defineQueryMethods,
  toASCII,
  withTtls,
} = require('internal/dns/utils');
const { validateFunction, validateString } = require('internal/validators');
const { dnsException } = require('internal/errors');
const {
  hasObserver,
  startPerf,
  stopPerf,
} = require('internal/perf/observe');

const kPerfHooksDnsQueryContext = Symbol('kPerfHooksDnsQueryContext');
const {
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_ARG_VALUE,
} = require('internal/errors').codes;

function onresolve(err, result, ttls) {
  if (err) {
    this.callback(dnsException(err, this.bindingName, this.hostname));
    return;
  }
  this.callback(null, withTtls(result, ttls, this.ttl));
  if (this[kPerfHooksDnsQueryContext] && hasObserver('dns'))
    stopPerf(this, kPerfHooksDnsQueryContext, { detail: { result } });
}

function resolver(bindingName) {
  function query(name, /* options, */ callback) {
    let options;
    if (arguments.length > 2) {
      options = callback;
      callback = arguments[2];
    }
    validateString(name, 'name');
    validateFunction(callback, 'callback');

    const req = new QueryReqWrap();
    req.bindingName = bindingName;
    req.callback = callback;
    req.hostname = name;
    req.oncomplete = onresolve;
    req.ttl = !!(options && options.ttl);
    const err = this._handle[bindingName](req, toASCII(name));
    if (err) throw dnsException(err, bindingName, name);
    if (hasObserver('dns')) {
      startPerf(req, kPerfHooksDnsQueryContext, {
        type: 'dns',
        name: bindingName,
        detail: { host: name, ttl: req.ttl },
      });
    }
    return req;
  }
  ObjectDefineProperty(query, 'name', { __proto__: null, value: bindingName });
  return query;
}

class Resolver extends ResolverBase {}

const resolveMap = defineQueryMethods(Resolver.prototype, resolver);
Resolver.prototype.resolve = resolve;

function resolve(hostname, rrtype, callback) {
  let method;
  if (typeof rrtype === 'string') {
    method = resolveMap[rrtype];
  } else if (typeof rrtype === 'function') {
    method = resolveMap.A;
    callback = rrtype;
  } else {
    throw new ERR_INVALID_ARG_TYPE('rrtype', 'string', rrtype);
  }

  if (typeof method === 'function') {
    return ReflectApply(method, this, [hostname, callback]);
  }
  throw new ERR_INVALID_ARG_VALUE('rrtype', rrtype);
}

module.exports = {
  Resolver,
};
