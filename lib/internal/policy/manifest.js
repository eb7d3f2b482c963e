'use strict';

// A policy manifest: which resources may load, what their content must
// hash to, and where each one's dependencies resolve. Everything read from
// the document is frozen and prototype-less, so neither the document nor
// inherited members can change what it says.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  ObjectFreeze,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  SafeMap,
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  Symbol,
} = primordials;

const {
  ERR_MANIFEST_ASSERT_INTEGRITY,
  ERR_MANIFEST_INTEGRITY_MISMATCH,
  ERR_MANIFEST_INVALID_RESOURCE_FIELD,
  ERR_MANIFEST_INVALID_SPECIFIER,
  ERR_MANIFEST_UNKNOWN_ONERROR,
} = require('internal/errors').codes;
const { URL } = require('internal/url');
const { getOptionValue } = require('internal/options');
const SRI = require('internal/policy/sri');
let debug = require('internal/util/debuglog').debuglog('policy', (fn) => {
  debug = fn;
});

// Listed without integrity, but deferring to the enclosing scope.
const kCascade = Symbol('cascade');
// "dependencies": true: every specifier resolves as it would without a
// policy.
const kFallThrough = Symbol('fall through');

function REACTION_THROW(error) {
  throw error;
}

function REACTION_LOG(error) {
  process._rawDebug(error.stack);
}

function REACTION_EXIT(error) {
  REACTION_LOG(error);
  if (getOptionValue('--abort-on-uncaught-exception')) {
    process.abort();
  }
  process.exit(1);
}

// Parsed URLs by their text, shared by every lookup; targets are read only.
const parsedURLs = new SafeMap();
function parseURL(text, base) {
  const key = base === undefined ? text : `${base}\n${text}`;
  let url = parsedURLs.get(key);
  if (url === undefined) {
    url = base === undefined ? new URL(text) : new URL(text, base);
    parsedURLs.set(key, url);
  }
  return url;
}

function isRelative(specifier) {
  return StringPrototypeStartsWith(specifier, '/') ||
    StringPrototypeStartsWith(specifier, './') ||
    StringPrototypeStartsWith(specifier, '../');
}

// Manifests list thousands of plain names such as "./lib/a.js", and every
// require asks for one: those are joined as the URL parser would join them,
// without parsing. A segment may not start with "." (no dot segments) and
// holds nothing the parser would encode or treat specially.
const kPlainSegments = '(?:[A-Za-z0-9_~+@-][A-Za-z0-9_~+@.-]*/)*' +
  '(?:[A-Za-z0-9_~+@-][A-Za-z0-9_~+@.-]*)?';
const kPlainRelative = new RegExp(`^\\./${kPlainSegments}$`);
const kPlainFileURL = new RegExp(`^file:///${kPlainSegments}$`);

function resolveRelative(specifier, base) {
  if (RegExpPrototypeExec(kPlainRelative, specifier) !== null &&
      RegExpPrototypeExec(kPlainFileURL, base) !== null) {
    return `${StringPrototypeSlice(base, 0, StringPrototypeLastIndexOf(base, '/') + 1)}` +
      StringPrototypeSlice(specifier, 2);
  }
  return new URL(specifier, base).href;
}

// The serialised form of an absolute URL text.
function serialize(href) {
  return RegExpPrototypeExec(kPlainFileURL, href) !== null ? href : new URL(href).href;
}

// A specifier as the maps key it: relative ones resolved against `base`,
// absolute URLs in their serialised form, bare names as written.
function canonicalize(specifier, base) {
  if (isRelative(specifier)) {
    try {
      return resolveRelative(specifier, base);
    } catch {
      return specifier;
    }
  }
  try {
    return serialize(specifier);
  } catch {
    return specifier;
  }
}

