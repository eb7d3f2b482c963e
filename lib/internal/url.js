'use strict';

// The WHATWG URL and URLSearchParams classes over the native parser, and
// the file URL helpers. A URL keeps its state in a URLContext that the
// binding reads and refills; serialization happens here.

const {
  Array,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeReduce,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  FunctionPrototypeApply,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  Int8Array,
  Number,
  ObjectCreate,
  ObjectDefineProperties,
  ObjectGetPrototypeOf,
  ReflectGetOwnPropertyDescriptor,
  ReflectOwnKeys,
  RegExpPrototypeExec,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeSplit,
  Symbol,
  SymbolIterator,
  SymbolToStringTag,
  decodeURIComponent,
} = primordials;

// Only the inspection methods format; the formatter loads on their first use.
let inspectModule;
function lazyInspect() {
  inspectModule ??= require('internal/util/inspect');
  return inspectModule.inspect;
}
const {
  encodeStr,
  hexTable,
  isHexTable,
} = require('internal/querystring');

const {
  getConstructorOf,
  removeColors,
  toUSVString,
  kEnumerableProperty,
  customInspectSymbol,
  recordGlobalNamesForInspect,
} = require('internal/util');
recordGlobalNamesForInspect();

const {
  codes: {
    ERR_ARG_NOT_ITERABLE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_FILE_URL_HOST,
    ERR_INVALID_FILE_URL_PATH,
    ERR_INVALID_THIS,
    ERR_INVALID_TUPLE,
    ERR_INVALID_URL,
    ERR_INVALID_URL_SCHEME,
    ERR_MISSING_ARGS,
    ERR_NO_CRYPTO,
  },
} = require('internal/errors');
const {
  CHAR_AMPERSAND,
  CHAR_EQUAL,
  CHAR_FORWARD_SLASH,
  CHAR_PERCENT,
  CHAR_PLUS,
} = require('internal/constants');
const path = require('path');

const {
  validateFunction,
  validateObject,
} = require('internal/validators');

// Loaded on the first encoded pair: start-up parses no query. Escapes are
// decoded through the module's own unescape, which users may replace.
let querystring;

const { platform } = process;

const {
  domainToASCII: _domainToASCII,
  domainToUnicode: _domainToUnicode,
  encodeAuth,
  parse,
  setURLConstructor,
  URL_FLAGS_CANNOT_BE_BASE,
  URL_FLAGS_HAS_FRAGMENT,
  URL_FLAGS_HAS_HOST,
  URL_FLAGS_HAS_PASSWORD,
  URL_FLAGS_HAS_PATH,
  URL_FLAGS_HAS_QUERY,
  URL_FLAGS_HAS_USERNAME,
  URL_FLAGS_IS_DEFAULT_SCHEME_PORT,
  URL_FLAGS_SPECIAL,
  kFragment,
  kHost,
  kHostname,
  kPathStart,
  kPort,
  kQuery,
  kSchemeStart,
  plainRelativePathname,
} = internalBinding('url');
const {
  storeDataObject,
  revokeDataObject,
} = internalBinding('blob');

const context = Symbol('context');
const cannotBeBase = Symbol('cannot-be-base');
const cannotHaveUsernamePasswordPort =
    Symbol('cannot-have-username-password-port');
const special = Symbol('special');
const searchParams = Symbol('query');
const kFormat = Symbol('format');

const IteratorPrototype =
    ObjectGetPrototypeOf(ObjectGetPrototypeOf([][SymbolIterator]()));

// The property names the binding reads back, in its order.
class URLContext {
  constructor() {
    this.flags = 0;
    this.scheme = ':';
    this.username = '';
    this.password = '';
    this.host = null;
    this.port = null;
    this.path = [];
    this.query = null;
    this.fragment = null;
  }
}

// Fills a context from the nine values of a complete parse.
function fillContext(ctx, flags, protocol, username, password, host, port,
                     path, query, fragment) {
  ctx.flags = flags;
  ctx.scheme = protocol;
  ctx.username = (flags & URL_FLAGS_HAS_USERNAME) !== 0 ? username : '';
  ctx.password = (flags & URL_FLAGS_HAS_PASSWORD) !== 0 ? password : '';
  ctx.port = port;
  ctx.path = (flags & URL_FLAGS_HAS_PATH) !== 0 ? path : [];
  ctx.query = query;
  ctx.fragment = fragment;
  ctx.host = host;
}

function isURLSearchParams(self) {
  return self && self[searchParams] && !self[searchParams][searchParams];
}

function checkSearchParamsThis(self) {
  if (!isURLSearchParams(self))
    throw new ERR_INVALID_THIS('URLSearchParams');
}

// The receiver check and the name argument of the methods that take one.
function takeName(self, argumentCount, name) {
  checkSearchParamsThis(self);
  if (argumentCount < 1)
    throw new ERR_MISSING_ARGS('name');
  return toUSVString(name);
}

