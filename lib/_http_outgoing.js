'use strict';

const {
  Array,
  ArrayIsArray,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  MathFloor,
  NumberPrototypeToString,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectKeys,
  ObjectValues,
  ObjectPrototypeHasOwnProperty,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const { getDefaultHighWaterMark } = require('internal/streams/state');
const assert = require('internal/assert');
const EE = require('events');
const Stream = require('stream');
const internalUtil = require('internal/util');
const { kOutHeaders, utcDate, kNeedDrain } = require('internal/http');
const { Buffer } = require('buffer');
const {
  _checkIsHttpToken: checkIsHttpToken,
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  chunkExpression: RE_TE_CHUNKED,
} = require('_http_common');
const {
  defaultTriggerAsyncIdScope,
  symbols: { async_id_symbol },
} = require('internal/async_hooks');
const {
  codes: {
    ERR_HTTP_CONTENT_LENGTH_MISMATCH,
    ERR_HTTP_HEADERS_SENT,
    ERR_HTTP_INVALID_HEADER_VALUE,
    ERR_HTTP_TRAILER_INVALID,
    ERR_INVALID_HTTP_TOKEN,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CHAR,
    ERR_METHOD_NOT_IMPLEMENTED,
    ERR_STREAM_CANNOT_PIPE,
    ERR_STREAM_ALREADY_FINISHED,
    ERR_STREAM_WRITE_AFTER_END,
    ERR_STREAM_NULL_VALUES,
    ERR_STREAM_DESTROYED,
  },
  hideStackFrames,
} = require('internal/errors');
const { validateString } = require('internal/validators');
const { isUint8Array } = require('internal/util/types');

const kCorked = Symbol('corked');
const kUniqueHeaders = Symbol('kUniqueHeaders');
const kBytesWritten = Symbol('kBytesWritten');
const kErrored = Symbol('errored');
const kHighWaterMark = Symbol('kHighWaterMark');
const kEndCalled = Symbol('kEndCalled');

const nop = () => {};

const RE_CONN_CLOSE = /(?:^|\W)close(?:$|\W)/i;

// The value of a header that must go out as one line.
function isCookieField(s) {
  return s.length === 6 && StringPrototypeToLowerCase(s) === 'cookie';
}

function OutgoingMessage(options) {
  Stream.call(this);

  // Chunks queued while no socket takes them.
  this.outputData = [];
  this.outputSize = 0;

  this.writable = true;
  this.destroyed = false;

  this._last = false;
  this.chunkedEncoding = false;
  this.shouldKeepAlive = true;
  this.maxRequestsOnConnectionReached = false;
  this._defaultKeepAlive = true;
  this.useChunkedEncodingByDefault = true;
  this.sendDate = false;
  this._removedConnection = false;
  this._removedContLen = false;
  this._removedTE = false;

  this.strictContentLength = false;
  this[kBytesWritten] = 0;
  this[kEndCalled] = false;
  this._contentLength = null;
  this._hasBody = true;
  this._trailer = '';
  this[kNeedDrain] = false;

  this.finished = false;
  this._headerSent = false;
  this[kCorked] = 0;
  this._closed = false;

  this.socket = null;
  this._header = null;
  this[kOutHeaders] = null;

  this._keepAliveTimeout = 0;

  this._onPendingData = nop;

  this[kErrored] = null;
  this[kHighWaterMark] = options?.highWaterMark ?? getDefaultHighWaterMark();
}
ObjectSetPrototypeOf(OutgoingMessage.prototype, Stream.prototype);
ObjectSetPrototypeOf(OutgoingMessage, Stream);

function defineGetter(name, get) {
  ObjectDefineProperty(OutgoingMessage.prototype, name, {
    __proto__: null,
    get,
  });
}

defineGetter('errored', function() { return this[kErrored]; });
defineGetter('closed', function() { return this._closed; });
defineGetter('writableFinished', function() {
  return (
    this.finished &&
    this.outputSize === 0 &&
    (!this.socket || this.socket.writableLength === 0)
  );
});
defineGetter('writableObjectMode', function() { return false; });
defineGetter('writableLength', function() {
  return this.outputSize + (this.socket ? this.socket.writableLength : 0);
});
defineGetter('writableHighWaterMark', function() {
  return this.socket ? this.socket.writableHighWaterMark :
    this[kHighWaterMark];
});
defineGetter('writableCorked', function() {
  const corked = this.socket ? this.socket.writableCorked : 0;
  return corked + this[kCorked];
});
defineGetter('writableEnded', function() { return this.finished; });
defineGetter('writableNeedDrain', function() {
  return !this.destroyed && !this.finished && this[kNeedDrain];
});
defineGetter('headersSent', function() { return !!this._header; });

ObjectDefineProperty(OutgoingMessage.prototype, 'connection', {
  __proto__: null,
  get: function() {
    return this.socket;
  },
  set: function(val) {
    this.socket = val;
  },
});

ObjectDefineProperty(OutgoingMessage.prototype, '_headers', {
  __proto__: null,
  get: internalUtil.deprecate(function() {
    return this.getHeaders();
  }, 'OutgoingMessage.prototype._headers is deprecated', 'DEP0066'),
  set: internalUtil.deprecate(function(val) {
    if (val == null) {
      this[kOutHeaders] = null;
    } else if (typeof val === 'object') {
      const headers = this[kOutHeaders] = ObjectCreate(null);
      const keys = ObjectKeys(val);
      for (let i = 0; i < keys.length; ++i) {
        const name = keys[i];
        headers[StringPrototypeToLowerCase(name)] = [name, val[name]];
      }
    }
  }, 'OutgoingMessage.prototype._headers is deprecated', 'DEP0066'),
});

ObjectDefineProperty(OutgoingMessage.prototype, '_headerNames', {
  __proto__: null,
  get: internalUtil.deprecate(function() {
    const headers = this[kOutHeaders];
    if (headers !== null) {
      const out = ObjectCreate(null);
      const keys = ObjectKeys(headers);
      for (let i = 0; i < keys.length; ++i) {
        const key = keys[i];
        const val = headers[key][0];
        out[key] = val;
      }
      return out;
    }
    return null;
  }, 'OutgoingMessage.prototype._headerNames is deprecated', 'DEP0066'),
  set: internalUtil.deprecate(function(val) {
    if (typeof val === 'object' && val !== null) {
      const headers = this[kOutHeaders];
      if (!headers)
        return;
      const keys = ObjectKeys(val);
      for (let i = 0; i < keys.length; ++i) {
        const header = headers[keys[i]];
        if (header)
          header[0] = val[keys[i]];
      }
    }
  }, 'OutgoingMessage.prototype._headerNames is deprecated', 'DEP0066'),
});

OutgoingMessage.prototype._renderHeaders = function _renderHeaders() {
  if (this._header) {
    throw new ERR_HTTP_HEADERS_SENT('render');
  }

  const headersMap = this[kOutHeaders];
  const headers = {};

  if (headersMap !== null) {
    const keys = ObjectKeys(headersMap);
    for (let i = 0, l = keys.length; i < l; i++) {
      const key = keys[i];
      headers[headersMap[key][0]] = headersMap[key][1];
    }
  }
  return headers;
};

OutgoingMessage.prototype.cork = function() {
  if (this.socket) {
    this.socket.cork();
  } else {
    this[kCorked]++;
  }
};

OutgoingMessage.prototype.uncork = function() {
  if (this.socket) {
    this.socket.uncork();
  } else if (this[kCorked]) {
    this[kCorked]--;
  }
};

OutgoingMessage.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (callback) {
    this.on('timeout', callback);
  }

  if (!this.socket) {
    this.once('socket', function socketSetTimeoutOnConnect(socket) {
      socket.setTimeout(msecs);
    });
  } else {
    this.socket.setTimeout(msecs);
  }
  return this;
};

