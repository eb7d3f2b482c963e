'use strict';

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  Error,
  FunctionPrototypeCall,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ReflectApply,
  RegExpPrototypeExec,
  Symbol,
} = primordials;

const net = require('net');
const EE = require('events');
const assert = require('internal/assert');
const {
  parsers,
  freeParser,
  continueExpression,
  chunkExpression,
  kIncomingMessage,
  HTTPParser,
  isLenient,
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  prepareError,
} = require('_http_common');
const { ConnectionsList } = internalBinding('http_parser');
const {
  kUniqueHeaders,
  parseUniqueHeadersOption,
  OutgoingMessage,
} = require('_http_outgoing');
const {
  kOutHeaders,
  kNeedDrain,
  isTraceHTTPEnabled,
  traceBegin,
  traceEnd,
  getNextTraceEventId,
} = require('internal/http');
const {
  defaultTriggerAsyncIdScope,
  getOrSetAsyncId,
} = require('internal/async_hooks');
const { IncomingMessage, expectHeader } = require('_http_incoming');
const {
  connResetException,
  codes: {
    ERR_HTTP_REQUEST_TIMEOUT,
    ERR_HTTP_HEADERS_SENT,
    ERR_HTTP_INVALID_STATUS_CODE,
    ERR_HTTP_SOCKET_ENCODING,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CHAR,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');
const {
  validateInteger,
  validateBoolean,
  validateObject,
} = require('internal/validators');
const Buffer = require('buffer').Buffer;
const { setInterval, clearInterval } = require('timers');
const { kTimeout } = require('internal/timers');
const {
  hasObserver,
  startPerf,
  stopPerf,
} = require('internal/perf/observe');

const kServerResponseStatistics = Symbol('ServerResponseStatistics');
const dc = require('diagnostics_channel');
const onRequestStartChannel = dc.channel('http.server.request.start');
const onResponseFinishChannel = dc.channel('http.server.response.finish');

const kServerResponse = Symbol('ServerResponse');
const kConnectionState = Symbol('kConnectionState');
const kConnections = Symbol('http.server.connections');
const kConnectionsCheckingInterval =
  Symbol('http.server.connectionsCheckingInterval');

const STATUS_CODES = {
  100: 'Continue',
  101: 'Switching Protocols',
  102: 'Processing',
  103: 'Early Hints',
  200: 'OK',
  201: 'Created',
  202: 'Accepted',
  203: 'Non-Authoritative Information',
  204: 'No Content',
  205: 'Reset Content',
  206: 'Partial Content',
  207: 'Multi-Status',
  208: 'Already Reported',
  226: 'IM Used',
  300: 'Multiple Choices',
  301: 'Moved Permanently',
  302: 'Found',
  303: 'See Other',
  304: 'Not Modified',
  305: 'Use Proxy',
  307: 'Temporary Redirect',
  308: 'Permanent Redirect',
  400: 'Bad Request',
  401: 'Unauthorized',
  402: 'Payment Required',
  403: 'Forbidden',
  404: 'Not Found',
  405: 'Method Not Allowed',
  406: 'Not Acceptable',
  407: 'Proxy Authentication Required',
  408: 'Request Timeout',
  409: 'Conflict',
  410: 'Gone',
  411: 'Length Required',
  412: 'Precondition Failed',
  413: 'Payload Too Large',
  414: 'URI Too Long',
  415: 'Unsupported Media Type',
  416: 'Range Not Satisfiable',
  417: 'Expectation Failed',
  418: 'I\'m a Teapot',
  421: 'Misdirected Request',
  422: 'Unprocessable Entity',
  423: 'Locked',
  424: 'Failed Dependency',
  425: 'Too Early',
  426: 'Upgrade Required',
  428: 'Precondition Required',
  429: 'Too Many Requests',
  431: 'Request Header Fields Too Large',
  451: 'Unavailable For Legal Reasons',
  500: 'Internal Server Error',
  501: 'Not Implemented',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout',
  505: 'HTTP Version Not Supported',
  506: 'Variant Also Negotiates',
  507: 'Insufficient Storage',
  508: 'Loop Detected',
  509: 'Bandwidth Limit Exceeded',
  510: 'Not Extended',
  511: 'Network Authentication Required',
};

const kOnExecute = HTTPParser.kOnExecute | 0;
const kOnTimeout = HTTPParser.kOnTimeout | 0;
const kLenientAll = HTTPParser.kLenientAll | 0;
const kLenientNone = HTTPParser.kLenientNone | 0;

class HTTPServerAsyncResource {
  constructor(type, socket) {
    this.type = type;
    this.socket = socket;
  }
}

function ServerResponse(req, options) {
  FunctionPrototypeCall(OutgoingMessage, this, options);

  if (req.method === 'HEAD') this._hasBody = false;

  this.req = req;
  this.sendDate = true;
  this._sent100 = false;
  this._expect_continue = false;

  if (req.httpVersionMajor < 1 || req.httpVersionMinor < 1) {
    this.useChunkedEncodingByDefault =
      RegExpPrototypeExec(chunkExpression, req.headers.te) !== null;
    this.shouldKeepAlive = false;
  }
}
ObjectSetPrototypeOf(ServerResponse.prototype, OutgoingMessage.prototype);
ObjectSetPrototypeOf(ServerResponse, OutgoingMessage);

const HTTP_SERVER_TRACE_EVENT_NAME = 'http.server.request';

ServerResponse.prototype._finish = function _finish() {
  if (this._traceEventId) {
    traceEnd(HTTP_SERVER_TRACE_EVENT_NAME, this._traceEventId, {
      url: this.req?.url,
      statusCode: this.statusCode,
    });
  }
  if (this[kServerResponseStatistics] && hasObserver('http')) {
    stopPerf(this, kServerResponseStatistics, {
      detail: {
        res: {
          statusCode: this.statusCode,
          statusMessage: this.statusMessage,
          headers: typeof this.getHeaders === 'function' ? this.getHeaders() : {},
        },
      },
    });
  }
  FunctionPrototypeCall(OutgoingMessage.prototype._finish, this);
};

ServerResponse.prototype.statusCode = 200;
ServerResponse.prototype.statusMessage = undefined;

function onServerResponseClose() {
  // The socket's 'close' while it carries this response; `this` is the
  // socket.
  const res = this._httpMessage;
  if (res) emitCloseNT(res);
}

ServerResponse.prototype.assignSocket = function assignSocket(socket) {
  if (socket._httpMessage) {
    throw new Error('Socket already assigned');
  }
  socket._httpMessage = this;
  // The server's wrapper of `on` only watches for 'data' and 'readable'
  // (and lets go of the socket once its parser is gone).
  if (socket.on === socketOnWrapped && socket.parser)
    FunctionPrototypeCall(net.Socket.prototype.on, socket, 'close',
                          onServerResponseClose);
  else
    socket.on('close', onServerResponseClose);
  this.socket = socket;
  this.emit('socket', socket);
  this._flush();
};

ServerResponse.prototype.detachSocket = function detachSocket(socket) {
  assert(socket._httpMessage === this);
  socket.removeListener('close', onServerResponseClose);
  socket._httpMessage = null;
  this.socket = null;
};

ServerResponse.prototype.writeContinue = function writeContinue(cb) {
  this._writeRaw('HTTP/1.1 100 Continue\r\n\r\n', 'ascii', cb);
  this._sent100 = true;
};

ServerResponse.prototype.writeProcessing = function writeProcessing(cb) {
  this._writeRaw('HTTP/1.1 102 Processing\r\n\r\n', 'ascii', cb);
};

const linkValueRegExp = new RegExp(
  '^<[^>]*>\\s*;\\s*rel=(?:"[^"]*"|[^";,\\s]*)' +
  '(?:\\s*;\\s*(?:as|anchor|title|crossorigin|disabled|fetchpriority|rel|' +
  'referrerpolicy)(?:=(?:"[^"]*"|[^";,\\s]*))?)*$');

// A Link value: a string or an array of strings, each a target in angle
// brackets with its parameters; an array is joined with ", ".
function validateLinkHeaderValue(hints) {
  const check = (link) =>
    typeof link === 'string' &&
    RegExpPrototypeExec(linkValueRegExp, link) !== null;
  if (typeof hints === 'string' && check(hints)) return hints;
  if (ArrayIsArray(hints)) {
    let ok = true;
    for (let i = 0; i < hints.length; i++) ok = ok && check(hints[i]);
    if (ok) return ArrayPrototypeJoin(hints, ', ');
  }
  throw new ERR_INVALID_ARG_VALUE(
    'hints',
    hints,
    'must be an array or string of format "</styles.css>; rel=preload; as=style"',
  );
}

ServerResponse.prototype.writeEarlyHints = function writeEarlyHints(hints, cb) {
  let head = 'HTTP/1.1 103 Early Hints\r\n';

  validateObject(hints, 'hints');

  if (hints.link === null || hints.link === undefined) {
    return;
  }

  const link = validateLinkHeaderValue(hints.link);

  if (link.length === 0) {
    return;
  }

  head += 'Link: ' + link + '\r\n';

  for (const key of ObjectKeys(hints)) {
    if (key !== 'link') {
      head += key + ': ' + hints[key] + '\r\n';
    }
  }

  head += '\r\n';

  this._writeRaw(head, 'ascii', cb);
};

ServerResponse.prototype._implicitHeader = function _implicitHeader() {
  this.writeHead(this.statusCode);
};

// By status code: the text last sent with it and its status line.
const statusLines = { __proto__: null };

ServerResponse.prototype.writeHead = writeHead;
function writeHead(statusCode, reason, obj) {
  const originalStatusCode = statusCode;

  statusCode |= 0;
  if (statusCode < 100 || statusCode > 999) {
    throw new ERR_HTTP_INVALID_STATUS_CODE(originalStatusCode);
  }

  if (typeof reason === 'string') {
    this.statusMessage = reason;
  } else {
    if (!this.statusMessage)
      this.statusMessage = STATUS_CODES[statusCode] || 'unknown';
    obj ??= reason;
  }
  this.statusCode = statusCode;

  let headers;
  if (this[kOutHeaders]) {
    // Headers set earlier: the given ones join the map.
    let k;
    if (ArrayIsArray(obj)) {
      if (obj.length % 2 !== 0) {
        throw new ERR_INVALID_ARG_VALUE('headers', obj);
      }

      for (let n = 0; n < obj.length; n += 2) {
        k = obj[n + 0];
        if (k) this.setHeader(k, obj[n + 1]);
      }
    } else if (obj) {
      const keys = ObjectKeys(obj);
      for (let i = 0; i < keys.length; i++) {
        k = keys[i];
        if (k) this.setHeader(k, obj[k]);
      }
    }
    if (k === undefined && this._header) {
      throw new ERR_HTTP_HEADERS_SENT('render');
    }
    headers = this[kOutHeaders];
  } else {
    // Rendered as given, without entering the map.
    headers = obj;
  }

  // The last line checked for each code is kept: most responses of a code
  // carry the same text.
  const statusMessage = this.statusMessage;
  const cached = statusLines[statusCode];
  let statusLine;
  if (cached !== undefined && cached.text === statusMessage) {
    statusLine = cached.line;
  } else {
    if (checkInvalidHeaderChar(statusMessage))
      throw new ERR_INVALID_CHAR('statusMessage');
    statusLine = `HTTP/1.1 ${statusCode} ${statusMessage}\r\n`;
    if (typeof statusMessage === 'string')
      statusLines[statusCode] = { text: statusMessage, line: statusLine };
  }

  if (statusCode === 204 || statusCode === 304 ||
      (statusCode >= 100 && statusCode <= 199)) {
    // 1xx, 204 and 304 never carry a body.
    this._hasBody = false;
  }

  // A client that asked for 100-continue and got no 100 may still be
  // sending the body we did not wait for.
  if (this._expect_continue && !this._sent100) {
    this.shouldKeepAlive = false;
  }

  this._storeHeader(statusLine, headers);

  return this;
}

ServerResponse.prototype.writeHeader = ServerResponse.prototype.writeHead;

function storeHTTPOptions(options) {
  this[kIncomingMessage] = options.IncomingMessage || IncomingMessage;
  this[kServerResponse] = options.ServerResponse || ServerResponse;

  const maxHeaderSize = options.maxHeaderSize;
  if (maxHeaderSize !== undefined)
    validateInteger(maxHeaderSize, 'maxHeaderSize', 0);
  this.maxHeaderSize = maxHeaderSize;

  const insecureHTTPParser = options.insecureHTTPParser;
  if (insecureHTTPParser !== undefined)
    validateBoolean(insecureHTTPParser, 'options.insecureHTTPParser');
  this.insecureHTTPParser = insecureHTTPParser;

  // Time-outs in milliseconds, each an integer of at least 0.
  const timeoutDefaults = [
    ['requestTimeout', 300_000],
    ['headersTimeout', 60_000],
    ['keepAliveTimeout', 5_000],
    ['connectionsCheckingInterval', 30_000],
  ];
  for (const { 0: name, 1: fallback } of timeoutDefaults) {
    const value = options[name];
    if (value !== undefined) validateInteger(value, name, 0);
    this[name] = value ?? fallback;
  }

  if (this.requestTimeout > 0 && this.headersTimeout > 0 &&
      this.headersTimeout >= this.requestTimeout) {
    throw new ERR_OUT_OF_RANGE('headersTimeout', '< requestTimeout',
                               this.headersTimeout);
  }
}

function setupConnectionsTracking() {
  this[kConnections] = new ConnectionsList();

  // Started whatever the time-outs are, so later changes take effect.
  this[kConnectionsCheckingInterval] =
    setInterval(checkConnections.bind(this),
                this.connectionsCheckingInterval).unref();
}

function Server(options, requestListener) {
  if (!(this instanceof Server)) return new Server(options, requestListener);

  if (typeof options === 'function') {
    requestListener = options;
    options = {};
  } else if (options == null) {
    options = {};
  } else {
    validateObject(options, 'options');
  }
  options = { ...options };

  storeHTTPOptions.call(this, options);
  FunctionPrototypeCall(
    net.Server,
    this,
    {
      allowHalfOpen: true,
      noDelay: options.noDelay ?? true,
      keepAlive: options.keepAlive,
      keepAliveInitialDelay: options.keepAliveInitialDelay,
    });

  if (requestListener) {
    this.on('request', requestListener);
  }

  // Whether a request whose client ended its side may still be answered.
  this.httpAllowHalfOpen = false;

  this.on('connection', connectionListener);

  this.timeout = 0;
  this.maxHeadersCount = null;
  this.maxRequestsPerSocket = 0;
  setupConnectionsTracking.call(this);
  this[kUniqueHeaders] = parseUniqueHeadersOption(options.uniqueHeaders);
}
ObjectSetPrototypeOf(Server.prototype, net.Server.prototype);
ObjectSetPrototypeOf(Server, net.Server);

Server.prototype.close = function() {
  clearInterval(this[kConnectionsCheckingInterval]);
  ReflectApply(net.Server.prototype.close, this, arguments);
};

Server.prototype.closeAllConnections = function() {
  const connections = this[kConnections].all();

  for (let i = 0, l = connections.length; i < l; i++) {
    connections[i].socket.destroy();
  }
};

Server.prototype.closeIdleConnections = function() {
  const connections = this[kConnections].idle();

  for (let i = 0, l = connections.length; i < l; i++) {
    const socket = connections[i].socket;
    if (socket && !socket._httpMessage) {
      socket.destroy();
    }
  }
};

Server.prototype.setTimeout = function setTimeout(msecs, callback) {
  this.timeout = msecs;
  if (callback)
    this.on('timeout', callback);
  return this;
};

// A rejected 'request' handler answers 500 when it still can, without the
// headers the handler had set.
Server.prototype[EE.captureRejectionSymbol] = function(err, event, ...args) {
  if (event !== 'request') {
    this.emit('error', err);
    return;
  }
  const res = args[1];
  if (!res.headersSent && !res.writableEnded) {
    const names = res.getHeaderNames();
    for (let i = 0; i < names.length; i++) {
      res.removeHeader(names[i]);
    }
    res.statusCode = 500;
    res.end(STATUS_CODES[500]);
  } else {
    res.destroy();
  }
};

function checkConnections() {
  if (this.headersTimeout === 0 && this.requestTimeout === 0) {
    return;
  }

  const expired = this[kConnections].expired(this.headersTimeout,
                                             this.requestTimeout);

  for (let i = 0; i < expired.length; i++) {
    const socket = expired[i].socket;

    if (socket) {
      onRequestTimeout(socket);
    }
  }
}

function connectionListener(socket) {
  defaultTriggerAsyncIdScope(
    getOrSetAsyncId(socket), connectionListenerInternal, this, socket,
  );
}

function connectionListenerInternal(server, socket) {
  socket.server = server;

  // A time-out nobody listens for destroys the socket (socketOnTimeout).
  if (server.timeout && typeof socket.setTimeout === 'function')
    socket.setTimeout(server.timeout);
  socket.on('timeout', socketOnTimeout);

  const parser = parsers.alloc();

  const lenient = server.insecureHTTPParser === undefined ?
    isLenient() : server.insecureHTTPParser;

  parser.initialize(
    HTTPParser.REQUEST,
    new HTTPServerAsyncResource('HTTPINCOMINGMESSAGE', socket),
    server.maxHeaderSize || 0,
    lenient ? kLenientAll : kLenientNone,
    server[kConnections],
  );
  parser.socket = socket;
  socket.parser = parser;

  if (typeof server.maxHeadersCount === 'number') {
    parser.maxHeaderPairs = server.maxHeadersCount << 1;
  }

  const state = {
    onData: null,
    onEnd: null,
    onClose: null,
    onDrain: null,
    // Shared by every response on the connection, so that a request makes
    // no functions of its own.
    onPendingData: null,
    socket,
    server,
    outgoing: [],
    incoming: [],
    // Bytes queued by responses still waiting for the socket; above the
    // socket's high-water mark reading stops until they drain.
    outgoingData: 0,
    requestsCount: 0,
    keepAliveTimeoutSet: false,
    // The socket's timer while it is the keep-alive one (see
    // resetSocketTimeout).
    keepAliveTimer: null,
  };
  socket[kConnectionState] = state;
  state.onData = socketOnData.bind(undefined, server, socket, parser, state);
  state.onEnd = socketOnEnd.bind(undefined, server, socket, parser, state);
  state.onClose = socketOnClose.bind(undefined, socket, state);
  state.onDrain = socketOnDrain.bind(undefined, socket, state);
  state.onPendingData = updateOutgoingData.bind(undefined, socket, state);
  socket.on('data', state.onData);
  socket.on('error', socketOnError);
  socket.on('end', state.onEnd);
  socket.on('close', state.onClose);
  socket.on('drain', state.onDrain);
  parser.onIncoming = parserOnIncoming.bind(undefined, server, socket, state);

  // A consumed socket emits no 'data': these keep its handle's reading
  // in step with pause() and resume().
  socket.on('resume', onSocketResume);
  socket.on('pause', onSocketPause);

  // A 'data' or 'readable' listener takes the bytes back from the parser.
  socket.on = socketOnWrapped;
  socket.addListener = socketAddListenerWrapped;
  socket.prependListener = socketPrependListenerWrapped;
  socket.setEncoding = socketSetEncoding;

  // Reads go straight into the parser, unless another consumer has the
  // handle already.
  if (socket._handle?.isStreamBase &&
      !socket._handle._consumed) {
    parser._consumed = true;
    socket._handle._consumed = true;
    parser.consume(socket._handle);
  }
  parser[kOnExecute] =
    onParserExecute.bind(undefined, server, socket, parser, state);

  parser[kOnTimeout] =
    onParserTimeout.bind(undefined, server, socket);

  socket._paused = false;
}

function socketSetEncoding() {
  throw new ERR_HTTP_SOCKET_ENCODING();
}

function updateOutgoingData(socket, state, delta) {
  state.outgoingData += delta;
  socketOnDrain(socket, state);
}

function socketOnDrain(socket, state) {
  const needPause = state.outgoingData > socket.writableHighWaterMark;

  if (socket._paused && !needPause) {
    socket._paused = false;
    if (socket.parser)
      socket.parser.resume();
    socket.resume();
  }

  const msg = socket._httpMessage;
  if (msg && !msg.finished && msg[kNeedDrain]) {
    msg[kNeedDrain] = false;
    msg.emit('drain');
  }
}

function socketOnTimeout() {
  // The keep-alive timer left armed during a request is not a time-out of
  // that request.
  const state = this[kConnectionState];
  if (state !== undefined && !state.keepAliveTimeoutSet &&
      state.keepAliveTimer !== null && this[kTimeout] === state.keepAliveTimer) {
    return;
  }
  const req = this.parser?.incoming;
  const reqTimeout = req && !req.complete && req.emit('timeout', this);
  const res = this._httpMessage;
  const resTimeout = res && res.emit('timeout', this);
  const serverTimeout = this.server.emit('timeout', this);

  if (!reqTimeout && !resTimeout && !serverTimeout)
    this.destroy();
}

function socketOnClose(socket, state) {
  // Release the parser before anything else can reach it.
  freeParser(socket.parser, null, socket);
  abortIncoming(state.incoming);
}

function abortIncoming(incoming) {
  while (incoming.length) {
    const req = incoming.shift();
    req.destroy(connResetException('aborted'));
  }
}

function socketOnEnd(server, socket, parser, state) {
  const ret = parser.finish();

  if (ret instanceof Error) {
    prepareError(ret, parser);
    socketOnError.call(socket, ret);
    return;
  }

  // The requests still open are aborted by the 'close' that follows, once
  // the socket is destroyed: aborting them here would destroy it with their
  // "aborted" error, an 'error' event nobody expects of a peer's end.
  if (!server.httpAllowHalfOpen) {
    if (socket.writable) socket.end();
  } else if (state.outgoing.length) {
    state.outgoing[state.outgoing.length - 1]._last = true;
  } else if (socket._httpMessage) {
    socket._httpMessage._last = true;
  } else if (socket.writable) {
    socket.end();
  }
}

function socketOnData(server, socket, parser, state, d) {
  assert(!socket._paused);

  const ret = parser.execute(d);

  onParserExecuteCommon(server, socket, parser, state, ret, d);
}

function onRequestTimeout(socket) {
  socketOnError.call(socket, new ERR_HTTP_REQUEST_TIMEOUT());
}

function onParserExecute(server, socket, parser, state, ret) {
  // A consumed socket's read did not pass the socket: its inactivity timer
  // is refreshed here.
  socket._unrefTimer();
  onParserExecuteCommon(server, socket, parser, state, ret, undefined);
}

function onParserTimeout(server, socket) {
  const serverTimeout = server.emit('timeout', socket);

  if (!serverTimeout)
    socket.destroy();
}

const noop = () => {};
const badRequestResponse = Buffer.from(
  `HTTP/1.1 400 ${STATUS_CODES[400]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);
const requestTimeoutResponse = Buffer.from(
  `HTTP/1.1 408 ${STATUS_CODES[408]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);
const requestEntityTooLargeResponse = Buffer.from(
  `HTTP/1.1 413 ${STATUS_CODES[413]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);
const requestHeaderFieldsTooLargeResponse = Buffer.from(
  `HTTP/1.1 431 ${STATUS_CODES[431]}\r\n` +
  'Connection: close\r\n\r\n', 'ascii',
);

function socketOnError(e) {
  // One answer per socket: later errors go nowhere.
  this.removeListener('error', socketOnError);

  if (this.listenerCount('error', noop) === 0) {
    this.on('error', noop);
  }

  if (!this.server.emit('clientError', e, this)) {
    // The response headers may already be out: then only the socket goes.
    if (this.writable && (!this._httpMessage || !this._httpMessage._headerSent)) {
      let response;

      switch (e.code) {
        case 'HPE_HEADER_OVERFLOW':
          response = requestHeaderFieldsTooLargeResponse;
          break;
        case 'HPE_CHUNK_EXTENSIONS_OVERFLOW':
          response = requestEntityTooLargeResponse;
          break;
        case 'ERR_HTTP_REQUEST_TIMEOUT':
          response = requestTimeoutResponse;
          break;
        default:
          response = badRequestResponse;
          break;
      }

      this.write(response);
    }
    this.destroy(e);
  }
}

function onParserExecuteCommon(server, socket, parser, state, ret, d) {
  resetSocketTimeout(server, socket, state);

  if (ret instanceof Error) {
    prepareError(ret, parser, d);
    socketOnError.call(socket, ret);
  } else if (parser.incoming && parser.incoming.upgrade) {
    const req = parser.incoming;
    const eventName = req.method === 'CONNECT' ? 'connect' : 'upgrade';

    if (eventName === 'upgrade' || server.listenerCount(eventName) > 0) {
      const bodyHead = d ?
        d.slice(ret, d.length) :
        parser.getCurrentBuffer().slice(ret);
      unconsume(parser, socket);
      parser.finish();
      freeParser(parser, req, socket);
      parser = null;

      socket.removeListener('data', state.onData);
      socket.removeListener('end', state.onEnd);
      socket.removeListener('close', state.onClose);
      socket.removeListener('drain', state.onDrain);
      socket.removeListener('error', socketOnError);
      socket.removeListener('timeout', socketOnTimeout);
      unwrapSocketListeners(socket);

      socket.readableFlowing = null;

      server.emit(eventName, req, socket, bodyHead);
    } else {
      // CONNECT that nobody handles.
      socket.destroy();
    }
  } else if (parser.incoming && parser.incoming.method === 'PRI') {
    // The HTTP/2 preface on an HTTP/1 server: nothing to answer.
    socket.destroy();
  }

  if (socket._paused && socket.parser) {
    // parserOnIncoming paused the socket during this read; the parser
    // follows only now that execute has returned.
    socket.parser.pause();
  }
}

function clearIncoming(req) {
  req = req || this;
  const parser = req.socket?.parser;
  // The parser lets go of the request once its body has been read, or at
  // once when the whole message is in: nothing more comes to it then.
  if (parser && parser.incoming === req) {
    if (req.readableEnded || req.complete) {
      parser.incoming = null;
    } else {
      req.on('end', clearIncoming);
    }
  }
}

function onResponseFinish() {
  const state = this[kConnectionState];
  resOnFinish(this.req, this, state.socket, state, state.server);
}

function resOnFinish(req, res, socket, state, server) {
  // Responses finish in request order; abortIncoming may have emptied the
  // queue already.
  assert(state.incoming.length === 0 || state.incoming[0] === req);

  state.incoming.shift();

  if (onResponseFinishChannel.hasSubscribers) {
    onResponseFinishChannel.publish({
      request: req, response: res, socket, server,
    });
  }

  // A body nobody read is read and dropped, so the next request on the
  // connection can be parsed.
  if (!req._consuming && !req._readableState.resumeScheduled)
    req._dump();

  res.detachSocket(socket);
  clearIncoming(req);
  process.nextTick(emitCloseNT, res);

  if (res._last) {
    if (typeof socket.destroySoon === 'function') {
      socket.destroySoon();
    } else {
      socket.end();
    }
  } else if (state.outgoing.length === 0) {
    if (server.keepAliveTimeout && typeof socket.setTimeout === 'function') {
      if (state.keepAliveTimer !== null && socket[kTimeout] === state.keepAliveTimer) {
        // Still ours: the idle period starts now.
        socket._unrefTimer();
      } else {
        socket.setTimeout(server.keepAliveTimeout);
        state.keepAliveTimer = server.timeout ? null : socket[kTimeout];
      }
      state.keepAliveTimeoutSet = true;
    }
  } else {
    // The next pipelined response takes the socket.
    const m = state.outgoing.shift();
    if (m) {
      m.assignSocket(socket);
    }
  }
}

function emitCloseNT(self) {
  if (!self._closed) {
    self.destroyed = true;
    self._closed = true;
    self.emit('close');
  }
}

// The parser's onIncoming for a server: a request's headers are complete.
// Its result tells the parser 0 (go on) or 2 (upgrade).
function parserOnIncoming(server, socket, state, req, keepAlive) {
  resetSocketTimeout(server, socket, state);

  if (req.upgrade) {
    req.upgrade = req.method === 'CONNECT' ||
                  server.listenerCount('upgrade') > 0;
    if (req.upgrade)
      return 2;
  }

  state.incoming.push(req);

  // Pipelined requests stop being read while the answers pile up.
  if (!socket._paused) {
    const ws = socket._writableState;
    if (ws.needDrain || state.outgoingData >= socket.writableHighWaterMark) {
      socket._paused = true;
      // The parser is paused after execute returns (onParserExecuteCommon).
      socket.pause();
    }
  }

  const res = new server[kServerResponse](req,
                                          {
                                            highWaterMark: socket.writableHighWaterMark,
                                          });
  res._keepAliveTimeout = server.keepAliveTimeout;
  res._maxRequestsPerSocket = server.maxRequestsPerSocket;
  if (isTraceHTTPEnabled()) {
    res._traceEventId = getNextTraceEventId();
    traceBegin(HTTP_SERVER_TRACE_EVENT_NAME, res._traceEventId);
  }
  if (hasObserver('http')) {
    startPerf(res, kServerResponseStatistics, {
      type: 'http',
      name: 'HttpRequest',
      detail: {
        req: { method: req.method, url: req.url, headers: req.headers },
      },
    });
  }
  res._onPendingData = state.onPendingData;

  res.shouldKeepAlive = keepAlive;
  res[kUniqueHeaders] = server[kUniqueHeaders];

  if (onRequestStartChannel.hasSubscribers) {
    onRequestStartChannel.publish({
      request: req, response: res, socket, server,
    });
  }

  if (socket._httpMessage) {
    // An earlier response still owns the socket.
    state.outgoing.push(res);
  } else {
    res.assignSocket(socket);
  }

  res[kConnectionState] = state;
  res.on('finish', onResponseFinish);

  let handled = false;
  let expect;

  if (req.httpVersionMajor === 1 && req.httpVersionMinor === 1) {
    // A request limit of 0 means no limit.
    if (server.maxRequestsPerSocket > 0) {
      state.requestsCount++;
      res.maxRequestsOnConnectionReached = (
        server.maxRequestsPerSocket <= state.requestsCount);
    }

    if (server.maxRequestsPerSocket &&
        (server.maxRequestsPerSocket < state.requestsCount)) {
      handled = true;
      server.emit('dropRequest', req, socket);
      res.writeHead(503);
      res.end();
    } else if ((expect = expectHeader(req)) !== undefined) {
      handled = true;

      if (RegExpPrototypeExec(continueExpression, expect) !== null) {
        res._expect_continue = true;

        if (server.listenerCount('checkContinue') > 0) {
          server.emit('checkContinue', req, res);
        } else {
          res.writeContinue();
          server.emit('request', req, res);
        }
      } else if (server.listenerCount('checkExpectation') > 0) {
        server.emit('checkExpectation', req, res);
      } else {
        res.writeHead(417);
        res.end();
      }
    }
  }

  if (!handled) {
    server.emit('request', req, res);
  }

  return 0;
}

// A request begins: the keep-alive time-out no longer applies. Without an
// inactivity time-out of the server the keep-alive timer stays armed, and
// socketOnTimeout ignores it until the next idle period re-arms it; making
// and dropping a timer for every request costs more than the request.
function resetSocketTimeout(server, socket, state) {
  if (!state.keepAliveTimeoutSet)
    return;

  state.keepAliveTimeoutSet = false;
  if (state.keepAliveTimer !== null && !server.timeout &&
      socket[kTimeout] === state.keepAliveTimer) {
    return;
  }
  state.keepAliveTimer = null;
  socket.setTimeout(server.timeout || 0);
}

function onSocketResume() {
  // 'resume' arrives on a later tick: a socket the server paused in the
  // meantime stays paused.
  if (this._paused) {
    this.pause();
    return;
  }

  if (this._handle && !this._handle.reading) {
    this._handle.reading = true;
    this._handle.readStart();
  }
}

function onSocketPause() {
  if (this._handle && this._handle.reading) {
    this._handle.reading = false;
    this._handle.readStop();
  }
}

function unconsume(parser, socket) {
  if (socket._handle) {
    if (parser._consumed)
      parser.unconsume();
    parser._consumed = false;
    socket.removeListener('pause', onSocketPause);
    socket.removeListener('resume', onSocketResume);
  }
}

// Made once: every connection's socket shares them.
const socketOnWrapped = generateSocketListenerWrapper('on');
const socketAddListenerWrapped = generateSocketListenerWrapper('addListener');
const socketPrependListenerWrapped =
  generateSocketListenerWrapper('prependListener');

function generateSocketListenerWrapper(originalFnName) {
  return function socketListenerWrap(ev, fn) {
    const res = net.Socket.prototype[originalFnName].call(this, ev, fn);
    if (!this.parser) {
      this.on = net.Socket.prototype.on;
      this.addListener = net.Socket.prototype.addListener;
      this.prependListener = net.Socket.prototype.prependListener;
      return res;
    }

    if (ev === 'data' || ev === 'readable')
      unconsume(this.parser, this);

    return res;
  };
}

function unwrapSocketListeners(socket) {
  socket.on = net.Socket.prototype.on;
  socket.addListener = net.Socket.prototype.addListener;
  socket.prependListener = net.Socket.prototype.prependListener;
  socket.setEncoding = net.Socket.prototype.setEncoding;
}

module.exports = {
  STATUS_CODES,
  Server,
  ServerResponse,
  setupConnectionsTracking,
  storeHTTPOptions,
  _connectionListener: connectionListener,
  kServerResponse,
  kConnections,
  HTTPServerAsyncResource,
};
