'use strict';

// The WHATWG classes and file URL helpers, and the older lenient functions
// parse, format, resolve and resolveObject over the plain record Url. The
// lenient parser keeps whatever the input holds: it escapes a fixed set of
// characters and splits host, path, query and fragment by simple scans.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshift,
  FunctionPrototypeCall,
  Int8Array,
  ObjectKeys,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeToLowerCase,
  decodeURIComponent,
} = primordials;

const { toASCII } = require('internal/idna');
const { encodeStr, hexTable } = require('internal/querystring');
const querystring = require('querystring');

const {
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_URL,
} = require('internal/errors').codes;
const { validateString } = require('internal/validators');

const {
  URL,
  URLSearchParams,
  domainToASCII,
  domainToUnicode,
  fileURLToPath,
  formatSymbol,
  pathToFileURL,
  urlToHttpOptions,
} = require('internal/url');

const {
  CHAR_SPACE,
  CHAR_TAB,
  CHAR_CARRIAGE_RETURN,
  CHAR_LINE_FEED,
  CHAR_NO_BREAK_SPACE,
  CHAR_ZERO_WIDTH_NOBREAK_SPACE,
  CHAR_HASH,
  CHAR_FORWARD_SLASH,
  CHAR_LEFT_SQUARE_BRACKET,
  CHAR_RIGHT_SQUARE_BRACKET,
  CHAR_LEFT_ANGLE_BRACKET,
  CHAR_RIGHT_ANGLE_BRACKET,
  CHAR_LEFT_CURLY_BRACKET,
  CHAR_RIGHT_CURLY_BRACKET,
  CHAR_QUESTION_MARK,
  CHAR_DOUBLE_QUOTE,
  CHAR_SINGLE_QUOTE,
  CHAR_PERCENT,
  CHAR_SEMICOLON,
  CHAR_BACKWARD_SLASH,
  CHAR_CIRCUMFLEX_ACCENT,
  CHAR_GRAVE_ACCENT,
  CHAR_VERTICAL_LINE,
  CHAR_AT,
  CHAR_COLON,
} = require('internal/constants');

function Url() {
  this.protocol = null;
  this.slashes = null;
  this.auth = null;
  this.host = null;
  this.port = null;
  this.hostname = null;
  this.hash = null;
  this.search = null;
  this.query = null;
  this.pathname = null;
  this.path = null;
  this.href = null;
}

const protocolPattern = /^[a-z0-9.+-]+:/i;
const portPattern = /:[0-9]*$/;
const hostPattern = /^\/\/[^@/]+@[^@/]+/;
const simplePathPattern = /^(\/\/?(?!\/)[^?\s]*)(\?[^\s]*)?$/;