// Once: the socket (now or when it arrives) goes down with the error.
OutgoingMessage.prototype.destroy = function destroy(error) {
  if (this.destroyed) {
    return this;
  }
  this.destroyed = true;

  this[kErrored] = error;

  if (this.socket) {
    this.socket.destroy(error);
  } else {
    this.once('socket', function socketDestroyOnConnect(socket) {
      socket.destroy(error);
    });
  }

  return this;
};

// The first data after the header block carries it.
OutgoingMessage.prototype._send = function _send(data, encoding, callback,
                                                  byteLength) {
  if (!this._headerSent && this._header !== null) {
    // A string in a one-byte or utf8 encoding is joined to the block; other
    // data is written after it.
    if (typeof data === 'string' &&
        (encoding === 'utf8' || encoding === 'latin1' || !encoding)) {
      data = joinHeader(this, this._header, data);
    } else {
      const header = this._header;
      this.outputData.unshift({
        data: header,
        encoding: 'latin1',
        callback: null,
      });
      this.outputSize += header.length;
      this._onPendingData(header.length);
    }
    this._headerSent = true;
    // Sent: the message no longer needs to be known, nor kept alive.
    if (blockReusedBy === this) blockReusedBy = null;
  }
  return this._writeRaw(data, encoding, callback, byteLength);
};