class URLSearchParams {
  // undefined and '' give the same empty list; undefined skips the parse.
  constructor(init = undefined) {
    if (init === null || init === undefined) {
      this[searchParams] = [];
    } else if (typeof init === 'object' || typeof init === 'function') {
      const method = init[SymbolIterator];
      if (method === this[SymbolIterator] && isURLSearchParams(init)) {
        // Another URLSearchParams: its list is copied directly.
        const childParams = init[searchParams];
        this[searchParams] = ArrayPrototypeSlice(childParams);
      } else if (method !== null && method !== undefined) {
        if (typeof method !== 'function') {
          throw new ERR_ARG_NOT_ITERABLE('Query pairs');
        }

        // All pairs are read before any is checked for its length.
        const pairs = [];
        for (const pair of init) {
          if ((typeof pair !== 'object' && typeof pair !== 'function') ||
              pair === null ||
              typeof pair[SymbolIterator] !== 'function') {
            throw new ERR_INVALID_TUPLE('Each query pair', '[name, value]');
          }
          const convertedPair = [];
          for (const element of pair)
            ArrayPrototypePush(convertedPair, toUSVString(element));
          ArrayPrototypePush(pairs, convertedPair);
        }

        this[searchParams] = [];
        for (const pair of pairs) {
          if (pair.length !== 2) {
            throw new ERR_INVALID_TUPLE('Each query pair', '[name, value]');
          }
          ArrayPrototypePush(this[searchParams], pair[0], pair[1]);
        }
      } else {
        // A record: own enumerable keys in order; a key that converts to
        // one met before replaces that pair's value.
        const visited = { __proto__: null };
        this[searchParams] = [];
        const keys = ReflectOwnKeys(init);
        for (let i = 0; i < keys.length; i++) {
          const key = keys[i];
          const desc = ReflectGetOwnPropertyDescriptor(init, key);
          if (desc !== undefined && desc.enumerable) {
            const typedKey = toUSVString(key);
            const typedValue = toUSVString(init[key]);
            if (visited[typedKey] !== undefined) {
              this[searchParams][visited[typedKey]] = typedValue;
            } else {
              visited[typedKey] = ArrayPrototypePush(this[searchParams],
                                                     typedKey,
                                                     typedValue) - 1;
            }
          }
        }
      }
    } else {
      init = toUSVString(init);
      if (init[0] === '?') init = StringPrototypeSlice(init, 1);
      initSearchParams(this, init);
    }

    // The associated URL, if any.
    this[context] = null;
  }

  [customInspectSymbol](recurseTimes, ctx) {
    checkSearchParamsThis(this);

    if (typeof recurseTimes === 'number' && recurseTimes < 0)
      return ctx.stylize('[Object]', 'special');

    const separator = ', ';
    const innerOpts = { ...ctx };
    if (recurseTimes !== null) {
      innerOpts.depth = recurseTimes - 1;
    }
    const innerInspect = (v) => lazyInspect()(v, innerOpts);

    const list = this[searchParams];
    const output = [];
    for (let i = 0; i < list.length; i += 2)
      ArrayPrototypePush(
        output,
        `${innerInspect(list[i])} => ${innerInspect(list[i + 1])}`);

    const length = ArrayPrototypeReduce(
      output,
      (prev, cur) => prev + removeColors(cur).length + separator.length,
      -separator.length
    );
    if (length > ctx.breakLength) {
      return `${this.constructor.name} {\n` +
      `  ${ArrayPrototypeJoin(output, ',\n  ')} }`;
    } else if (output.length) {
      return `${this.constructor.name} { ` +
      `${ArrayPrototypeJoin(output, separator)} }`;
    }
    return `${this.constructor.name} {}`;
  }

  append(name, value) {
    checkSearchParamsThis(this);

    if (arguments.length < 2) {
      throw new ERR_MISSING_ARGS('name', 'value');
    }

    name = toUSVString(name);
    value = toUSVString(value);
    ArrayPrototypePush(this[searchParams], name, value);
    update(this[context], this);
  }

  delete(name) {
    name = takeName(this, arguments.length, name);
    const list = this[searchParams];
    for (let i = 0; i < list.length;) {
      const cur = list[i];
      if (cur === name) {
        ArrayPrototypeSplice(list, i, 2);
      } else {
        i += 2;
      }
    }
    update(this[context], this);
  }

  get(name) {
    name = takeName(this, arguments.length, name);
    const list = this[searchParams];
    for (let i = 0; i < list.length; i += 2) {
      if (list[i] === name) {
        return list[i + 1];
      }
    }
    return null;
  }

  getAll(name) {
    name = takeName(this, arguments.length, name);
    const list = this[searchParams];
    const values = [];
    for (let i = 0; i < list.length; i += 2) {
      if (list[i] === name) {
        ArrayPrototypePush(values, list[i + 1]);
      }
    }
    return values;
  }

  has(name) {
    name = takeName(this, arguments.length, name);
    const list = this[searchParams];
    for (let i = 0; i < list.length; i += 2) {
      if (list[i] === name) {
        return true;
      }
    }
    return false;
  }

  set(name, value) {
    checkSearchParamsThis(this);

    if (arguments.length < 2) {
      throw new ERR_MISSING_ARGS('name', 'value');
    }

    const list = this[searchParams];
    name = toUSVString(name);
    value = toUSVString(value);

    // The first pair with the name takes the value, later ones go.
    let found = false;
    for (let i = 0; i < list.length;) {
      const cur = list[i];
      if (cur === name) {
        if (!found) {
          list[i + 1] = value;
          found = true;
          i += 2;
        } else {
          ArrayPrototypeSplice(list, i, 2);
        }
      } else {
        i += 2;
      }
    }

    if (!found) {
      ArrayPrototypePush(list, name, value);
    }

    update(this[context], this);
  }

  // Stable: insertion sort for short lists, bottom-up merge sort otherwise.
  sort() {
    const a = this[searchParams];
    const len = a.length;

    if (len <= 2) {
      // Nothing needs to be done.
    } else if (len < 100) {
      for (let i = 2; i < len; i += 2) {
        const curKey = a[i];
        const curVal = a[i + 1];
        let j;
        for (j = i - 2; j >= 0; j -= 2) {
          if (a[j] > curKey) {
            a[j + 2] = a[j];
            a[j + 3] = a[j + 1];
          } else {
            break;
          }
        }
        a[j + 2] = curKey;
        a[j + 3] = curVal;
      }
    } else {
      const lBuffer = new Array(len);
      const rBuffer = new Array(len);
      for (let step = 2; step < len; step *= 2) {
        for (let start = 0; start < len - 2; start += 2 * step) {
          const mid = start + step;
          let end = mid + step;
          end = end < len ? end : len;
          if (mid > end)
            continue;
          merge(a, start, mid, end, lBuffer, rBuffer);
        }
      }
    }

    update(this[context], this);
  }