const hostnameMaxLen = 255;
// Protocols that never have a host; their rest is not escaped either.
const hostlessProtocol = new SafeSet(['javascript', 'javascript:']);
// Protocols that always have "//" and a host.
const slashedProtocol = new SafeSet([
  'http', 'http:',
  'https', 'https:',
  'ftp', 'ftp:',
  'gopher', 'gopher:',
  'file', 'file:',
  'ws', 'ws:',
  'wss', 'wss:',
]);
const forbiddenHostChars = /[\0\t\n\r #%/:<>?@[\\\]^|]/;
// A bracketed IPv6 host may hold ":", "[" and "]".
const forbiddenHostCharsIpv6 = /[\0\t\n\r #%/<>?@\\^|]/;

function urlParse(url, parseQueryString, slashesDenoteHost) {
  if (url instanceof Url) return url;

  const urlObject = new Url();
  urlObject.parse(url, parseQueryString, slashesDenoteHost);
  return urlObject;
}

function isIpv6Hostname(hostname) {
  return (
    StringPrototypeCharCodeAt(hostname, 0) === CHAR_LEFT_SQUARE_BRACKET &&
    StringPrototypeCharCodeAt(hostname, hostname.length - 1) ===
      CHAR_RIGHT_SQUARE_BRACKET
  );
}

function isWhitespace(code) {
  return code < 33 || code === CHAR_NO_BREAK_SPACE ||
    code === CHAR_ZERO_WIDTH_NOBREAK_SPACE;
}

// The input trimmed, with every "\" before the first "?" or "#" made "/".
function trimAndNormalize(url) {
  let start = 0;
  let end = url.length;
  while (start < end && isWhitespace(StringPrototypeCharCodeAt(url, start)))
    start++;
  while (end > start && isWhitespace(StringPrototypeCharCodeAt(url, end - 1)))
    end--;

  let rest = '';
  let lastPos = start;
  let hasAt = false;
  let hasHash = false;
  let split = false;
  for (let i = start; i < end; ++i) {
    const code = StringPrototypeCharCodeAt(url, i);
    if (split) {
      if (code === CHAR_HASH) {
        hasHash = true;
        break;
      }
      continue;
    }
    switch (code) {
      case CHAR_AT:
        hasAt = true;
        break;
      case CHAR_HASH:
        hasHash = true;
        split = true;
        break;
      case CHAR_QUESTION_MARK:
        split = true;
        break;
      case CHAR_BACKWARD_SLASH:
        rest += StringPrototypeSlice(url, lastPos, i) + '/';
        lastPos = i + 1;
        break;
    }
  }
  rest += StringPrototypeSlice(url, lastPos, end);
  return { rest, hasAt, hasHash };
}

Url.prototype.parse = function parse(url, parseQueryString, slashesDenoteHost) {
  validateString(url, 'url');

  let { rest, hasAt, hasHash } = trimAndNormalize(url);

  if (!slashesDenoteHost && !hasHash && !hasAt) {
    // A plain path with an optional query.
    const simplePath = RegExpPrototypeExec(simplePathPattern, rest);
    if (simplePath) {
      this.path = rest;
      this.href = rest;
      this.pathname = simplePath[1];
      if (simplePath[2]) {
        this.search = simplePath[2];
        const query = StringPrototypeSlice(this.search, 1);
        this.query = parseQueryString ? querystring.parse(query) : query;
      } else if (parseQueryString) {
        this.search = null;
        this.query = { __proto__: null };
      }
      return this;
    }
  }

  let proto = RegExpPrototypeExec(protocolPattern, rest);
  let lowerProto;
  if (proto) {
    proto = proto[0];
    lowerProto = StringPrototypeToLowerCase(proto);
    this.protocol = lowerProto;
    rest = StringPrototypeSlice(rest, proto.length);
  }

  // user@server always names a host, and so does "//" when slashes denote
  // hosts, as relative URLs resolve in browsers.
  let slashes;
  if (slashesDenoteHost || proto || RegExpPrototypeExec(hostPattern, rest) !== null) {
    slashes = StringPrototypeCharCodeAt(rest, 0) === CHAR_FORWARD_SLASH &&
              StringPrototypeCharCodeAt(rest, 1) === CHAR_FORWARD_SLASH;
    if (slashes && !(proto && hostlessProtocol.has(lowerProto))) {
      rest = StringPrototypeSlice(rest, 2);
      this.slashes = true;
    }
  }

  if (!hostlessProtocol.has(lowerProto) &&
      (slashes || (proto && !slashedProtocol.has(proto)))) {
    rest = parseAuthority(this, rest, url);
  }

  if (!hostlessProtocol.has(lowerProto)) {
    rest = autoEscapeStr(rest);
  }

  let questionIdx = -1;
  let hashIdx = -1;
  for (let i = 0; i < rest.length; ++i) {
    const code = StringPrototypeCharCodeAt(rest, i);
    if (code === CHAR_HASH) {
      this.hash = StringPrototypeSlice(rest, i);
      hashIdx = i;
      break;
    } else if (code === CHAR_QUESTION_MARK && questionIdx === -1) {
      questionIdx = i;
    }
  }

  if (questionIdx !== -1) {
    const searchEnd = hashIdx === -1 ? rest.length : hashIdx;
    this.search = StringPrototypeSlice(rest, questionIdx, searchEnd);
    this.query = StringPrototypeSlice(rest, questionIdx + 1, searchEnd);
    if (parseQueryString) {
      this.query = querystring.parse(this.query);
    }
  } else if (parseQueryString) {
    // No query string, but parseQueryString still requested.
    this.search = null;
    this.query = { __proto__: null };
  }

  const firstIdx = questionIdx !== -1 ? questionIdx : hashIdx;
  if (firstIdx === -1) {
    if (rest.length > 0)
      this.pathname = rest;
  } else if (firstIdx > 0) {
    this.pathname = StringPrototypeSlice(rest, 0, firstIdx);
  }
  if (slashedProtocol.has(lowerProto) && this.hostname && !this.pathname) {
    this.pathname = '/';
  }

  if (this.pathname || this.search) {
    this.path = (this.pathname || '') + (this.search || '');
  }

  this.href = this.format();
  return this;
};

// Takes auth, host, hostname and port from the front of rest into self;
// returns what follows them.
function parseAuthority(self, rest, url) {
  // The host ends at the first "#", "/" or "?". Text before the last "@"
  // is the user information; characters that may not stand in a host end
  // it early unless an "@" follows them.
  let hostEnd = -1;
  let atSign = -1;
  let nonHost = -1;
  for (let i = 0; i < rest.length && hostEnd === -1; ++i) {
    switch (StringPrototypeCharCodeAt(rest, i)) {
      case CHAR_TAB:
      case CHAR_LINE_FEED:
      case CHAR_CARRIAGE_RETURN:
        rest = StringPrototypeSlice(rest, 0, i) + StringPrototypeSlice(rest, i + 1);
        i -= 1;
        break;
      case CHAR_SPACE:
      case CHAR_DOUBLE_QUOTE:
      case CHAR_PERCENT:
      case CHAR_SINGLE_QUOTE:
      case CHAR_SEMICOLON:
      case CHAR_LEFT_ANGLE_BRACKET:
      case CHAR_RIGHT_ANGLE_BRACKET:
      case CHAR_BACKWARD_SLASH:
      case CHAR_CIRCUMFLEX_ACCENT:
      case CHAR_GRAVE_ACCENT:
      case CHAR_LEFT_CURLY_BRACKET:
      case CHAR_VERTICAL_LINE:
      case CHAR_RIGHT_CURLY_BRACKET:
        if (nonHost === -1)
          nonHost = i;
        break;
      case CHAR_HASH:
      case CHAR_FORWARD_SLASH:
      case CHAR_QUESTION_MARK:
        if (nonHost === -1)
          nonHost = i;
        hostEnd = i;
        break;
      case CHAR_AT:
        atSign = i;
        nonHost = -1;
        break;
    }
  }

  let start = 0;
  if (atSign !== -1) {
    self.auth = decodeURIComponent(StringPrototypeSlice(rest, 0, atSign));
    start = atSign + 1;
  }
  if (nonHost === -1) {
    self.host = StringPrototypeSlice(rest, start);
    rest = '';
  } else {
    self.host = StringPrototypeSlice(rest, start, nonHost);
    rest = StringPrototypeSlice(rest, nonHost);
  }

  self.parseHost();

  // There is a host, even an empty one.
  if (typeof self.hostname !== 'string')
    self.hostname = '';

  const hostname = self.hostname;
  const ipv6Hostname = isIpv6Hostname(hostname);
  if (!ipv6Hostname) {
    rest = getHostname(self, rest, hostname);
  }

  if (self.hostname.length > hostnameMaxLen) {
    self.hostname = '';
  } else {
    self.hostname = StringPrototypeToLowerCase(self.hostname);
  }

  if (self.hostname !== '') {
    if (ipv6Hostname) {
      if (RegExpPrototypeExec(forbiddenHostCharsIpv6, self.hostname) !== null) {
        throw new ERR_INVALID_URL(url);
      }
    } else {
      try {
        self.hostname = toASCII(self.hostname, true);
      } catch {
        throw new ERR_INVALID_URL(url);
      }
      // The name was checked above, so a forbidden character (or nothing
      // at all) can only come out of the conversion: a spoofed host.
      if (self.hostname === '' ||
          RegExpPrototypeExec(forbiddenHostChars, self.hostname) !== null) {
        throw new ERR_INVALID_URL(url);
      }
    }
  }

  const p = self.port ? ':' + self.port : '';
  const h = self.hostname || '';
  self.host = h + p;

  // The brackets stay in host only.
  if (ipv6Hostname) {
    self.hostname = StringPrototypeSlice(self.hostname, 1, -1);
    if (rest[0] !== '/') {
      rest = '/' + rest;
    }
  }
  return rest;
}

// A hostname holding a character that ends hosts is cut there; the rest
// joins the path.
function getHostname(self, rest, hostname) {
  for (let i = 0; i < hostname.length; ++i) {
    const code = StringPrototypeCharCodeAt(hostname, i);
    if (code === CHAR_FORWARD_SLASH || code === CHAR_BACKWARD_SLASH ||
        code === CHAR_HASH || code === CHAR_QUESTION_MARK ||
        code === CHAR_COLON) {
      self.hostname = StringPrototypeSlice(hostname, 0, i);
      return `/${StringPrototypeSlice(hostname, i)}${rest}`;
    }
  }
  return rest;
}

// The characters the lenient parser escapes in the rest of a URL.
const escapedCodes = [];
escapedCodes[CHAR_TAB] = '%09';
escapedCodes[CHAR_LINE_FEED] = '%0A';
escapedCodes[CHAR_CARRIAGE_RETURN] = '%0D';
escapedCodes[CHAR_SPACE] = '%20';
escapedCodes[CHAR_DOUBLE_QUOTE] = '%22';
escapedCodes[CHAR_SINGLE_QUOTE] = '%27';
escapedCodes[CHAR_LEFT_ANGLE_BRACKET] = '%3C';
escapedCodes[CHAR_RIGHT_ANGLE_BRACKET] = '%3E';
escapedCodes[CHAR_BACKWARD_SLASH] = '%5C';
escapedCodes[CHAR_CIRCUMFLEX_ACCENT] = '%5E';
escapedCodes[CHAR_GRAVE_ACCENT] = '%60';
escapedCodes[CHAR_LEFT_CURLY_BRACKET] = '%7B';
escapedCodes[CHAR_VERTICAL_LINE] = '%7C';
escapedCodes[CHAR_RIGHT_CURLY_BRACKET] = '%7D';

function autoEscapeStr(rest) {
  let escaped = '';
  let lastEscapedPos = 0;
  for (let i = 0; i < rest.length; ++i) {
    const escapedChar = escapedCodes[StringPrototypeCharCodeAt(rest, i)];
    if (escapedChar) {
      if (i > lastEscapedPos)
        escaped += StringPrototypeSlice(rest, lastEscapedPos, i);
      escaped += escapedChar;
      lastEscapedPos = i + 1;
    }
  }
  if (lastEscapedPos === 0)
    return rest;
  if (lastEscapedPos < rest.length)
    escaped += StringPrototypeSlice(rest, lastEscapedPos);
  return escaped;
}

// A string is parsed first; an object with its own serializer (a URL) uses
// it; anything else is formatted as a Url.
function urlFormat(urlObject, options) {
  if (typeof urlObject === 'string') {
    urlObject = urlParse(urlObject);
  } else if (typeof urlObject !== 'object' || urlObject === null) {
    throw new ERR_INVALID_ARG_TYPE('urlObject',
                                   ['Object', 'string'], urlObject);
  } else if (typeof urlObject[formatSymbol] === 'function') {
    return urlObject[formatSymbol](options);
  }

  return FunctionPrototypeCall(Url.prototype.format, urlObject);
}

// What stays in the user information: the characters escape keeps and ":".
const noEscapeAuth = new Int8Array([
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x00 - 0x0F
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10 - 0x1F
  0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, // 0x20 - 0x2F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, // 0x30 - 0x3F
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x40 - 0x4F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, // 0x50 - 0x5F
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x60 - 0x6F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0,  // 0x70 - 0x7F
]);

const hashRegEx = /#/g;

Url.prototype.format = function format() {
  let auth = this.auth || '';
  if (auth) {
    auth = encodeStr(auth, noEscapeAuth, hexTable);
    auth += '@';
  }

  let protocol = this.protocol || '';
  let pathname = this.pathname || '';
  let hash = this.hash || '';
  let host = '';
  let query = '';

  if (this.host) {
    host = auth + this.host;
  } else if (this.hostname) {
    host = auth + (
      StringPrototypeIncludes(this.hostname, ':') &&
        !isIpv6Hostname(this.hostname) ?
        '[' + this.hostname + ']' :
        this.hostname
    );
    if (this.port) {
      host += ':' + this.port;
    }
  }

  if (this.query !== null && typeof this.query === 'object') {
    query = querystring.stringify(this.query);
  }

  let search = this.search || (query && ('?' + query)) || '';

  if (protocol && StringPrototypeCharCodeAt(protocol, protocol.length - 1) !== 58/* : */)
    protocol += ':';

  // "#" and "?" in the pathname would start a fragment or a query.
  let newPathname = '';
  let lastPos = 0;
  for (let i = 0; i < pathname.length; ++i) {
    const code = StringPrototypeCharCodeAt(pathname, i);
    if (code === CHAR_HASH || code === CHAR_QUESTION_MARK) {
      if (i > lastPos)
        newPathname += StringPrototypeSlice(pathname, lastPos, i);
      newPathname += code === CHAR_HASH ? '%23' : '%3F';
      lastPos = i + 1;
    }
  }
  if (lastPos > 0) {
    if (lastPos !== pathname.length)
      pathname = newPathname + StringPrototypeSlice(pathname, lastPos);
    else
      pathname = newPathname;
  }

  // Only slashed protocols get "//" unless the URL had them.
  if (this.slashes || slashedProtocol.has(protocol)) {
    if (this.slashes || host) {
      if (pathname && StringPrototypeCharCodeAt(pathname, 0) !== CHAR_FORWARD_SLASH)
        pathname = '/' + pathname;
      host = '//' + host;
    } else if (protocol === 'file:') {
      host = '//';
    }
  }

  search = StringPrototypeReplace(search, hashRegEx, '%23');

  if (hash && StringPrototypeCharCodeAt(hash, 0) !== CHAR_HASH)
    hash = '#' + hash;
  if (search && StringPrototypeCharCodeAt(search, 0) !== CHAR_QUESTION_MARK)
    search = '?' + search;

  return protocol + host + pathname + search + hash;
};

function urlResolve(source, relative) {
  return urlParse(source, false, true).resolve(relative);
}

Url.prototype.resolve = function resolve(relative) {
  return this.resolveObject(urlParse(relative, false, true)).format();
};

function urlResolveObject(source, relative) {
  if (!source) return relative;
  return urlParse(source, false, true).resolveObject(relative);
}

// The path and search of a request, as the HTTP client takes them.
function setPath(result) {
  if (result.pathname !== null || result.search !== null) {
    result.path = (result.pathname ? result.pathname : '') +
                  (result.search ? result.search : '');
  }
}

// For protocols without slashes the host travels in the first path
// segment; user information may come back with it.
function restoreHost(result, host) {
  result.hostname = result.host = host;
  const authInHost = result.host &&
    StringPrototypeIndexOf(result.host, '@') > 0 &&
    StringPrototypeSplit(result.host, '@');
  if (authInHost) {
    result.auth = ArrayPrototypeShift(authInHost);
    result.host = result.hostname = ArrayPrototypeShift(authInHost);
  }
}

Url.prototype.resolveObject = function resolveObject(relative) {
  if (typeof relative === 'string') {
    const rel = new Url();
    rel.parse(relative, false, true);
    relative = rel;
  }

  const result = new Url();
  const tkeys = ObjectKeys(this);
  for (let tk = 0; tk < tkeys.length; tk++) {
    const tkey = tkeys[tk];
    result[tkey] = this[tkey];
  }

  // The fragment always comes from the relative reference, even an empty one.
  result.hash = relative.hash;

  if (relative.href === '') {
    result.href = result.format();
    return result;
  }

  // A network-path reference keeps only the protocol.
  if (relative.slashes && !relative.protocol) {
    const rkeys = ObjectKeys(relative);
    for (let rk = 0; rk < rkeys.length; rk++) {
      const rkey = rkeys[rk];
      if (rkey !== 'protocol')
        result[rkey] = relative[rkey];
    }

    if (slashedProtocol.has(result.protocol) &&
        result.hostname && !result.pathname) {
      result.path = result.pathname = '/';
    }

    result.href = result.format();
    return result;
  }

  if (relative.protocol && relative.protocol !== result.protocol) {
    // Any other protocol than a slashed one makes the reference absolute.
    if (!slashedProtocol.has(relative.protocol)) {
      const keys = ObjectKeys(relative);
      for (let v = 0; v < keys.length; v++) {
        const k = keys[v];
        result[k] = relative[k];
      }
      result.href = result.format();
      return result;
    }

    result.protocol = relative.protocol;
    if (!relative.host &&
        !(relative.protocol === 'file' || relative.protocol === 'file:') &&
        !hostlessProtocol.has(relative.protocol)) {
      // The first non-empty segment serves as the host.
      const relPath = StringPrototypeSplit(relative.pathname || '', '/');
      while (relPath.length && !(relative.host = ArrayPrototypeShift(relPath)));
      if (!relative.host) relative.host = '';
      if (!relative.hostname) relative.hostname = '';
      if (relPath[0] !== '') ArrayPrototypeUnshift(relPath, '');
      if (relPath.length < 2) ArrayPrototypeUnshift(relPath, '');
      result.pathname = ArrayPrototypeJoin(relPath, '/');
    } else {
      result.pathname = relative.pathname;
    }
    result.search = relative.search;
    result.query = relative.query;
    result.host = relative.host || '';
    result.auth = relative.auth;
    result.hostname = relative.hostname || relative.host;
    result.port = relative.port;
    if (result.pathname || result.search) {
      const p = result.pathname || '';
      const s = result.search || '';
      result.path = p + s;
    }
    result.slashes = result.slashes || relative.slashes;
    result.href = result.format();
    return result;
  }

  const isSourceAbs =
    (result.pathname && StringPrototypeCharCodeAt(result.pathname, 0) === CHAR_FORWARD_SLASH);
  const isRelAbs = (
    relative.host ||
    (relative.pathname &&
     StringPrototypeCharCodeAt(relative.pathname, 0) === CHAR_FORWARD_SLASH)
  );
  let mustEndAbs = (isRelAbs || isSourceAbs ||
                    (result.host && relative.pathname));
  const removeAllDots = mustEndAbs;
  let srcPath = (result.pathname && StringPrototypeSplit(result.pathname, '/')) || [];
  const relPath = (relative.pathname && StringPrototypeSplit(relative.pathname, '/')) || [];
  const noLeadingSlashes = result.protocol &&
      !slashedProtocol.has(result.protocol);

  // Without slashes, "../.." may climb into the host: it is kept in the
  // first segment while the paths merge.
  if (noLeadingSlashes) {
    result.hostname = '';
    result.port = null;
    if (result.host) {
      if (srcPath[0] === '') srcPath[0] = result.host;
      else ArrayPrototypeUnshift(srcPath, result.host);
    }
    result.host = '';
    if (relative.protocol) {
      relative.hostname = null;
      relative.port = null;
      if (relative.host) {
        if (relPath[0] === '') relPath[0] = relative.host;
        else ArrayPrototypeUnshift(relPath, relative.host);
      }
      relative.host = null;
    }
    mustEndAbs = mustEndAbs && (relPath[0] === '' || srcPath[0] === '');
  }

  if (isRelAbs) {
    if (relative.host || relative.host === '') {
      if (result.host !== relative.host) result.auth = null;
      result.host = relative.host;
      result.port = relative.port;
    }
    if (relative.hostname || relative.hostname === '') {
      if (result.hostname !== relative.hostname) result.auth = null;
      result.hostname = relative.hostname;
    }
    result.search = relative.search;
    result.query = relative.query;
    srcPath = relPath;
  } else if (relPath.length) {
    // The relative path replaces the source's last segment.
    ArrayPrototypePop(srcPath);
    for (let i = 0; i < relPath.length; i++)
      ArrayPrototypePush(srcPath, relPath[i]);
    result.search = relative.search;
    result.query = relative.query;
  } else if (relative.search !== null && relative.search !== undefined) {
    // Only the query changes.
    if (noLeadingSlashes) {
      restoreHost(result, ArrayPrototypeShift(srcPath));
    }
    result.search = relative.search;
    result.query = relative.query;
    setPath(result);
    result.href = result.format();
    return result;
  }

  if (!srcPath.length) {
    result.pathname = null;
    if (result.search) {
      result.path = '/' + result.search;
    } else {
      result.path = null;
    }
    result.href = result.format();
    return result;
  }

  // A path ending in ".", ".." or an empty segment keeps its trailing slash.
  let last = srcPath[srcPath.length - 1];
  const hasTrailingSlash = (
    ((result.host || relative.host || srcPath.length > 1) &&
    (last === '.' || last === '..')) || last === '');

  // "." segments go; each ".." takes the segment before it; `up` counts the
  // ".." segments left over at the front.
  let up = 0;
  for (let i = srcPath.length - 1; i >= 0; i--) {
    last = srcPath[i];
    if (last === '.') {
      ArrayPrototypeSplice(srcPath, i, 1);
    } else if (last === '..') {
      ArrayPrototypeSplice(srcPath, i, 1);
      up++;
    } else if (up) {
      ArrayPrototypeSplice(srcPath, i, 1);
      up--;
    }
  }

  if (!mustEndAbs && !removeAllDots) {
    while (up--) {
      ArrayPrototypeUnshift(srcPath, '..');
    }
  }

  if (mustEndAbs && srcPath[0] !== '' &&
      (!srcPath[0] || StringPrototypeCharCodeAt(srcPath[0], 0) !== CHAR_FORWARD_SLASH)) {
    ArrayPrototypeUnshift(srcPath, '');
  }

  if (hasTrailingSlash && StringPrototypeSlice(ArrayPrototypeJoin(srcPath, '/'), -1) !== '/') {
    ArrayPrototypePush(srcPath, '');
  }

  const isAbsolute = srcPath[0] === '' ||
    (srcPath[0] && StringPrototypeCharCodeAt(srcPath[0], 0) === CHAR_FORWARD_SLASH);

  if (noLeadingSlashes) {
    restoreHost(result, isAbsolute ? '' :
      srcPath.length ? ArrayPrototypeShift(srcPath) : '');
  }

  mustEndAbs = mustEndAbs || (result.host && srcPath.length);

  if (mustEndAbs && !isAbsolute) {
    ArrayPrototypeUnshift(srcPath, '');
  }

  if (srcPath.length > 0) {
    result.pathname = ArrayPrototypeJoin(srcPath, '/');
  } else {
    result.pathname = null;
    result.path = null;
  }

  setPath(result);
  result.auth = relative.auth || result.auth;
  result.slashes = result.slashes || relative.slashes;
  result.href = result.format();
  return result;
};

// Splits host at a final ":" followed only by digits; an empty port goes.
Url.prototype.parseHost = function parseHost() {
  let host = this.host;
  let port = RegExpPrototypeExec(portPattern, host);
  if (port) {
    port = port[0];
    if (port !== ':') {
      this.port = StringPrototypeSlice(port, 1);
    }
    host = StringPrototypeSlice(host, 0, host.length - port.length);
  }
  if (host) this.hostname = host;
};

module.exports = {
  // Original API
  Url,
  parse: urlParse,
  resolve: urlResolve,
  resolveObject: urlResolveObject,
  format: urlFormat,

  // WHATWG API
  URL,
  URLSearchParams,
  domainToASCII,
  domainToUnicode,

  // Utilities
  pathToFileURL,
  fileURLToPath,
  urlToHttpOptions,
};