// The last kept header block joined to a short body, and the text they
// made: a server that answers alike sends the same text, flat already after
// the first write. Only a block reused by the message at hand is looked up,
// so that a block made afresh is never compared as text (which would
// flatten it an extra time).
let joinedHeader = null;
let joinedBody = null;
let joinedText = '';

function joinHeader(msg, header, body) {
  if (body.length > 1024) {
    // Flattened into a long text, the kept block would keep all of that
    // text alive: it is let go.
    if (lastHeaderBlock !== null && lastHeaderBlock.block === header)
      lastHeaderBlock = null;
    return header + body;
  }
  if (msg !== blockReusedBy || header !== blockReused) return header + body;
  if (body !== joinedBody || header !== joinedHeader) {
    joinedHeader = header;
    joinedBody = body;
    joinedText = header + body;
  }
  return joinedText;
}

OutgoingMessage.prototype._writeRaw = _writeRaw;
function _writeRaw(data, encoding, callback, size) {
  const conn = this.socket;
  if (conn?.destroyed) {
    // 'close' has not arrived yet; the bytes have nowhere to go.
    return false;
  }

  if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }

  if (conn && conn._httpMessage === this && conn.writable) {
    // Queued chunks go first, in order.
    if (this.outputData.length) {
      this._flushOutput(conn);
    }
    return conn.write(data, encoding, callback);
  }
  // No socket of ours yet: queue.
  this.outputData.push({ data, encoding, callback });
  this.outputSize += data.length;
  this._onPendingData(data.length);
  return this.outputSize < this[kHighWaterMark];
}

OutgoingMessage.prototype._storeHeader = _storeHeader;
function _storeHeader(firstLine, headers) {
  // firstLine is the request or status line with its CR LF.
  const cached = lastHeaderBlock;
  const state = {
    connection: false,
    contLen: false,
    te: false,
    date: false,
    expect: false,
    trailer: false,
    // The block made so far, once it differs from the cached one.
    header: '',
    // While `cached` is not null, the pieces so far are its first `n`, and
    // its first `length` characters are the block so far.
    cached,
    n: 0,
    length: 0,
    // The pieces of a block that will be kept, or null.
    pieces: cached === null ? [] : null,
  };
  addLine(state, null, firstLine);

  if (headers) {
    if (headers === this[kOutHeaders]) {
      // The map's keys are the names lower-cased already.
      for (const key in headers) {
        const entry = headers[key];
        processHeader(this, state, entry[0], entry[1], false, key);
      }
    } else if (ArrayIsArray(headers)) {
      if (headers.length && ArrayIsArray(headers[0])) {
        for (let i = 0; i < headers.length; i++) {
          const entry = headers[i];
          processHeader(this, state, entry[0], entry[1], true);
        }
      } else {
        if (headers.length % 2 !== 0) {
          throw new ERR_INVALID_ARG_VALUE('headers', headers);
        }

        for (let n = 0; n < headers.length; n += 2) {
          processHeader(this, state, headers[n + 0], headers[n + 1], true);
        }
      }
    } else {
      for (const key in headers) {
        if (ObjectPrototypeHasOwnProperty(headers, key)) {
          processHeader(this, state, key, headers[key], true);
        }
      }
    }
  }

  if (this.sendDate && !state.date) {
    addLine(state, null, dateLine());
  }

  // 204 and 304 carry no body, so they cannot be chunked; without a length
  // the connection cannot be kept either.
  if (this.chunkedEncoding && (this.statusCode === 204 ||
                               this.statusCode === 304)) {
    this.chunkedEncoding = false;
    this.shouldKeepAlive = false;
  }

  if (this._removedConnection) {
    this._last = true;
    this.shouldKeepAlive = false;
  } else if (!state.connection) {
    const shouldSendKeepAlive = this.shouldKeepAlive &&
        (state.contLen || this.useChunkedEncodingByDefault || this.agent);
    if (shouldSendKeepAlive && this.maxRequestsOnConnectionReached) {
      addLine(state, null, 'Connection: close\r\n');
    } else if (shouldSendKeepAlive) {
      if (this._keepAliveTimeout && this._defaultKeepAlive) {
        addLine(state, null, keepAliveLines(this._keepAliveTimeout,
                                            this._maxRequestsPerSocket));
      } else {
        addLine(state, null, 'Connection: keep-alive\r\n');
      }
    } else {
      this._last = true;
      addLine(state, null, 'Connection: close\r\n');
    }
  }

  if (!state.contLen && !state.te) {
    if (!this._hasBody) {
      // No body, so no end-of-chunks marker either.
      this.chunkedEncoding = false;
    } else if (!this.useChunkedEncodingByDefault) {
      this._last = true;
    } else if (!state.trailer &&
               !this._removedContLen &&
               typeof this._contentLength === 'number') {
      addLine(state, null, contentLengthLine(this._contentLength));
    } else if (!this._removedTE) {
      addLine(state, null, 'Transfer-Encoding: chunked\r\n');
      this.chunkedEncoding = true;
    } else {
      // Both were removed: the user frames the body.
    }
  }

  // Trailers only go with chunked framing.
  if (this.chunkedEncoding !== true && state.trailer) {
    throw new ERR_HTTP_TRAILER_INVALID();
  }

  if (state.cached !== null && state.n === state.cached.pieces.length) {
    this._header = state.cached.block;
    blockReusedBy = this;
    blockReused = this._header;
  } else {
    if (state.cached !== null) leaveCachedBlock(state);
    this._header = state.header + '\r\n';
    blockReusedBy = null;
    if (state.pieces !== null)
      lastHeaderBlock = { pieces: state.pieces, block: this._header };
  }
  this._headerSent = false;

  // An Expect header waits for the peer's answer: the block goes out now.
  if (state.expect) this._send('');
}