const kBareScheme = /^[a-zA-Z][a-zA-Z\d+\-.]*:$/;
const kEdgeBlanks = /^[\x00-\x20]+|[\x00-\x20]+$/g;
function bareScheme(text) {
  const trimmed = StringPrototypeReplace(text, kEdgeBlanks, '');
  return RegExpPrototypeExec(kBareScheme, trimmed) !== null ? trimmed : null;
}

// Schemes whose URLs have directories to walk up through.
const kHierarchical = { __proto__: null, 'file:': true, 'ftp:': true,
                        'http:': true, 'https:': true, 'ws:': true,
                        'wss:': true };

// The nearest scope of `href` in `store`: its directories from the
// innermost up, then its bare scheme, then the empty scope. Without
// `allowSame` the scope that is `href` itself does not count.
function findScopeHREF(href, store, allowSame) {
  let protocol = null;
  let own = href;
  if (href !== '') {
    protocol = bareScheme(href);
    if (protocol === null) {
      let url = null;
      try {
        own = serialize(href);
        url = own;
      } catch {
        // Not a URL: only the empty scope can hold it.
      }
      if (url !== null) {
        protocol = StringPrototypeSlice(url, 0, StringPrototypeIndexOf(url, ':') + 1);
        if (protocol === 'blob:') {
          const { origin } = new URL(url);
          if (origin !== 'null') {
            url = new URL(origin).href;
            protocol = StringPrototypeSlice(url, 0, StringPrototypeIndexOf(url, ':') + 1);
          }
        }
        if (kHierarchical[protocol]) {
          const found = findDirectory(url, protocol, store, allowSame, own);
          if (found !== null) return found;
        }
      }
    }
  }
  if (protocol !== null && store.has(protocol) &&
      (allowSame || protocol !== own)) {
    return protocol;
  }
  if (store.has('') && (allowSame || own !== '')) return '';
  return null;
}

// The serialised URL `url` as a directory (a "/" after its path, its query
// and fragment kept), then each parent directory up to the root, as
// resolving ".." would give them.
function findDirectory(url, protocol, store, allowSame, own) {
  const rootEnd = StringPrototypeIndexOf(url, '/', protocol.length + 2);
  if (rootEnd === -1) return null;
  let pathEnd = url.length;
  const query = StringPrototypeIndexOf(url, '?', rootEnd);
  const fragment = StringPrototypeIndexOf(url, '#', rootEnd);
  if (query !== -1) pathEnd = query;
  else if (fragment !== -1) pathEnd = fragment;
  let path = StringPrototypeSlice(url, 0, pathEnd);
  let candidate = url;
  if (!StringPrototypeEndsWith(path, '/')) {
    path = `${path}/`;
    candidate = `${path}${StringPrototypeSlice(url, pathEnd)}`;
  }
  for (;;) {
    if (store.has(candidate) && (allowSame || candidate !== own)) return candidate;
    if (path.length === rootEnd + 1) return null;
    path = StringPrototypeSlice(path, 0, StringPrototypeLastIndexOf(path, '/', path.length - 2) + 1);
    candidate = path;
  }
}

// One resource's or scope's view of its dependencies. The map is
// canonicalised on first use; a mapper with cascade asks the mapper of the
// enclosing scope for what its own map does not hold.
class DependencyMapperInstance {
  #map;
  #canonical = null;
  #patterns = null;
  #parent;
  #allowSameHREFScope;

  constructor(href, map, cascade, allowSameHREFScope) {
    this.href = href;
    this.cascade = cascade;
    this.#map = map;
    this.#allowSameHREFScope = allowSameHREFScope;
    if (map !== null && map !== kFallThrough) {
      for (const key of ObjectKeys(map)) {
        const star = StringPrototypeIndexOf(key, '*');
        if (star !== -1 && star !== key.length - 1) {
          throw new ERR_MANIFEST_INVALID_SPECIFIER(
            href, `${key}, pattern needs to have a single trailing "*" in target`);
        }
      }
    }
    ObjectFreeze(this);
  }

