'use strict';

// The fetch client library, in one module: first its network layer
// (errors, the HTTP/1 response parser, Client, Pool, Agent and the global
// dispatcher), then the Fetch Standard layer built on the global dispatcher
// (Headers, Request, Response, FormData, the body mixin and fetch itself).

// ---------------------------------------------------------------------------
// Network layer
// ---------------------------------------------------------------------------

const { Buffer } = require('buffer');
const EventEmitter = require('events');
const net = require('net');
const { URL } = require('internal/url');
const diagnosticsChannel = require('diagnostics_channel');

const noop = () => {};

// A handler method that takes body chunks as plain Uint8Arrays of its own,
// when the client has them: a chunk read from the client's socket is passed
// on as it is, where a view of it would first copy its bytes.
const kOnBytes = Symbol('onBytes');
// A handler property: true when the handler takes header names and values
// as latin1 strings, which saves a Buffer per name and value.
const kHeaderStrings = Symbol('headerStrings');

// Diagnostics channels: a request's life and a client's connections.
const channels = {
  create: diagnosticsChannel.channel('tolva:request:create'),
  bodySent: diagnosticsChannel.channel('tolva:request:bodySent'),
  headers: diagnosticsChannel.channel('tolva:request:headers'),
  trailers: diagnosticsChannel.channel('tolva:request:trailers'),
  error: diagnosticsChannel.channel('tolva:request:error'),
  sendHeaders: diagnosticsChannel.channel('tolva:client:sendHeaders'),
  beforeConnect: diagnosticsChannel.channel('tolva:client:beforeConnect'),
  connectError: diagnosticsChannel.channel('tolva:client:connectError'),
  connected: diagnosticsChannel.channel('tolva:client:connected'),
};

// Errors -------------------------------------------------------------------

class TolvaError extends Error {
  constructor(message) {
    super(message);
    this.name = 'TolvaError';
    this.code = 'TOL_ERR';
  }
}

function defineError(className, code, defaultMessage, errorName = className) {
  const ErrorClass = class extends TolvaError {
    constructor(message) {
      super(message || defaultMessage);
      this.name = errorName;
      this.code = code;
    }
  };
  Object.defineProperty(ErrorClass, 'name', { value: className });
  return ErrorClass;
}

const ConnectTimeoutError =
  defineError('ConnectTimeoutError', 'TOL_ERR_CONNECT_TIMEOUT', 'Connect Timeout Error');
const HeadersTimeoutError =
  defineError('HeadersTimeoutError', 'TOL_ERR_HEADERS_TIMEOUT', 'Headers Timeout Error');
const HeadersOverflowError =
  defineError('HeadersOverflowError', 'TOL_ERR_HEADERS_OVERFLOW', 'Headers Overflow Error');
const BodyTimeoutError =
  defineError('BodyTimeoutError', 'TOL_ERR_BODY_TIMEOUT', 'Body Timeout Error');
const InvalidArgumentError =
  defineError('InvalidArgumentError', 'TOL_ERR_INVALID_ARG', 'Invalid Argument Error');
const InvalidReturnValueError = defineError(
  'InvalidReturnValueError', 'TOL_ERR_INVALID_RETURN_VALUE', 'Invalid Return Value Error');
const RequestAbortedError =
  defineError('RequestAbortedError', 'TOL_ERR_ABORTED', 'Request aborted', 'AbortError');
const InformationalError =
  defineError('InformationalError', 'TOL_ERR_INFO', 'Request information');
const RequestContentLengthMismatchError = defineError(
  'RequestContentLengthMismatchError', 'TOL_ERR_REQ_CONTENT_LENGTH_MISMATCH',
  'Request body length does not match content-length header');
const ResponseContentLengthMismatchError = defineError(
  'ResponseContentLengthMismatchError', 'TOL_ERR_RES_CONTENT_LENGTH_MISMATCH',
  'Response body length does not match content-length header');
const ClientDestroyedError =
  defineError('ClientDestroyedError', 'TOL_ERR_DESTROYED', 'The client is destroyed');
const ClientClosedError =
  defineError('ClientClosedError', 'TOL_ERR_CLOSED', 'The client is closed');
const NotSupportedError =
  defineError('NotSupportedError', 'TOL_ERR_NOT_SUPPORTED', 'Not supported error');
const BalancedPoolMissingUpstreamError = defineError(
  'BalancedPoolMissingUpstreamError', 'TOL_ERR_BPL_MISSING_UPSTREAM',
  'No upstream has been added to the BalancedPool', 'MissingUpstreamError');
const ResponseExceededMaxSizeError = defineError(
  'ResponseExceededMaxSizeError', 'TOL_ERR_RES_EXCEEDED_MAX_SIZE',
  'Response content exceeded max size');

class SocketError extends TolvaError {
  constructor(message, socket) {
    super(message || 'Socket error');
    this.name = 'SocketError';
    this.code = 'TOL_ERR_SOCKET';
    this.socket = socket;
  }
}

class ResponseStatusCodeError extends TolvaError {
  constructor(message, statusCode, headers, body) {
    super(message || 'Response Status Code Error');
    this.name = 'ResponseStatusCodeError';
    this.code = 'TOL_ERR_RESPONSE_STATUS_CODE';
    this.body = body;
    this.status = statusCode;
    this.statusCode = statusCode;
    this.headers = headers;
  }
}

class HTTPParserError extends Error {
  constructor(message, code, data) {
    super(message);
    this.name = 'HTTPParserError';
    this.code = code ? `HPE_${code}` : undefined;
    this.data = data ? data.toString() : undefined;
  }
}

const errors = {
  TolvaError, ConnectTimeoutError, HeadersTimeoutError, HeadersOverflowError,
  BodyTimeoutError, ResponseStatusCodeError, InvalidArgumentError,
  InvalidReturnValueError, RequestAbortedError, InformationalError,
  RequestContentLengthMismatchError, ResponseContentLengthMismatchError,
  ClientDestroyedError, ClientClosedError, SocketError, NotSupportedError,
  BalancedPoolMissingUpstreamError, ResponseExceededMaxSizeError, HTTPParserError,
};

// Helpers ------------------------------------------------------------------

const kTokenRegExp = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const kHeaderCharRegExp = /[^\t\x20-\x7e\x80-\xff]/;
const kInvalidPathRegExp = /[^\u0021-\u00ff]/;

function isStream(body) {
  return body !== null && typeof body === 'object' &&
    typeof body.pipe === 'function' && typeof body.on === 'function';
}

function isBlobLike(body) {
  return body !== null && typeof body === 'object' &&
    typeof body.arrayBuffer === 'function' && typeof body.size === 'number' &&
    (typeof body.stream === 'function' || typeof body[Symbol.asyncIterator] === 'function') &&
    /^(Blob|File)$/.test(body[Symbol.toStringTag]);
}

function isIterable(body) {
  return body !== null && body !== undefined &&
    (typeof body[Symbol.iterator] === 'function' ||
     typeof body[Symbol.asyncIterator] === 'function');
}

function isAsyncIterable(body) {
  return body != null && typeof body[Symbol.asyncIterator] === 'function';
}

// The length of a body whose size is known before it is written, else null.
function bodyLength(body) {
  if (body == null) return 0;
  if (Buffer.isBuffer(body)) return body.byteLength;
  if (isBlobLike(body)) return body.size;
  if (isStream(body) && body.readableEnded && !body.readableLength) return 0;
  return null;
}

function destroyStream(stream, err) {
  if (stream == null || stream.destroyed) return;
  if (typeof stream.destroy === 'function') stream.destroy(err);
  else if (err) process.nextTick((s, e) => s.emit('error', e), stream, err);
}

function getSocketInfo(socket) {
  return {
    localAddress: socket.localAddress,
    localPort: socket.localPort,
    remoteAddress: socket.remoteAddress,
    remotePort: socket.remotePort,
    remoteFamily: socket.remoteFamily,
    timeout: socket.timeout,
    bytesWritten: socket.bytesWritten,
    bytesRead: socket.bytesRead,
  };
}

function parseOrigin(origin) {
  let url = origin;
  if (typeof url === 'string') {
    try {
      url = new URL(url);
    } catch {
      throw new InvalidArgumentError('invalid url');
    }
  }
  if (url === null || typeof url !== 'object' || typeof url.protocol !== 'string') {
    throw new InvalidArgumentError('invalid url');
  }
  if (!/^https?:$/.test(url.protocol)) {
    throw new InvalidArgumentError('invalid protocol');
  }
  if ((url.pathname && url.pathname !== '/') || url.search || url.hash) {
    throw new InvalidArgumentError('invalid url');
  }
  return new URL(url.origin);
}

function buildQuery(path, query) {
  if (path.includes('?') || path.includes('#')) {
    throw new InvalidArgumentError(
      'Query params cannot be passed when url already contains "?" or "#".');
  }
  const parts = [];
  for (const key of Object.keys(query)) {
    const values = Array.isArray(query[key]) ? query[key] : [query[key]];
    for (const value of values) {
      if (value === undefined || value === null) continue;
      const text = typeof value === 'object' ? JSON.stringify(value) : `${value}`;
      parts.push(`${encodeURIComponent(key)}=${encodeURIComponent(text)}`);
    }
  }
  return parts.length ? `${path}?${parts.join('&')}` : path;
}

// Keep-Alive: timeout=<seconds>, in milliseconds, or null.
function parseKeepAliveTimeout(value) {
  const match = /timeout=(\d+)/.exec(value);
  return match ? parseInt(match[1], 10) * 1000 : null;
}

// The response parser ---------------------------------------------------------

// The HTTP/1 parser library compiled to WebAssembly twice, with SIMD
// instructions and without; the build puts both modules here as base64.
const kParserWasmSimd = '__embedded_base64__';
const kParserWasm = '__embedded_base64__';

// Mirrors of the parser's enumerations.
const ERROR = {
  OK: 0, INTERNAL: 1, STRICT: 2, LF_EXPECTED: 3, UNEXPECTED_CONTENT_LENGTH: 4,
  CLOSED_CONNECTION: 5, INVALID_METHOD: 6, INVALID_URL: 7, INVALID_CONSTANT: 8,
  INVALID_VERSION: 9, INVALID_HEADER_TOKEN: 10, INVALID_CONTENT_LENGTH: 11,
  INVALID_CHUNK_SIZE: 12, INVALID_STATUS: 13, INVALID_EOF_STATE: 14,
  INVALID_TRANSFER_ENCODING: 15, CB_MESSAGE_BEGIN: 16, CB_HEADERS_COMPLETE: 17,
  CB_MESSAGE_COMPLETE: 18, CB_CHUNK_HEADER: 19, CB_CHUNK_COMPLETE: 20, PAUSED: 21,
  PAUSED_UPGRADE: 22, PAUSED_H2_UPGRADE: 23, USER: 24,
};
const ERROR_NAMES = Object.keys(ERROR);
const TYPE = { BOTH: 0, REQUEST: 1, RESPONSE: 2 };
const FLAGS = {
  CONNECTION_KEEP_ALIVE: 0x1, CONNECTION_CLOSE: 0x2, CONNECTION_UPGRADE: 0x4,
  CHUNKED: 0x8, UPGRADE: 0x10, CONTENT_LENGTH: 0x20, SKIPBODY: 0x40, TRAILING: 0x80,
  TRANSFER_ENCODING: 0x200,
};
const LENIENT_FLAGS = { HEADERS: 0x1, CHUNKED_LENGTH: 0x2, KEEP_ALIVE: 0x4 };
const METHODS = [
  'DELETE', 'GET', 'HEAD', 'POST', 'PUT', 'CONNECT', 'OPTIONS', 'TRACE', 'COPY', 'LOCK',
  'MKCOL', 'MOVE', 'PROPFIND', 'PROPPATCH', 'SEARCH', 'UNLOCK', 'BIND', 'REBIND',
  'UNBIND', 'ACL', 'REPORT', 'MKACTIVITY', 'CHECKOUT', 'MERGE', 'M-SEARCH', 'NOTIFY',
  'SUBSCRIBE', 'UNSUBSCRIBE', 'PATCH', 'PURGE', 'MKCALENDAR', 'LINK', 'UNLINK',
  'SOURCE', 'PRI', 'DESCRIBE', 'ANNOUNCE', 'SETUP', 'PLAY', 'PAUSE', 'TEARDOWN',
  'GET_PARAMETER', 'SET_PARAMETER', 'REDIRECT', 'RECORD', 'FLUSH',
].reduce((methods, name, i) => { methods[i] = name; return methods; }, {});
const FINISH = { SAFE: 0, SAFE_WITH_CB: 1, UNSAFE: 2 };

// Compiled once per thread when the library loads, SIMD build first (an
// engine without SIMD refuses that module); the first connection waits.
let parserModule = null;
const parserModulePromise =
  WebAssembly.compile(Buffer.from(kParserWasmSimd, 'base64'))
    .catch(() => WebAssembly.compile(Buffer.from(kParserWasm, 'base64')))
    .then((module) => { parserModule = module; return module; });
parserModulePromise.catch(noop);

// One instance serves every parser of the thread: a record per socket in
// its memory and one input buffer, grown in 4096-byte steps. The callbacks
// reach the parser that is executing through `currentParser`.
let wasm = null;
let currentParser = null;
let currentData = null;
let currentBufferPtr = 0;
let currentBufferSize = 0;

// The callbacks' bytes are read from the chunk itself, not from the copy in
// the parser's memory (body bytes are not copied there at all). A span of
// the whole chunk is the chunk: a view of a part would give the chunk an
// ArrayBuffer, which copies its bytes once more.
function spanOf(at, length) {
  const start = at - currentBufferPtr;
  if (start === 0 && length === currentData.length) return currentData;
  return currentData.subarray(start, start + length);
}

function parserImports() {
  return {
    env: {
      wasm_on_url: () => 0,
      wasm_on_status: (p, at, length) => currentParser.onStatus(latin1Of(at, length), length),
      wasm_on_message_begin: (p) => currentParser.onMessageBegin(),
      wasm_on_header_field: (p, at, length) =>
        currentParser.onHeaderField(headerPart(at, length)),
      wasm_on_header_value: (p, at, length) =>
        currentParser.onHeaderValue(headerPart(at, length)),
      wasm_on_headers_complete: (p, statusCode, upgrade, shouldKeepAlive) =>
        currentParser.onHeadersComplete(statusCode, Boolean(upgrade), Boolean(shouldKeepAlive)),
      wasm_on_body: (p, at, length) => currentParser.onBody(spanOf(at, length)),
      wasm_on_message_complete: (p) => currentParser.onMessageComplete(),
    },
  };
}

// A span's bytes as a latin1 string, without a Buffer for them. The
// status line and headers are decoded a stretch of the chunk at a time and
// their parts cut from that string: a native slice per name and value cost
// more than the parsing itself.
const { latin1Slice } = Buffer.prototype;
const kTextStretch = 1024;
let currentText = '';
let currentTextStart = 0;
function latin1Of(at, length) {
  const start = at - currentBufferPtr;
  let from = start - currentTextStart;
  if (from < 0 || from + length > currentText.length) {
    const end = Math.min(currentData.length, start + Math.max(length, kTextStretch));
    currentText = latin1Slice.call(currentData, start, end);
    currentTextStart = start;
    from = 0;
  }
  return currentText.slice(from, from + length);
}

function headerPart(at, length) {
  return currentParser.strings ? latin1Of(at, length) : spanOf(at, length);
}

function cString(instance, ptr) {
  const memory = new Uint8Array(instance.memory.buffer);
  let end = ptr;
  while (memory[end] !== 0) end++;
  return Buffer.from(memory.buffer, ptr, end - ptr).toString('latin1');
}

function loadParser() {
  if (wasm === null) wasm = new WebAssembly.Instance(parserModule, parserImports()).exports;
}

// Copies `data` into the shared input buffer and runs the parser `ptr` of
// `instance` over it; `parser` receives the callbacks. Returns the error
// code and the offset in `data` where the parser stopped. The bytes that
// the parser will take as body unread are left out of the copy.
function executeParser(instance, ptr, parser, data) {
  if (currentParser !== null) throw new Error('parser re-entered');
  const length = data.length;
  if (length > currentBufferSize) {
    if (currentBufferPtr) instance.free(currentBufferPtr);
    currentBufferSize = Math.ceil(length / 4096) * 4096;
    currentBufferPtr = instance.malloc(currentBufferSize);
    if (currentBufferPtr === 0) {
      currentBufferSize = 0;
      throw new RangeError('Out of memory in the response parser');
    }
  }
  const unread = Math.min(instance.orvex_body_left(ptr) >>> 0, length);
  if (unread === 0) {
    new Uint8Array(instance.memory.buffer, currentBufferPtr, length).set(data);
  } else if (unread < length) {
    new Uint8Array(instance.memory.buffer, currentBufferPtr + unread, length - unread)
      .set(data.subarray(unread));
  }
  let ret;
  currentParser = parser;
  currentData = data;
  currentText = '';
  try {
    ret = instance.orvex_execute(ptr, currentBufferPtr, length);
  } finally {
    currentParser = null;
    currentData = null;
    currentText = '';
  }
  const offset = ret === ERROR.OK ? length : instance.orvex_get_error_pos(ptr) - currentBufferPtr;
  return { ret, offset };
}

const kEmpty = Buffer.alloc(0);
const TIMEOUT_HEADERS = 1;
const TIMEOUT_BODY = 2;
const TIMEOUT_IDLE = 3;

class Parser {
  constructor(client, socket) {
    loadParser();
    this.ptr = wasm.orvex_alloc(TYPE.RESPONSE);
    if (this.ptr === 0) throw new RangeError('Out of memory in the response parser');
    this.client = client;
    this.socket = socket;
    this.timeout = null;
    this.timeoutValue = null;
    this.timeoutType = null;
    // One timer per duration used, kept for the connection's life.
    this.timers = new Map();
    this.statusCode = null;
    this.statusText = '';
    this.upgrade = false;
    this.headers = [];
    this.headersSize = 0;
    this.headersMaxSize = client[kMaxHeadersSize];
    this.shouldKeepAlive = false;
    // Whether this message's header names and values are kept as strings.
    this.strings = false;
    this.paused = false;
    this.kept = null;
    this.resume = this.resume.bind(this);
    this.bytesRead = 0;
    this.keepAlive = '';
    this.contentLength = '';
    this.maxResponseSize = client[kMaxResponseSize];
    // A net socket's chunks are fresh for each read; another kind of
    // stream may hand out bytes it keeps.
    this.ownsChunks = socket instanceof net.Socket;
  }

  // A request switches twice between the headers (or body) and the idle
  // timeout. The timer switched from stays armed and does nothing when it
  // fires: re-arming it later costs much less than a new one.
  setTimeout(value, type) {
    this.timeoutType = type;
    if (value !== this.timeoutValue) {
      this.timeout = value ? this.timerFor(value) : null;
      this.timeoutValue = value;
    } else if (this.timeout) {
      this.timeout.refresh();
    }
  }

  timerFor(value) {
    let timer = this.timers.get(value);
    if (timer === undefined) {
      timer = setTimeout(onParserTimeout, value, this);
      timer.unref();
      this.timers.set(value, timer);
    } else {
      timer.refresh();
    }
    return timer;
  }

  resume() {
    if (this.socket.destroyed || !this.paused || this.ptr === 0) return;
    // Called from inside another parser's callback: the instance is busy.
    if (currentParser !== null) {
      process.nextTick(this.resume);
      return;
    }
    wasm.orvex_resume(this.ptr);
    this.paused = false;
    if (this.timeout && this.timeoutType === TIMEOUT_BODY) this.timeout.refresh();
    // Run even with nothing kept: a pause at the end of a body leaves the
    // completion of the message to do.
    const kept = this.kept || kEmpty;
    this.kept = null;
    this.execute(kept);
    if (!this.paused && this.ptr !== 0) this.socket.resume();
  }

  execute(data) {
    const { socket } = this;
    let ret;
    let offset;
    try {
      ({ ret, offset } = executeParser(wasm, this.ptr, this, data));
    } catch (err) {
      destroyStream(socket, err);
      return;
    }
    if (ret === ERROR.OK || this.ptr === 0) return;
    if (ret === ERROR.PAUSED_UPGRADE) {
      this.onUpgrade(data.subarray(offset));
    } else if (ret === ERROR.PAUSED) {
      this.paused = true;
      this.kept = data.subarray(offset);
      socket.pause();
    } else if (!socket.destroyed) {
      const reasonPtr = wasm.orvex_get_error_reason(this.ptr);
      const message = reasonPtr ? cString(wasm, reasonPtr) : '';
      destroyStream(socket, new HTTPParserError(message, ERROR_NAMES[ret], data.subarray(offset)));
    }
  }

  destroy() {
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
    this.timeout = null;
    this.timeoutValue = null;
    this.timeoutType = null;
    if (this.ptr !== 0) {
      wasm.free(this.ptr);
      this.ptr = 0;
    }
    this.kept = null;
  }

  onStatus(text, length) {
    this.statusText += text;
    // The reason phrase counts with the headers: nothing else bounds it.
    return this.trackHeader(length);
  }