  entries() {
    checkSearchParamsThis(this);

    return createSearchParamsIterator(this, 'key+value');
  }

  forEach(callback, thisArg = undefined) {
    checkSearchParamsThis(this);

    validateFunction(callback, 'callback');

    let list = this[searchParams];

    let i = 0;
    while (i < list.length) {
      const key = list[i];
      const value = list[i + 1];
      FunctionPrototypeCall(callback, thisArg, value, key, this);
      // The callback may have changed the list.
      list = this[searchParams];
      i += 2;
    }
  }

  keys() {
    checkSearchParamsThis(this);

    return createSearchParamsIterator(this, 'key');
  }

  values() {
    checkSearchParamsThis(this);

    return createSearchParamsIterator(this, 'value');
  }

  toString() {
    checkSearchParamsThis(this);

    return serializeParams(this[searchParams]);
  }
}

ObjectDefineProperties(URLSearchParams.prototype, {
  append: kEnumerableProperty,
  delete: kEnumerableProperty,
  get: kEnumerableProperty,
  getAll: kEnumerableProperty,
  has: kEnumerableProperty,
  set: kEnumerableProperty,
  sort: kEnumerableProperty,
  entries: kEnumerableProperty,
  forEach: kEnumerableProperty,
  keys: kEnumerableProperty,
  values: kEnumerableProperty,
  toString: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'URLSearchParams' },

  [SymbolIterator]: {
    __proto__: null,
    configurable: true,
    writable: true,
    value: URLSearchParams.prototype.entries,
  },
});

function merge(out, start, mid, end, lBuffer, rBuffer) {
  const sizeLeft = mid - start;
  const sizeRight = end - mid;
  let l, r, o;

  for (l = 0; l < sizeLeft; l++)
    lBuffer[l] = out[start + l];
  for (r = 0; r < sizeRight; r++)
    rBuffer[r] = out[mid + r];

  l = 0;
  r = 0;
  o = start;
  while (l < sizeLeft && r < sizeRight) {
    if (lBuffer[l] <= rBuffer[r]) {
      out[o++] = lBuffer[l++];
      out[o++] = lBuffer[l++];
    } else {
      out[o++] = rBuffer[r++];
      out[o++] = rBuffer[r++];
    }
  }
  while (l < sizeLeft)
    out[o++] = lBuffer[l++];
  while (r < sizeRight)
    out[o++] = rBuffer[r++];
}

function isURLThis(self) {
  return (self !== undefined && self !== null && self[context] !== undefined);
}

function checkURLThis(self) {
  if (!isURLThis(self))
    throw new ERR_INVALID_THIS('URL');
}

// The base of the URL being made by parseURLWithBase.
let ownBase;

// Plain file URLs, which module loaders make by the thousand, are parsed
// here without a trip through the binding: paths of ASCII letters, digits
// and the characters a path never escapes, with no drive letter, query or
// fragment. Everything else goes to the binding, which makes the same
// context of these.
const kPlainFileFlags =
  URL_FLAGS_SPECIAL | URL_FLAGS_HAS_HOST | URL_FLAGS_HAS_PATH;