// The Date line, made again when the cached date changes.
let dateFor;
let dateText = '';
function dateLine() {
  const date = utcDate();
  if (date !== dateFor) {
    dateText = 'Date: ' + date + '\r\n';
    dateFor = date;
  }
  return dateText;
}

// The last Content-Length line made: many responses of a server are alike.
let lengthFor = -1;
let lengthText = '';
function contentLengthLine(length) {
  if (length !== lengthFor) {
    lengthText = 'Content-Length: ' + length + '\r\n';
    lengthFor = length;
  }
  return lengthText;
}

// The keep-alive lines last made, with the time-out and request limit they
// were made for: a server sends the same ones in every response.
let keepAliveTimeoutFor;
let keepAliveMaxFor;
let keepAliveText = '';
function keepAliveLines(timeout, maxRequests) {
  if (timeout !== keepAliveTimeoutFor || maxRequests !== keepAliveMaxFor) {
    const timeoutSeconds = MathFloor(timeout / 1000);
    let max = '';
    if (~~maxRequests > 0) {
      max = `, max=${maxRequests}`;
    }
    keepAliveText = 'Connection: keep-alive\r\n' +
      `Keep-Alive: timeout=${timeoutSeconds}${max}\r\n`;
    keepAliveTimeoutFor = timeout;
    keepAliveMaxFor = maxRequests;
  }
  return keepAliveText;
}

// `lowerKey` is the name in lower case when the caller has it.
function processHeader(self, state, key, value, validate, lowerKey) {
  if (validate)
    validateHeaderName(key);
  if (ArrayIsArray(value)) {
    if (
      (value.length < 2 || !isCookieField(key)) &&
      (!self[kUniqueHeaders] ||
       !self[kUniqueHeaders].has(StringPrototypeToLowerCase(key)))
    ) {
      // One line per element.
      for (let i = 0; i < value.length; i++)
        storeHeader(self, state, key, value[i], validate, lowerKey);
      return;
    }
    value = ArrayPrototypeJoin(value, '; ');
  }
  storeHeader(self, state, key, value, validate, lowerKey);
}

function storeHeader(self, state, key, value, validate, lowerKey) {
  if (validate)
    validateHeaderValue(key, value);
  if (typeof key === 'string' && typeof value === 'string') {
    addLine(state, key, value);
  } else if (typeof key === 'string' && typeof value === 'number') {
    addLine(state, key, '' + value);
  } else {
    // A value turned into text by the concatenation may come out different
    // next time: the block is not kept.
    if (state.cached !== null) leaveCachedBlock(state);
    state.pieces = null;
    state.header += key + ': ' + value + '\r\n';
  }
  matchHeader(self, state, key, value, lowerKey);
}