  onMessageBegin() {
    const { socket, client } = this;
    if (socket.destroyed) return -1;
    const request = client[kQueue][client[kRunningIdx]];
    if (!request) return -1;
    this.strings = request.handler[kHeaderStrings] === true;
    return 0;
  }

  trackHeader(length) {
    this.headersSize += length;
    if (this.headersSize >= this.headersMaxSize) {
      destroyStream(this.socket, new HeadersOverflowError());
      return -1;
    }
    return 0;
  }

  // `part` is a string or a Buffer (see `strings`); a name or value split
  // over reads comes in parts.
  onHeaderField(part) {
    const { headers } = this;
    if (headers.length % 2 === 0) headers.push(part);
    else headers[headers.length - 1] = this.joined(headers[headers.length - 1], part);
    return this.trackHeader(part.length);
  }

  onHeaderValue(part) {
    const { headers } = this;
    const last = headers.length - 1;
    if (headers.length % 2 === 1) headers.push(part);
    else headers[last] = this.joined(headers[last], part);
    return this.trackHeader(part.length);
  }

  joined(first, second) {
    return this.strings ? first + second : Buffer.concat([first, second]);
  }

  // Headers (or trailers) for the request's handler and the diagnostics
  // channel `channel`: a subscriber there sees Buffers, whatever the
  // handler takes.
  headersFor(headers, channel) {
    if (!this.strings || !channel.hasSubscribers) return headers;
    return headers.map((value) => Buffer.from(value, 'latin1'));
  }

  onHeadersComplete(statusCode, upgrade, shouldKeepAlive) {
    const { client, socket, statusText } = this;
    if (socket.destroyed) return -1;
    const request = client[kQueue][client[kRunningIdx]];
    if (!request) return -1;
    if (statusCode === 100) {
      destroyStream(socket, new SocketError('bad response', getSocketInfo(socket)));
      return -1;
    }
    if (upgrade && !request.upgrade) {
      destroyStream(socket, new SocketError('bad upgrade', getSocketInfo(socket)));
      return -1;
    }
    const headers = this.headersFor(this.headers, channels.headers);
    this.headers = [];  // what follows the body are trailers
    this.headersSize = 0;
    this.statusCode = statusCode;
    this.shouldKeepAlive = shouldKeepAlive;
    this.scanHeaders(headers);

    if (statusCode >= 200) {
      const bodyTimeout = request.bodyTimeout != null ? request.bodyTimeout : client[kBodyTimeout];
      this.setTimeout(bodyTimeout, TIMEOUT_BODY);
    } else if (this.timeout) {
      this.timeout.refresh();
    }

    if (request.method === 'CONNECT' || upgrade) {
      this.upgrade = true;
      this.upgradeHeaders = headers;
      return 2;
    }

    if (shouldKeepAlive && client[kPipelining]) {
      const keepAliveTimeout = this.keepAlive ? parseKeepAliveTimeout(this.keepAlive) : null;
      if (keepAliveTimeout !== null) {
        const timeout = Math.min(keepAliveTimeout - client[kKeepAliveTimeoutThreshold],
                                 client[kKeepAliveMaxTimeout]);
        if (timeout <= 0) socket[kReset] = true;
        else client[kKeepAliveTimeoutValue] = timeout;
      } else {
        client[kKeepAliveTimeoutValue] = client[kKeepAliveDefaultTimeout];
      }
    } else {
      socket[kReset] = true;
    }

    let pause;
    try {
      pause = request.onHeaders(statusCode, headers, this.resume, statusText) === false;
    } catch (err) {
      destroyStream(socket, err);
      return -1;
    }
    if (socket.destroyed) return -1;
    if (request.method === 'HEAD' || statusCode < 200) return 1;
    if (socket[kBlocking]) {
      socket[kBlocking] = false;
      resume(client);
    }
    return pause ? ERROR.PAUSED : 0;
  }

  // Keep-Alive and Content-Length, the two headers the client reads itself.
  scanHeaders(headers) {
    for (let i = 0; i < headers.length; i += 2) {
      const key = headers[i];
      if (key.length !== 10 && key.length !== 14) continue;
      const name = key.toString('latin1').toLowerCase();
      if (name === 'keep-alive') this.keepAlive += headers[i + 1].toString('latin1');
      else if (name === 'content-length') this.contentLength += headers[i + 1].toString('latin1');
    }
  }

  onUpgrade(head) {
    const { client, socket, statusCode, upgradeHeaders } = this;
    const request = client[kQueue][client[kRunningIdx]];
    this.statusCode = null;
    this.statusText = '';
    this.upgrade = false;
    this.upgradeHeaders = null;
    this.destroy();
    socket[kParser] = null;
    socket[kClient] = null;
    socket[kError] = null;
    socket.removeListener('error', onSocketError)
      .removeListener('data', onSocketData)
      .removeListener('end', onSocketEnd)
      .removeListener('close', onSocketClose);
    client[kSocket] = null;
    client[kQueue][client[kRunningIdx]++] = null;
    client.emit('disconnect', client[kUrl], [client], new InformationalError('upgrade'));
    // The new owner reads from here on, starting with the bytes that
    // followed the answer; nothing flows before it listens.
    socket.pause();
    if (head.length > 0) socket.unshift(Buffer.from(head));
    socket.readableFlowing = null;
    try {
      request.onUpgrade(statusCode, upgradeHeaders, socket);
    } catch (err) {
      destroyStream(socket, err);
    }
    resume(client);
  }

  onBody(buf) {
    const { client, socket, statusCode, maxResponseSize } = this;
    if (socket.destroyed) return -1;
    const request = client[kQueue][client[kRunningIdx]];
    if (this.timeout && this.timeoutType === TIMEOUT_BODY) this.timeout.refresh();
    if (statusCode < 200 || buf.length === 0) return 0;
    if (maxResponseSize > -1 && this.bytesRead + buf.length > maxResponseSize) {
      destroyStream(socket, new ResponseExceededMaxSizeError());
      return -1;
    }
    this.bytesRead += buf.length;
    // A chunk that is body from end to end, and that nobody else was given.
    if (buf === currentData && this.ownsChunks && request.takesBytes() &&
        socket.listenerCount('data') === 1) {
      Object.setPrototypeOf(buf, Uint8Array.prototype);
      if (request.onBytes(buf) === false) return ERROR.PAUSED;
      return 0;
    }
    if (request.onData(buf) === false) return ERROR.PAUSED;
    return 0;
  }

  onMessageComplete() {
    const { client, socket, statusCode, upgrade, headers, contentLength, bytesRead,
            shouldKeepAlive } = this;
    if (socket.destroyed && (!statusCode || shouldKeepAlive)) return -1;
    if (upgrade) return 0;
    const request = client[kQueue][client[kRunningIdx]];
    this.statusCode = null;
    this.statusText = '';
    this.bytesRead = 0;
    this.contentLength = '';
    this.keepAlive = '';
    this.headers = [];
    this.headersSize = 0;
    if (statusCode < 200) return 0;
    if (request.method !== 'HEAD' && contentLength &&
        bytesRead !== parseInt(contentLength, 10)) {
      destroyStream(socket, new ResponseContentLengthMismatchError());
      return -1;
    }
    request.onComplete(this.headersFor(headers, channels.trailers));
    client[kQueue][client[kRunningIdx]++] = null;
    if (socket[kWriting] || !shouldKeepAlive ||
        (socket[kReset] && client[kRunning] === 0)) {
      destroyStream(socket, new InformationalError('reset'));
      return ERROR.PAUSED;
    }
    if (client[kPipelining] === 1) setImmediate(resume, client);
    else resume(client);
    return 0;
  }
}

// `this` is the timer that fired.
function onParserTimeout(parser) {
  if (parser.timeout !== this) return;
  const { socket, timeoutType, client } = parser;
  if (timeoutType === TIMEOUT_HEADERS) {
    if (!socket[kWriting] || socket.writableNeedDrain || client[kRunning] > 1) {
      destroyStream(socket, new HeadersTimeoutError());
    }
  } else if (timeoutType === TIMEOUT_BODY) {
    if (!parser.paused) destroyStream(socket, new BodyTimeoutError());
  } else if (timeoutType === TIMEOUT_IDLE) {
    destroyStream(socket, new InformationalError('socket idle timeout'));
  }
}

// Requests -----------------------------------------------------------------

const kHandlerMethods = ['onConnect', 'onError', 'onHeaders', 'onData', 'onComplete'];

class Request {
  constructor(origin, {
    path, method, body, headers, query, idempotent, blocking, upgrade,
    headersTimeout, bodyTimeout, reset, throwOnError,
  }, handler) {
    if (typeof path !== 'string') {
      throw new InvalidArgumentError('path must be a string');
    } else if (path[0] !== '/' && !(path.startsWith('http://') || path.startsWith('https://')) &&
               method !== 'CONNECT') {
      throw new InvalidArgumentError('path must be an absolute URL or start with a slash');
    } else if (kInvalidPathRegExp.test(path)) {
      throw new InvalidArgumentError('invalid request path');
    }
    if (typeof method !== 'string') {
      throw new InvalidArgumentError('method must be a string');
    } else if (!kTokenRegExp.test(method)) {
      throw new InvalidArgumentError('invalid request method');
    }
    if (upgrade && typeof upgrade !== 'string') {
      throw new InvalidArgumentError('upgrade must be a string');
    } else if (upgrade && kHeaderCharRegExp.test(upgrade)) {
      // It is written into the request head as it is.
      throw new InvalidArgumentError('invalid upgrade header');
    }
    if (headersTimeout != null && (!Number.isFinite(headersTimeout) || headersTimeout < 0)) {
      throw new InvalidArgumentError('invalid headersTimeout');
    }
    if (bodyTimeout != null && (!Number.isFinite(bodyTimeout) || bodyTimeout < 0)) {
      throw new InvalidArgumentError('invalid bodyTimeout');
    }
    if (reset != null && typeof reset !== 'boolean') {
      throw new InvalidArgumentError('invalid reset');
    }
    if (handler === null || typeof handler !== 'object') {
      throw new InvalidArgumentError('handler must be an object');
    }
    for (const name of kHandlerMethods) {
      if (typeof handler[name] !== 'function') {
        throw new InvalidArgumentError(`invalid ${name} method`);
      }
    }
    if (upgrade || method === 'CONNECT') {
      if (typeof handler.onUpgrade !== 'function') {
        throw new InvalidArgumentError('invalid onUpgrade method');
      }
    }

    this.headersTimeout = headersTimeout;
    this.bodyTimeout = bodyTimeout;
    this.throwOnError = throwOnError === true;
    this.method = method;

    if (body == null) {
      this.body = null;
    } else if (isStream(body)) {
      this.body = body;
    } else if (Buffer.isBuffer(body)) {
      this.body = body.byteLength ? body : null;
    } else if (ArrayBuffer.isView(body)) {
      this.body = body.byteLength ?
        Buffer.from(body.buffer, body.byteOffset, body.byteLength) : null;
    } else if (body instanceof ArrayBuffer) {
      this.body = body.byteLength ? Buffer.from(body) : null;
    } else if (typeof body === 'string') {
      this.body = body.length ? Buffer.from(body) : null;
    } else if (isBlobLike(body) || isIterable(body)) {
      this.body = body;
    } else {
      throw new InvalidArgumentError(
        'body must be a string, a Buffer, a Readable stream, an iterable, or an async iterable');
    }

    this.completed = false;
    this.aborted = false;
    this.upgrade = upgrade || null;
    this.path = query ? buildQuery(path, query) : path;
    this.origin = origin;
    this.idempotent = idempotent == null ? method === 'HEAD' || method === 'GET' : idempotent;
    this.blocking = blocking == null ? false : blocking;
    this.reset = reset == null ? null : reset;
    this.host = null;
    this.contentLength = null;
    this.contentType = null;
    this.headers = '';

    if (Array.isArray(headers)) {
      if (headers.length % 2 !== 0) {
        throw new InvalidArgumentError('headers array must be even');
      }
      if (sameHeaderStrings(headers)) {
        this.headers = lastHeaderLines;
      } else {
        for (let i = 0; i < headers.length; i += 2) {
          processHeader(this, headers[i], headers[i + 1]);
        }
        noteHeaderStrings(this, headers);
      }
    } else if (headers !== null && typeof headers === 'object') {
      for (const key of Object.keys(headers)) processHeader(this, key, headers[key]);
    } else if (headers != null) {
      throw new InvalidArgumentError('headers must be an object or an array');
    }

    if (isBlobLike(this.body) && this.contentType == null && body.type) {
      this.headers += `content-type: ${body.type}\r\n`;
    }
    this.servername = serverNameOf(this.host);
    this.handler = handler;

    if (channels.create.hasSubscribers) {
      channels.create.publish({ request: this });
    }
  }

  onBodySent(chunk) {
    if (typeof this.handler.onBodySent === 'function') {
      try {
        return this.handler.onBodySent(chunk);
      } catch (err) {
        this.onError(err);
      }
    }
  }

  onRequestSent() {
    if (channels.bodySent.hasSubscribers) {
      channels.bodySent.publish({ request: this });
    }
    if (typeof this.handler.onRequestSent === 'function') {
      try {
        return this.handler.onRequestSent();
      } catch (err) {
        this.onError(err);
      }
    }
  }

  onConnect(abort) {
    if (this.aborted) return;
    return this.handler.onConnect(abort);
  }

  onHeaders(statusCode, headers, resume, statusText) {
    if (this.aborted) return;
    if (channels.headers.hasSubscribers) {
      channels.headers.publish({
        request: this, response: { statusCode, headers, statusText },
      });
    }
    return this.handler.onHeaders(statusCode, headers, resume, statusText);
  }

  onData(chunk) {
    if (this.aborted) return;
    try {
      return this.handler.onData(chunk);
    } catch (err) {
      this.onError(err);
      return false;
    }
  }

  takesBytes() {
    return !this.aborted && typeof this.handler[kOnBytes] === 'function';
  }

  onBytes(chunk) {
    try {
      return this.handler[kOnBytes](chunk);
    } catch (err) {
      this.onError(err);
      return false;
    }
  }

  onUpgrade(statusCode, headers, socket) {
    return this.handler.onUpgrade(statusCode, headers, socket);
  }

  onComplete(trailers) {
    if (this.aborted) return;
    this.completed = true;
    if (channels.trailers.hasSubscribers) {
      channels.trailers.publish({ request: this, trailers });
    }
    return this.handler.onComplete(trailers);
  }

  onError(error) {
    if (this.aborted) return;
    this.aborted = true;
    if (channels.error.hasSubscribers) {
      channels.error.publish({ request: this, error });
    }
    return this.handler.onError(error);
  }
}

// The TLS server name a host header asks for: its host name, unless that
// is an IP address.
function serverNameOf(host) {
  if (!host || host[0] === '[') return null;
  const name = host.split(':')[0];
  return net.isIP(name) ? null : name;
}

// The last list of header strings that gave only plain head lines, and
// those lines: a caller such as fetch sends the same few headers with every
// request, and the lines depend on nothing but the strings.
let lastHeaderStrings = null;
let lastHeaderLines = '';

function sameHeaderStrings(headers) {
  const last = lastHeaderStrings;
  if (last === null || last.length !== headers.length) return false;
  for (let i = 0; i < headers.length; i++) {
    if (headers[i] !== last[i]) return false;
  }
  return true;
}

function noteHeaderStrings(request, headers) {
  if (request.host !== null || request.contentLength !== null ||
      request.contentType !== null) {
    return;
  }
  for (let i = 0; i < headers.length; i++) {
    if (typeof headers[i] !== 'string') return;
  }
  lastHeaderStrings = headers.slice();
  lastHeaderLines = request.headers;
}

function processHeaderValue(key, value) {
  const text = `${value}`;
  if (kHeaderCharRegExp.test(text)) throw new InvalidArgumentError(`invalid ${key} header`);
  return `${key}: ${text}\r\n`;
}

function processHeader(request, key, value) {
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) {
    throw new InvalidArgumentError(`invalid ${key} header`);
  } else if (value === undefined) {
    return;
  }
  if (typeof key !== 'string') key = `${key}`;
  const lower = key.length >= 4 && key.length <= 17 ? key.toLowerCase() : '';
  if (request.host === null && lower === 'host') {
    if (typeof value !== 'string' || kHeaderCharRegExp.test(value)) {
      throw new InvalidArgumentError('invalid host header');
    }
    request.host = value;
  } else if (request.contentLength === null && lower === 'content-length') {
    request.contentLength = parseInt(value, 10);
    if (!Number.isFinite(request.contentLength)) {
      throw new InvalidArgumentError('invalid content-length header');
    }
  } else if (lower === 'content-length') {
    // The length is written once, by the client: a second one that differs
    // would leave the server to pick where the body ends.
    if (parseInt(value, 10) !== request.contentLength) {
      throw new InvalidArgumentError('invalid content-length header');
    }
  } else if (request.contentType === null && lower === 'content-type') {
    request.contentType = value;
    request.headers += processHeaderValue(key, value);
  } else if (lower === 'transfer-encoding' || lower === 'keep-alive' || lower === 'upgrade') {
    throw new InvalidArgumentError(`invalid ${lower} header`);
  } else if (lower === 'connection') {
    throw new InvalidArgumentError('invalid connection header');
  } else if (lower === 'expect') {
    throw new NotSupportedError('expect header not supported');
  } else if (!kTokenRegExp.test(key)) {
    throw new InvalidArgumentError('invalid header key');
  } else if (Array.isArray(value)) {
    for (const item of value) request.headers += processHeaderValue(key, item);
  } else {
    request.headers += processHeaderValue(key, value);
  }
}

// Dispatchers ----------------------------------------------------------------

const kUrl = Symbol('url');
const kQueue = Symbol('queue');
const kRunningIdx = Symbol('running index');
const kPendingIdx = Symbol('pending index');
const kRunning = Symbol('running');
const kPending = Symbol('pending');
const kSize = Symbol('size');
const kBusy = Symbol('busy');
const kSocket = Symbol('socket');
const kParser = Symbol('parser');
const kClient = Symbol('client');
const kError = Symbol('error');
const kReset = Symbol('reset');
const kWriting = Symbol('writing');
const kBlocking = Symbol('blocking');
const kNoRef = Symbol('no ref');
const kCounter = Symbol('socket request counter');
const kConnecting = Symbol('connecting');
const kNeedDrain = Symbol('need drain');
const kResuming = Symbol('resuming');
const kPipelining = Symbol('pipelining');
const kHostHeader = Symbol('host header');
const kConnector = Symbol('connector');
const kServerName = Symbol('server name');
const kLocalAddress = Symbol('local address');
const kMaxHeadersSize = Symbol('max headers size');
const kMaxResponseSize = Symbol('max response size');
const kMaxRequests = Symbol('max requests per client');
const kHeadersTimeout = Symbol('headers timeout');
const kBodyTimeout = Symbol('body timeout');
const kKeepAliveDefaultTimeout = Symbol('default keep alive timeout');
const kKeepAliveMaxTimeout = Symbol('max keep alive timeout');
const kKeepAliveTimeoutThreshold = Symbol('keep alive timeout threshold');
const kKeepAliveTimeoutValue = Symbol('keep alive timeout');
const kStrictContentLength = Symbol('strict content length');
const kMaxRedirections = Symbol('max redirections');
const kClosed = Symbol('closed');
const kDestroyed = Symbol('destroyed');
const kOnClosed = Symbol('on closed');
const kOnDestroyed = Symbol('on destroyed');
const kClosedResolve = Symbol('closed resolve');
const kClose = Symbol('close');
const kDestroy = Symbol('destroy');
const kDispatch = Symbol('dispatch');
const kClients = Symbol('clients');
const kOptions = Symbol('options');
const kFactory = Symbol('factory');
const kConnections = Symbol('connections');
const kPoolQueue = Symbol('pool queue');
const kPoolBusy = Symbol('pool busy');
const kFinalizer = Symbol('finalizer');

// close(), destroy() and dispatch() with their callback and promise forms,
// shared by every dispatcher; subclasses give kClose, kDestroy, kDispatch.
class DispatcherBase extends EventEmitter {
  constructor() {
    super();
    this[kDestroyed] = false;
    this[kOnDestroyed] = null;
    this[kClosed] = false;
    this[kOnClosed] = [];
  }

  get destroyed() { return this[kDestroyed]; }

  get closed() { return this[kClosed]; }

  close(callback) {
    if (callback === undefined) {
      return new Promise((resolve, reject) => {
        this.close((err, data) => (err ? reject(err) : resolve(data)));
      });
    }
    if (typeof callback !== 'function') throw new InvalidArgumentError('invalid callback');
    if (this[kDestroyed]) {
      queueMicrotask(() => callback(new ClientDestroyedError(), null));
      return;
    }
    if (this[kClosed]) {
      if (this[kOnClosed]) this[kOnClosed].push(callback);
      else queueMicrotask(() => callback(null, null));
      return;
    }
    this[kClosed] = true;
    this[kOnClosed].push(callback);
    const onClosed = () => {
      const callbacks = this[kOnClosed];
      this[kOnClosed] = null;
      for (const cb of callbacks) cb(null, null);
    };
    this[kClose]().then(() => this.destroy()).then(() => queueMicrotask(onClosed));
  }