const plainPathRegEx = /^[A-Za-z0-9._~!$&'()*+,;=@/-]*$/;

// Whether a path segment is a drive letter ("C:" or "C|"), told without a
// regular expression's match object: every plain resolution asks.
function isDriveLetter(segment) {
  if (segment.length !== 2 || (segment[1] !== ':' && segment[1] !== '|'))
    return false;
  const letter = segment[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
}

// Appends the segments of `text` to `path` as the path state does, dot
// segments included; false when `text` is not plain.
function appendPlainSegments(path, text) {
  if (RegExpPrototypeExec(plainPathRegEx, text) === null) return false;
  const segments = StringPrototypeSplit(text, '/');
  const last = segments.length - 1;
  for (let i = 0; i <= last; i++) {
    const segment = segments[i];
    if (segment === '..') {
      if (path.length > 0) path.length--;
      if (i === last) ArrayPrototypePush(path, '');
    } else if (segment === '.') {
      if (i === last) ArrayPrototypePush(path, '');
    } else {
      ArrayPrototypePush(path, segment);
    }
  }
  return true;
}

// Whether a context is a file URL that a plain relative input can be
// resolved against: an empty host and no drive letter to keep.
function isPlainFileBase(ctx) {
  return ctx.scheme === 'file:' &&
    (ctx.flags & ~(URL_FLAGS_HAS_QUERY | URL_FLAGS_HAS_FRAGMENT)) ===
      kPlainFileFlags &&
    ctx.host === '' &&
    (ctx.path.length === 0 || !isDriveLetter(ctx.path[0]));
}

// Fills `ctx` from a plain file URL text, or one relative to a plain file
// base; false (with `ctx` untouched) for anything else.
function parsePlainFileURL(ctx, input, base) {
  let path;
  if (StringPrototypeStartsWith(input, 'file:///')) {
    // A fourth slash starts a path of its own rules.
    if (input[8] === '/') return false;
    path = [];
    if (!appendPlainSegments(path, StringPrototypeSlice(input, 8)))
      return false;
  } else if (input === 'file://') {
    path = [''];
  } else if (base !== undefined && input !== '' && isPlainFileBase(base)) {
    if (input[0] === '/') {
      // Two slashes start a host.
      if (input[1] === '/') return false;
      path = [];
      if (!appendPlainSegments(path, StringPrototypeSlice(input, 1)))
        return false;
    } else {
      path = ArrayPrototypeSlice(base.path);
      if (path.length > 0) path.length--;
      if (!appendPlainSegments(path, input)) return false;
    }
  } else {
    return false;
  }
  ctx.flags = kPlainFileFlags;
  ctx.scheme = 'file:';
  ctx.host = '';
  ctx.path = path;
  return true;
}

class URL {
  constructor(input, base = undefined) {
    input = `${input}`;
    let base_context;
    if (base !== undefined) {
      base_context = base === ownBase ? base[context] : new URL(base)[context];
    }
    const ctx = new URLContext();
    this[context] = ctx;
    if (parsePlainFileURL(ctx, input, base_context)) {
      // What onParseComplete adds for a URL without a query.
      const params = new URLSearchParams();
      this[searchParams] = params;
      params[context] = this;
      initSearchParams(params, null);
      return;
    }
    parse(input, -1, base_context, undefined,
          FunctionPrototypeBind(onParseComplete, this),
          FunctionPrototypeBind(onParseError, this, input));
  }

  get [special]() {
    return (this[context].flags & URL_FLAGS_SPECIAL) !== 0;
  }

  get [cannotBeBase]() {
    return (this[context].flags & URL_FLAGS_CANNOT_BE_BASE) !== 0;
  }

  get [cannotHaveUsernamePasswordPort]() {
    const { host, scheme } = this[context];
    return ((host == null || host === '') ||
            this[cannotBeBase] ||
            scheme === 'file:');
  }

  [customInspectSymbol](depth, opts) {
    if (this == null || this[context] == null ||
        ObjectGetPrototypeOf(this[context]) !== URLContext.prototype) {
      throw new ERR_INVALID_THIS('URL');
    }

    if (typeof depth === 'number' && depth < 0)
      return this;

    const constructor = getConstructorOf(this) || URL;
    const obj = ObjectCreate({ constructor });

    obj.href = this.href;
    obj.origin = this.origin;
    obj.protocol = this.protocol;
    obj.username = this.username;
    obj.password = this.password;
    obj.host = this.host;
    obj.hostname = this.hostname;
    obj.port = this.port;
    obj.pathname = this.pathname;
    obj.search = this.search;
    obj.searchParams = this.searchParams;
    obj.hash = this.hash;

    if (opts.showHidden) {
      obj.cannotBeBase = this[cannotBeBase];
      obj.special = this[special];
      obj[context] = this[context];
    }

    return `${constructor.name} ${lazyInspect()(obj, opts)}`;
  }

  [kFormat](options) {
    if (options)
      validateObject(options, 'options');

    options = {
      fragment: true,
      unicode: false,
      search: true,
      auth: true,
      ...options,
    };
    return serialize(this[context], options.fragment, options.unicode,
                     options.search, options.auth);
  }

  toString() {
    checkURLThis(this);
    return serialize(this[context], true, false, true, true);
  }

  get href() {
    checkURLThis(this);
    return serialize(this[context], true, false, true, true);
  }

  set href(input) {
    checkURLThis(this);
    input = `${input}`;
    parse(input, -1, undefined, undefined,
          FunctionPrototypeBind(onParseComplete, this),
          FunctionPrototypeBind(onParseError, this, input));
  }

  // readonly
  get origin() {
    checkURLThis(this);
    const ctx = this[context];
    const protocol = ctx.scheme;
    switch (protocol) {
      case 'blob:':
        if (ctx.path.length > 0) {
          try {
            return (new URL(ctx.path[0])).origin;
          } catch {
            // An inner text that is no URL has the opaque origin.
          }
        }
        return kOpaqueOrigin;
      case 'ftp:':
      case 'http:':
      case 'https:':
      case 'ws:':
      case 'wss:':
        return serializeTupleOrigin(protocol, ctx.host, ctx.port);
    }
    return kOpaqueOrigin;
  }

  get protocol() {
    checkURLThis(this);
    return this[context].scheme;
  }

  set protocol(scheme) {
    checkURLThis(this);
    scheme = `${scheme}`;
    if (scheme.length === 0)
      return;
    const ctx = this[context];
    parse(scheme, kSchemeStart, null, ctx,
          FunctionPrototypeBind(onParseProtocolComplete, this));
  }

  get username() {
    checkURLThis(this);
    return this[context].username;
  }

  set username(username) {
    checkURLThis(this);
    setCredential(this, 'username', URL_FLAGS_HAS_USERNAME, `${username}`);
  }

  get password() {
    checkURLThis(this);
    return this[context].password;
  }

  set password(password) {
    checkURLThis(this);
    setCredential(this, 'password', URL_FLAGS_HAS_PASSWORD, `${password}`);
  }

  get host() {
    checkURLThis(this);
    const ctx = this[context];
    let ret = ctx.host || '';
    if (ctx.port !== null)
      ret += `:${ctx.port}`;
    return ret;
  }

  set host(host) {
    checkURLThis(this);
    const ctx = this[context];
    host = `${host}`;
    if (this[cannotBeBase])
      return;
    parse(host, kHost, null, ctx,
          FunctionPrototypeBind(onParseHostComplete, this));
  }

  get hostname() {
    checkURLThis(this);
    return this[context].host || '';
  }

  set hostname(host) {
    checkURLThis(this);
    const ctx = this[context];
    host = `${host}`;
    if (this[cannotBeBase])
      return;
    parse(host, kHostname, null, ctx,
          FunctionPrototypeBind(onParseHostnameComplete, this));
  }

  get port() {
    checkURLThis(this);
    const port = this[context].port;
    return port === null ? '' : String(port);
  }

  set port(port) {
    checkURLThis(this);
    port = `${port}`;
    if (this[cannotHaveUsernamePasswordPort])
      return;
    const ctx = this[context];
    if (port === '') {
      ctx.port = null;
      return;
    }
    parse(port, kPort, null, ctx,
          FunctionPrototypeBind(onParsePortComplete, this));
  }

  get pathname() {
    checkURLThis(this);
    const ctx = this[context];
    if (this[cannotBeBase])
      return ctx.path[0];
    if (ctx.path.length === 0)
      return '';
    return `/${ArrayPrototypeJoin(ctx.path, '/')}`;
  }

  set pathname(path) {
    checkURLThis(this);
    path = `${path}`;
    if (this[cannotBeBase])
      return;
    const ctx = this[context];
    // A plain path of a file URL: one leading slash is the path's start.
    if (ctx.scheme === 'file:' && path !== '') {
      const segments = [];
      if (appendPlainSegments(segments, path[0] === '/' ?
        StringPrototypeSlice(path, 1) : path)) {
        ctx.path = segments;
        ctx.flags |= URL_FLAGS_HAS_PATH;
        return;
      }
    }
    parse(path, kPathStart, null, ctx,
          FunctionPrototypeBind(onParsePathComplete, this));
  }

  get search() {
    checkURLThis(this);
    const { query } = this[context];
    if (query === null || query === '')
      return '';
    return `?${query}`;
  }

  set search(search) {
    checkURLThis(this);
    const ctx = this[context];
    search = toUSVString(search);
    if (search === '') {
      ctx.query = null;
      ctx.flags &= ~URL_FLAGS_HAS_QUERY;
    } else {
      if (search[0] === '?') search = StringPrototypeSlice(search, 1);
      ctx.query = '';
      ctx.flags |= URL_FLAGS_HAS_QUERY;
      if (search) {
        parse(search, kQuery, null, ctx,
              FunctionPrototypeBind(onParseSearchComplete, this));
      }
    }
    initSearchParams(this[searchParams], search);
  }

  // readonly
  get searchParams() {
    checkURLThis(this);
    return this[searchParams];
  }

  get hash() {
    checkURLThis(this);
    const { fragment } = this[context];
    if (fragment === null || fragment === '')
      return '';
    return `#${fragment}`;
  }

  set hash(hash) {
    checkURLThis(this);
    const ctx = this[context];
    hash = `${hash}`;
    if (!hash) {
      ctx.fragment = null;
      ctx.flags &= ~URL_FLAGS_HAS_FRAGMENT;
      return;
    }
    if (hash[0] === '#') hash = StringPrototypeSlice(hash, 1);
    ctx.fragment = '';
    ctx.flags |= URL_FLAGS_HAS_FRAGMENT;
    parse(hash, kFragment, null, ctx,
          FunctionPrototypeBind(onParseHashComplete, this));
  }

  toJSON() {
    checkURLThis(this);
    return serialize(this[context], true, false, true, true);
  }

  static createObjectURL(obj) {
    const cryptoRandom = lazyCryptoRandom();
    if (cryptoRandom === undefined)
      throw new ERR_NO_CRYPTO();
    const blob = lazyBlob();
    if (!blob.isBlob(obj))
      throw new ERR_INVALID_ARG_TYPE('obj', 'Blob', obj);
    const id = cryptoRandom.randomUUID();
    storeDataObject(id, blob.getHandle(obj), obj[blob.kLength],
                    obj[blob.kType]);
    return `blob:vorndata:${id}`;
  }

  static revokeObjectURL(url) {
    url = `${url}`;
    try {
      const parsed = new URL(url);
      const split = StringPrototypeSplit(parsed.pathname, ':');
      // Only a URL that would resolve may drop the record under its id.
      if (split.length === 2 && split[0] === 'vorndata')
        revokeDataObject(split[1]);
    } catch {
      // A string that is no URL revokes nothing.
    }
  }
}

ObjectDefineProperties(URL, {
  createObjectURL: kEnumerableProperty,
  revokeObjectURL: kEnumerableProperty,
});

let blobModule;
function lazyBlob() {
  blobModule ??= require('internal/blob');
  return blobModule;
}

let cryptoRandomModule = null;
// undefined when the runtime has no crypto.
function lazyCryptoRandom() {
  if (cryptoRandomModule === null) {
    cryptoRandomModule = process.versions.openssl ?
      require('internal/crypto/random') : undefined;
  }
  return cryptoRandomModule;
}

ObjectDefineProperties(URL.prototype, {
  [kFormat]: { __proto__: null, configurable: false, writable: false },
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'URL' },
  toString: kEnumerableProperty,
  href: kEnumerableProperty,
  origin: kEnumerableProperty,
  protocol: kEnumerableProperty,
  username: kEnumerableProperty,
  password: kEnumerableProperty,
  host: kEnumerableProperty,
  hostname: kEnumerableProperty,
  port: kEnumerableProperty,
  pathname: kEnumerableProperty,
  search: kEnumerableProperty,
  searchParams: kEnumerableProperty,
  hash: kEnumerableProperty,
  toJSON: kEnumerableProperty,
});

// The username and password setters: '' removes the component.
function setCredential(url, key, flag, value) {
  if (url[cannotHaveUsernamePasswordPort])
    return;
  const ctx = url[context];
  if (value === '') {
    ctx[key] = '';
    ctx.flags &= ~flag;
    return;
  }
  ctx[key] = encodeAuth(value);
  ctx.flags |= flag;
}

// The origin of a URL with an opaque origin.
const kOpaqueOrigin = 'null';

function serializeTupleOrigin(scheme, host, port) {
  return `${scheme}//${host}${port === null ? '' : `:${port}`}`;
}

function serialize(ctx, fragment, unicode, search, auth) {
  let ret = ctx.scheme;
  if (ctx.host !== null) {
    ret += '//';
    const hasUsername = ctx.username !== '';
    const hasPassword = ctx.password !== '';
    if (auth && (hasUsername || hasPassword)) {
      if (hasUsername)
        ret += ctx.username;
      if (hasPassword)
        ret += `:${ctx.password}`;
      ret += '@';
    }
    ret += unicode ? domainToUnicode(ctx.host) : ctx.host;
    if (ctx.port !== null)
      ret += `:${ctx.port}`;
  }
  if ((ctx.flags & URL_FLAGS_CANNOT_BE_BASE) !== 0) {
    ret += ctx.path[0];
  } else {
    // Keeps a first empty segment from reading as a host.
    if (ctx.host === null && ctx.path.length > 1 && ctx.path[0] === '') {
      ret += '/.';
    }
    if (ctx.path.length) {
      ret += '/' + ArrayPrototypeJoin(ctx.path, '/');
    }
  }
  if (search && ctx.query !== null)
    ret += `?${ctx.query}`;
  if (fragment && ctx.fragment !== null)
    ret += `#${ctx.fragment}`;
  return ret;
}

// Constructor and href setter: the whole context is replaced.
function onParseComplete(flags, protocol, username, password,
                         host, port, path, query, fragment) {
  const ctx = this[context];
  fillContext(ctx, flags, protocol, username, password, host, port, path,
              query, fragment);
  // The constructor makes the search parameters; href keeps them.
  if (!this[searchParams]) {
    this[searchParams] = new URLSearchParams();
    this[searchParams][context] = this;
  }
  initSearchParams(this[searchParams], query);
}

function onParseError(input, flags) {
  throw new ERR_INVALID_URL(input);
}

function onParseProtocolComplete(flags, protocol, username, password,
                                 host, port, path, query, fragment) {
  const ctx = this[context];
  if ((flags & URL_FLAGS_SPECIAL) !== 0) {
    ctx.flags |= URL_FLAGS_SPECIAL;
  } else {
    ctx.flags &= ~URL_FLAGS_SPECIAL;
  }
  ctx.scheme = protocol;
  ctx.port = port;
}

function onParseHostnameComplete(flags, protocol, username, password,
                                 host, port, path, query, fragment) {
  const ctx = this[context];
  if ((flags & URL_FLAGS_HAS_HOST) !== 0) {
    ctx.host = host;
    ctx.flags |= URL_FLAGS_HAS_HOST;
  } else {
    ctx.host = null;
    ctx.flags &= ~URL_FLAGS_HAS_HOST;
  }
}

function onParsePortComplete(flags, protocol, username, password,
                             host, port, path, query, fragment) {
  this[context].port = port;
}

function onParseHostComplete(flags, protocol, username, password,
                             host, port, path, query, fragment) {
  FunctionPrototypeApply(onParseHostnameComplete, this, arguments);
  if (port !== null || ((flags & URL_FLAGS_IS_DEFAULT_SCHEME_PORT) !== 0))
    FunctionPrototypeApply(onParsePortComplete, this, arguments);
}

function onParsePathComplete(flags, protocol, username, password,
                             host, port, path, query, fragment) {
  const ctx = this[context];
  if ((flags & URL_FLAGS_HAS_PATH) !== 0) {
    ctx.path = path;
    ctx.flags |= URL_FLAGS_HAS_PATH;
  } else {
    ctx.path = [];
    ctx.flags &= ~URL_FLAGS_HAS_PATH;
  }

  // The pathname setter may have given a file URL its empty host.
  if ((flags & URL_FLAGS_HAS_HOST) !== 0) {
    ctx.host = host;
    ctx.flags |= URL_FLAGS_HAS_HOST;
  }
}

function onParseSearchComplete(flags, protocol, username, password,
                               host, port, path, query, fragment) {
  this[context].query = query;
}

function onParseHashComplete(flags, protocol, username, password,
                             host, port, path, query, fragment) {
  this[context].fragment = fragment;
}

// The url constructor function of the binding: native code builds script
// URLs from parsed records through it.
function constructUrl(flags, protocol, username, password,
                      host, port, path, query, fragment) {
  const ctx = new URLContext();
  fillContext(ctx, flags, protocol, username, password, host, port, path,
              query, fragment);
  const url = ObjectCreate(URL.prototype);
  url[context] = ctx;
  const params = new URLSearchParams();
  url[searchParams] = params;
  params[context] = url;
  initSearchParams(params, query);
  return url;
}
setURLConstructor(constructUrl);

// application/x-www-form-urlencoded parsing into a URLSearchParams' list.
function initSearchParams(url, init) {
  if (!init) {
    url[searchParams] = [];
    return;
  }
  url[searchParams] = parseParams(init);
}

function parseParams(qs) {
  const out = [];
  let seenSep = false;
  let buf = '';
  let encoded = false;
  let encodeCheck = 0;
  let i = 0;
  let pairStart = i;
  let lastPos = i;
  for (; i < qs.length; ++i) {
    const code = StringPrototypeCharCodeAt(qs, i);

    // Try matching key/value pair separator
    if (code === CHAR_AMPERSAND) {
      if (pairStart === i) {
        // An empty pair between separators.
        lastPos = pairStart = i + 1;
        continue;
      }

      if (lastPos < i)
        buf += StringPrototypeSlice(qs, lastPos, i);
      if (encoded)
        buf = (querystring ??= require('querystring')).unescape(buf);
      ArrayPrototypePush(out, buf);

      // A key without "=" has the empty value.
      if (!seenSep)
        ArrayPrototypePush(out, '');

      seenSep = false;
      buf = '';
      encoded = false;
      encodeCheck = 0;
      lastPos = pairStart = i + 1;
      continue;
    }

    // Only the first "=" of a pair ends the name.
    if (!seenSep && code === CHAR_EQUAL) {
      if (lastPos < i)
        buf += StringPrototypeSlice(qs, lastPos, i);
      if (encoded)
        buf = (querystring ??= require('querystring')).unescape(buf);
      ArrayPrototypePush(out, buf);

      seenSep = true;
      buf = '';
      encoded = false;
      encodeCheck = 0;
      lastPos = i + 1;
      continue;
    }

    if (code === CHAR_PLUS) {
      if (lastPos < i)
        buf += StringPrototypeSlice(qs, lastPos, i);
      buf += ' ';
      lastPos = i + 1;
    } else if (!encoded) {
      // Decoding is needed only once a valid escape was seen.
      if (code === CHAR_PERCENT) {
        encodeCheck = 1;
      } else if (encodeCheck > 0) {
        if (isHexTable[code] === 1) {
          if (++encodeCheck === 3) {
            encoded = true;
          }
        } else {
          encodeCheck = 0;
        }
      }
    }
  }

  // A trailing "&" adds nothing.
  if (pairStart === i)
    return out;

  if (lastPos < i)
    buf += StringPrototypeSlice(qs, lastPos, i);
  if (encoded)
    buf = (querystring ??= require('querystring')).unescape(buf);
  ArrayPrototypePush(out, buf);

  if (!seenSep)
    ArrayPrototypePush(out, '');

  return out;
}

// What stays as it is in a serialized pair: * - . _ digits and letters.
const noEscape = new Int8Array([
/*
  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, A, B, C, D, E, F
*/
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x00 - 0x0F
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10 - 0x1F
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, // 0x20 - 0x2F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, // 0x30 - 0x3F
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x40 - 0x4F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, // 0x50 - 0x5F
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x60 - 0x6F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,  // 0x70 - 0x7F
]);

// Space becomes "+".
const paramHexTable = ArrayPrototypeSlice(hexTable);
paramHexTable[0x20] = '+';

function serializeParams(array) {
  const len = array.length;
  if (len === 0)
    return '';

  const firstEncodedParam = encodeStr(array[0], noEscape, paramHexTable);
  const firstEncodedValue = encodeStr(array[1], noEscape, paramHexTable);
  let output = `${firstEncodedParam}=${firstEncodedValue}`;

  for (let i = 2; i < len; i += 2) {
    const encodedParam = encodeStr(array[i], noEscape, paramHexTable);
    const encodedValue = encodeStr(array[i + 1], noEscape, paramHexTable);
    output += `&${encodedParam}=${encodedValue}`;
  }

  return output;
}

// The associated URL's query follows its search parameters.
function update(url, params) {
  if (!url)
    return;

  const ctx = url[context];
  const serializedParams = serializeParams(params[searchParams]);
  if (serializedParams) {
    ctx.query = serializedParams;
    ctx.flags |= URL_FLAGS_HAS_QUERY;
  } else {
    ctx.query = null;
    ctx.flags &= ~URL_FLAGS_HAS_QUERY;
  }
}

function createSearchParamsIterator(target, kind) {
  const iterator = ObjectCreate(URLSearchParamsIteratorPrototype);
  iterator[context] = {
    target,
    kind,
    index: 0,
  };
  return iterator;
}

// The iterators' prototype: next() reads the target's current list.
const URLSearchParamsIteratorPrototype = ObjectCreate(IteratorPrototype);

ObjectDefineProperties(URLSearchParamsIteratorPrototype, {
  next: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    writable: true,
    value: function next() {
      if (!this ||
          ObjectGetPrototypeOf(this) !== URLSearchParamsIteratorPrototype) {
        throw new ERR_INVALID_THIS('URLSearchParamsIterator');
      }

      const {
        target,
        kind,
        index,
      } = this[context];
      const values = target[searchParams];
      const len = values.length;
      if (index >= len) {
        return {
          value: undefined,
          done: true,
        };
      }

      const name = values[index];
      const value = values[index + 1];
      this[context].index = index + 2;

      let result;
      if (kind === 'key') {
        result = name;
      } else if (kind === 'value') {
        result = value;
      } else {
        result = [name, value];
      }

      return {
        value: result,
        done: false,
      };
    },
  },
  [customInspectSymbol]: {
    __proto__: null,
    configurable: true,
    enumerable: false,
    writable: true,
    value: function inspectIterator(recurseTimes, ctx) {
      if (this == null || this[context] == null || this[context].target == null)
        throw new ERR_INVALID_THIS('URLSearchParamsIterator');

      if (typeof recurseTimes === 'number' && recurseTimes < 0)
        return ctx.stylize('[Object]', 'special');

      const innerOpts = { ...ctx };
      if (recurseTimes !== null) {
        innerOpts.depth = recurseTimes - 1;
      }
      const {
        target,
        kind,
        index,
      } = this[context];
      const output = ArrayPrototypeReduce(
        ArrayPrototypeSlice(target[searchParams], index),
        (prev, cur, i) => {
          const key = i % 2 === 0;
          if (kind === 'key' && key) {
            ArrayPrototypePush(prev, cur);
          } else if (kind === 'value' && !key) {
            ArrayPrototypePush(prev, cur);
          } else if (kind === 'key+value' && !key) {
            ArrayPrototypePush(prev, [target[searchParams][index + i - 1], cur]);
          }
          return prev;
        },
        []
      );
      const inspect = lazyInspect();
      const breakLn = StringPrototypeIncludes(inspect(output, innerOpts), '\n');
      const outputStrs = ArrayPrototypeMap(output, (p) => inspect(p, innerOpts));
      let outputStr;
      if (breakLn) {
        outputStr = `\n  ${ArrayPrototypeJoin(outputStrs, ',\n  ')}`;
      } else {
        outputStr = ` ${ArrayPrototypeJoin(outputStrs, ', ')}`;
      }
      return `${this[SymbolToStringTag]} {${outputStr} }`;
    },
  },
  [SymbolToStringTag]: {
    __proto__: null,
    configurable: true,
    enumerable: false,
    writable: false,
    value: 'URLSearchParams Iterator',
  },
});