// The header block last rendered, with the pieces it was made of. Servers
// send the same block in most responses; one that went out once is flat
// text already, so reusing it spares building the block and flattening it
// again in the write. Pieces go in pairs: a header's name and value, or
// null and a line of our own, so a name never matches a line. A record is
// replaced whole, never changed, so a render that throws or that another
// render interrupts cannot leave it inconsistent.
let lastHeaderBlock = null;
// The message that reused the kept block last, and that block.
let blockReusedBy = null;
let blockReused = null;

// Adds a header line (name and value) or a line of our own (null and the
// line with its CR LF) to the block being rendered.
function addLine(state, name, value) {
  const cached = state.cached;
  if (cached !== null) {
    const n = state.n;
    if (cached.pieces[n] === name && cached.pieces[n + 1] === value) {
      state.n = n + 2;
      state.length += name === null ? value.length :
        name.length + value.length + 4;
      return;
    }
    leaveCachedBlock(state);
  }
  if (state.pieces !== null)
    ArrayPrototypePush(state.pieces, name, value);
  state.header += name === null ? value : name + ': ' + value + '\r\n';
}

// The block differs from the cached one from here on: take the part that
// matched as the start of a block of its own.
function leaveCachedBlock(state) {
  const cached = state.cached;
  state.cached = null;
  state.header = StringPrototypeSlice(cached.block, 0, state.length);
  // A block that differs early (another kind of response; not a different
  // first line, like a client's request line) replaces the kept one. One
  // that differs late (a length) keeps it, whose start it reused: replacing
  // the record at every response costs more than the reuse saves.
  if (state.n !== 0 && state.n * 2 < cached.pieces.length)
    state.pieces = ArrayPrototypeSlice(cached.pieces, 0, state.n);
}

function matchHeader(self, state, field, value, lowerField) {
  if (field.length < 4 || field.length > 17)
    return;
  field = lowerField ?? StringPrototypeToLowerCase(field);
  switch (field) {
    case 'connection':
      state.connection = true;
      self._removedConnection = false;
      if (RegExpPrototypeExec(RE_CONN_CLOSE, value) !== null)
        self._last = true;
      else
        self.shouldKeepAlive = true;
      break;
    case 'transfer-encoding':
      state.te = true;
      self._removedTE = false;
      if (RegExpPrototypeExec(RE_TE_CHUNKED, value) !== null)
        self.chunkedEncoding = true;
      break;
    case 'content-length':
      state.contLen = true;
      self._contentLength = value;
      self._removedContLen = false;
      break;
    case 'date':
    case 'expect':
    case 'trailer':
      state[field] = true;
      break;
    case 'keep-alive':
      self._defaultKeepAlive = false;
      break;
  }
}

const validateHeaderName = hideStackFrames((name, label) => {
  if (typeof name !== 'string' || !name || !checkIsHttpToken(name)) {
    throw new ERR_INVALID_HTTP_TOKEN(label || 'Header name', name);
  }
});

const validateHeaderValue = hideStackFrames((name, value) => {
  if (value === undefined) {
    throw new ERR_HTTP_INVALID_HEADER_VALUE(value, name);
  }
  if (checkInvalidHeaderChar(value)) {
    throw new ERR_INVALID_CHAR('header content', name);
  }
});

function parseUniqueHeadersOption(headers) {
  if (!ArrayIsArray(headers)) {
    return null;
  }

  const unique = new SafeSet();
  const l = headers.length;
  for (let i = 0; i < l; i++) {
    unique.add(StringPrototypeToLowerCase(headers[i]));
  }

  return unique;
}

OutgoingMessage.prototype.setHeader = function setHeader(name, value) {
  if (this._header) {
    throw new ERR_HTTP_HEADERS_SENT('set');
  }
  // The validators run (and throw) only for a name or value that fails the
  // plain checks, so a good header costs no wrapper call.
  if (typeof name !== 'string' || !name || !checkIsHttpToken(name))
    validateHeaderName(name);
  if (typeof value !== 'string' || checkInvalidHeaderChar(value))
    validateHeaderValue(name, value);

  let headers = this[kOutHeaders];
  if (headers === null)
    this[kOutHeaders] = headers = ObjectCreate(null);

  headers[StringPrototypeToLowerCase(name)] = [name, value];
  return this;
};