  destroy(err, callback) {
    if (typeof err === 'function') {
      callback = err;
      err = null;
    }
    if (callback === undefined) {
      return new Promise((resolve, reject) => {
        this.destroy(err, (error, data) => (error ? reject(error) : resolve(data)));
      });
    }
    if (typeof callback !== 'function') throw new InvalidArgumentError('invalid callback');
    if (this[kDestroyed]) {
      if (this[kOnDestroyed]) this[kOnDestroyed].push(callback);
      else queueMicrotask(() => callback(null, null));
      return;
    }
    if (!err) err = new ClientDestroyedError();
    this[kDestroyed] = true;
    this[kOnDestroyed] = [callback];
    const onDestroyed = () => {
      const callbacks = this[kOnDestroyed];
      this[kOnDestroyed] = null;
      for (const cb of callbacks) cb(null, null);
    };
    this[kDestroy](err).then(() => queueMicrotask(onDestroyed));
  }

  dispatch(opts, handler) {
    if (handler === null || typeof handler !== 'object') {
      throw new InvalidArgumentError('handler must be an object');
    }
    try {
      if (opts === null || typeof opts !== 'object') {
        throw new InvalidArgumentError('opts must be an object.');
      }
      if (this[kDestroyed] || this[kOnDestroyed]) throw new ClientDestroyedError();
      if (this[kClosed]) throw new ClientClosedError();
      return this[kDispatch](opts, handler);
    } catch (err) {
      if (typeof handler.onError !== 'function') {
        throw new InvalidArgumentError('invalid onError method');
      }
      handler.onError(err);
      return false;
    }
  }
}

// Client ---------------------------------------------------------------------

const kRefusedOptions = [
  ['keepAlive', 'unsupported keepAlive, use pipelining=0 instead'],
  ['socketTimeout', 'unsupported socketTimeout, use headersTimeout & bodyTimeout instead'],
  ['requestTimeout', 'unsupported requestTimeout, use headersTimeout & bodyTimeout instead'],
  ['idleTimeout', 'unsupported idleTimeout, use keepAliveTimeout instead'],
  ['maxKeepAliveTimeout', 'unsupported maxKeepAliveTimeout, use keepAliveMaxTimeout instead'],
];

const isNonNegativeInteger = (v) => Number.isInteger(v) && v >= 0;
const kClientOptionChecks = [
  ['pipelining', isNonNegativeInteger, 'invalid pipelining'],
  ['maxHeaderSize', Number.isFinite, 'invalid maxHeaderSize'],
  ['socketPath', (v) => typeof v === 'string', 'invalid socketPath'],
  ['connectTimeout', (v) => Number.isFinite(v) && v >= 0, 'invalid connectTimeout'],
  ['keepAliveTimeout', (v) => Number.isFinite(v) && v > 0, 'invalid keepAliveTimeout'],
  ['keepAliveMaxTimeout', (v) => Number.isFinite(v) && v > 0, 'invalid keepAliveMaxTimeout'],
  ['keepAliveTimeoutThreshold', Number.isFinite, 'invalid keepAliveTimeoutThreshold'],
  ['headersTimeout', isNonNegativeInteger, 'headersTimeout must be a positive integer or zero'],
  ['bodyTimeout', isNonNegativeInteger, 'bodyTimeout must be a positive integer or zero'],
  ['connect', (v) => typeof v === 'function' || typeof v === 'object',
   'connect must be a function or an object'],
  ['maxRedirections', isNonNegativeInteger, 'maxRedirections must be a positive number'],
  ['maxRequestsPerClient', isNonNegativeInteger, 'maxRequestsPerClient must be a positive number'],
  ['localAddress', (v) => typeof v === 'string' && net.isIP(v) !== 0,
   'localAddress must be valid string IP address'],
  ['maxResponseSize', (v) => Number.isInteger(v) && v >= -1, 'maxResponseSize must be a positive number'],
  ['maxCachedSessions', isNonNegativeInteger, 'maxCachedSessions must be a positive integer or zero'],
  ['interceptors', (v) => typeof v === 'object', 'interceptors must be an object'],
  ['strictContentLength', (v) => typeof v === 'boolean', 'invalid strictContentLength'],
];

function checkClientOptions(options) {
  for (const [name, message] of kRefusedOptions) {
    if (options[name] !== undefined) throw new InvalidArgumentError(message);
  }
  for (const [name, check, message] of kClientOptionChecks) {
    if (options[name] != null && !check(options[name])) throw new InvalidArgumentError(message);
  }
}

class Client extends DispatcherBase {
  constructor(url, options = {}) {
    super();
    if (options === null || typeof options !== 'object') {
      throw new InvalidArgumentError('invalid options');
    }
    checkClientOptions(options);
    const {
      maxHeaderSize, headersTimeout, socketPath, pipelining, tls, strictContentLength,
      maxCachedSessions, maxRedirections, connect, maxRequestsPerClient, localAddress,
      maxResponseSize, connectTimeout, keepAliveTimeout, keepAliveMaxTimeout,
      keepAliveTimeoutThreshold, bodyTimeout,
    } = options;

    this[kUrl] = parseOrigin(url);
    this[kConnector] = typeof connect === 'function' ? connect : buildConnector({
      ...tls,
      maxCachedSessions,
      socketPath,
      timeout: connectTimeout == null ? 10e3 : connectTimeout,
      ...connect,
    });
    this[kPipelining] = pipelining != null ? pipelining : 1;
    this[kMaxHeadersSize] = maxHeaderSize != null ? maxHeaderSize : 16384;
    this[kKeepAliveDefaultTimeout] = keepAliveTimeout == null ? 4e3 : keepAliveTimeout;
    this[kKeepAliveMaxTimeout] = keepAliveMaxTimeout == null ? 600e3 : keepAliveMaxTimeout;
    this[kKeepAliveTimeoutThreshold] =
      keepAliveTimeoutThreshold == null ? 1e3 : keepAliveTimeoutThreshold;
    this[kKeepAliveTimeoutValue] = this[kKeepAliveDefaultTimeout];
    this[kServerName] = null;
    this[kLocalAddress] = localAddress != null ? localAddress : null;
    this[kResuming] = 0;
    this[kNeedDrain] = 0;
    const { hostname, port } = this[kUrl];
    this[kHostHeader] = `host: ${hostname}${port ? `:${port}` : ''}\r\n`;
    this[kBodyTimeout] = bodyTimeout != null ? bodyTimeout : 30e3;
    this[kHeadersTimeout] = headersTimeout != null ? headersTimeout : 30e3;
    this[kStrictContentLength] = strictContentLength == null ? true : strictContentLength;
    this[kMaxRedirections] = maxRedirections;
    this[kMaxRequests] = maxRequestsPerClient;
    this[kClosedResolve] = null;
    this[kMaxResponseSize] = maxResponseSize != null && maxResponseSize > -1 ? maxResponseSize : -1;
    this[kSocket] = null;
    this[kConnecting] = false;
    this[kQueue] = [];
    this[kRunningIdx] = 0;
    this[kPendingIdx] = 0;
  }

  get pipelining() { return this[kPipelining]; }

  set pipelining(value) {
    this[kPipelining] = value;
    resume(this, true);
  }

  get [kPending]() { return this[kQueue].length - this[kPendingIdx]; }

  get [kRunning]() { return this[kPendingIdx] - this[kRunningIdx]; }

  get [kSize]() { return this[kQueue].length - this[kRunningIdx]; }

  get connected() {
    return !!this[kSocket] && !this[kConnecting] && !this[kSocket].destroyed;
  }

  get [kBusy]() {
    const socket = this[kSocket];
    return (socket && (socket[kReset] || socket[kWriting] || socket[kBlocking])) ||
      this[kSize] >= (this[kPipelining] || 1) || this[kPending] > 0;
  }

  [kDispatch](opts, handler) {
    const maxRedirections = opts.maxRedirections != null ?
      opts.maxRedirections : this[kMaxRedirections];
    if (maxRedirections) {
      handler = new RedirectHandler(this, maxRedirections, opts, handler, this[kUrl].origin);
      opts = { ...opts, maxRedirections: 0 };
    }
    const origin = opts.origin || this[kUrl].origin;
    const request = new Request(origin, opts, handler);
    this[kQueue].push(request);
    if (this[kResuming]) {
      // Already scheduled.
    } else if (bodyLength(request.body) == null && isIterable(request.body)) {
      // Wait a tick in case the stream or iterator is consumed synchronously.
      this[kResuming] = 1;
      process.nextTick(resume, this);
    } else {
      resume(this, true);
    }
    if (this[kResuming] && this[kNeedDrain] !== 2 && this[kBusy]) this[kNeedDrain] = 2;
    return this[kNeedDrain] < 2;
  }

  [kClose]() {
    return new Promise((resolve) => {
      if (!this[kSize]) resolve(null);
      else this[kClosedResolve] = resolve;
    });
  }

  [kDestroy](err) {
    return new Promise((resolve) => {
      const requests = this[kQueue].splice(this[kPendingIdx]);
      for (const request of requests) errorRequest(this, request, err);
      const callback = () => {
        if (this[kClosedResolve]) {
          this[kClosedResolve]();
          this[kClosedResolve] = null;
        }
        resolve();
      };
      if (this[kSocket] === null) {
        queueMicrotask(callback);
      } else {
        this[kSocket].on('close', callback);
        destroyStream(this[kSocket], err);
      }
      resume(this);
    });
  }
}

function errorRequest(client, request, err) {
  try {
    request.onError(err);
  } catch (error) {
    client.emit('error', error);
  }
}

// Fails the queued requests after a connection error that hit no request.
function onClientError(client, err) {
  if (client[kRunning] === 0 && err.code !== 'TOL_ERR_INFO' && err.code !== 'TOL_ERR_SOCKET') {
    const requests = client[kQueue].splice(client[kRunningIdx]);
    client[kPendingIdx] = client[kRunningIdx];
    for (const request of requests) errorRequest(client, request, err);
  }
}

function onSocketError(err) {
  const parser = this[kParser];
  // An answer read until the connection ends may end with a reset.
  if (err.code === 'ECONNRESET' && parser && parser.statusCode && !parser.shouldKeepAlive) {
    parser.onMessageComplete();
    return;
  }
  this[kError] = err;
  onClientError(this[kClient], err);
}

function onSocketData(chunk) {
  const parser = this[kParser];
  if (parser && !parser.paused) parser.execute(chunk);
  else if (parser) parser.kept = parser.kept ? Buffer.concat([parser.kept, chunk]) : chunk;
}

function onSocketEnd() {
  const parser = this[kParser];
  if (parser && parser.statusCode && !parser.shouldKeepAlive) {
    parser.onMessageComplete();
    return;
  }
  destroyStream(this, new SocketError('other side closed', getSocketInfo(this)));
}

function onSocketClose() {
  const client = this[kClient];
  const parser = this[kParser];
  if (parser) {
    if (!this[kError] && parser.statusCode && !parser.shouldKeepAlive) parser.onMessageComplete();
    parser.destroy();
    this[kParser] = null;
  }
  const err = this[kError] || new SocketError('closed', getSocketInfo(this));
  client[kSocket] = null;
  if (client.destroyed) {
    const requests = client[kQueue].splice(client[kRunningIdx]);
    client[kPendingIdx] = client[kRunningIdx];
    for (const request of requests) errorRequest(client, request, err);
  } else if (client[kRunning] > 0 && err.code !== 'TOL_ERR_INFO') {
    const request = client[kQueue][client[kRunningIdx]];
    client[kQueue][client[kRunningIdx]++] = null;
    errorRequest(client, request, err);
  }
  // Requests written but not answered go out again on the next connection.
  client[kPendingIdx] = client[kRunningIdx];
  client.emit('disconnect', client[kUrl], [client], err);
  resume(client);
}

async function connect(client) {
  client[kConnecting] = true;
  const { host, hostname, protocol, port } = client[kUrl];
  const connectParams = {
    host, hostname, protocol, port, servername: client[kServerName],
  };
  const connector = client[kConnector];
  if (channels.beforeConnect.hasSubscribers) {
    channels.beforeConnect.publish({ connectParams, connector });
  }
  try {
    if (parserModule === null) await parserModulePromise;
    const socket = await new Promise((resolve, reject) => {
      connector({
        ...connectParams,
        localAddress: client[kLocalAddress],
      }, (err, socket) => (err ? reject(err) : resolve(socket)));
    });
    if (client.destroyed) {
      destroyStream(socket.on('error', noop), new ClientDestroyedError());
      return;
    }
    client[kConnecting] = false;
    socket[kNoRef] = false;
    socket[kWriting] = false;
    socket[kReset] = false;
    socket[kBlocking] = false;
    socket[kError] = null;
    socket[kClient] = client;
    socket[kCounter] = 0;
    socket[kParser] = new Parser(client, socket);
    socket.on('error', onSocketError)
      .on('data', onSocketData)
      .on('end', onSocketEnd)
      .on('close', onSocketClose);
    client[kSocket] = socket;
    if (channels.connected.hasSubscribers) {
      channels.connected.publish({ connectParams, connector, socket });
    }
    client.emit('connect', client[kUrl], [client]);
  } catch (err) {
    if (client.destroyed) return;
    client[kConnecting] = false;
    if (channels.connectError.hasSubscribers) {
      channels.connectError.publish({ connectParams, connector, error: err });
    }
    if (client[kRunning] === 0) {
      // What waits for this server name fails; what a handler queues from
      // its onError waits for the next attempt.
      const queue = client[kQueue];
      let end = client[kPendingIdx];
      while (end < queue.length && queue[end].servername === client[kServerName]) end++;
      const failed = queue.splice(client[kPendingIdx], end - client[kPendingIdx]);
      for (const request of failed) errorRequest(client, request, err);
    } else {
      onClientError(client, err);
    }
    client.emit('connectionError', client[kUrl], [client], err);
  }
  resume(client);
}

function emitDrain(client) {
  client[kNeedDrain] = 0;
  client.emit('drain', client[kUrl], [client]);
}

function resume(client, sync) {
  if (client[kResuming] === 2) return;
  client[kResuming] = 2;
  resumeQueue(client, sync);
  client[kResuming] = 0;
  if (client[kRunningIdx] > 256) {
    client[kQueue].splice(0, client[kRunningIdx]);
    client[kPendingIdx] -= client[kRunningIdx];
    client[kRunningIdx] = 0;
  }
}

function resumeQueue(client, sync) {
  while (true) {
    if (client.destroyed) return;
    if (client[kClosedResolve] && !client[kSize]) {
      client[kClosedResolve]();
      client[kClosedResolve] = null;
      return;
    }
    const socket = client[kSocket];
    if (socket && !socket.destroyed) {
      if (client[kSize] === 0) {
        if (!socket[kNoRef]) {
          socket.unref();
          socket[kNoRef] = true;
        }
      } else if (socket[kNoRef]) {
        socket.ref();
        socket[kNoRef] = false;
      }
      const parser = socket[kParser];
      if (client[kSize] === 0) {
        if (parser.timeoutType !== TIMEOUT_IDLE) {
          parser.setTimeout(client[kKeepAliveTimeoutValue], TIMEOUT_IDLE);
        }
      } else if (client[kRunning] > 0 && parser.statusCode === null) {
        if (parser.timeoutType !== TIMEOUT_HEADERS) {
          const request = client[kQueue][client[kRunningIdx]];
          const headersTimeout = request.headersTimeout != null ?
            request.headersTimeout : client[kHeadersTimeout];
          parser.setTimeout(headersTimeout, TIMEOUT_HEADERS);
        }
      }
    }

    if (client[kBusy]) {
      client[kNeedDrain] = 2;
    } else if (client[kNeedDrain] === 2) {
      if (sync) {
        client[kNeedDrain] = 1;
        process.nextTick(emitDrain, client);
      } else {
        emitDrain(client);
      }
      continue;
    }

    if (client[kPending] === 0) return;
    if (client[kRunning] >= (client[kPipelining] || 1)) return;
    const request = client[kQueue][client[kPendingIdx]];

    if (client[kUrl].protocol === 'https:' && client[kServerName] !== request.servername) {
      if (client[kRunning] > 0) return;
      client[kServerName] = request.servername;
      if (socket && socket.servername !== request.servername) {
        destroyStream(socket, new InformationalError('servername changed'));
        return;
      }
    }
    if (client[kConnecting]) return;
    if (!socket) {
      connect(client);
      return;
    }
    if (socket.destroyed || socket[kWriting] || socket[kReset] || socket[kBlocking]) return;
    if (client[kRunning] > 0) {
      // Behind running requests only what may be retried, and nothing that
      // could hold the connection waiting for its own body.
      if (!request.idempotent) return;
      if (request.upgrade || request.method === 'CONNECT') return;
      if (bodyLength(request.body) !== 0 &&
          (isStream(request.body) || isAsyncIterable(request.body))) return;
    }
    if (!request.aborted && write(client, request)) {
      client[kPendingIdx]++;
    } else {
      client[kQueue].splice(client[kPendingIdx], 1);
    }
  }
}

function contentLengthMismatch(client, request) {
  if (client[kStrictContentLength]) {
    errorRequest(client, request, new RequestContentLengthMismatchError());
    return true;
  }
  process.emitWarning(new RequestContentLengthMismatchError());
  return false;
}

function write(client, request) {
  const { body, method, path, host, upgrade, headers, blocking, reset } = request;
  const expectsPayload = method === 'PUT' || method === 'POST' || method === 'PATCH';
  if (body && typeof body.read === 'function') body.read(0);  // start a stream off

  // A length of 0 is only announced for methods that carry a body.
  let contentLength = bodyLength(body);
  if (contentLength === 0 && !expectsPayload) contentLength = null;
  if (request.contentLength !== null && contentLength !== null &&
      request.contentLength !== contentLength) {
    if (contentLengthMismatch(client, request)) return false;
  }
  if (contentLength === null) contentLength = request.contentLength;

  const socket = client[kSocket];
  try {
    request.onConnect((err) => {
      if (request.aborted || request.completed) return;
      errorRequest(client, request, err || new RequestAbortedError());
      destroyStream(socket, new InformationalError('aborted'));
    });
  } catch (err) {
    errorRequest(client, request, err);
  }
  if (request.aborted) return false;

  if (method === 'HEAD' || upgrade || method === 'CONNECT') socket[kReset] = true;
  if (reset != null) socket[kReset] = reset;
  if (client[kMaxRequests] && socket[kCounter]++ >= client[kMaxRequests]) socket[kReset] = true;
  if (blocking) socket[kBlocking] = true;

  let header = `${method} ${path} HTTP/1.1\r\n`;
  header += typeof host === 'string' ? `host: ${host}\r\n` : client[kHostHeader];
  if (upgrade) header += `connection: upgrade\r\nupgrade: ${upgrade}\r\n`;
  else if (client[kPipelining]) header += 'connection: keep-alive\r\n';
  else header += 'connection: close\r\n';
  header += headers;

  if (channels.sendHeaders.hasSubscribers) {
    channels.sendHeaders.publish({ request, headers: header, socket });
  }

  const context = { body, client, request, socket, contentLength, header, expectsPayload };
  if (!body) {
    if (contentLength === 0) socket.write(`${header}content-length: 0\r\n\r\n`, 'latin1');
    else socket.write(`${header}\r\n`, 'latin1');
    request.onRequestSent();
  } else if (Buffer.isBuffer(body)) {
    socket.cork();
    socket.write(`${header}content-length: ${contentLength}\r\n\r\n`, 'latin1');
    socket.write(body);
    socket.uncork();
    request.onBodySent(body);
    request.onRequestSent();
    if (!expectsPayload) socket[kReset] = true;
  } else if (isBlobLike(body)) {
    context.body = typeof body.stream === 'function' ? body.stream() : body;
    writeIterable(context);
  } else if (isStream(body)) {
    writeStream(context);
  } else {
    writeIterable(context);
  }
  return true;
}

function writeStream(context) {
  const { body, socket } = context;
  const writer = new BodyWriter(context);
  let finished = false;
  function onData(chunk) {
    if (finished) return;
    try {
      if (!writer.write(chunk) && this.pause) this.pause();
    } catch (err) {
      destroyStream(this, err);
    }
  }
  function onDrain() {
    if (!finished && body.resume) body.resume();
  }
  function onAbort() {
    onFinished(new RequestAbortedError());
  }
  function onFinished(err) {
    if (finished) return;
    finished = true;
    socket.off('drain', onDrain).off('error', onFinished);
    body.removeListener('data', onData)
      .removeListener('end', onFinished)
      .removeListener('error', onFinished)
      .removeListener('close', onAbort);
    if (!err) {
      try {
        writer.end();
      } catch (error) {
        err = error;
      }
    }
    writer.destroy(err);
    if (err && (err.code !== 'TOL_ERR_INFO' || err.message !== 'reset')) destroyStream(body, err);
    else destroyStream(body);
  }
  body.on('data', onData).on('end', onFinished).on('error', onFinished).on('close', onAbort);
  if (body.resume) body.resume();
  socket.on('drain', onDrain).on('error', onFinished);
}