function domainToASCII(domain) {
  if (arguments.length < 1)
    throw new ERR_MISSING_ARGS('domain');

  return _domainToASCII(`${domain}`);
}

function domainToUnicode(domain) {
  if (arguments.length < 1)
    throw new ERR_MISSING_ARGS('domain');

  return _domainToUnicode(`${domain}`);
}

// The options object of the HTTP client for a URL.
function urlToHttpOptions(url) {
  const options = {
    protocol: url.protocol,
    hostname: typeof url.hostname === 'string' &&
              StringPrototypeStartsWith(url.hostname, '[') ?
      StringPrototypeSlice(url.hostname, 1, -1) :
      url.hostname,
    hash: url.hash,
    search: url.search,
    pathname: url.pathname,
    path: `${url.pathname || ''}${url.search || ''}`,
    href: url.href,
  };
  if (url.port !== '') {
    options.port = Number(url.port);
  }
  if (url.username || url.password) {
    options.auth = `${decodeURIComponent(url.username)}:${decodeURIComponent(url.password)}`;
  }
  return options;
}

const forwardSlashRegEx = /\//g;

function getPathFromURLPosix(url) {
  if (url.hostname !== '') {
    throw new ERR_INVALID_FILE_URL_HOST(platform);
  }
  const pathname = url.pathname;
  // Without an escape there is nothing to check or decode.
  if (StringPrototypeIndexOf(pathname, '%') === -1) return pathname;
  for (let n = 0; n < pathname.length; n++) {
    if (pathname[n] === '%') {
      const third = StringPrototypeCharCodeAt(pathname, n + 2) | 0x20;
      if (pathname[n + 1] === '2' && third === 102) {
        throw new ERR_INVALID_FILE_URL_PATH(
          'must not include encoded / characters'
        );
      }
    }
  }
  return decodeURIComponent(pathname);
}

