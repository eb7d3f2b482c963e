'use strict';

const {
  ObjectDefineProperty,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const { Readable, finished } = require('stream');

const kHeaders = Symbol('kHeaders');
const kHeadersDistinct = Symbol('kHeadersDistinct');
const kHeadersCount = Symbol('kHeadersCount');
const kTrailers = Symbol('kTrailers');
const kTrailersDistinct = Symbol('kTrailersDistinct');
const kTrailersCount = Symbol('kTrailersCount');

// The server pauses a socket for backpressure (`_paused`); reads resume only
// when it has not.
function readStart(socket) {
  if (socket && !socket._paused && socket.readable)
    socket.resume();
}

function readStop(socket) {
  if (socket)
    socket.pause();
}

function IncomingMessage(socket) {
  let streamOptions;

  if (socket) {
    streamOptions = {
      highWaterMark: socket.readableHighWaterMark,
    };
  }

  Readable.call(this, streamOptions);

  this._readableState.readingMore = true;

  this.socket = socket;

  this.httpVersionMajor = null;
  this.httpVersionMinor = null;
  this.httpVersion = null;
  this.complete = false;
  this[kHeaders] = null;
  this[kHeadersCount] = 0;
  this.rawHeaders = [];
  this[kTrailers] = null;
  this[kTrailersCount] = 0;
  this.rawTrailers = [];
  this.aborted = false;

  this.upgrade = null;

  this.url = '';
  this.method = null;

  this.statusCode = null;
  this.statusMessage = null;
  this.client = socket;

  this._consuming = false;
  // Set once the body is being discarded.
  this._dumped = false;
}
ObjectSetPrototypeOf(IncomingMessage.prototype, Readable.prototype);
ObjectSetPrototypeOf(IncomingMessage, Readable);

ObjectDefineProperty(IncomingMessage.prototype, 'connection', {
  __proto__: null,
  get: function() {
    return this.socket;
  },
  set: function(val) {
    this.socket = val;
  },
});

// Header objects are built from the raw lists on first use, each line
// merged by `adder`.
function defineHeaderObject(name, store, count, raw, adder) {
  ObjectDefineProperty(IncomingMessage.prototype, name, {
    __proto__: null,
    get: function() {
      if (!this[store]) {
        this[store] = {};
        const src = this[raw];
        const dst = this[store];
        for (let n = 0; n < this[count]; n += 2) {
          this[adder](src[n + 0], src[n + 1], dst);
        }
      }
      return this[store];
    },
    set: function(val) {
      this[store] = val;
    },
  });
}

defineHeaderObject('headers', kHeaders, kHeadersCount, 'rawHeaders',
                   '_addHeaderLine');
defineHeaderObject('headersDistinct', kHeadersDistinct, kHeadersCount,
                   'rawHeaders', '_addHeaderLineDistinct');
defineHeaderObject('trailers', kTrailers, kTrailersCount, 'rawTrailers',
                   '_addHeaderLine');
defineHeaderObject('trailersDistinct', kTrailersDistinct, kTrailersCount,
                   'rawTrailers', '_addHeaderLineDistinct');

IncomingMessage.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (callback)
    this.on('timeout', callback);
  this.socket.setTimeout(msecs);
  return this;
};

IncomingMessage.prototype._read = function _read(n) {
  if (!this._consuming) {
    this._readableState.readingMore = false;
    this._consuming = true;
  }

  // Reads are driven by the parser: asking for more only resumes the socket.
  if (this.socket.readable)
    readStart(this.socket);
};

// The stream is not ended before the parser saw the whole message, so a
// destroy then is an abort.
IncomingMessage.prototype._destroy = function _destroy(err, cb) {
  if (!this.readableEnded || !this.complete) {
    this.aborted = true;
    this.emit('aborted');
  }

  if (this.socket && !this.socket.destroyed && this.aborted) {
    this.socket.destroy(err);
    const cleanup = finished(this.socket, (e) => {
      if (e?.code === 'ERR_STREAM_PREMATURE_CLOSE') {
        e = null;
      }
      cleanup();
      process.nextTick(onError, this, e || err, cb);
    });
  } else {
    process.nextTick(onError, this, err, cb);
  }
};