async function writeIterable(context) {
  const { body, socket } = context;
  let waiting = null;
  function onDrain() {
    if (waiting) {
      const { resolve } = waiting;
      waiting = null;
      resolve();
    }
  }
  function onClose() {
    if (waiting) {
      const { reject } = waiting;
      waiting = null;
      reject(socket[kError] || new SocketError('closed', getSocketInfo(socket)));
    }
  }
  const waitForDrain = () => new Promise((resolve, reject) => {
    if (socket[kError]) reject(socket[kError]);
    else if (socket.destroyed) reject(new SocketError('closed', getSocketInfo(socket)));
    else waiting = { resolve, reject };
  });
  socket.on('close', onClose).on('drain', onDrain);
  const writer = new BodyWriter(context);
  try {
    for await (const chunk of body) {
      if (socket[kError]) throw socket[kError];
      if (!writer.write(chunk)) await waitForDrain();
    }
    writer.end();
  } catch (err) {
    writer.destroy(err);
  } finally {
    socket.off('close', onClose).off('drain', onDrain);
  }
}

// Writes a body that arrives in pieces: with content-length when it is
// known, else chunked; the header goes out with the first piece.
class BodyWriter {
  constructor({ socket, request, contentLength, client, expectsPayload, header }) {
    this.socket = socket;
    this.request = request;
    this.contentLength = contentLength;
    this.client = client;
    this.bytesWritten = 0;
    this.expectsPayload = expectsPayload;
    this.header = header;
    socket[kWriting] = true;
  }

  write(chunk) {
    const { socket, request, contentLength, client, bytesWritten, expectsPayload, header } = this;
    if (socket[kError]) throw socket[kError];
    if (socket.destroyed) return false;
    if (typeof chunk === 'string') chunk = Buffer.from(chunk);
    else if (!Buffer.isBuffer(chunk)) chunk = Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
    const length = chunk.length;
    if (!length) return true;
    if (contentLength !== null && bytesWritten + length > contentLength) {
      if (client[kStrictContentLength]) throw new RequestContentLengthMismatchError();
      process.emitWarning(new RequestContentLengthMismatchError());
    }
    socket.cork();
    if (bytesWritten === 0) {
      if (!expectsPayload) socket[kReset] = true;
      if (contentLength === null) {
        socket.write(`${header}transfer-encoding: chunked\r\n`, 'latin1');
      } else {
        socket.write(`${header}content-length: ${contentLength}\r\n\r\n`, 'latin1');
      }
    }
    if (contentLength === null) socket.write(`\r\n${length.toString(16)}\r\n`, 'latin1');
    this.bytesWritten += length;
    const ret = socket.write(chunk);
    socket.uncork();
    request.onBodySent(chunk);
    if (!ret) refreshHeadersTimeout(socket);
    return ret;
  }

  end() {
    const { socket, contentLength, client, bytesWritten, expectsPayload, header, request } = this;
    request.onRequestSent();
    socket[kWriting] = false;
    if (socket[kError]) throw socket[kError];
    if (socket.destroyed) return;
    if (bytesWritten === 0) {
      if (expectsPayload) socket.write(`${header}content-length: 0\r\n\r\n`, 'latin1');
      else socket.write(`${header}\r\n`, 'latin1');
    } else if (contentLength === null) {
      socket.write('\r\n0\r\n\r\n', 'latin1');
    }
    if (contentLength !== null && bytesWritten !== contentLength) {
      if (client[kStrictContentLength]) throw new RequestContentLengthMismatchError();
      process.emitWarning(new RequestContentLengthMismatchError());
    }
    refreshHeadersTimeout(socket);
    resume(client);
  }

  destroy(err) {
    const { socket, client } = this;
    socket[kWriting] = false;
    if (err) {
      destroyStream(socket, err);
      resume(client);
    }
  }
}

function refreshHeadersTimeout(socket) {
  const parser = socket[kParser];
  if (parser && parser.timeout && parser.timeoutType === TIMEOUT_HEADERS) parser.timeout.refresh();
}

// Connecting ---------------------------------------------------------------

// TLS sessions by server name, the oldest evicted past `maxCachedSessions`.
class SessionCache {
  constructor(maxCachedSessions) {
    this.maxCachedSessions = maxCachedSessions;
    this.sessions = new Map();
  }

  get(name) { return this.sessions.get(name) || null; }

  set(name, session) {
    if (this.maxCachedSessions === 0) return;
    this.sessions.delete(name);
    if (this.sessions.size >= this.maxCachedSessions) {
      this.sessions.delete(this.sessions.keys().next().value);
    }
    this.sessions.set(name, session);
  }

  delete(name) { this.sessions.delete(name); }
}

let tlsModule;
function loadTls() {
  if (tlsModule === undefined) {
    try {
      tlsModule = require('tls');
    } catch {
      tlsModule = null;
    }
  }
  return tlsModule;
}

function buildConnector({ maxCachedSessions, socketPath, timeout, ...options }) {
  if (maxCachedSessions != null && !isNonNegativeInteger(maxCachedSessions)) {
    throw new InvalidArgumentError('maxCachedSessions must be a positive integer or zero');
  }
  const sessionCache = new SessionCache(maxCachedSessions == null ? 100 : maxCachedSessions);
  timeout = timeout == null ? 10e3 : timeout;

  return function connect({ hostname, host, protocol, port, servername, localAddress },
                          callback) {
    let socket;
    // An IPv6 origin's host name keeps its brackets.
    if (hostname[0] === '[') hostname = hostname.slice(1, -1);
    if (protocol === 'https:') {
      const tls = loadTls();
      if (tls === null) {
        process.nextTick(callback, new NotSupportedError(
          'https is not supported: this runtime has no TLS'));
        return null;
      }
      servername = servername || options.servername ||
        (net.isIP(hostname) ? '' : hostname) || undefined;
      const sessionKey = servername || hostname;
      socket = tls.connect({
        highWaterMark: 16384,
        ...options,
        servername,
        session: sessionCache.get(sessionKey) || undefined,
        localAddress,
        port: port || 443,
        host: hostname,
        path: socketPath,
      });
      socket.on('session', (session) => sessionCache.set(sessionKey, session))
        .on('error', (err) => {
          if (err.code !== 'TOL_ERR_INFO') sessionCache.delete(sessionKey);
        });
    } else {
      const target = socketPath ? { path: socketPath } : { port: port || 80, host: hostname };
      socket = net.connect({ highWaterMark: 64 * 1024, ...options, localAddress, ...target });
    }
    socket.setNoDelay(true);
    let timer = null;
    if (timeout) {
      timer = setTimeout(() => {
        destroyStream(socket, new ConnectTimeoutError());
      }, timeout);
    }
    const done = (err) => {
      clearTimeout(timer);
      if (callback) {
        const cb = callback;
        callback = null;
        cb(err, err ? undefined : socket);
      }
    };
    socket.once(protocol === 'https:' ? 'secureConnect' : 'connect', () => done(null))
      .on('error', done);
    return socket;
  };
}

// Pool -----------------------------------------------------------------------

function forwardEvents(dispatcher, target) {
  dispatcher
    .on('connect', (origin, targets) => target.emit('connect', origin, [target, ...targets]))
    .on('disconnect', (origin, targets, err) =>
      target.emit('disconnect', origin, [target, ...targets], err))
    .on('connectionError', (origin, targets, err) =>
      target.emit('connectionError', origin, [target, ...targets], err));
  return dispatcher;
}

function defaultPoolFactory(origin, options) {
  return new Client(origin, options);
}

class Pool extends DispatcherBase {
  constructor(origin, { connections, factory = defaultPoolFactory, ...options } = {}) {
    super();
    if (connections != null && (!Number.isFinite(connections) || connections < 0)) {
      throw new InvalidArgumentError('invalid connections');
    }
    if (typeof factory !== 'function') {
      throw new InvalidArgumentError('factory must be a function.');
    }
    checkClientOptions(options);
    this[kConnections] = connections || null;
    this[kUrl] = parseOrigin(origin);
    this[kOptions] = options;
    this[kFactory] = factory;
    this[kClients] = [];
    this[kPoolQueue] = [];
    this[kNeedDrain] = false;
    this[kClosedResolve] = null;
  }

  addClient(client) {
    client[kPoolBusy] = false;
    client.on('drain', (origin, targets) => this.onClientDrain(client, origin, targets));
    forwardEvents(client, this);
    this[kClients].push(client);
    return client;
  }

  // A client can take more: hand it what waits, then tell the pool's users.
  onClientDrain(client, origin, targets) {
    const queue = this[kPoolQueue];
    let needDrain = false;
    while (!needDrain && queue.length > 0) {
      const { opts, handler } = queue.shift();
      needDrain = !client.dispatch(opts, handler);
    }
    client[kPoolBusy] = needDrain;
    if (!needDrain && this[kNeedDrain]) {
      this[kNeedDrain] = false;
      this.emit('drain', origin, [this, ...targets]);
    }
    if (this[kClosedResolve] && queue.length === 0) {
      Promise.all(this[kClients].map((c) => c.close())).then(this[kClosedResolve]);
      this[kClosedResolve] = null;
    }
  }

  getDispatcher() {
    const clients = this[kClients];
    for (let i = 0; i < clients.length; i++) {
      if (clients[i].closed || clients[i].destroyed) {
        clients.splice(i--, 1);
      } else if (!clients[i][kPoolBusy]) {
        return clients[i];
      }
    }
    if (!this[kConnections] || clients.length < this[kConnections]) {
      return this.addClient(this[kFactory](this[kUrl], this[kOptions]));
    }
    return null;
  }

  [kDispatch](opts, handler) {
    const dispatcher = this.getDispatcher();
    if (dispatcher === null) {
      this[kNeedDrain] = true;
      this[kPoolQueue].push({ opts, handler });
    } else if (!dispatcher.dispatch(opts, handler)) {
      dispatcher[kPoolBusy] = true;
      this[kNeedDrain] = this.getDispatcher() === null;
    }
    return !this[kNeedDrain];
  }

  [kClose]() {
    if (this[kPoolQueue].length === 0) {
      return Promise.all(this[kClients].map((c) => c.close()));
    }
    return new Promise((resolve) => { this[kClosedResolve] = resolve; });
  }

  [kDestroy](err) {
    for (const { handler } of this[kPoolQueue].splice(0)) handler.onError(err);
    return Promise.all(this[kClients].map((c) => c.destroy(err)));
  }
}

// Agent ----------------------------------------------------------------------

function defaultAgentFactory(origin, options) {
  return options && options.connections === 1 ?
    new Client(origin, options) : new Pool(origin, options);
}

class Agent extends DispatcherBase {
  constructor({ factory = defaultAgentFactory, maxRedirections = 0, connect, ...options } = {}) {
    super();
    if (typeof factory !== 'function') {
      throw new InvalidArgumentError('factory must be a function.');
    }
    if (connect != null && typeof connect !== 'function' && typeof connect !== 'object') {
      throw new InvalidArgumentError('connect must be a function or an object');
    }
    if (!isNonNegativeInteger(maxRedirections)) {
      throw new InvalidArgumentError('maxRedirections must be a positive number');
    }
    this[kOptions] = connect ? { ...options, connect } : options;
    this[kMaxRedirections] = maxRedirections;
    this[kFactory] = factory;
    this[kClients] = new Map();
    this[kFinalizer] = new FinalizationRegistry((key) => {
      const ref = this[kClients].get(key);
      if (ref !== undefined && ref.deref() === undefined) this[kClients].delete(key);
    });
  }

  get [kRunning]() {
    let running = 0;
    for (const ref of this[kClients].values()) {
      const client = ref.deref();
      if (client) running += client[kRunning] || 0;
    }
    return running;
  }

  [kDispatch](opts, handler) {
    let key;
    if (opts.origin && (typeof opts.origin === 'string' || opts.origin instanceof URL)) {
      key = String(opts.origin);
    } else {
      throw new InvalidArgumentError('opts.origin must be a non-empty string or URL.');
    }
    const ref = this[kClients].get(key);
    let dispatcher = ref ? ref.deref() : null;
    if (!dispatcher) {
      dispatcher = this[kFactory](opts.origin, this[kOptions]);
      dispatcher.on('drain', (origin, targets) => this.emit('drain', origin, [this, ...targets]));
      forwardEvents(dispatcher, this);
      this[kClients].set(key, new WeakRef(dispatcher));
      this[kFinalizer].register(dispatcher, key);
    }
    const maxRedirections = opts.maxRedirections != null ?
      opts.maxRedirections : this[kMaxRedirections];
    if (maxRedirections) {
      handler = new RedirectHandler(this, maxRedirections, opts, handler);
      opts = { ...opts, maxRedirections: 0 };
    }
    return dispatcher.dispatch(opts, handler);
  }

  [kClose]() {
    const closes = [];
    for (const ref of this[kClients].values()) {
      const client = ref.deref();
      if (client) closes.push(client.close());
    }
    return Promise.all(closes);
  }

  [kDestroy](err) {
    const destroys = [];
    for (const ref of this[kClients].values()) {
      const client = ref.deref();
      if (client) destroys.push(client.destroy(err));
    }
    return Promise.all(destroys);
  }
}

// Follows redirects for a dispatch given maxRedirections: a 3xx answer with
// a Location is not passed on; the request goes again to the new place.
const kRedirectStatuses = [300, 301, 302, 303, 307, 308];
class RedirectHandler {
  // onlyOrigin: the one origin a Client can reach; redirects elsewhere are
  // passed on as answers.
  constructor(dispatcher, maxRedirections, opts, handler, onlyOrigin = null) {
    if (!isNonNegativeInteger(maxRedirections)) {
      throw new InvalidArgumentError('maxRedirections must be a positive number');
    }
    this.dispatcher = dispatcher;
    this.location = null;
    this.abort = null;
    this.opts = { ...opts, maxRedirections: 0 };
    this.maxRedirections = maxRedirections;
    this.handler = handler;
    this.history = [];
    this.onlyOrigin = onlyOrigin;
  }

  onConnect(abort) {
    this.abort = abort;
    this.handler.onConnect(abort, { history: this.history });
  }

  onUpgrade(statusCode, headers, socket) {
    this.handler.onUpgrade(statusCode, headers, socket);
  }

  onError(error) {
    this.handler.onError(error);
  }

  onHeaders(statusCode, headers, resume, statusText) {
    this.location = null;
    if (this.history.length < this.maxRedirections && kRedirectStatuses.includes(statusCode)) {
      for (let i = 0; i < headers.length; i += 2) {
        if (headers[i].toString('latin1').toLowerCase() === 'location') {
          this.location = headers[i + 1].toString('latin1');
          break;
        }
      }
    }
    if (this.opts.body != null && !Buffer.isBuffer(this.opts.body) &&
        typeof this.opts.body !== 'string') {
      this.location = null;  // a consumed body cannot be sent again
    }
    let target = null;
    if (this.location !== null) {
      const base = new URL(this.opts.path, this.opts.origin || this.onlyOrigin);
      try {
        target = new URL(this.location, base);
      } catch {
        target = null;
      }
      if (target !== null && this.onlyOrigin !== null && target.origin !== this.onlyOrigin) {
        target = null;
      }
      if (target !== null) this.history.push(base);
    }
    if (target === null) {
      this.location = null;
      return this.handler.onHeaders(statusCode, headers, resume, statusText);
    }
    const base = this.history[this.history.length - 1];
    const path = target.search ? `${target.pathname}${target.search}` : target.pathname;
    this.opts.path = path;
    this.opts.origin = target.origin;
    delete this.opts.query;
    if (statusCode === 303 && this.opts.method !== 'HEAD') {
      this.opts.method = 'GET';
      this.opts.body = null;
    }
    if (target.origin !== base.origin && this.opts.headers) {
      this.opts.headers = dropHostHeaders(this.opts.headers);
    }
  }

  onData(chunk) {
    if (this.location === null) return this.handler.onData(chunk);
  }

  onComplete(trailers) {
    if (this.location === null) {
      this.handler.onComplete(trailers);
      return;
    }
    this.location = null;
    this.abort = null;
    this.dispatcher.dispatch(this.opts, this);
  }

  onBodySent(chunk) {
    if (typeof this.handler.onBodySent === 'function') this.handler.onBodySent(chunk);
  }
}

function dropHostHeaders(headers) {
  const drop = (name) => /^(host|authorization|cookie)$/i.test(name);
  if (Array.isArray(headers)) {
    const kept = [];
    for (let i = 0; i < headers.length; i += 2) {
      if (!drop(`${headers[i]}`)) kept.push(headers[i], headers[i + 1]);
    }
    return kept;
  }
  const kept = {};
  for (const key of Object.keys(headers)) if (!drop(key)) kept[key] = headers[key];
  return kept;
}

// The global dispatcher --------------------------------------------------------

const kGlobalDispatcher = Symbol.for('tolva.globalDispatcher.1');

function setGlobalDispatcher(agent) {
  if (agent === null || typeof agent !== 'object' || typeof agent.dispatch !== 'function') {
    throw new InvalidArgumentError('Argument agent must implement Agent');
  }
  Object.defineProperty(globalThis, kGlobalDispatcher, {
    value: agent,
    writable: true,
    enumerable: false,
    configurable: false,
  });
}

function getGlobalDispatcher() {
  return globalThis[kGlobalDispatcher];
}

if (getGlobalDispatcher() === undefined) setGlobalDispatcher(new Agent());

const tolva = {
  Agent, Pool, Client, errors, setGlobalDispatcher, getGlobalDispatcher,
  buildConnector,
  parser: { ERROR, TYPE, FLAGS, LENIENT_FLAGS, METHODS, FINISH },
};

// Tests reach the parts that the library does not export through this
// hook, which exists only with --expose-internals.
if (require('internal/options').getOptionValue('--expose-internals')) {
  Object.defineProperty(globalThis, Symbol.for('tolva.internals'), {
    value: { ...tolva, parserBuilds: () => ({ simd: kParserWasmSimd, plain: kParserWasm }) },
    enumerable: false,
    configurable: true,
  });
}

// ---------------------------------------------------------------------------
// Fetch Standard layer
// ---------------------------------------------------------------------------