OutgoingMessage.prototype.appendHeader = function appendHeader(name, value) {
  if (this._header) {
    throw new ERR_HTTP_HEADERS_SENT('append');
  }
  validateHeaderName(name);
  validateHeaderValue(name, value);

  const field = StringPrototypeToLowerCase(name);
  const headers = this[kOutHeaders];
  if (headers === null || !headers[field]) {
    return this.setHeader(name, value);
  }

  if (!ArrayIsArray(headers[field][1])) {
    headers[field][1] = [headers[field][1]];
  }

  const existingValues = headers[field][1];
  if (ArrayIsArray(value)) {
    for (let i = 0, length = value.length; i < length; i++) {
      existingValues.push(value[i]);
    }
  } else {
    existingValues.push(value);
  }

  return this;
};

OutgoingMessage.prototype.getHeader = function getHeader(name) {
  validateString(name, 'name');

  const headers = this[kOutHeaders];
  if (headers === null)
    return;

  const entry = headers[StringPrototypeToLowerCase(name)];
  return entry && entry[1];
};

OutgoingMessage.prototype.getHeaderNames = function getHeaderNames() {
  return this[kOutHeaders] !== null ? ObjectKeys(this[kOutHeaders]) : [];
};

OutgoingMessage.prototype.getRawHeaderNames = function getRawHeaderNames() {
  const headersMap = this[kOutHeaders];
  if (headersMap === null) return [];

  const values = ObjectValues(headersMap);
  const headers = Array(values.length);
  for (let i = 0, l = values.length; i < l; i++) {
    headers[i] = values[i][0];
  }

  return headers;
};

OutgoingMessage.prototype.getHeaders = function getHeaders() {
  const headers = this[kOutHeaders];
  const ret = ObjectCreate(null);
  if (headers) {
    const keys = ObjectKeys(headers);
    for (let i = 0; i < keys.length; ++i) {
      const key = keys[i];
      const val = headers[key][1];
      ret[key] = val;
    }
  }
  return ret;
};

OutgoingMessage.prototype.hasHeader = function hasHeader(name) {
  validateString(name, 'name');
  return this[kOutHeaders] !== null &&
    !!this[kOutHeaders][StringPrototypeToLowerCase(name)];
};

OutgoingMessage.prototype.removeHeader = function removeHeader(name) {
  validateString(name, 'name');

  if (this._header) {
    throw new ERR_HTTP_HEADERS_SENT('remove');
  }

  const key = StringPrototypeToLowerCase(name);

  switch (key) {
    case 'connection':
      this._removedConnection = true;
      break;
    case 'content-length':
      this._removedContLen = true;
      break;
    case 'transfer-encoding':
      this._removedTE = true;
      break;
    case 'date':
      this.sendDate = false;
      break;
  }

  if (this[kOutHeaders] !== null) {
    delete this[kOutHeaders][key];
  }
};

OutgoingMessage.prototype._implicitHeader = function _implicitHeader() {
  throw new ERR_METHOD_NOT_IMPLEMENTED('_implicitHeader()');
};

OutgoingMessage.prototype.write = function write(chunk, encoding, callback) {
  if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }

  const ret = write_(this, chunk, encoding, callback, false);
  if (!ret)
    this[kNeedDrain] = true;
  return ret;
};

function onError(msg, err, callback) {
  const triggerAsyncId = msg.socket ? msg.socket[async_id_symbol] : undefined;
  defaultTriggerAsyncIdScope(triggerAsyncId,
                             process.nextTick,
                             emitErrorNt,
                             msg,
                             err,
                             callback);
}

function emitErrorNt(msg, err, callback) {
  callback(err);
  if (typeof msg.emit === 'function' && !msg.destroyed) msg.emit('error', err);
}

// The body bytes so far against the announced length.
function strictContentLength(msg) {
  return (
    msg.strictContentLength &&
    msg._contentLength != null &&
    msg._hasBody &&
    !msg._removedContLen &&
    !msg.chunkedEncoding &&
    !msg.hasHeader('transfer-encoding')
  );
}