IncomingMessage.prototype._addHeaderLines = _addHeaderLines;
function _addHeaderLines(headers, n) {
  if (headers && headers.length) {
    let dest;
    if (this.complete) {
      this.rawTrailers = headers;
      this[kTrailersCount] = n;
      dest = this[kTrailers];
    } else {
      this.rawHeaders = headers;
      this[kHeadersCount] = n;
      dest = this[kHeaders];
    }

    if (dest) {
      for (let i = 0; i < n; i += 2) {
        this._addHeaderLine(headers[i], headers[i + 1], dest);
      }
    }
  }
}

// How a repeated header name merges into the header object.
const kFirstWins = 0;
const kJoinComma = 1;
const kArray = 2;
const kJoinSemi = 3;

const firstWins = [
  'age', 'authorization', 'content-length', 'content-type', 'etag',
  'expires', 'from', 'host', 'if-modified-since', 'if-unmodified-since',
  'last-modified', 'location', 'max-forwards', 'proxy-authorization',
  'referer', 'retry-after', 'server', 'user-agent',
];
const rules = { __proto__: null, 'set-cookie': kArray, 'cookie': kJoinSemi };
for (const name of firstWins) rules[name] = kFirstWins;

// The common spellings as sent on the wire skip lower-casing.
const wireSpellings = { __proto__: null };
for (const name of [...firstWins, 'set-cookie', 'cookie', 'accept',
                    'accept-encoding', 'accept-language', 'cache-control',
                    'connection', 'content-encoding', 'date', 'expect',
                    'if-match', 'if-none-match', 'origin',
                    'transfer-encoding', 'upgrade', 'vary',
                    'x-forwarded-for', 'x-forwarded-host',
                    'x-forwarded-proto']) {
  wireSpellings[name] = name;
  wireSpellings[name.replace(/(^|-)([a-z])/g,
                             (m, p, c) => p + c.toUpperCase())] = name;
}

function lowerName(field) {
  const known = wireSpellings[field];
  if (known !== undefined) return known;
  return StringPrototypeToLowerCase(field);
}

function mergeRule(name) {
  const rule = rules[name];
  return rule === undefined ? kJoinComma : rule;
}

// Merges one header line into dest by the rule of its name.
function _addHeaderLine(field, value, dest) {
  const name = lowerName(field);
  switch (mergeRule(name)) {
    case kArray:
      if (dest[name] !== undefined) {
        dest[name].push(value);
      } else {
        dest[name] = [value];
      }
      break;
    case kJoinSemi:
      if (typeof dest[name] === 'string') {
        dest[name] += '; ' + value;
      } else {
        dest[name] = value;
      }
      break;
    case kJoinComma:
      if (typeof dest[name] === 'string') {
        dest[name] += ', ' + value;
      } else {
        dest[name] = value;
      }
      break;
    default:
      if (dest[name] === undefined) {
        dest[name] = value;
      }
  }
}
IncomingMessage.prototype._addHeaderLine = _addHeaderLine;

IncomingMessage.prototype._addHeaderLineDistinct = _addHeaderLineDistinct;
function _addHeaderLineDistinct(field, value, dest) {
  const name = StringPrototypeToLowerCase(field);
  if (!dest[name]) {
    dest[name] = [value];
  } else {
    dest[name].push(value);
  }
}

// Once: the rest of the body is read and thrown away.
IncomingMessage.prototype._dump = function _dump() {
  if (!this._dumped) {
    this._dumped = true;
    // Data already buffered must not reach the user's listeners.
    if (this.listenerCount('data') !== 0)
      this.removeAllListeners('data');
    this.resume();
  }
};

// The Expect header of a request whose header object nobody has asked for
// yet: the raw names tell whether there is one, and only then is the object
// built (it waits for its first reader otherwise).
function expectHeader(req) {
  if (req[kHeaders] === null &&
      ObjectGetPrototypeOf(req) === IncomingMessage.prototype) {
    const raw = req.rawHeaders;
    const n = req[kHeadersCount];
    let found = false;
    for (let i = 0; i < n; i += 2) {
      const name = raw[i];
      if (name.length === 6 && lowerName(name) === 'expect') {
        found = true;
        break;
      }
    }
    if (!found) return undefined;
  }
  return req.headers.expect;
}

function onError(self, error, cb) {
  // The error reaches the callback only when somebody listens for it, so an
  // abort nobody watches does not become an uncaught exception.
  if (self.listenerCount('error') === 0) {
    cb();
  } else {
    cb(error);
  }
}

module.exports = {
  IncomingMessage,
  expectHeader,
  readStart,
  readStop,
};