// Both layers share this module's scope; this layer keeps its own names in a
// block so that neither can shadow the other's (the network layer has a
// Request of its own), and hands out the five interfaces through these
// bindings.
let fetch, FormData, Headers, Response, FetchRequest;
{
  const { Buffer } = require('buffer');
  const { Blob, isBlob, resolveObjectURL } = require('internal/blob');
  const { File } = require('internal/file');
  const { URL, URLSearchParams } = require('internal/url');
  const {
    ReadableStream,
    isReadableStream,
  } = require('internal/webstreams/readablestream');
  const { kState: kStreamState } = require('internal/webstreams/util');
  const { TextDecoder, TextEncoder } = require('internal/encoding');
  const {
    AbortSignal,
    abortSignal,
    createAbortSignal,
  } = require('internal/abort_controller');
  const { isAnyArrayBuffer, isArrayBufferView, isUint8Array } =
    require('internal/util/types');
  const {
    customInspectSymbol: kInspect,
    toUSVString: utilToUSVString,
  } = require('internal/util');

  let zlib;
  let utilInspect;
  const textEncoder = new TextEncoder();
  const kDispatcherSymbol = Symbol.for('tolva.globalDispatcher.1');

  // Internal slots of the interfaces; none is reachable through a public
  // name.
  const kHeadersList = Symbol('headers list');
  const kGuard = Symbol('guard');
  const kState = Symbol('state');
  const kHeaders = Symbol('headers');
  const kSignal = Symbol('signal');
  // Whether a request's signal follows another, so that it can be aborted.
  const kFollowing = Symbol('following');
  const kEntries = Symbol('entries');

  // -------------------------------------------------------------------------
  // Common checks and conversions
  // -------------------------------------------------------------------------

  // A header value, once trimmed, holds no NUL, CR or LF.
  const kInvalidValueRegExp = /[\0\r\n]/;
  // Leading and trailing HTTP whitespace: tab, LF, CR and space.
  const kHTTPWhitespaceRegExp = /^[\t\n\r ]+|[\t\n\r ]+$/g;
  // RFC 9110 reason-phrase: tab, space, visible ASCII and obs-text.
  const kReasonPhraseRegExp = /^[\t\x20-\x7e\x80-\xff]*$/;

  function isToken(string) {
    return kTokenRegExp.test(string);
  }

  function requireArguments(length, required, context) {
    if (length < required) {
      throw new TypeError(`${context}: ${required} argument${
        required > 1 ? 's' : ''} required, but only ${length} present.`);
    }
  }

  // WebIDL ByteString: every code unit must fit in a byte.
  function toByteString(value, context) {
    const string = typeof value === 'symbol' ? value : `${value}`;
    if (typeof string === 'symbol')
      throw new TypeError(`${context}: a symbol is no string.`);
    for (let i = 0; i < string.length; i++) {
      if (string.charCodeAt(i) > 255) {
        throw new TypeError(`${context}: the character at index ${i} has ` +
                            `the value ${string.charCodeAt(i)}, above 255.`);
      }
    }
    return string;
  }

  function toUSVString(value) {
    if (typeof value === 'symbol')
      throw new TypeError('A symbol cannot be converted to a string.');
    return utilToUSVString(`${value}`);
  }

  function toEnum(value, allowed, context) {
    const string = `${value}`;
    if (!allowed.includes(string)) {
      throw new TypeError(`${context}: '${string}' is not a valid value; ` +
                          `expected one of ${allowed.join(', ')}.`);
    }
    return string;
  }

  function normalizeHeaderValue(value) {
    return value.replace(kHTTPWhitespaceRegExp, '');
  }

  function checkHeader(name, value, context) {
    if (!isToken(name))
      throw new TypeError(`${context}: "${name}" is an invalid header name.`);
    if (kInvalidValueRegExp.test(value)) {
      throw new TypeError(
        `${context}: "${value}" is an invalid header value.`);
    }
  }

  function lazyInspect() {
    utilInspect ??= require('internal/util/inspect');
    return utilInspect.inspect;
  }

  // MIME types as the web parses them: a lower-case type and subtype, and
  // parameters whose first occurrence wins. Bodies parse their Content-Type
  // on every read, so this stays a single pass with no regular expression
  // per character.
  const kHTTPTokenRegExp = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
  const kQuotedStringRegExp = /^[\t\u0020-\u007e\u0080-\u00ff]*$/;

  function isHTTPSpace(code) {
    return code === 0x20 || code === 0x09 || code === 0x0A || code === 0x0D;
  }

  function trimHTTPSpace(string) {
    let start = 0;
    let end = string.length;
    while (start < end && isHTTPSpace(string.charCodeAt(start))) start++;
    while (end > start && isHTTPSpace(string.charCodeAt(end - 1))) end--;
    return string.slice(start, end);
  }

  class MimeTypeRecord {
    constructor(type, subtype, params) {
      this.type = type;
      this.subtype = subtype;
      this.params = params;
    }

    get essence() {
      return `${this.type}/${this.subtype}`;
    }

    toString() {
      let out = this.essence;
      for (const { 0: name, 1: value } of this.params) {
        out += `;${name}=`;
        out += value.length > 0 && kHTTPTokenRegExp.test(value) ? value :
          `"${value.replace(/["\\]/g, '\\$&')}"`;
      }
      return out;
    }
  }

  function parseMimeType(input) {
    if (input === null) return null;
    input = trimHTTPSpace(input);
    const slash = input.indexOf('/');
    if (slash <= 0) return null;
    const type = input.slice(0, slash);
    if (!kHTTPTokenRegExp.test(type)) return null;
    let position = input.indexOf(';', slash + 1);
    if (position === -1) position = input.length;
    const subtype = trimHTTPSpace(input.slice(slash + 1, position));
    if (!kHTTPTokenRegExp.test(subtype)) return null;
    const params = new Map();
    const length = input.length;
    while (position < length) {
      position++;
      while (position < length && isHTTPSpace(input.charCodeAt(position)))
        position++;
      let end = position;
      while (end < length && input[end] !== ';' && input[end] !== '=') end++;
      let name = input.slice(position, end).toLowerCase();
      position = end;
      if (position < length && input[position] === ';') continue;
      position++;
      if (position > length) break;
      let value;
      if (input[position] === '"') {
        value = '';
        position++;
        while (position < length && input[position] !== '"') {
          if (input[position] === '\\' && position + 1 < length) position++;
          value += input[position++];
        }
        let next = input.indexOf(';', position);
        if (next === -1) next = length;
        position = next;
      } else {
        let next = input.indexOf(';', position);
        if (next === -1) next = length;
        value = trimHTTPSpace(input.slice(position, next));
        position = next;
        if (value === '') continue;
      }
      if (name.length > 0 && kHTTPTokenRegExp.test(name) &&
          kQuotedStringRegExp.test(value) && !params.has(name)) {
        params.set(name, value);
      }
      name = '';
    }
    return new MimeTypeRecord(type.toLowerCase(), subtype.toLowerCase(),
                              params);
  }

  // An iterator prototype of the WebIDL kind (`Headers Iterator`, ...):
  // `next` reads the source's current list by index, so changes made while
  // iterating are seen.
  function makeIteratorFactory(tag, listOf) {
    const proto = Object.create(
      Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]())));
    const kTarget = Symbol('target');
    const kKind = Symbol('kind');
    const kIndex = Symbol('index');
    Object.defineProperties(proto, {
      next: {
        __proto__: null,
        writable: true,
        enumerable: true,
        configurable: true,
        value: function next() {
          if (typeof this !== 'object' || this === null ||
              !(kTarget in this)) {
            throw new TypeError(
              `'next' called on an object that is not a ${tag}.`);
          }
          const list = listOf(this[kTarget]);
          const index = this[kIndex];
          if (index >= list.length) return { value: undefined, done: true };
          this[kIndex] = index + 1;
          const { 0: key, 1: value } = list[index];
          switch (this[kKind]) {
            case 'key': return { value: key, done: false };
            case 'value': return { value, done: false };
            default: return { value: [key, value], done: false };
          }
        },
      },
      [Symbol.toStringTag]: {
        __proto__: null,
        configurable: true,
        value: tag,
      },
    });
    return function createIterator(target, kind) {
      const iterator = Object.create(proto);
      iterator[kTarget] = target;
      iterator[kKind] = kind;
      iterator[kIndex] = 0;
      return iterator;
    };
  }

  function defineInterface(ctor, tag, members) {
    const descriptors = {
      [Symbol.toStringTag]: {
        __proto__: null,
        configurable: true,
        value: tag,
      },
    };
    for (const name of members) {
      descriptors[name] = { __proto__: null, enumerable: true };
    }
    Object.defineProperties(ctor.prototype, descriptors);
  }

  // -------------------------------------------------------------------------
  // Headers
  // -------------------------------------------------------------------------

  // A header list keyed by lower-case name. Values of one name are combined
  // with ", "; set-cookie values are kept apart too, since they cannot be
  // combined without losing meaning.
  class HeadersList {
    constructor(other, raw = null) {
      // Names and values as a response brought them, until the map is
      // needed: most responses are read with no look at their headers
      // beyond one or two lookups.
      this.raw = raw;
      if (raw !== null) {
        this.map = null;
        this.cookies = null;
      } else if (other === undefined) {
        this.map = new Map();
        this.cookies = null;
      } else if (other.raw !== null) {
        // The raw list is never changed, so the copy shares it.
        this.raw = other.raw;
        this.map = null;
        this.cookies = null;
      } else {
        // Entries are never changed in place, so the copy shares them.
        this.map = new Map(other.map);
        this.cookies = other.cookies === null ? null : [...other.cookies];
      }
      this.sorted = null;
      // What flatten() gives, when known ahead (see plainRequestHeaders).
      this.flat = null;
    }

    // A list over the names and values of a response, as strings one after
    // the other; anything else is taken in at once.
    static fromRaw(raw) {
      for (let i = 0; i < raw.length; i++) {
        if (typeof raw[i] !== 'string') {
          const list = new HeadersList();
          for (let j = 0; j + 1 < raw.length; j += 2) {
            list.append(headerString(raw[j]), headerString(raw[j + 1]));
          }
          return list;
        }
      }
      return new HeadersList(undefined, raw.slice());
    }

    // Takes the raw names and values into the map, as append() would.
    build() {
      const raw = this.raw;
      this.raw = null;
      this.map = new Map();
      for (let i = 0; i + 1 < raw.length; i += 2) this.append(raw[i], raw[i + 1]);
    }

    contains(lowerName) {
      if (this.raw !== null) return this.rawGet(lowerName) !== null;
      return this.map.has(lowerName);
    }

    get(lowerName) {
      if (this.raw !== null) return this.rawGet(lowerName);
      const entry = this.map.get(lowerName);
      return entry === undefined ? null : entry.value;
    }

    // The values under a name combined as append() combines them. Names
    // are Latin-1, whose lower case has the same length.
    rawGet(lowerName) {
      const raw = this.raw;
      const length = lowerName.length;
      let value = null;
      for (let i = 0; i + 1 < raw.length; i += 2) {
        const name = raw[i];
        if (name.length === length && name.toLowerCase() === lowerName)
          value = value === null ? raw[i + 1] : `${value}, ${raw[i + 1]}`;
      }
      return value;
    }

    cookieList() {
      if (this.raw !== null) this.build();
      return this.cookies;
    }

    append(name, value) {
      if (this.raw !== null) this.build();
      this.sorted = null;
      this.flat = null;
      const lower = name.toLowerCase();
      const entry = this.map.get(lower);
      if (entry === undefined)
        this.map.set(lower, { name, value });
      else
        this.map.set(lower, {
          name: entry.name,
          value: `${entry.value}, ${value}`,
        });
      if (lower === 'set-cookie') (this.cookies ??= []).push(value);
    }

    set(name, value) {
      if (this.raw !== null) this.build();
      this.sorted = null;
      this.flat = null;
      const lower = name.toLowerCase();
      if (lower === 'set-cookie') this.cookies = [value];
      this.map.set(lower, { name, value });
    }

    delete(lowerName) {
      if (this.raw !== null) this.build();
      this.sorted = null;
      this.flat = null;
      if (lowerName === 'set-cookie') this.cookies = null;
      this.map.delete(lowerName);
    }

    // Sorted by name and combined, set-cookie expanded: what iteration
    // shows.
    sortAndCombine() {
      if (this.sorted !== null) return this.sorted;
      if (this.raw !== null) this.build();
      const names = [...this.map.keys()].sort();
      const list = [];
      for (const name of names) {
        if (name === 'set-cookie') {
          for (const value of this.cookies) list.push([name, value]);
        } else {
          list.push([name, this.map.get(name).value]);
        }
      }
      this.sorted = list;
      return list;
    }

    // Name and value strings one after the other, as the dispatcher takes
    // them.
    flatten() {
      if (this.flat !== null) return this.flat.slice();
      if (this.raw !== null) this.build();
      const out = [];
      for (const { 1: entry } of this.map) {
        if (entry.name.toLowerCase() === 'set-cookie') {
          for (const value of this.cookies) out.push(entry.name, value);
        } else {
          out.push(entry.name, entry.value);
        }
      }
      return out;
    }
  }

  const kGuards = ['immutable', 'request', 'request-no-cors', 'response',
                   'none'];
  const kNoCorsSafelisted = ['accept', 'accept-language', 'content-language',
                             'content-type'];

  // A no-cors request keeps only the headers a page could send without
  // asking the server first.
  function isNoCorsSafelisted(lowerName, value) {
    if (!kNoCorsSafelisted.includes(lowerName) || value.length > 128)
      return false;
    if (lowerName === 'content-type') {
      const essence = parseMimeType(value)?.essence;
      return essence === 'application/x-www-form-urlencoded' ||
             essence === 'multipart/form-data' || essence === 'text/plain';
    }
    return true;
  }

  function checkHeadersThis(object) {
    if (typeof object !== 'object' || object === null ||
        !(kHeadersList in object))
      throw new TypeError('Illegal invocation');
  }

  function appendHeader(headers, name, value, context) {
    value = normalizeHeaderValue(value);
    checkHeader(name, value, context);
    const guard = headers[kGuard];
    if (guard === 'immutable') throw new TypeError('immutable');
    if (guard === 'request-no-cors' &&
        !isNoCorsSafelisted(name.toLowerCase(), value)) return;
    headers[kHeadersList].append(name, value);
  }

  function fillHeaders(headers, init) {
    if (typeof init !== 'object' && typeof init !== 'function') {
      throw new TypeError('Headers constructor: the init value must be a ' +
                          'sequence of pairs or a record.');
    }
    if (typeof init[Symbol.iterator] === 'function') {
      for (const pair of init) {
        if (typeof pair !== 'object' || pair === null ||
            typeof pair[Symbol.iterator] !== 'function') {
          throw new TypeError('Headers constructor: every header must be a ' +
                              'name/value pair.');
        }
        const array = [...pair];
        if (array.length !== 2) {
          throw new TypeError('Headers constructor: expected name/value ' +
                              `pair to be length 2, found ${array.length}.`);
        }
        appendHeader(headers,
                     toByteString(array[0], 'Headers constructor'),
                     toByteString(array[1], 'Headers constructor'),
                     'Headers constructor');
      }
      return;
    }
    for (const key of Reflect.ownKeys(init)) {
      const desc = Reflect.getOwnPropertyDescriptor(init, key);
      if (desc === undefined || !desc.enumerable) continue;
      if (typeof key === 'symbol') {
        throw new TypeError('Headers constructor: a symbol is no header ' +
                            'name.');
      }
      appendHeader(headers, toByteString(key, 'Headers constructor'),
                   toByteString(init[key], 'Headers constructor'),
                   'Headers constructor');
    }
  }

  const createHeadersIterator = makeIteratorFactory(
    'Headers Iterator', (headers) => headers[kHeadersList].sortAndCombine());

  Headers = class Headers {
    constructor(init = undefined) {
      this[kHeadersList] = new HeadersList();
      this[kGuard] = 'none';
      if (init !== undefined) fillHeaders(this, init);
    }

    append(name, value) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 2, 'Headers.append');
      appendHeader(this, toByteString(name, 'Headers.append'),
                   toByteString(value, 'Headers.append'), 'Headers.append');
    }

    delete(name) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.delete');
      name = toByteString(name, 'Headers.delete');
      if (!isToken(name)) {
        throw new TypeError(
          `Headers.delete: "${name}" is an invalid header name.`);
      }
      const guard = this[kGuard];
      if (guard === 'immutable') throw new TypeError('immutable');
      const lower = name.toLowerCase();
      if (guard === 'request-no-cors' && !kNoCorsSafelisted.includes(lower))
        return;
      this[kHeadersList].delete(lower);
    }

    get(name) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.get');
      name = toByteString(name, 'Headers.get');
      if (!isToken(name)) {
        throw new TypeError(
          `Headers.get: "${name}" is an invalid header name.`);
      }
      return this[kHeadersList].get(name.toLowerCase());
    }

    has(name) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.has');
      name = toByteString(name, 'Headers.has');
      if (!isToken(name)) {
        throw new TypeError(
          `Headers.has: "${name}" is an invalid header name.`);
      }
      return this[kHeadersList].contains(name.toLowerCase());
    }

    set(name, value) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 2, 'Headers.set');
      name = toByteString(name, 'Headers.set');
      value = normalizeHeaderValue(toByteString(value, 'Headers.set'));
      checkHeader(name, value, 'Headers.set');
      const guard = this[kGuard];
      if (guard === 'immutable') throw new TypeError('immutable');
      if (guard === 'request-no-cors' &&
          !isNoCorsSafelisted(name.toLowerCase(), value)) return;
      this[kHeadersList].set(name, value);
    }

    getSetCookie() {
      checkHeadersThis(this);
      const cookies = this[kHeadersList].cookieList();
      return cookies === null ? [] : [...cookies];
    }

    forEach(callback, thisArg = undefined) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.forEach');
      if (typeof callback !== 'function') {
        throw new TypeError('Headers.forEach: the callback is not a ' +
                            'function.');
      }
      const list = this[kHeadersList];
      for (let i = 0; i < list.sortAndCombine().length; i++) {
        const { 0: name, 1: value } = list.sortAndCombine()[i];
        Reflect.apply(callback, thisArg, [value, name, this]);
      }
    }

    keys() {
      checkHeadersThis(this);
      return createHeadersIterator(this, 'key');
    }

    values() {
      checkHeadersThis(this);
      return createHeadersIterator(this, 'value');
    }

    entries() {
      checkHeadersThis(this);
      return createHeadersIterator(this, 'key+value');
    }

    [kInspect](depth, options) {
      const object = {};
      for (const { 0: name, 1: value } of this[kHeadersList].sortAndCombine())
        object[name] = value;
      return `Headers ${lazyInspect()(object, options)}`;
    }
  };
  Object.defineProperty(Headers.prototype, Symbol.iterator, {
    __proto__: null,
    writable: true,
    configurable: true,
    value: Headers.prototype.entries,
  });
  defineInterface(Headers, 'Headers', [
    'append', 'delete', 'get', 'has', 'set', 'getSetCookie', 'forEach',
    'keys', 'values', 'entries',
  ]);

  function makeHeaders(list, guard) {
    const headers = Object.create(Headers.prototype);
    headers[kHeadersList] = list;
    headers[kGuard] = guard;
    return headers;
  }

  // -------------------------------------------------------------------------
  // FormData
  // -------------------------------------------------------------------------

  // A Blob entry becomes a File; a File keeps its bytes under a new name
  // when one is given.
  function makeEntry(name, value, filename) {
    name = toUSVString(name);
    if (typeof value !== 'object' || value === null || !isBlob(value))
      return [name, toUSVString(value)];
    if (filename !== undefined) {
      filename = toUSVString(filename);
    } else if (value instanceof File) {
      return [name, value];
    } else {
      filename = 'blob';
    }
    const options = { type: value.type };
    if (value instanceof File) options.lastModified = value.lastModified;
    return [name, new File([value], filename, options)];
  }

  function checkFormDataThis(object) {
    if (typeof object !== 'object' || object === null ||
        !(kEntries in object))
      throw new TypeError('Illegal invocation');
  }

  function checkEntryValue(value, length, context) {
    if (length > 2 && (typeof value !== 'object' || value === null ||
                       !isBlob(value))) {
      throw new TypeError(`${context}: parameter 2 is not of type 'Blob'.`);
    }
  }

  const createFormDataIterator = makeIteratorFactory(
    'FormData Iterator', (formData) => formData[kEntries]);

  FormData = class FormData {
    constructor(form = undefined) {
      if (form !== undefined) {
        throw new TypeError('FormData constructor: the form argument is ' +
                            'not supported.');
      }
      this[kEntries] = [];
    }

    append(name, value, filename = undefined) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 2, 'FormData.append');
      checkEntryValue(value, arguments.length, 'FormData.append');
      this[kEntries].push(makeEntry(name, value, filename));
    }

    delete(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.delete');
      name = toUSVString(name);
      this[kEntries] = this[kEntries].filter((entry) => entry[0] !== name);
    }

    get(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.get');
      name = toUSVString(name);
      const entry = this[kEntries].find((entry) => entry[0] === name);
      return entry === undefined ? null : entry[1];
    }

    getAll(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.getAll');
      name = toUSVString(name);
      return this[kEntries].filter((entry) => entry[0] === name)
        .map((entry) => entry[1]);
    }

    has(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.has');
      name = toUSVString(name);
      return this[kEntries].some((entry) => entry[0] === name);
    }

    // Replaces the first entry of the name and drops the others.
    set(name, value, filename = undefined) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 2, 'FormData.set');
      checkEntryValue(value, arguments.length, 'FormData.set');
      const entry = makeEntry(name, value, filename);
      const entries = this[kEntries];
      const first = entries.findIndex((e) => e[0] === entry[0]);
      if (first === -1) {
        entries.push(entry);
        return;
      }
      this[kEntries] = [
        ...entries.slice(0, first), entry,
        ...entries.slice(first + 1).filter((e) => e[0] !== entry[0]),
      ];
    }

    forEach(callback, thisArg = undefined) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.forEach');
      if (typeof callback !== 'function') {
        throw new TypeError('FormData.forEach: the callback is not a ' +
                            'function.');
      }
      for (let i = 0; i < this[kEntries].length; i++) {
        const { 0: name, 1: value } = this[kEntries][i];
        Reflect.apply(callback, thisArg, [value, name, this]);
      }
    }

    keys() {
      checkFormDataThis(this);
      return createFormDataIterator(this, 'key');
    }

    values() {
      checkFormDataThis(this);
      return createFormDataIterator(this, 'value');
    }

    entries() {
      checkFormDataThis(this);
      return createFormDataIterator(this, 'key+value');
    }

    [kInspect](depth, options) {
      return `FormData ${lazyInspect()(this[kEntries], options)}`;
    }
  };
  Object.defineProperty(FormData.prototype, Symbol.iterator, {
    __proto__: null,
    writable: true,
    configurable: true,
    value: FormData.prototype.entries,
  });
  defineInterface(FormData, 'FormData', [
    'append', 'delete', 'get', 'getAll', 'has', 'set', 'forEach', 'keys',
    'values', 'entries',
  ]);

  // -------------------------------------------------------------------------
  // multipart/form-data: writing
  // -------------------------------------------------------------------------

  const kCRLF = Buffer.from('\r\n');

  // Names and string values carry CR LF line breaks only.
  function normalizeLineBreaks(string) {
    return string.replace(/\r\n|\r|\n/g, '\r\n');
  }

  function escapeMultipartName(string) {
    return string.replace(/\n/g, '%0A').replace(/\r/g, '%0D')
      .replace(/"/g, '%22');
  }

  function randomBoundaryDigits() {
    return `${Math.floor(Math.random() * 1e11)}`.padStart(11, '0');
  }

  // The parts as byte arrays and Blobs, with their total length; the
  // entries are taken as they are now.
  function serializeFormData(formData) {
    const boundary = `----formdata-tolva-0${randomBoundaryDigits()}`;
    const prefix = `--${boundary}\r\nContent-Disposition: form-data`;
    const parts = [];
    let length = 0;
    for (const { 0: name, 1: value } of formData[kEntries]) {
      const escapedName = escapeMultipartName(normalizeLineBreaks(name));
      if (typeof value === 'string') {
        const bytes = textEncoder.encode(
          `${prefix}; name="${escapedName}"\r\n\r\n` +
          `${normalizeLineBreaks(value)}\r\n`);
        parts.push(bytes);
        length += bytes.byteLength;
      } else {
        const head = textEncoder.encode(
          `${prefix}; name="${escapedName}"; filename="${
            escapeMultipartName(value.name)}"\r\n` +
          `Content-Type: ${value.type || 'application/octet-stream'}` +
          '\r\n\r\n');
        parts.push(head, value, kCRLF);
        length += head.byteLength + value.size + 2;
      }
    }
    const tail = textEncoder.encode(`--${boundary}--\r\n`);
    parts.push(tail);
    length += tail.byteLength;
    return {
      parts,
      length,
      type: `multipart/form-data; boundary=${boundary}`,
    };
  }

  async function* formDataChunks(parts) {
    for (const part of parts) {
      if (isUint8Array(part)) {
        yield part;
        continue;
      }
      const reader = part.stream().getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        yield value;
      }
    }
  }

  // -------------------------------------------------------------------------
  // multipart/form-data: parsing
  // -------------------------------------------------------------------------

  // Bytes of one part's header block, and of the bytes between boundaries
  // before the first part and after the first transport padding: beyond
  // these the body is refused rather than buffered.
  const kMaxPartHeaderBytes = 16384;
  const kMaxBoundaryLineBytes = 1024;

  const kPreamble = 0;
  const kAfterBoundary = 1;
  const kPartHeaders = 2;
  const kPartBody = 3;
  const kDone = 4;

  const kHeaderEnd = Buffer.from('\r\n\r\n');

  function multipartError(message) {
    return new TypeError(`Failed to parse body as FormData: ${message}.`);
  }

  // One parameter value of Content-Disposition: a quoted string (with
  // backslash escapes) or a token; `name*`-style values carry a charset.
  function parseDispositionParams(text) {
    const params = { __proto__: null };
    let i = 0;
    const length = text.length;
    while (i < length) {
      while (i < length && (text[i] === ';' || text[i] === ' ' ||
                            text[i] === '\t')) i++;
      const eq = text.indexOf('=', i);
      if (eq === -1) break;
      const key = text.slice(i, eq).trim().toLowerCase();
      i = eq + 1;
      while (i < length && (text[i] === ' ' || text[i] === '\t')) i++;
      let value = '';
      if (text[i] === '"') {
        i++;
        while (i < length && text[i] !== '"') {
          if (text[i] === '\\' && i + 1 < length) i++;
          value += text[i++];
        }
        i++;
      } else {
        const end = text.indexOf(';', i);
        value = text.slice(i, end === -1 ? length : end).trim();
        i = end === -1 ? length : end;
      }
      if (key.endsWith('*')) {
        // charset'language'percent-encoded (RFC 5987)
        const match = /^([^']*)'[^']*'(.*)$/.exec(value);
        if (match !== null) {
          try {
            value = decodeURIComponent(match[2]);
            params[key.slice(0, -1)] = value;
          } catch {
            // An undecodable extended value is ignored; the plain one stays.
          }
        }
        continue;
      }
      if (!(key in params)) params[key] = value;
    }
    return params;
  }

  function parsePartHeaders(bytes) {
    const text = bytes.toString('utf8');
    const headers = { __proto__: null };
    for (const line of text.split('\r\n')) {
      if (line === '') continue;
      const colon = line.indexOf(':');
      if (colon <= 0) throw multipartError('malformed part header');
      const name = line.slice(0, colon).trim().toLowerCase();
      if (!isToken(name)) throw multipartError('malformed part header');
      headers[name] = line.slice(colon + 1).trim();
    }
    return headers;
  }

  // A streaming parser: `push` takes chunks as they come (a boundary may be
  // cut anywhere), `end` checks the close delimiter was seen; entries go to
  // `formData`.
  class MultipartParser {
    constructor(boundary, formData) {
      // Every delimiter is CR LF "--" boundary; the body is read as if it
      // began with CR LF so the first one matches as well.
      this.delimiter = Buffer.from(`\r\n--${boundary}`, 'latin1');
      this.formData = formData;
      this.state = kPreamble;
      this.pending = Buffer.from(kCRLF);
      this.partName = null;
      this.partFile = null;
      this.chunks = [];
    }

    push(chunk) {
      this.pending = this.pending.length === 0 ? chunk :
        Buffer.concat([this.pending, chunk]);
      while (this.step());
    }

    end() {
      if (this.state !== kDone) throw multipartError('unexpected end of data');
    }

    // Runs one state over the pending bytes; false when it needs more.
    step() {
      const data = this.pending;
      switch (this.state) {
        case kPreamble:
        case kPartBody: {
          const at = data.indexOf(this.delimiter);
          if (at !== -1) {
            if (this.state === kPartBody) {
              this.addPartBytes(data.subarray(0, at));
              this.finishPart();
            }
            this.pending = data.subarray(at + this.delimiter.length);
            this.state = kAfterBoundary;
            return true;
          }
          // Keep what may be the start of a delimiter cut at the chunk edge.
          const keep = this.partialDelimiterAt(data);
          if (this.state === kPartBody)
            this.addPartBytes(data.subarray(0, keep));
          this.pending = data.subarray(keep);
          return false;
        }
        case kAfterBoundary: {
          if (data.length < 2) return false;
          if (data[0] === 0x2D && data[1] === 0x2D) {
            this.state = kDone;
            this.pending = Buffer.alloc(0);
            return false;
          }
          // Transport padding (spaces and tabs) may precede the CR LF.
          let i = 0;
          while (i < data.length && (data[i] === 0x20 || data[i] === 0x09))
            i++;
          if (i > kMaxBoundaryLineBytes)
            throw multipartError('malformed boundary line');
          if (data.length < i + 2) return false;
          if (data[i] !== 0x0D || data[i + 1] !== 0x0A)
            throw multipartError('malformed boundary line');
          // The CR LF stays, so that an empty header block is CR LF CR LF.
          this.pending = data.subarray(i);
          this.state = kPartHeaders;
          return true;
        }
        case kPartHeaders: {
          const at = data.indexOf(kHeaderEnd);
          if (at === -1) {
            if (data.length > kMaxPartHeaderBytes)
              throw multipartError('part headers are too large');
            return false;
          }
          if (at > kMaxPartHeaderBytes)
            throw multipartError('part headers are too large');
          this.startPart(parsePartHeaders(data.subarray(2, at)));
          // The body's closing CR LF belongs to the next delimiter, so an
          // empty body is found right here as well.
          this.pending = data.subarray(at + kHeaderEnd.length);
          this.state = kPartBody;
          return true;
        }
        default:
          return false;
      }
    }

    // The offset of the longest tail of `data` that begins the delimiter.
    partialDelimiterAt(data) {
      const delimiter = this.delimiter;
      let i = data.indexOf(0x0D,
                           Math.max(0, data.length - delimiter.length + 1));
      while (i !== -1) {
        if (data.compare(delimiter, 0, data.length - i, i) === 0) return i;
        i = data.indexOf(0x0D, i + 1);
      }
      return data.length;
    }

    startPart(headers) {
      const disposition = headers['content-disposition'];
      this.partName = null;
      this.partFile = null;
      this.chunks = [];
      this.size = 0;
      if (disposition === undefined) return;
      const semicolon = disposition.indexOf(';');
      const kind = (semicolon === -1 ? disposition :
        disposition.slice(0, semicolon)).trim().toLowerCase();
      if (kind !== 'form-data') return;
      const params = parseDispositionParams(
        semicolon === -1 ? '' : disposition.slice(semicolon + 1));
      if (params.name === undefined) return;
      this.partName = params.name;
      if (params.filename !== undefined) {
        this.partFile = {
          name: params.filename,
          type: headers['content-type'] ?? 'text/plain',
        };
      }
    }

    addPartBytes(bytes) {
      if (bytes.length === 0 || this.partName === null) return;
      this.chunks.push(bytes);
    }

    finishPart() {
      if (this.partName === null) return;
      if (this.partFile !== null) {
        this.formData.append(this.partName, new File(
          this.chunks, this.partFile.name, { type: this.partFile.type }));
      } else {
        this.formData.append(this.partName,
                             Buffer.concat(this.chunks).toString('utf8'));
      }
      this.chunks = [];
    }
  }

  function multipartBoundary(mimeType) {
    const boundary = mimeType.params.get('boundary');
    if (boundary === undefined || boundary.length === 0 ||
        boundary.length > 70)
      throw multipartError('missing or invalid boundary');
    return boundary;
  }

  // -------------------------------------------------------------------------
  // Bodies
  // -------------------------------------------------------------------------

  // A body is { stream, source, length, used }. `source` is what it was made
  // from when that can be read again (bytes, a string, a Blob, FormData
  // parts), else null; the stream is made on first need, so a body that is
  // read whole never goes through one.
  function makeBody(source, length, stream = null, sink = null) {
    return { stream, source, length, used: false, sink };
  }

  const kBodyHighWaterMark = 65536;

  // A body arriving from the network. Its chunks wait here until someone
  // asks for a stream; read whole (text(), arrayBuffer(), ...) it never
  // needs one, which saves most of a small response's cost.
  class BodySink {
    constructor(owner) {
      this.chunks = [];
      this.size = 0;
      this.state = 'open';
      this.error = undefined;
      this.controller = null;
      this.collector = null;
      // Asked for more when a reader waits; told when the reader cancels.
      this.owner = owner;
    }

    wantsMore() {
      if (this.controller !== null) return this.controller.desiredSize > 0;
      return this.collector !== null || this.size < kBodyHighWaterMark;
    }

    push(chunk) {
      if (this.state !== 'open') return;
      if (this.controller !== null) {
        this.controller.enqueue(chunk);
      } else {
        this.chunks.push(chunk);
        this.size += chunk.byteLength;
      }
    }

    close() {
      if (this.state !== 'open') return;
      this.state = 'closed';
      if (this.controller !== null) {
        this.controller.close();
      } else if (this.collector !== null) {
        this.collector.resolve(concatBytes(this.chunks, this.size));
        this.chunks = [];
      }
    }

    fail(err) {
      if (this.state !== 'open') return;
      this.state = 'errored';
      this.error = err;
      this.chunks = [];
      if (this.controller !== null) this.controller.error(err);
      else if (this.collector !== null) this.collector.reject(err);
    }

    // All the bytes to `resolve` once the body ends, or its failure to
    // `reject`.
    collect(resolve, reject) {
      if (this.state === 'closed') {
        const bytes = concatBytes(this.chunks, this.size);
        this.chunks = [];
        resolve(bytes);
      } else if (this.state === 'errored') {
        reject(this.error);
      } else {
        this.collector = { resolve, reject };
        this.owner.resumeIfRoom();
      }
    }

    toStream() {
      return new ReadableStream({
        start: (controller) => {
          for (const chunk of this.chunks) controller.enqueue(chunk);
          this.chunks = [];
          if (this.state === 'closed') controller.close();
          else if (this.state === 'errored') controller.error(this.error);
          else this.controller = controller;
        },
        pull: () => this.owner.resumeIfRoom(),
        cancel: (reason) => {
          this.state = 'closed';
          this.owner.cancelBody(reason);
        },
      }, {
        highWaterMark: kBodyHighWaterMark,
        size: (chunk) => chunk.byteLength,
      });
    }
  }

  function isDisturbed(stream) {
    return stream[kStreamState].disturbed;
  }

  function bytesOf(source) {
    if (typeof source === 'string') return textEncoder.encode(source);
    return source;
  }

  function streamFromIterator(iterator) {
    return new ReadableStream({
      async pull(controller) {
        const { done, value } = await iterator.next();
        if (done) {
          controller.close();
          return;
        }
        if (typeof value === 'string') {
          controller.enqueue(textEncoder.encode(value));
        } else if (isUint8Array(value)) {
          controller.enqueue(value);
        } else if (isArrayBufferView(value)) {
          controller.enqueue(new Uint8Array(value.buffer, value.byteOffset,
                                            value.byteLength));
        } else if (isAnyArrayBuffer(value)) {
          controller.enqueue(new Uint8Array(value));
        } else {
          throw new TypeError('A body chunk must be a string or bytes.');
        }
      },
      async cancel(reason) {
        await iterator.return?.(reason);
      },
    });
  }

  function getStream(body) {
    if (body.stream !== null) return body.stream;
    const source = body.source;
    if (body.sink !== null) {
      body.stream = body.sink.toStream();
    } else if (isBlob(source)) {
      body.stream = source.stream();
    } else if (source !== null && source.parts !== undefined) {
      body.stream = streamFromIterator(formDataChunks(source.parts));
    } else {
      const bytes = bytesOf(source);
      body.stream = new ReadableStream({
        start(controller) {
          if (bytes.byteLength > 0) controller.enqueue(bytes);
          controller.close();
        },
      });
    }
    return body.stream;
  }

  function isBodyUnusable(body) {
    if (body === null) return false;
    if (body.used) return true;
    const stream = body.stream;
    return stream !== null && (stream.locked || isDisturbed(stream));
  }

  // Body and Content-Type from a BodyInit: copies what may change later
  // (bytes), takes streams and iterables as they are.
  function extractBody(object) {
    if (typeof object === 'string')
      return { body: makeBody(object, null), type: 'text/plain;charset=UTF-8' };
    if (object instanceof URLSearchParams) {
      return {
        body: makeBody(object.toString(), null),
        type: 'application/x-www-form-urlencoded;charset=UTF-8',
      };
    }
    if (isAnyArrayBuffer(object)) {
      const bytes = new Uint8Array(object.slice(0));
      return { body: makeBody(bytes, bytes.byteLength), type: null };
    }
    if (isArrayBufferView(object)) {
      const bytes = new Uint8Array(
        object.buffer.slice(object.byteOffset,
                            object.byteOffset + object.byteLength));
      return { body: makeBody(bytes, bytes.byteLength), type: null };
    }
    if (isBlob(object)) {
      return {
        body: makeBody(object, object.size),
        type: object.type === '' ? null : object.type,
      };
    }
    if (object instanceof FormData) {
      const serialized = serializeFormData(object);
      return {
        body: makeBody(serialized, serialized.length),
        type: serialized.type,
      };
    }
    if (isReadableStream(object)) {
      if (object.locked || isDisturbed(object)) {
        throw new TypeError('Response body object should not be disturbed ' +
                            'or locked');
      }
      return { body: makeBody(null, null, object), type: null };
    }
    if (object !== null && typeof object === 'object' &&
        typeof object[Symbol.asyncIterator] === 'function') {
      return {
        body: makeBody(null, null,
                       streamFromIterator(object[Symbol.asyncIterator]())),
        type: null,
      };
    }
    // Anything else is taken as a string.
    return {
      body: makeBody(toUSVString(object), null),
      type: 'text/plain;charset=UTF-8',
    };
  }

  function bodyLength(body) {
    if (body.length !== null) return body.length;
    if (typeof body.source === 'string') {
      body.source = textEncoder.encode(body.source);
      body.length = body.source.byteLength;
      return body.length;
    }
    return null;
  }

  // Two bodies over the same bytes: a stream is teed; a source is shared,
  // since neither reader can change it.
  function cloneBody(body) {
    if (body.stream === null && body.sink === null) {
      const source = isUint8Array(body.source) ?
        new Uint8Array(body.source) : body.source;
      return makeBody(source, body.length);
    }
    const { 0: out1, 1: out2 } = getStream(body).tee();
    body.stream = out1;
    return makeBody(body.source, body.length, out2);
  }

  function concatBytes(chunks, total) {
    if (chunks.length === 1 && chunks[0].byteOffset === 0 &&
        chunks[0].byteLength === chunks[0].buffer.byteLength) {
      return chunks[0];
    }
    const out = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      out.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return out;
  }

  async function readAllBytes(stream) {
    const reader = stream.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (!isUint8Array(value)) {
        throw new TypeError('Received non-Uint8Array chunk');
      }
      chunks.push(value);
      total += value.byteLength;
    }
    return concatBytes(chunks, total);
  }

  // Passes the body's bytes to `resolve` (or its failure to `reject`), at
  // once when they are at hand.
  function collectBytes(body, resolve, reject) {
    if (body.stream === null) {
      body.used = true;
      if (body.sink !== null) return body.sink.collect(resolve, reject);
      const source = body.source;
      if (isBlob(source)) {
        return source.arrayBuffer().then(
          (buffer) => resolve(new Uint8Array(buffer)), reject);
      }
      if (source.parts === undefined) return resolve(bytesOf(source));
    }
    readAllBytes(getStream(body)).then(resolve, reject);
  }

  function consumeBytes(body) {
    return new Promise((resolve, reject) =>
      collectBytes(body, resolve, reject));
  }

  function checkBodyThis(object) {
    if (typeof object !== 'object' || object === null ||
        !(kState in object))
      throw new TypeError('Illegal invocation');
  }

  // A body read once, whole, and converted; a second read (or a read of a
  // locked stream) is refused.
  function consumeBody(object, convert) {
    try {
      checkBodyThis(object);
    } catch (err) {
      return Promise.reject(err);
    }
    const body = object[kState].body;
    if (isBodyUnusable(body))
      return Promise.reject(new TypeError('Body is unusable'));
    return new Promise((resolve, reject) => {
      const finish = (bytes) => {
        try {
          resolve(convert(bytes));
        } catch (err) {
          reject(err);
        }
      };
      if (body === null) finish(new Uint8Array(0));
      else collectBytes(body, finish, reject);
    });
  }

  function bodyMimeType(object) {
    return parseMimeType(object[kHeaders][kHeadersList].get('content-type'));
  }

  function toArrayBuffer(bytes) {
    if (bytes.byteOffset === 0 &&
        bytes.byteLength === bytes.buffer.byteLength) {
      return bytes.buffer;
    }
    return bytes.buffer.slice(bytes.byteOffset,
                              bytes.byteOffset + bytes.byteLength);
  }

  // Decoding without `stream` keeps no state between calls.
  let utf8Decoder;
  function decodeUtf8(bytes) {
    utf8Decoder ??= new TextDecoder();
    return utf8Decoder.decode(bytes);
  }

  async function formDataFromBody(object) {
    checkBodyThis(object);
    const mimeType = bodyMimeType(object);
    const essence = mimeType?.essence;
    const body = object[kState].body;
    if (isBodyUnusable(body)) throw new TypeError('Body is unusable');
    if (essence === 'multipart/form-data') {
      const formData = new FormData();
      const parser = new MultipartParser(multipartBoundary(mimeType),
                                         formData);
      if (body === null) {
        parser.end();
        return formData;
      }
      const reader = getStream(body).getReader();
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          if (!isUint8Array(value))
            throw new TypeError('Received non-Uint8Array chunk');
          parser.push(Buffer.from(value.buffer, value.byteOffset,
                                  value.byteLength));
        }
      } catch (err) {
        reader.cancel(err).catch(() => {});
        throw err;
      }
      parser.end();
      return formData;
    }
    if (essence === 'application/x-www-form-urlencoded') {
      const bytes = body === null ? new Uint8Array(0) :
        await consumeBytes(body);
      const formData = new FormData();
      for (const { 0: name, 1: value } of new URLSearchParams(
        decodeUtf8(bytes))) {
        formData.append(name, value);
      }
      return formData;
    }
    throw new TypeError('Content-Type was not one of "multipart/form-data" ' +
                        'or "application/x-www-form-urlencoded".');
  }

  // The body mixin, shared by Request and Response.
  const bodyMixin = {
    get body() {
      checkBodyThis(this);
      const body = this[kState].body;
      return body === null ? null : getStream(body);
    },

    get bodyUsed() {
      checkBodyThis(this);
      const body = this[kState].body;
      return body !== null &&
        (body.used || (body.stream !== null && isDisturbed(body.stream)));
    },

    arrayBuffer() {
      return consumeBody(this, toArrayBuffer);
    },

    blob() {
      return consumeBody(this, (bytes) => new Blob([bytes], {
        type: bodyMimeType(this)?.toString() ?? '',
      }));
    },

    formData() {
      return formDataFromBody(this);
    },

    json() {
      return consumeBody(this, (bytes) => JSON.parse(decodeUtf8(bytes)));
    },

    text() {
      return consumeBody(this, decodeUtf8);
    },
  };

  function mixBody(ctor) {
    for (const name of Reflect.ownKeys(bodyMixin)) {
      const desc = Reflect.getOwnPropertyDescriptor(bodyMixin, name);
      desc.enumerable = true;
      Reflect.defineProperty(ctor.prototype, name, desc);
    }
  }

  // -------------------------------------------------------------------------
  // Request
  // -------------------------------------------------------------------------

  const kReferrerPolicies = [
    '', 'no-referrer', 'no-referrer-when-downgrade', 'same-origin', 'origin',
    'strict-origin', 'origin-when-cross-origin',
    'strict-origin-when-cross-origin', 'unsafe-url',
  ];
  const kRequestModes = ['navigate', 'same-origin', 'no-cors', 'cors'];
  const kCredentials = ['omit', 'same-origin', 'include'];
  const kCacheModes = ['default', 'no-store', 'reload', 'no-cache',
                       'force-cache', 'only-if-cached'];
  const kRedirectModes = ['follow', 'error', 'manual'];
  const kDuplexModes = ['half'];
  const kPriorities = ['high', 'low', 'auto'];
  const kForbiddenMethods = ['CONNECT', 'TRACE', 'TRACK'];
  const kNormalizedMethods = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST',
                              'PUT'];
  const kRequestInitMembers = [
    'method', 'headers', 'body', 'referrer', 'referrerPolicy', 'mode',
    'credentials', 'cache', 'redirect', 'integrity', 'keepalive', 'signal',
    'duplex', 'priority', 'window',
  ];

  // Aborts of a followed signal reach the follower without the followed
  // one keeping it alive.
  const followRegistry = new FinalizationRegistry(({ parent, listener }) => {
    parent.removeEventListener('abort', listener);
  });

  function followSignal(signal, parent) {
    if (parent.aborted) {
      abortSignal(signal, parent.reason);
      return;
    }
    const ref = new WeakRef(signal);
    const listener = () => {
      const follower = ref.deref();
      if (follower !== undefined) abortSignal(follower, parent.reason);
    };
    parent.addEventListener('abort', listener, { once: true });
    followRegistry.register(signal, { parent, listener });
  }

  function makeRequestState(url, headersList = new HeadersList()) {
    return {
      method: 'GET',
      urlList: [url],
      headersList,
      body: null,
      referrer: 'client',
      referrerPolicy: '',
      mode: 'cors',
      credentials: 'same-origin',
      cache: 'default',
      redirect: 'follow',
      integrity: '',
      keepalive: false,
      reloadNavigation: false,
      historyNavigation: false,
      duplex: 'half',
      priority: 'auto',
      redirectCount: 0,
    };
  }

  // The last address parsed, and what it gave: a loop fetches the same one
  // again and again. Requests may share the URL, which is never changed
  // and never handed out (only strings made from it are).
  let lastInput = null;
  let lastURL = null;

  function parseRequestURL(input) {
    if (input === lastInput) return lastURL;
    let url;
    try {
      url = new URL(input);
    } catch (err) {
      throw new TypeError(`Failed to parse URL from ${input}`, { cause: err });
    }
    if (url.username !== '' || url.password !== '') {
      throw new TypeError('Request cannot be constructed from a URL that ' +
                          `includes credentials: ${input}`);
    }
    lastInput = input;
    lastURL = url;
    return url;
  }

  function normalizeMethod(method) {
    const upper = method.toUpperCase();
    return kNormalizedMethods.includes(upper) ? upper : method;
  }

  const Request = class Request {
    constructor(input, init = {}) {
      requireArguments(arguments.length, 1, 'Request constructor');
      if (init !== undefined && init !== null && typeof init !== 'object' &&
          typeof init !== 'function') {
        throw new TypeError('Request constructor: init must be an object.');
      }
      init ??= {};
      let request;
      let fallbackMode = null;
      let parentSignal = null;
      const inputIsRequest = input instanceof Request && kState in input;
      if (inputIsRequest) {
        request = { ...input[kState] };
        request.headersList = new HeadersList(input[kState].headersList);
        request.urlList = [...request.urlList];
        parentSignal = input[kSignal];
      } else {
        const url = parseRequestURL(toUSVString(input));
        request = makeRequestState(url);
        fallbackMode = 'cors';
      }

      if (kRequestInitMembers.some((name) => init[name] !== undefined)) {
        if (request.mode === 'navigate') request.mode = 'same-origin';
        request.reloadNavigation = false;
        request.historyNavigation = false;
        request.referrer = 'client';
        request.referrerPolicy = '';
        request.urlList = [request.urlList[request.urlList.length - 1]];
      }

      if (init.window != null)
        throw new TypeError("Request constructor: 'window' must be null.");

      if (init.referrer !== undefined) {
        const referrer = toUSVString(init.referrer);
        if (referrer === '') {
          request.referrer = 'no-referrer';
        } else {
          let parsed;
          try {
            parsed = new URL(referrer);
          } catch (err) {
            throw new TypeError(`Referrer "${referrer}" is not a valid URL.`,
                                { cause: err });
          }
          request.referrer = parsed.href === 'about:client' ? 'client' :
            parsed;
        }
      }
      if (init.referrerPolicy !== undefined) {
        request.referrerPolicy = toEnum(init.referrerPolicy, kReferrerPolicies,
                                        'Request constructor');
      }
      let mode = init.mode !== undefined ?
        toEnum(init.mode, kRequestModes, 'Request constructor') : fallbackMode;
      if (mode === 'navigate') {
        throw new TypeError('Request constructor: invalid request mode ' +
                            'navigate.');
      }
      if (mode !== null) request.mode = mode;
      if (init.credentials !== undefined) {
        request.credentials = toEnum(init.credentials, kCredentials,
                                     'Request constructor');
      }
      if (init.cache !== undefined) {
        request.cache = toEnum(init.cache, kCacheModes, 'Request constructor');
      }
      if (request.cache === 'only-if-cached' &&
          request.mode !== 'same-origin') {
        throw new TypeError("'only-if-cached' can be set only with " +
                            "'same-origin' mode");
      }
      if (init.redirect !== undefined) {
        request.redirect = toEnum(init.redirect, kRedirectModes,
                                  'Request constructor');
      }
      if (init.integrity !== undefined) request.integrity = `${init.integrity}`;
      if (init.keepalive !== undefined) request.keepalive = !!init.keepalive;
      if (init.priority !== undefined) {
        request.priority = toEnum(init.priority, kPriorities,
                                  'Request constructor');
      }
      if (init.method !== undefined) {
        const method = toByteString(init.method, 'Request constructor');
        if (!isToken(method))
          throw new TypeError(`'${method}' is not a valid HTTP method.`);
        if (kForbiddenMethods.includes(method.toUpperCase()))
          throw new TypeError(`'${method}' HTTP method is unsupported.`);
        request.method = normalizeMethod(method);
      }
      if (init.duplex !== undefined) {
        request.duplex = toEnum(init.duplex, kDuplexModes,
                                'Request constructor');
      }

      if (init.signal != null &&
          !(init.signal instanceof AbortSignal)) {
        throw new TypeError("Failed to construct 'Request': member signal " +
                            'is not of type AbortSignal.');
      }
      if (init.signal !== undefined) parentSignal = init.signal;

      this[kState] = request;
      this[kSignal] = createAbortSignal();
      this[kFollowing] = parentSignal !== null;
      if (parentSignal !== null) followSignal(this[kSignal], parentSignal);

      const headers = makeHeaders(request.headersList, 'request');
      this[kHeaders] = headers;
      if (request.mode === 'no-cors') {
        if (!['GET', 'HEAD', 'POST'].includes(request.method)) {
          throw new TypeError(`'${request.method}' is unsupported in ` +
                              'no-cors mode.');
        }
        headers[kGuard] = 'request-no-cors';
      }
      if (init.headers !== undefined) {
        request.headersList = new HeadersList();
        headers[kHeadersList] = request.headersList;
        fillHeaders(headers, init.headers);
      }

      const inputBody = inputIsRequest ? input[kState].body : null;
      if ((init.body != null || inputBody !== null) &&
          (request.method === 'GET' || request.method === 'HEAD')) {
        throw new TypeError('Request with GET/HEAD method cannot have body.');
      }

      let initBody = null;
      if (init.body != null) {
        const extracted = extractBody(init.body);
        initBody = extracted.body;
        if (extracted.type !== null &&
            !request.headersList.contains('content-type')) {
          request.headersList.append('content-type', extracted.type);
        }
      }

      const inputOrInitBody = initBody ?? inputBody;
      if (inputOrInitBody !== null && inputOrInitBody.source === null) {
        if (initBody !== null && init.duplex === undefined) {
          throw new TypeError('RequestInit: duplex option is required when ' +
                              'sending a body.');
        }
        if (request.mode !== 'same-origin' && request.mode !== 'cors') {
          throw new TypeError('If request is made from ReadableStream, ' +
                              "mode should be 'same-origin' or 'cors'");
        }
      }

      let finalBody = inputOrInitBody;
      if (initBody === null && inputBody !== null) {
        if (isBodyUnusable(inputBody)) {
          throw new TypeError('Cannot construct a Request with a Request ' +
                              'object that has already been used.');
        }
        // The new request takes the input's body over; the input's is used.
        finalBody = makeBody(inputBody.source, inputBody.length,
                             getStream(inputBody));
        inputBody.used = true;
      }
      request.body = finalBody;
    }

    get method() {
      return requestState(this).method;
    }

    get url() {
      return requestState(this).urlList[0].href;
    }

    get headers() {
      requestState(this);
      return this[kHeaders];
    }

    get destination() {
      requestState(this);
      return '';
    }

    get referrer() {
      const { referrer } = requestState(this);
      if (referrer === 'no-referrer') return '';
      if (referrer === 'client') return 'about:client';
      return referrer.href;
    }

    get referrerPolicy() {
      return requestState(this).referrerPolicy;
    }

    get mode() {
      return requestState(this).mode;
    }

    get credentials() {
      return requestState(this).credentials;
    }

    get cache() {
      return requestState(this).cache;
    }

    get redirect() {
      return requestState(this).redirect;
    }

    get integrity() {
      return requestState(this).integrity;
    }

    get keepalive() {
      return requestState(this).keepalive;
    }

    get isReloadNavigation() {
      return requestState(this).reloadNavigation;
    }

    get isHistoryNavigation() {
      return requestState(this).historyNavigation;
    }

    get signal() {
      requestState(this);
      return this[kSignal];
    }

    get duplex() {
      return requestState(this).duplex;
    }

    clone() {
      const state = requestState(this);
      if (isBodyUnusable(state.body))
        throw new TypeError('Request.clone: Body has already been consumed.');
      const clone = cloneRequestState(state);
      const object = makeRequestObject(clone, this[kHeaders][kGuard]);
      object[kFollowing] = true;
      followSignal(object[kSignal], this[kSignal]);
      return object;
    }

    [kInspect](depth, options) {
      const state = this[kState];
      return `Request ${lazyInspect()({
        method: state.method,
        url: state.urlList[0].href,
        headers: this[kHeaders],
        destination: '',
        referrer: this.referrer,
        referrerPolicy: state.referrerPolicy,
        mode: state.mode,
        credentials: state.credentials,
        cache: state.cache,
        redirect: state.redirect,
        integrity: state.integrity,
        keepalive: state.keepalive,
        isReloadNavigation: state.reloadNavigation,
        isHistoryNavigation: state.historyNavigation,
        signal: this[kSignal],
      }, options)}`;
    }
  };
  mixBody(Request);
  defineInterface(Request, 'Request', [
    'method', 'url', 'headers', 'destination', 'referrer', 'referrerPolicy',
    'mode', 'credentials', 'cache', 'redirect', 'integrity', 'keepalive',
    'isReloadNavigation', 'isHistoryNavigation', 'signal', 'duplex', 'clone',
  ]);

  function requestState(object) {
    if (typeof object !== 'object' || object === null ||
        !(kSignal in object))
      throw new TypeError('Illegal invocation');
    return object[kState];
  }

  function cloneRequestState(state) {
    return {
      ...state,
      urlList: [...state.urlList],
      headersList: new HeadersList(state.headersList),
      body: state.body === null ? null : cloneBody(state.body),
    };
  }

  function makeRequestObject(state, guard) {
    const object = Object.create(Request.prototype);
    object[kState] = state;
    object[kSignal] = createAbortSignal();
    object[kFollowing] = false;
    object[kHeaders] = makeHeaders(state.headersList, guard);
    return object;
  }

  // -------------------------------------------------------------------------
  // Response
  // -------------------------------------------------------------------------

  const kNullBodyStatuses = [101, 204, 205, 304];
  const kRedirectStatuses = [301, 302, 303, 307, 308];

  function makeResponseState(init) {
    return {
      type: 'default',
      aborted: false,
      status: 200,
      statusText: '',
      urlList: [],
      headersList: new HeadersList(),
      body: null,
      error: null,
      ...init,
    };
  }

  function makeNetworkError(cause) {
    return makeResponseState({
      type: 'error',
      status: 0,
      error: cause instanceof Error ? cause :
        new Error(cause === undefined ? 'fetch failed' : `${cause}`),
    });
  }

  function responseState(object) {
    if (typeof object !== 'object' || object === null ||
        !(kState in object) || kSignal in object)
      throw new TypeError('Illegal invocation');
    return object[kState];
  }

  function initializeResponse(object, init, body) {
    const status = init.status === undefined ? 200 : +init.status;
    if (!Number.isInteger(status) || status < 200 || status > 599) {
      throw new RangeError('init["status"] must be in the range of 200 to ' +
                           '599, inclusive.');
    }
    const statusText = init.statusText === undefined ? '' :
      toByteString(init.statusText, 'Response constructor');
    if (!kReasonPhraseRegExp.test(statusText))
      throw new TypeError('Invalid statusText');
    const state = object[kState];
    state.status = status;
    state.statusText = statusText;
    if (init.headers !== undefined) fillHeaders(object[kHeaders], init.headers);
    if (body !== null) {
      if (kNullBodyStatuses.includes(status)) {
        throw new TypeError('Response constructor: Invalid response status ' +
                            `code ${status}`);
      }
      state.body = body.body;
      if (body.type !== null && !state.headersList.contains('content-type'))
        state.headersList.append('content-type', body.type);
    }
  }

  function makeResponseObject(state, guard) {
    const object = Object.create(Response.prototype);
    object[kState] = state;
    object[kHeaders] = makeHeaders(state.headersList, guard);
    return object;
  }

  Response = class Response {
    constructor(body = null, init = {}) {
      if (init !== undefined && init !== null && typeof init !== 'object' &&
          typeof init !== 'function') {
        throw new TypeError('Response constructor: init must be an object.');
      }
      init ??= {};
      this[kState] = makeResponseState();
      this[kHeaders] = makeHeaders(this[kState].headersList, 'response');
      initializeResponse(this, init, body === null ? null : extractBody(body));
    }

    static error() {
      return makeResponseObject(makeResponseState({
        type: 'error',
        status: 0,
      }), 'immutable');
    }

    static json(data, init = {}) {
      const text = JSON.stringify(data);
      if (text === undefined)
        throw new TypeError('Value is not JSON serializable');
      const object = makeResponseObject(makeResponseState(), 'response');
      initializeResponse(object, init ?? {}, {
        body: makeBody(textEncoder.encode(text), null),
        type: 'application/json',
      });
      return object;
    }

    static redirect(url, status = 302) {
      requireArguments(arguments.length, 1, 'Response.redirect');
      let parsed;
      try {
        parsed = new URL(toUSVString(url));
      } catch (err) {
        throw new TypeError(`Failed to parse URL from ${url}`, { cause: err });
      }
      status = +status;
      if (!kRedirectStatuses.includes(status))
        throw new RangeError(`Invalid status code ${status}`);
      const state = makeResponseState({ status });
      state.headersList.set('location', parsed.href);
      return makeResponseObject(state, 'immutable');
    }

    get type() {
      return responseState(this).type;
    }

    get url() {
      const { urlList } = responseState(this);
      if (urlList.length === 0) return '';
      const url = urlList[urlList.length - 1];
      return url.hash === '' ? url.href :
        url.href.slice(0, url.href.length - url.hash.length);
    }

    get redirected() {
      return responseState(this).urlList.length > 1;
    }

    get status() {
      return responseState(this).status;
    }

    get ok() {
      const { status } = responseState(this);
      return status >= 200 && status <= 299;
    }

    get statusText() {
      return responseState(this).statusText;
    }

    get headers() {
      responseState(this);
      return this[kHeaders];
    }

    clone() {
      const state = responseState(this);
      if (isBodyUnusable(state.body))
        throw new TypeError('Response.clone: Body has already been consumed.');
      return makeResponseObject({
        ...state,
        urlList: [...state.urlList],
        headersList: new HeadersList(state.headersList),
        body: state.body === null ? null : cloneBody(state.body),
      }, this[kHeaders][kGuard]);
    }

    [kInspect](depth, options) {
      const state = this[kState];
      return `Response ${lazyInspect()({
        status: state.status,
        statusText: state.statusText,
        headers: this[kHeaders],
        body: state.body === null ? null :
          state.body.used ? state.body.stream : getStream(state.body),
        bodyUsed: this.bodyUsed,
        ok: this.ok,
        redirected: this.redirected,
        type: state.type,
        url: this.url,
      }, options)}`;
    }
  };
  mixBody(Response);
  defineInterface(Response, 'Response', [
    'type', 'url', 'redirected', 'status', 'ok', 'statusText', 'headers',
    'clone',
  ]);

  // -------------------------------------------------------------------------
  // fetch
  // -------------------------------------------------------------------------

  const kBadPorts = new Set([
    0, 1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69,
    77, 79, 87, 95, 101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119,
    123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514, 515,
    526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990,
    993, 995, 1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000,
    6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
  ]);
  const kDefaultPorts = { 'http:': 80, 'https:': 443 };
  const kMaxRedirects = 20;
  const kNetworkTimeout = 300000;
  // Headers that describe a request body; a redirect that drops the body
  // drops them too.
  const kRequestBodyHeaders = ['content-encoding', 'content-language',
                               'content-location', 'content-type',
                               'content-length'];

  function isHTTPScheme(url) {
    return url.protocol === 'http:' || url.protocol === 'https:';
  }

  function currentURL(request) {
    return request.urlList[request.urlList.length - 1];
  }

  function isBadPort(url) {
    if (url === factsURL) return factsBadPort;
    if (!isHTTPScheme(url)) return false;
    const port = url.port === '' ? kDefaultPorts[url.protocol] : +url.port;
    return kBadPorts.has(port);
  }

  // What the network steps read of the last URL they were given: a URL in
  // a fetch's list is never changed, so its strings hold while the same
  // object comes again (a loop fetching one address).
  let factsURL = null;
  let factsBadPort = false;
  let factsOrigin = '';
  let factsPath = '';

  function noteURLFacts(url) {
    if (url === factsURL) return;
    factsBadPort = isBadPort(url);
    factsOrigin = url.origin;
    factsPath = url.pathname + url.search;
    factsURL = url;
  }

  // The state one fetch shares between its steps: whether it was aborted
  // and how to stop the connection under way.
  class FetchController {
    constructor() {
      this.aborted = false;
      this.reason = undefined;
      this.abortConnection = null;
      // The network fetch whose body the caller reads.
      this.bodyFetch = null;
      this.bodyDone = false;
    }

    abort(reason) {
      if (this.aborted) return;
      this.aborted = true;
      this.reason = reason;
      const abortConnection = this.abortConnection;
      this.abortConnection = null;
      if (abortConnection !== null) abortConnection(reason);
    }
  }

  // ---- data: URLs --------------------------------------------------------

  const kBase64RegExp = /^[A-Za-z0-9+/]*$/;

  function percentDecode(string) {
    const input = Buffer.from(string, 'utf8');
    if (!input.includes(0x25)) return input;
    const out = Buffer.allocUnsafe(input.length);
    let length = 0;
    for (let i = 0; i < input.length; i++) {
      const byte = input[i];
      if (byte === 0x25 && i + 2 < input.length + 0 &&
          isHexDigit(input[i + 1]) && isHexDigit(input[i + 2])) {
        out[length++] = Number.parseInt(
          String.fromCharCode(input[i + 1], input[i + 2]), 16);
        i += 2;
      } else {
        out[length++] = byte;
      }
    }
    return out.subarray(0, length);
  }

  function isHexDigit(byte) {
    return (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x46) ||
           (byte >= 0x61 && byte <= 0x66);
  }

  // Base64 as the web decodes it: whitespace dropped, padding optional but
  // never wrong, nothing outside the alphabet.
  function forgivingBase64(string) {
    string = string.replace(/[\t\n\f\r ]/g, '');
    if (string.length % 4 === 0) string = string.replace(/==?$/, '');
    if (string.length % 4 === 1 || !kBase64RegExp.test(string)) return null;
    return Buffer.from(string, 'base64');
  }

  // { mimeType, body } of a data: URL, or null when it is malformed.
  function processDataURL(url) {
    let input = url.href;
    if (url.hash !== '') input = input.slice(0, input.length - url.hash.length);
    input = input.slice(5);
    const comma = input.indexOf(',');
    if (comma === -1) return null;
    let mimeType = input.slice(0, comma).replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g,
                                                 '');
    let body = percentDecode(input.slice(comma + 1));
    const base64 = /;[\u0020]*base64$/i.exec(mimeType);
    if (base64 !== null) {
      body = forgivingBase64(body.toString('latin1'));
      if (body === null) return null;
      mimeType = mimeType.slice(0, base64.index);
    }
    if (mimeType.startsWith(';')) mimeType = `text/plain${mimeType}`;
    const parsed = parseMimeType(mimeType);
    return {
      mimeType: parsed === null ? 'text/plain;charset=US-ASCII' :
        parsed.toString(),
      body: new Uint8Array(body.buffer, body.byteOffset, body.byteLength),
    };
  }

  // ---- schemes -----------------------------------------------------------

  // Each step of the fetch calls `done` once with a response (a network
  // error included), at once or when the network answers: no promise sits
  // between the steps.
  function schemeFetch(request, controller, done) {
    const url = currentURL(request);
    switch (url.protocol) {
      case 'about:':
        return done(makeNetworkError('about scheme is not supported'));
      case 'blob:': {
        if (url.search !== '') {
          return done(makeNetworkError(
            'NetworkError when attempting to fetch resource.'));
        }
        const blob = resolveObjectURL(url.href);
        if (request.method !== 'GET' || blob === undefined)
          return done(makeNetworkError('invalid method'));
        const response = makeResponseState({
          statusText: 'OK',
          urlList: [...request.urlList],
          body: makeBody(blob, blob.size),
        });
        response.headersList.set('content-length', `${blob.size}`);
        response.headersList.set('content-type', blob.type);
        return done(response);
      }
      case 'data:': {
        const processed = processDataURL(url);
        if (processed === null)
          return done(makeNetworkError('failed to fetch the data URL'));
        const response = makeResponseState({
          statusText: 'OK',
          urlList: [...request.urlList],
          body: makeBody(processed.body, processed.body.byteLength),
        });
        response.headersList.set('content-type', processed.mimeType);
        return done(response);
      }
      case 'file:':
        return done(makeNetworkError('not implemented... yet...'));
      case 'http:':
      case 'https:':
        return httpFetch(request, controller, done);
      default:
        return done(makeNetworkError('unknown scheme'));
    }
  }

  function mainFetch(request, controller, done) {
    if (isBadPort(currentURL(request)))
      return done(makeNetworkError('bad port'));
    // A step that throws fails the fetch, unless it has answered already.
    let answered = false;
    const once = (response) => {
      if (answered) return;
      answered = true;
      done(response);
    };
    try {
      schemeFetch(request, controller, once);
    } catch (err) {
      once(makeNetworkError(err));
    }
  }

  // ---- HTTP --------------------------------------------------------------

  function httpFetch(request, controller, done) {
    httpNetworkOrCacheFetch(request, controller, (response) => {
      try {
        afterHTTPResponse(request, response, controller, done);
      } catch (err) {
        done(makeNetworkError(err));
      }
    });
  }

  function afterHTTPResponse(request, response, controller, done) {
    if (response.type === 'error' ||
        !kRedirectStatuses.includes(response.status) ||
        !response.headersList.contains('location') ||
        request.redirect === 'manual') {
      // A redirect that is not followed is handed out as it came, headers
      // and all: there is no page to hide it from.
      return done(response);
    }
    if (request.redirect === 'error') {
      discardBody(response);
      return done(makeNetworkError('unexpected redirect'));
    }
    return httpRedirectFetch(request, response, controller, done);
  }

  // A response left behind by a redirect is read to its end, so its
  // connection can serve the next request.
  function discardBody(response) {
    const body = response.body;
    if (body === null) return;
    if (body.stream === null && body.sink !== null) {
      body.sink.collect(() => {}, () => {});
      return;
    }
    if (body.stream === null) return;
    const reader = body.stream.getReader();
    const pump = () => reader.read().then(
      ({ done }) => { if (!done) return pump(); }, () => {});
    pump();
  }

  function httpRedirectFetch(request, response, controller, done) {
    const location = response.headersList.get('location');
    let locationURL;
    try {
      locationURL = new URL(location, currentURL(request));
    } catch (err) {
      discardBody(response);
      return done(makeNetworkError(err));
    }
    if (locationURL.hash === '' && currentURL(request).hash !== '')
      locationURL.hash = currentURL(request).hash;
    discardBody(response);
    if (!isHTTPScheme(locationURL))
      return done(makeNetworkError('URL scheme must be a HTTP(S) scheme'));
    if (request.redirectCount === kMaxRedirects)
      return done(makeNetworkError('redirect count exceeded'));
    request.redirectCount++;
    if (locationURL.username !== '' || locationURL.password !== '') {
      return done(makeNetworkError(
        'cross origin not allowed for request mode "cors"'));
    }
    const status = response.status;
    if (status !== 303 && request.body !== null &&
        request.body.source === null) {
      return done(makeNetworkError(
        'a request with a stream body cannot follow a redirect'));
    }
    if (((status === 301 || status === 302) && request.method === 'POST') ||
        (status === 303 && request.method !== 'GET' &&
         request.method !== 'HEAD')) {
      request.method = 'GET';
      request.body = null;
      for (const name of kRequestBodyHeaders) request.headersList.delete(name);
    }
    if (currentURL(request).origin !== locationURL.origin) {
      request.headersList.delete('authorization');
      request.headersList.delete('proxy-authorization');
      request.headersList.delete('cookie');
      request.headersList.delete('host');
    }
    // The first request read its body; the next one reads it again from
    // what it was made of (a stream body never gets here).
    if (request.body !== null)
      request.body = makeBody(request.body.source, request.body.length);
    request.urlList.push(locationURL);
    return mainFetch(request, controller, done);
  }

  const kConditionalHeaders = ['if-modified-since', 'if-none-match',
                               'if-unmodified-since', 'if-match', 'if-range'];

  function isConditional(headers) {
    for (let i = 0; i < kConditionalHeaders.length; i++)
      if (headers.contains(kConditionalHeaders[i])) return true;
    return false;
  }

  // The headers the steps below give a request that has none, no body and
  // nothing that changes them, one list per scheme: made by those steps the
  // first time, copied from then on.
  const plainRequestHeaders = { __proto__: null, 'http:': null, 'https:': null };

  function isPlainRequest(request) {
    const method = request.method;
    const headers = request.headersList;
    if (headers === null) return true;
    return request.body === null && method !== 'POST' && method !== 'PUT' &&
      headers.raw === null && headers.map.size === 0 &&
      !(request.referrer instanceof URL) && request.cache === 'default';
  }

  function httpNetworkOrCacheFetch(request, controller, done) {
    const plain = isPlainRequest(request) ? currentURL(request).protocol : null;
    const template = plain === null ? undefined : plainRequestHeaders[plain];
    if (template != null) {
      const headers = new HeadersList(template);
      headers.flat = template.flat;
      request.headersList = headers;
      return httpNetworkFetch(request, controller, done);
    }
    request.headersList ??= new HeadersList();
    addRequestHeaders(request);
    if (template === null) {
      const made = new HeadersList(request.headersList);
      made.flat = made.flatten();
      plainRequestHeaders[plain] = made;
    }
    return httpNetworkFetch(request, controller, done);
  }

  function addRequestHeaders(request) {
    const headers = request.headersList;
    const body = request.body;
    const length = body === null ? null : bodyLength(body);
    if (body === null && (request.method === 'POST' ||
                          request.method === 'PUT')) {
      headers.set('content-length', '0');
    } else if (length !== null) {
      headers.set('content-length', `${length}`);
    }
    // Only a referrer the caller named is sent: there is no page here.
    if (request.referrer instanceof URL &&
        request.referrerPolicy !== 'no-referrer' &&
        !headers.contains('referer')) {
      headers.set('referer', request.referrer.href);
    }
    if (!headers.contains('accept')) headers.set('accept', '*/*');
    if (!headers.contains('accept-language'))
      headers.set('accept-language', '*');
    if (!headers.contains('user-agent')) headers.set('user-agent', 'tolva');

    let cache = request.cache;
    if (cache === 'default' && isConditional(headers)) cache = 'no-store';
    if (cache === 'no-cache' && !headers.contains('cache-control'))
      headers.set('cache-control', 'max-age=0');
    if (cache === 'no-store' || cache === 'reload') {
      if (!headers.contains('pragma')) headers.set('pragma', 'no-cache');
      if (!headers.contains('cache-control'))
        headers.set('cache-control', 'no-cache');
    }
    if (headers.contains('range')) {
      headers.set('accept-encoding', 'identity');
    } else if (!headers.contains('accept-encoding')) {
      headers.set('accept-encoding',
                  currentURL(request).protocol === 'https:' ?
                    'br, gzip, deflate' : 'gzip, deflate');
    }
  }

  // Bytes the dispatcher takes as they are; anything else goes as an async
  // iterable over its stream.
  function dispatchBody(body) {
    if (body === null) return null;
    const source = body.source;
    if (body.stream === null && (typeof source === 'string' ||
                                 isUint8Array(source))) {
      const bytes = bytesOf(source);
      return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    }
    return streamChunks(getStream(body));
  }

  async function* streamChunks(stream) {
    const reader = stream.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      if (!isUint8Array(value))
        throw new TypeError('Received non-Uint8Array chunk');
      yield Buffer.from(value.buffer, value.byteOffset, value.byteLength);
    }
  }

  function headerString(value) {
    return typeof value === 'string' ? value : value.toString('latin1');
  }

  // Decoded bytes come out in pieces of this size: each piece is one trip
  // to the thread pool, and the default 16 KiB makes a large body slow.
  const kDecodedChunkSize = 65536;
  // Input queued for a decoder before the dispatcher is paused: a few
  // network chunks, so reading and decoding overlap.
  const kDecoderHighWaterMark = 4 * 65536;

  // The decoders that undo the response's content codings (last applied,
  // first undone), or null when the body is left as it came.
  function decodersFor(codings) {
    zlib ??= require('zlib');
    const decoders = [];
    for (let i = codings.length - 1; i >= 0; i--) {
      const coding = codings[i];
      if (coding === 'gzip' || coding === 'x-gzip') {
        decoders.push(zlib.createGunzip({
          flush: zlib.constants.Z_SYNC_FLUSH,
          finishFlush: zlib.constants.Z_SYNC_FLUSH,
          chunkSize: kDecodedChunkSize,
          highWaterMark: kDecoderHighWaterMark,
        }));
      } else if (coding === 'deflate' || coding === 'x-deflate') {
        decoders.push(new InflateAny());
      } else if (coding === 'br') {
        decoders.push(zlib.createBrotliDecompress({
          flush: zlib.constants.BROTLI_OPERATION_FLUSH,
          finishFlush: zlib.constants.BROTLI_OPERATION_FLUSH,
          chunkSize: kDecodedChunkSize,
          highWaterMark: kDecoderHighWaterMark,
        }));
      } else {
        return null;
      }
    }
    return decoders;
  }

  let InflateAny;
  {
    // "deflate" is zlib-wrapped by the standard, yet some servers send raw
    // deflate: the first byte tells them apart.
    const { Transform } = require('stream');
    InflateAny = class InflateAny extends Transform {
      constructor() {
        super({ highWaterMark: kDecoderHighWaterMark });
        this.inflate = null;
      }

      _transform(chunk, encoding, callback) {
        if (this.inflate === null) {
          zlib ??= require('zlib');
          const options = {
            flush: zlib.constants.Z_SYNC_FLUSH,
            finishFlush: zlib.constants.Z_SYNC_FLUSH,
            chunkSize: kDecodedChunkSize,
          };
          this.inflate = (chunk[0] & 0x0F) === 0x08 ?
            zlib.createInflate(options) : zlib.createInflateRaw(options);
          this.inflate.on('data', (data) => this.push(data));
          this.inflate.on('error', (err) => this.destroy(err));
        }
        if (this.inflate.write(chunk)) callback();
        else this.inflate.once('drain', callback);
      }

      _flush(callback) {
        if (this.inflate === null) return callback();
        this.inflate.once('end', callback);
        this.inflate.end();
      }
    };
  }

  function contentCodings(headersList) {
    const value = headersList.get('content-encoding');
    if (value === null) return [];
    return value.toLowerCase().split(',').map((coding) => coding.trim())
      .filter((coding) => coding !== '');
  }

  // One network fetch as the dispatcher's handler. Its state lives in
  // fields and its steps are methods, so a request makes one object here
  // rather than a closure per step.
  class NetworkFetch {
    constructor(request, controller, done) {
      this.request = request;
      this.controller = controller;
      this.resolve = done;
      this.settled = false;
      this.resumeDispatcher = null;
      this.paused = false;
      // The response body: chunks go to the decoders' head when the body
      // is decoded, else straight to the sink.
      this.sink = null;
      this.decoderHead = null;
      this.finished = false;
      this.willFollow = false;
      this.abortThis = null;
      // Set once the headers show a body that goes to the stream as it
      // came (see onHeaders).
      this[kOnBytes] = null;
    }

    // More is taken from the dispatcher while the stream has room and the
    // decoders (when there are any) take input.
    canTakeMore() {
      return this.sink.wantsMore() &&
        (this.decoderHead === null || !this.decoderHead.writableNeedDrain);
    }

    resumeIfRoom() {
      if (!this.paused || this.finished || !this.canTakeMore()) return;
      this.paused = false;
      this.resumeDispatcher();
    }

    // The reader cancelled the body.
    cancelBody(reason) {
      this.endBody();
      if (this.decoderHead !== null) this.decoderHead.destroy();
      this.controller.abort(reason);
    }

    forgetConnection() {
      if (this.controller.abortConnection === this.abortThis)
        this.controller.abortConnection = null;
    }

    endBody() {
      this.finished = true;
      if (!this.willFollow) this.controller.bodyDone = true;
    }

    failBody(err) {
      if (this.finished) return;
      this.endBody();
      if (this.decoderHead !== null) this.decoderHead.destroy();
      this.sink?.fail(err);
    }

    onConnect(abort) {
      const controller = this.controller;
      if (controller.aborted) {
        abort(controller.reason);
        return;
      }
      this.abortThis = abort;
      controller.abortConnection = abort;
    }

    onHeaders(status, rawHeaders, resume, statusText) {
      if (status < 200) return true;
      const request = this.request;
      this.resumeDispatcher = resume;
      const headersList = HeadersList.fromRaw(rawHeaders);
      this.willFollow = kRedirectStatuses.includes(status) &&
        request.redirect === 'follow' && headersList.contains('location');
      const hasBody = !kNullBodyStatuses.includes(status) &&
        request.method !== 'HEAD' && request.method !== 'CONNECT';
      if (hasBody) {
        this.sink = new BodySink(this);
        const decoders = this.willFollow ? [] :
          decodersFor(contentCodings(headersList)) ?? [];
        if (decoders.length > 0) this.pipeDecoders(decoders);
        else this[kOnBytes] = this.onBytes;
      }
      const sink = this.sink;
      this.settled = true;
      this.resolve({
        type: 'basic',
        aborted: false,
        status,
        statusText: statusText ?? '',
        urlList: request.urlList.slice(),
        headersList,
        body: sink === null ? null : makeBody(null, null, null, sink),
        error: null,
      });
      return sink === null || sink.wantsMore();
    }

    onData(chunk) {
      if (this.finished || this.sink === null) return true;
      if (this.decoderHead !== null) {
        this.decoderHead.write(chunk);
      } else {
        this.sink.push(new Uint8Array(
          chunk.buffer, chunk.byteOffset, chunk.byteLength));
      }
      if (this.canTakeMore()) return true;
      this.paused = true;
      return false;
    }

    // onData for a chunk that is a Uint8Array of the body's own.
    onBytes(chunk) {
      if (this.finished) return true;
      this.sink.push(chunk);
      if (this.canTakeMore()) return true;
      this.paused = true;
      return false;
    }

    onComplete() {
      this.forgetConnection();
      if (this.finished || this.sink === null) return;
      if (this.decoderHead !== null) {
        this.decoderHead.end();
        return;
      }
      this.endBody();
      this.sink.close();
    }

    onError(err) {
      this.forgetConnection();
      const controller = this.controller;
      if (!this.settled) {
        this.settled = true;
        this.resolve(makeNetworkError(controller.aborted ? controller.reason :
          err));
        return;
      }
      this.failBody(controller.aborted ? controller.reason : err);
    }

    onUpgrade(statusCode, rawHeaders, socket) {
      socket.destroy();
      this.onError(new Error('unexpected upgrade'));
    }

    // Decoders chained one into the next; the last feeds the stream. The
    // dispatcher is paused while the stream is full or the first decoder
    // wants no more input, so what waits is at most one chunk's output.
    pipeDecoders(decoders) {
      for (let i = 0; i + 1 < decoders.length; i++)
        decoders[i].pipe(decoders[i + 1]);
      const decoderHead = this.decoderHead = decoders[0];
      const tail = decoders[decoders.length - 1];
      decoderHead.on('drain', () => this.resumeIfRoom());
      const onError = (err) => this.failBody(new TypeError(
        'The response body could not be decoded', { cause: err }));
      for (const decoder of decoders) decoder.on('error', onError);
      tail.on('data', (data) => {
        if (this.finished) return;
        this.sink.push(new Uint8Array(
          data.buffer, data.byteOffset, data.byteLength));
      });
      tail.on('end', () => {
        if (this.finished) return;
        this.endBody();
        this.sink.close();
      });
    }
  }
  NetworkFetch.prototype[kHeaderStrings] = true;

  function httpNetworkFetch(request, controller, done) {
    const url = currentURL(request);
    const dispatcher = globalThis[kDispatcherSymbol];
    if (dispatcher == null || typeof dispatcher.dispatch !== 'function')
      return done(makeNetworkError('no global dispatcher'));

    const handler = new NetworkFetch(request, controller, done);
    // Only the last hop of a redirect chain has a body the caller reads.
    controller.bodyFetch = handler;
    noteURLFacts(url);
    try {
      dispatcher.dispatch({
        origin: factsOrigin,
        path: factsPath,
        method: request.method,
        body: dispatchBody(request.body),
        headers: request.headersList.flatten(),
        maxRedirections: 0,
        bodyTimeout: kNetworkTimeout,
        headersTimeout: kNetworkTimeout,
      }, handler);
    } catch (err) {
      if (!handler.settled) {
        handler.settled = true;
        done(makeNetworkError(err));
      }
    }
  }

  function fetchImpl(input, init) {
    return new Promise((resolve, reject) => {
      let request;
      let signal = null;
      try {
        if (typeof input === 'string' && init === undefined) {
          // Nothing to check but the URL, and no Request object anyone
          // could see: the request is made directly.
          // Its headers are made by the network step (see
          // httpNetworkOrCacheFetch); none are read before.
          request = makeRequestState(parseRequestURL(input), null);
        } else {
          const requestObject = new Request(input, init);
          // The fetch works on its own copy of the request, so that
          // redirects do not show through the Request object.
          request = cloneFetchRequest(requestObject[kState]);
          if (requestObject[kFollowing]) signal = requestObject[kSignal];
        }
      } catch (err) {
        reject(err);
        return;
      }
      if (signal !== null && signal.aborted) {
        reject(signal.reason);
        abortBodies(request, null, signal.reason);
        return;
      }
      const controller = new FetchController();
      let responseObject = null;
      // Only a followed signal can abort. The listener stays on the
      // request's own signal, which lives only as long as the request; an
      // abort after the body ended does nothing.
      if (signal !== null) {
        signal.addEventListener('abort', () => {
          if (controller.bodyDone) return;
          const pending = responseObject === null;
          controller.abort(signal.reason);
          controller.bodyFetch?.failBody(signal.reason);
          if (pending) reject(signal.reason);
          abortBodies(request, responseObject, signal.reason);
        }, { once: true });
      }

      mainFetch(request, controller, (response) => {
        if (controller.aborted) return;
        if (response.type === 'error') {
          controller.bodyDone = true;
          reject(new TypeError('fetch failed', { cause: response.error }));
          return;
        }
        if (response.body === null) controller.bodyDone = true;
        responseObject = makeResponseObject(response, 'immutable');
        resolve(responseObject);
      });
    });
  }

  // The request as the fetch sees it: the body is shared (it is read once,
  // by the network), everything else is its own.
  function cloneFetchRequest(request) {
    return {
      ...request,
      urlList: [...request.urlList],
      headersList: new HeadersList(request.headersList),
    };
  }

  // An abort cancels the request body still to be sent and errors the
  // response body still to be read.
  function abortBodies(request, responseObject, reason) {
    const requestBody = request.body;
    if (requestBody !== null && requestBody.stream !== null &&
        !requestBody.stream.locked) {
      requestBody.stream.cancel(reason).catch(() => {});
    }
    if (responseObject === null) return;
    const body = responseObject[kState].body;
    if (body !== null && body.sink !== null) {
      body.sink.fail(reason);
    } else if (body !== null && body.stream !== null) {
      try {
        body.stream[kStreamState].controller.error(reason);
      } catch {
        // The stream is closed or errored already.
      }
    }
  }

  fetch = async function fetch(input, init = undefined) {
    requireArguments(arguments.length, 1, 'fetch');
    try {
      return await fetchImpl(input, init);
    } catch (err) {
      // The failure was made on a later tick; give it the caller's stack,
      // which only an async function still knows here.
      if (typeof err === 'object' && err !== null &&
          Object.isExtensible(err)) {
        Error.captureStackTrace(err, fetch);
      }
      throw err;
    }
  };
  FetchRequest = Request;
}

module.exports = { fetch, FormData, Headers, Response, Request: FetchRequest };
