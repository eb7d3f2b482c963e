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

const noop = () => {};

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

function spanOf(at, length) {
  const start = at - currentBufferPtr;
  return currentData.subarray(start, start + length);
}

function parserImports() {
  return {
    env: {
      wasm_on_url: () => 0,
      wasm_on_status: (p, at, length) => currentParser.onStatus(spanOf(at, length)),
      wasm_on_message_begin: (p) => currentParser.onMessageBegin(),
      wasm_on_header_field: (p, at, length) =>
        currentParser.onHeaderField(spanOf(at, length)),
      wasm_on_header_value: (p, at, length) =>
        currentParser.onHeaderValue(spanOf(at, length)),
      wasm_on_headers_complete: (p, statusCode, upgrade, shouldKeepAlive) =>
        currentParser.onHeadersComplete(statusCode, Boolean(upgrade), Boolean(shouldKeepAlive)),
      wasm_on_body: (p, at, length) => currentParser.onBody(spanOf(at, length)),
      wasm_on_message_complete: (p) => currentParser.onMessageComplete(),
    },
  };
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
// code and the offset in `data` where the parser stopped.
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
  new Uint8Array(instance.memory.buffer, currentBufferPtr, length).set(data);
  let ret;
  currentParser = parser;
  currentData = data;
  try {
    ret = instance.orvex_execute(ptr, currentBufferPtr, length);
  } finally {
    currentParser = null;
    currentData = null;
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
    this.statusCode = null;
    this.statusText = '';
    this.upgrade = false;
    this.headers = [];
    this.headersSize = 0;
    this.headersMaxSize = client[kMaxHeadersSize];
    this.shouldKeepAlive = false;
    this.paused = false;
    this.kept = null;
    this.resume = this.resume.bind(this);
    this.bytesRead = 0;
    this.keepAlive = '';
    this.contentLength = '';
    this.maxResponseSize = client[kMaxResponseSize];
  }

  setTimeout(value, type) {
    this.timeoutType = type;
    if (value !== this.timeoutValue) {
      clearTimeout(this.timeout);
      if (value) {
        this.timeout = setTimeout(onParserTimeout, value, this);
        this.timeout.unref();
      } else {
        this.timeout = null;
      }
      this.timeoutValue = value;
    } else if (this.timeout) {
      this.timeout.refresh();
    }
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
    clearTimeout(this.timeout);
    this.timeout = null;
    this.timeoutValue = null;
    this.timeoutType = null;
    if (this.ptr !== 0) {
      wasm.free(this.ptr);
      this.ptr = 0;
    }
    this.kept = null;
  }

  onStatus(buf) {
    this.statusText += buf.toString('latin1');
    // The reason phrase counts with the headers: nothing else bounds it.
    return this.trackHeader(buf.length);
  }

  onMessageBegin() {
    const { socket, client } = this;
    if (socket.destroyed) return -1;
    if (!client[kQueue][client[kRunningIdx]]) return -1;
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

  onHeaderField(buf) {
    const { headers } = this;
    if (headers.length % 2 === 0) headers.push(buf);
    else headers[headers.length - 1] = Buffer.concat([headers[headers.length - 1], buf]);
    return this.trackHeader(buf.length);
  }

  onHeaderValue(buf) {
    const { headers } = this;
    const last = headers.length - 1;
    if (headers.length % 2 === 1) headers.push(buf);
    else headers[last] = Buffer.concat([headers[last], buf]);
    return this.trackHeader(buf.length);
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
    const headers = this.headers;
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
    request.onComplete(headers);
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

function onParserTimeout(parser) {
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
      for (let i = 0; i < headers.length; i += 2) {
        processHeader(this, headers[i], headers[i + 1]);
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

  onUpgrade(statusCode, headers, socket) {
    return this.handler.onUpgrade(statusCode, headers, socket);
  }

  onComplete(trailers) {
    if (this.aborted) return;
    this.completed = true;
    return this.handler.onComplete(trailers);
  }

  onError(error) {
    if (this.aborted) return;
    this.aborted = true;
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
  try {
    if (parserModule === null) await parserModulePromise;
    const socket = await new Promise((resolve, reject) => {
      client[kConnector]({
        host, hostname, protocol, port,
        servername: client[kServerName],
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
    client.emit('connect', client[kUrl], [client]);
  } catch (err) {
    if (client.destroyed) return;
    client[kConnecting] = false;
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

if (typeof fetch === 'function') module.exports = { fetch, FormData, Headers, Response, Request };