  #canonicalMap(manifestHREF) {
    if (this.#canonical === null) {
      const canonical = new SafeMap();
      const patterns = [];
      for (const key of ObjectKeys(this.#map)) {
        const target = this.#map[key];
        if (StringPrototypeEndsWith(key, '*')) {
          const prefix = canonicalize(StringPrototypeSlice(key, 0, -1), manifestHREF);
          ArrayPrototypePush(patterns, { __proto__: null, prefix, target });
        } else {
          canonical.set(canonicalize(key, manifestHREF), target);
        }
      }
      // The longest prefix is tried first.
      ArrayPrototypeSort(patterns, (a, b) => b.prefix.length - a.prefix.length);
      this.#patterns = patterns;
      this.#canonical = canonical;
    }
    return this.#canonical;
  }

  // true, a URL, or null (missing), for a request of getDependencyMapper's
  // resolve; its canonical form is made once, only if a map is consulted.
  lookup(request, conditions, context) {
    if (this.#map === kFallThrough) return true;
    if (this.#map !== null) {
      const canonical = this.#canonicalMap(context.href);
      request.canonical ??= canonicalize(request.specifier, request.base);
      const specifier = request.canonical;
      let result;
      if (canonical.has(specifier)) {
        result = this.#target(canonical.get(specifier), conditions, context);
      } else {
        for (const { prefix, target } of this.#patterns) {
          if (StringPrototypeStartsWith(specifier, prefix)) {
            result = this.#target(target, conditions, context,
                                  StringPrototypeSlice(specifier, prefix.length));
            break;
          }
        }
      }
      // A conditions object none of whose conditions applied leaves the
      // specifier unmapped here, as if absent.
      if (result !== undefined) return result;
    }
    if (!this.cascade) return null;
    if (this.#parent === undefined) {
      const scope = context.findScope(this.href, this.#allowSameHREFScope);
      this.#parent = scope === null ?
        context.defaultMapper : context.scopeMappers.get(scope);
    }
    return this.#parent.lookup(request, conditions, context);
  }

  // What a map entry's target gives: true, a URL, or undefined when it is a
  // conditions object none of whose conditions is the caller's.
  #target(target, conditions, context, rest) {
    if (target === true) return true;
    if (typeof target === 'string') {
      let text = target;
      if (rest !== undefined) {
        const star = StringPrototypeIndexOf(text, '*');
        if (star !== -1) {
          text = `${StringPrototypeSlice(text, 0, star)}${rest}` +
            StringPrototypeSlice(text, star + 1);
        }
      }
      try {
        return isRelative(text) ? parseURL(text, context.href) : parseURL(text);
      } catch {
        throw new ERR_MANIFEST_INVALID_SPECIFIER(this.href, text);
      }
    }
    if (target !== null && typeof target === 'object' && !ArrayIsArray(target)) {
      for (const condition of ObjectKeys(target)) {
        if (conditions.has(condition)) {
          const result = this.#target(target[condition], conditions, context, rest);
          if (result !== undefined) return result;
        }
      }
      return undefined;
    }
    throw new ERR_MANIFEST_INVALID_RESOURCE_FIELD(this.href, 'dependencies');
  }
}
ObjectSetPrototypeOf(DependencyMapperInstance.prototype, null);
ObjectFreeze(DependencyMapperInstance.prototype);
ObjectFreeze(DependencyMapperInstance);

const kArbitraryDependencies = new DependencyMapperInstance(
  'arbitrary dependencies', kFallThrough, false, true);
const kNoDependencies = new DependencyMapperInstance(
  'no dependencies', null, false, true);