function fileURLToPath(path) {
  if (typeof path === 'string')
    path = new URL(path);
  else if (!isURLInstance(path))
    throw new ERR_INVALID_ARG_TYPE('path', ['string', 'URL'], path);
  if (path.protocol !== 'file:')
    throw new ERR_INVALID_URL_SCHEME('file');
  return getPathFromURLPosix(path);
}

// The pathname setter keeps "%" as the start of an escape, takes "\" as a
// separator and drops newlines and tabs, so these are escaped first.
const percentRegEx = /%/g;
const backslashRegEx = /\\/g;
const newlineRegEx = /\n/g;
const carriageReturnRegEx = /\r/g;
const tabRegEx = /\t/g;

function encodePathChars(filepath) {
  if (StringPrototypeIncludes(filepath, '%'))
    filepath = StringPrototypeReplace(filepath, percentRegEx, '%25');
  if (StringPrototypeIncludes(filepath, '\\'))
    filepath = StringPrototypeReplace(filepath, backslashRegEx, '%5C');
  if (StringPrototypeIncludes(filepath, '\n'))
    filepath = StringPrototypeReplace(filepath, newlineRegEx, '%0A');
  if (StringPrototypeIncludes(filepath, '\r'))
    filepath = StringPrototypeReplace(filepath, carriageReturnRegEx, '%0D');
  if (StringPrototypeIncludes(filepath, '\t'))
    filepath = StringPrototypeReplace(filepath, tabRegEx, '%09');
  return filepath;
}