function write_(msg, chunk, encoding, callback, fromEnd) {
  if (typeof callback !== 'function')
    callback = nop;

  if (chunk === null) {
    throw new ERR_STREAM_NULL_VALUES();
  } else if (typeof chunk !== 'string' && !isUint8Array(chunk)) {
    throw new ERR_INVALID_ARG_TYPE(
      'chunk', ['string', 'Buffer', 'Uint8Array'], chunk);
  }

  let len;

  if (msg.strictContentLength) {
    len ??= typeof chunk === 'string' ?
      Buffer.byteLength(chunk, encoding) : chunk.byteLength;

    if (
      strictContentLength(msg) &&
      (fromEnd ? msg[kBytesWritten] + len !== msg._contentLength :
        msg[kBytesWritten] + len > msg._contentLength)
    ) {
      throw new ERR_HTTP_CONTENT_LENGTH_MISMATCH(
        len + msg[kBytesWritten], msg._contentLength);
    }

    msg[kBytesWritten] += len;
  }

  let err;
  if (msg.finished) {
    err = new ERR_STREAM_WRITE_AFTER_END();
  } else if (msg.destroyed) {
    err = new ERR_STREAM_DESTROYED('write');
  }

  if (err) {
    if (!msg.destroyed) {
      onError(msg, err, callback);
    } else {
      process.nextTick(callback, err);
    }
    return false;
  }

  if (!msg._header) {
    if (fromEnd) {
      len ??= typeof chunk === 'string' ?
        Buffer.byteLength(chunk, encoding) : chunk.byteLength;
      msg._contentLength = len;
    }
    msg._implicitHeader();
  }

  if (!msg._hasBody) {
    process.nextTick(callback);
    return true;
  }

  if (!fromEnd && msg.socket && !msg.socket.writableCorked) {
    msg.socket.cork();
    process.nextTick(connectionCorkNT, msg.socket);
  }

  let ret;
  if (msg.chunkedEncoding && chunk.length !== 0) {
    len ??= typeof chunk === 'string' ?
      Buffer.byteLength(chunk, encoding) : chunk.byteLength;
    msg._send(NumberPrototypeToString(len, 16), 'latin1', null);
    msg._send(crlf_buf, null, null);
    msg._send(chunk, encoding, null, len);
    ret = msg._send(crlf_buf, null, callback);
  } else {
    ret = msg._send(chunk, encoding, callback, len);
  }

  return ret;
}

function connectionCorkNT(conn) {
  conn.uncork();
}

OutgoingMessage.prototype.addTrailers = function addTrailers(headers) {
  this._trailer = '';
  const keys = ObjectKeys(headers);
  const isArray = ArrayIsArray(headers);
  for (let i = 0, l = keys.length; i < l; i++) {
    let field, value;
    const key = keys[i];
    if (isArray) {
      field = headers[key][0];
      value = headers[key][1];
    } else {
      field = key;
      value = headers[key];
    }
    validateHeaderName(field, 'Trailer name');

    // One line per element, unless the name must be sent as one line.
    if (ArrayIsArray(value) && value.length > 1 &&
      (!this[kUniqueHeaders] ||
       !this[kUniqueHeaders].has(StringPrototypeToLowerCase(field)))) {
      for (let j = 0, l = value.length; j < l; j++) {
        if (checkInvalidHeaderChar(value[j])) {
          throw new ERR_INVALID_CHAR('trailer content', field);
        }
        this._trailer += field + ': ' + value[j] + '\r\n';
      }
    } else {
      if (ArrayIsArray(value)) {
        value = ArrayPrototypeJoin(value, '; ');
      }

      if (checkInvalidHeaderChar(value)) {
        throw new ERR_INVALID_CHAR('trailer content', field);
      }
      this._trailer += field + ': ' + value + '\r\n';
    }
  }
};

function onFinish(outmsg) {
  if (outmsg && outmsg.socket && outmsg.socket._hadError) return;
  outmsg.emit('finish');
}