function makeMapper(href, dependencies, cascade, allowSameHREFScope) {
  if (cascade !== undefined && typeof cascade !== 'boolean') {
    throw new ERR_MANIFEST_INVALID_RESOURCE_FIELD(href, 'cascade');
  }
  if (dependencies === true) return kArbitraryDependencies;
  if (dependencies === null || dependencies === undefined) {
    return cascade ?
      new DependencyMapperInstance(href, null, true, allowSameHREFScope) :
      kNoDependencies;
  }
  if (typeof dependencies === 'object' && !ArrayIsArray(dependencies)) {
    return new DependencyMapperInstance(href, dependencies, cascade === true,
                                        allowSameHREFScope);
  }
  throw new ERR_MANIFEST_INVALID_RESOURCE_FIELD(href, 'dependencies');
}

// A member of the document that must be an object of entries, if present.
function entriesOf(document, name, href) {
  const value = document[name];
  if (value === undefined || value === null) return [];
  if (typeof value !== 'object' || ArrayIsArray(value)) {
    throw new ERR_MANIFEST_INVALID_RESOURCE_FIELD(href, name);
  }
  return ObjectKeys(value);
}

function descriptorOf(value) {
  return value !== null && typeof value === 'object' ? value : { __proto__: null };
}

class Manifest {
  #reaction = REACTION_THROW;
  // Resource URL to an integrity string (its parsed entries once used),
  // true, false or kCascade.
  #resourceIntegrities = new SafeMap();
  #resourceMappers = new SafeMap();
  // Scope to true, false or kCascade.
  #scopeIntegrities = new SafeMap();
  #scopeMappers = new SafeMap();
  #defaultMapper;
  // What the mappers' lookups read, kept from scripts.
  #context;
  // Nearest scopes already found; the scopes never change.
  #scopeCache = new SafeMap();