function pathToFileURL(filepath) {
  const outURL = new URL('file://');
  let resolved = path.resolve(filepath);
  // resolve drops a trailing slash, which marks a directory.
  const filePathLast = StringPrototypeCharCodeAt(filepath,
                                                 filepath.length - 1);
  if (filePathLast === CHAR_FORWARD_SLASH &&
      resolved[resolved.length - 1] !== path.sep)
    resolved += '/';
  outURL.pathname = encodePathChars(resolved);
  return outURL;
}

function isURLInstance(fileURLOrPath) {
  return fileURLOrPath != null && fileURLOrPath.href && fileURLOrPath.origin;
}

function toPathIfFileURL(fileURLOrPath) {
  if (!isURLInstance(fileURLOrPath))
    return fileURLOrPath;
  return fileURLToPath(fileURLOrPath);
}

// The href of a file URL with an empty host and neither query nor fragment,
// made from its pathname without serialising the URL again; undefined for
// any other URL.
function plainFileHref(url, pathname) {
  const ctx = url[context];
  if (ctx.scheme !== 'file:' || ctx.host !== '' || ctx.query !== null ||
      ctx.fragment !== null || (ctx.flags & URL_FLAGS_CANNOT_BE_BASE) !== 0) {
    return undefined;
  }
  return `file://${pathname}`;
}