OutgoingMessage.prototype.end = function end(chunk, encoding, callback) {
  if (typeof chunk === 'function') {
    callback = chunk;
    chunk = null;
    encoding = null;
  } else if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }

  this[kEndCalled] = true;
  let finishWithChunk = false;

  if (chunk) {
    if (this.finished) {
      onError(this,
              new ERR_STREAM_WRITE_AFTER_END(),
              typeof callback !== 'function' ? nop : callback);
      return this;
    }

    const socket = this.socket;
    // The socket is corked so that the pieces below go out in one write.
    // An Expect header makes the block go out as soon as it is rendered.
    let corked = false;
    if (socket && !this._header && this[kOutHeaders] !== null &&
        this[kOutHeaders].expect !== undefined) {
      socket.cork();
      corked = true;
    }

    if (!this._header) {
      this._contentLength = typeof chunk === 'string' ?
        Buffer.byteLength(chunk, encoding) : chunk.byteLength;
      this._implicitHeader();
    }
    // A string body that is not chunked is joined to a header block not
    // yet sent, or goes alone: one write either way, no cork needed.
    if (socket && !corked &&
        !(typeof chunk === 'string' && this._hasBody &&
          !this.chunkedEncoding && this.outputData.length === 0 &&
          (!encoding || encoding === 'utf8' || encoding === 'latin1'))) {
      socket.cork();
    }
    // A body without chunked framing: the last piece itself tells when
    // everything went out, no empty write is needed for 'finish'.
    if (this._hasBody && !this.chunkedEncoding) {
      finishWithChunk = true;
      write_(this, chunk, encoding, (err) => {
        if (!err) onFinish(this);
      }, true);
    } else {
      write_(this, chunk, encoding, null, true);
    }
  } else if (this.finished) {
    if (typeof callback === 'function') {
      if (!this.writableFinished) {
        this.on('finish', callback);
      } else {
        callback(new ERR_STREAM_ALREADY_FINISHED('end'));
      }
    }
    return this;
  } else if (!this._header) {
    if (this.socket) {
      this.socket.cork();
    }

    this._contentLength = 0;
    this._implicitHeader();
  }

  if (typeof callback === 'function')
    this.once('finish', callback);

  if (strictContentLength(this) && this[kBytesWritten] !== this._contentLength) {
    throw new ERR_HTTP_CONTENT_LENGTH_MISMATCH(this[kBytesWritten],
                                               this._contentLength);
  }

  if (finishWithChunk) {
    // 'finish' comes with the last piece's callback.
  } else if (this._hasBody && this.chunkedEncoding) {
    this._send('0\r\n' + this._trailer + '\r\n', 'latin1',
               onFinish.bind(undefined, this));
  } else if (!this._headerSent || this.writableLength || chunk) {
    this._send('', 'latin1', onFinish.bind(undefined, this));
  } else {
    process.nextTick(onFinish, this);
  }

  if (this.socket && this.socket._writableState.corked !== 0) {
    // end() releases every cork, the user's included.
    this.socket._writableState.corked = 1;
    this.socket.uncork();
  }
  this[kCorked] = 0;

  this.finished = true;

  // Everything queued went to the socket: 'prefinish' now; otherwise
  // _flush() does it once the socket arrives.
  if (this.outputData.length === 0 &&
      this.socket &&
      this.socket._httpMessage === this) {
    this._finish();
  }

  return this;
};

OutgoingMessage.prototype._finish = function _finish() {
  assert(this.socket);
  this.emit('prefinish');
};

// Writes the chunks queued before the socket arrived.
OutgoingMessage.prototype._flush = function _flush() {
  const socket = this.socket;

  if (socket && socket.writable) {
    const ret = this._flushOutput(socket);

    if (this.finished) {
      // Tells the server or client to move on to the next message.
      this._finish();
    } else if (ret && this[kNeedDrain]) {
      this[kNeedDrain] = false;
      this.emit('drain');
    }
  }
};

OutgoingMessage.prototype._flushOutput = function _flushOutput(socket) {
  while (this[kCorked]) {
    this[kCorked]--;
    socket.cork();
  }

  const outputLength = this.outputData.length;
  if (outputLength <= 0)
    return undefined;

  const outputData = this.outputData;
  socket.cork();
  let ret;
  for (let i = 0; i < outputLength; i++) {
    const { data, encoding, callback } = outputData[i];
    outputData[i].data = null;
    ret = socket.write(data, encoding, callback);
  }
  socket.uncork();

  this.outputData = [];
  this._onPendingData(-this.outputSize);
  this.outputSize = 0;

  return ret;
};

OutgoingMessage.prototype.flushHeaders = function flushHeaders() {
  if (!this._header) {
    this._implicitHeader();
  }

  this._send('');
};

OutgoingMessage.prototype.pipe = function pipe() {
  // Write-only: there is nothing to pipe from.
  this.emit('error', new ERR_STREAM_CANNOT_PIPE());
};

OutgoingMessage.prototype[EE.captureRejectionSymbol] =
function(err, event) {
  this.destroy(err);
};

const crlf_buf = Buffer.from('\r\n');

module.exports = {
  kHighWaterMark,
  kUniqueHeaders,
  parseUniqueHeadersOption,
  validateHeaderName,
  validateHeaderValue,
  OutgoingMessage,
};