  constructor(document, manifestHREF) {
    this.href = manifestHREF;
    const obj = document !== null && typeof document === 'object' ?
      document : { __proto__: null };

    if (ObjectPrototypeHasOwnProperty(obj, 'onerror')) {
      const behavior = obj.onerror;
      if (behavior === 'exit') {
        this.#reaction = REACTION_EXIT;
      } else if (behavior === 'log') {
        this.#reaction = REACTION_LOG;
      } else if (behavior !== 'throw') {
        throw new ERR_MANIFEST_UNKNOWN_ONERROR(behavior);
      }
    }

    this.#defaultMapper = makeMapper('default', obj.dependencies, false, true);
    this.#context = ObjectFreeze({
      __proto__: null,
      href: manifestHREF,
      scopeMappers: this.#scopeMappers,
      defaultMapper: this.#defaultMapper,
      findScope: (href, allowSame) => this.#findScope(href, allowSame),
    });

    const resources = obj.resources;
    for (const key of entriesOf(obj, 'resources', manifestHREF)) {
      const href = isRelative(key) ?
        resolveRelative(key, manifestHREF) : serialize(key);
      const { integrity, dependencies, cascade } = descriptorOf(resources[key]);
      let value;
      if (typeof integrity === 'string' || integrity === true) {
        value = integrity;
      } else if (integrity === undefined) {
        value = cascade === true ? kCascade : false;
      } else {
        throw new ERR_MANIFEST_INVALID_RESOURCE_FIELD(href, 'integrity');
      }
      // Two keys naming one resource must not disagree on its content.
      if (this.#resourceIntegrities.has(href) &&
          this.#resourceIntegrities.get(href) !== value) {
        throw new ERR_MANIFEST_INTEGRITY_MISMATCH(href);
      }
      this.#resourceIntegrities.set(href, value);
      this.#resourceMappers.set(href, makeMapper(href, dependencies, cascade, true));
    }

    const scopes = obj.scopes;
    for (const key of entriesOf(obj, 'scopes', manifestHREF)) {
      let href;
      if (key === '') {
        href = '';
      } else {
        href = bareScheme(key) ??
          (isRelative(key) ? resolveRelative(key, manifestHREF) : serialize(key));
      }
      const { integrity, dependencies, cascade } = descriptorOf(scopes[key]);
      let value;
      if (integrity === true) {
        value = true;
      } else if (integrity === undefined) {
        value = cascade === true ? kCascade : false;
      } else {
        throw new ERR_MANIFEST_INVALID_RESOURCE_FIELD(href, 'integrity');
      }
      this.#scopeIntegrities.set(href, value);
      this.#scopeMappers.set(href, makeMapper(href, dependencies, cascade, false));
    }

    ObjectFreeze(this);
  }

  // Scope and mapper stores have the same keys: one search serves both.
  #findScope(href, allowSame) {
    const key = `${allowSame ? '+' : '-'}${href}`;
    let scope = this.#scopeCache.get(key);
    if (scope === undefined) {
      scope = findScopeHREF(href, this.#scopeIntegrities, allowSame);
      this.#scopeCache.set(key, scope);
    }
    return scope;
  }

  getScopeDependencyMapper(href, allowSameHREFScope) {
    const scope = this.#findScope(`${href}`, allowSameHREFScope);
    return scope === null ? this.#defaultMapper : this.#scopeMappers.get(scope);
  }

  // `resolve(specifier, conditions)` answers true (resolve as usual), a URL
  // (use it) or null (the dependency is missing), for the given requester.
  getDependencyMapper(requester) {
    const requesterHREF = `${requester}`;
    const mapper = this.#resourceMappers.get(requesterHREF) ??
      this.getScopeDependencyMapper(requesterHREF, true);
    const context = this.#context;
    return {
      __proto__: null,
      resolve(specifier, conditions) {
        const request = { __proto__: null, specifier, base: requesterHREF,
                          canonical: undefined };
        return mapper.lookup(request, conditions, context);
      },
      reaction: this.#reaction,
    };
  }

  // Whether `url` may be loaded at all; when not, the reaction gets the
  // error `onreact` makes.
  mightAllow(url, onreact) {
    const href = `${url}`;
    if (StringPrototypeStartsWith(href, 'vorn:')) return true;
    if (this.#resourceIntegrities.has(href)) return true;
    if (this.#scopeAllows(href)) return true;
    if (onreact) this.#reaction(onreact());
    return false;
  }

  // From the nearest scope outward while scopes cascade: true when one
  // allows any content.
  #scopeAllows(href) {
    let scope = this.#findScope(href, true);
    while (scope !== null) {
      const integrity = this.#scopeIntegrities.get(scope);
      if (integrity === true) return true;
      if (integrity !== kCascade) return false;
      scope = this.#findScope(scope, false);
    }
    return false;
  }

  assertIntegrity(url, content) {
    const href = `${url}`;
    debug('Checking integrity of %s', href);
    const found = new SafeMap();
    if (this.#resourceIntegrities.has(href)) {
      let entries = this.#resourceIntegrities.get(href);
      if (entries === true) return true;
      if (typeof entries === 'string') {
        entries = ObjectFreeze(SRI.parse(entries));
        this.#resourceIntegrities.set(href, entries);
      }
      if (ArrayIsArray(entries)) {
        const { createHash, timingSafeEqual } = lazyCrypto();
        for (let i = 0; i < entries.length; i++) {
          const { algorithm, value: expected } = entries[i];
          const digest = createHash(algorithm).update(content).digest();
          if (digest.length === expected.length &&
              timingSafeEqual(digest, expected)) {
            return true;
          }
          found.set(algorithm, digest.toString('base64'));
        }
      }
      if (entries !== kCascade) {
        this.#reaction(new ERR_MANIFEST_ASSERT_INTEGRITY(url, found));
      }
    }
    if (this.#scopeAllows(href)) return true;
    this.#reaction(new ERR_MANIFEST_ASSERT_INTEGRITY(url, found));
    return false;
  }
}
ObjectSetPrototypeOf(Manifest.prototype, null);
ObjectFreeze(Manifest.prototype);
ObjectFreeze(Manifest);

let crypto;
function lazyCrypto() {
  crypto ??= require('crypto');
  return crypto;
}

module.exports = ObjectFreeze({
  __proto__: null,
  Manifest,
});