// The pathname of new URL(input, base) for a plain file URL text `input`,
// or a plain relative one against the plain file URL text `base`, worked
// out without making either URL; undefined when they are not plain or the
// path comes out empty.
// `basePathname`, when given, is the pathname of `base`, one that this
// function returned before: a relative input is then applied to its text.
function plainFilePathname(input, base, basePathname) {
  if (basePathname !== undefined && basePathname[1] !== '/' &&
      input !== '' && input[0] !== '/') {
    // A file: URL is never plain there (':' is not a path character).
    const pathname = plainRelativePathname(input, basePathname);
    if (pathname !== undefined || !StringPrototypeStartsWith(input, 'file:'))
      return pathname;
  }
  let baseContext;
  if (!StringPrototypeStartsWith(input, 'file:')) {
    baseContext = { flags: 0, scheme: ':', host: null, path: null };
    if (!parsePlainFileURL(baseContext, base, undefined)) return undefined;
  }
  const ctx = { flags: 0, scheme: ':', host: null, path: null };
  if (!parsePlainFileURL(ctx, input, baseContext) || ctx.path.length === 0)
    return undefined;
  return `/${ArrayPrototypeJoin(ctx.path, '/')}`;
}

// new URL(input, base) for a base URL that the caller made itself and never
// handed out: its context is read as it is instead of serialising the base
// and parsing that text again, which gives the same context.
function parseURLWithBase(input, base) {
  ownBase = base;
  try {
    return new URL(input, base);
  } finally {
    ownBase = undefined;
  }
}

module.exports = {
  toUSVString,
  parseURLWithBase,
  plainFileHref,
  plainFilePathname,
  fileURLToPath,
  pathToFileURL,
  toPathIfFileURL,
  isURLInstance,
  URL,
  URLSearchParams,
  domainToASCII,
  domainToUnicode,
  urlToHttpOptions,
  formatSymbol: kFormat,
  searchParamsSymbol: searchParams,
  encodeStr,
};
