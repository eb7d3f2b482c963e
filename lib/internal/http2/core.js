'use strict';

// HTTP/2 sessions and streams over the http2 binding, the servers that
// make server sessions for accepted sockets, and connect() for clients.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  MathMin,
  NumberIsNaN,
  ObjectAssign,
  ObjectCreate,
  ObjectKeys,
  Promise,
  ReflectApply,
  SafeMap,
  SafeSet,
  Symbol,
  Uint8Array,
} = primordials;

const assert = require('internal/assert');
const EventEmitter = require('events');
const fs = require('fs');
const net = require('net');
const tls = require('tls');
const { Duplex } = require('stream');
const { URL } = require('internal/url');
const { Buffer } = require('buffer');
const { utcDate } = require('internal/http');
const { owner_symbol } = require('internal/async_hooks').symbols;
const { promisify, customPromisifyArgs } = require('internal/util');
const {
  codes: {
    ERR_HTTP2_ALTSVC_INVALID_ORIGIN,
    ERR_HTTP2_ALTSVC_LENGTH,
    ERR_HTTP2_CONNECT_AUTHORITY,
    ERR_HTTP2_CONNECT_PATH,
    ERR_HTTP2_CONNECT_SCHEME,
    ERR_HTTP2_GOAWAY_SESSION,
    ERR_HTTP2_HEADERS_AFTER_RESPOND,
    ERR_HTTP2_HEADERS_SENT,
    ERR_HTTP2_INVALID_INFO_STATUS,
    ERR_HTTP2_INVALID_ORIGIN,
    ERR_HTTP2_INVALID_SESSION,
    ERR_HTTP2_INVALID_STREAM,
    ERR_HTTP2_MAX_PENDING_SETTINGS_ACK,
    ERR_HTTP2_NESTED_PUSH,
    ERR_HTTP2_NO_MEM,
    ERR_HTTP2_NO_SOCKET_MANIPULATION,
    ERR_HTTP2_ORIGIN_LENGTH,
    ERR_HTTP2_OUT_OF_STREAMS,
    ERR_HTTP2_PAYLOAD_FORBIDDEN,
    ERR_HTTP2_PING_CANCEL,
    ERR_HTTP2_PING_LENGTH,
    ERR_HTTP2_PUSH_DISABLED,
    ERR_HTTP2_SEND_FILE,
    ERR_HTTP2_SEND_FILE_NOSEEK,
    ERR_HTTP2_SESSION_ERROR,
    ERR_HTTP2_SETTINGS_CANCEL,
    ERR_HTTP2_SOCKET_BOUND,
    ERR_HTTP2_SOCKET_UNBOUND,
    ERR_HTTP2_STATUS_101,
    ERR_HTTP2_STATUS_INVALID,
    ERR_HTTP2_STREAM_CANCEL,
    ERR_HTTP2_STREAM_ERROR,
    ERR_HTTP2_STREAM_SELF_DEPENDENCY,
    ERR_HTTP2_TRAILERS_ALREADY_SENT,
    ERR_HTTP2_TRAILERS_NOT_READY,
    ERR_HTTP2_UNSUPPORTED_PROTOCOL,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CHAR,
    ERR_INVALID_HTTP_TOKEN,
    ERR_INVALID_RETURN_VALUE,
    ERR_OUT_OF_RANGE,
    ERR_SOCKET_CLOSED,
  },
  AbortError,
} = require('internal/errors');
const {
  validateBoolean,
  validateFunction,
  validateNumber,
  validateObject,
  validateUint32,
  validateInt32,
  isUint32,
} = require('internal/validators');
const { isArrayBufferView } = require('internal/util/types');
const {
  kAfterAsyncWrite,
  kUpdateTimer,
  kHandle,
  kSession,
  onStreamRead,
  setStreamTimeout,
  writeGeneric,
  writevGeneric,
} = require('internal/stream_base_commons');
const { kTimeout } = require('internal/timers');
const { clearTimeout, setTimeout: setTimer } = require('timers');
const { ShutdownWrap, kReadBytesOrError, streamBaseState } =
  internalBinding('stream_wrap');
const { UV_EOF } = internalBinding('uv');

const {
  assertValidPseudoHeader,
  assertValidPseudoHeaderResponse,
  assertValidPseudoHeaderTrailer,
  getAuthority,
  getDefaultSettings,
  getPackedSettings,
  getSettings,
  getUnpackedSettings,
  kNoPayloadMethods,
  kProxySocket,
  kSensitiveHeaders,
  kSocket,
  mapToHeaders,
  NghttpError,
  sessionName,
  toHeaderObject,
  updateOptionsBuffer,
  updateSettingsBuffer,
  validateSettings,
} = require('internal/http2/util');

const debugLog = require('internal/util/debuglog').debuglog('http2', (fn) => {
  debug = fn;
});
let debug = debugLog;
// The messages are built only when the section is on: streams pass through
// these several times each.
function debugSession(session, msg, ...args) {
  if (!debugLog.enabled) return;
  debug(`Http2Session %s: ${msg}`, sessionName(session[kType]), ...args);
}
function debugStream(id, type, msg, ...args) {
  if (!debugLog.enabled) return;
  debug(`Http2Stream %s [Http2Session %s]: ${msg}`, id, sessionName(type),
        ...args);
}

const binding = internalBinding('http2');
const { constants, nameForErrorCode } = binding;

const {
  NGHTTP2_CANCEL,
  NGHTTP2_REFUSED_STREAM,
  NGHTTP2_INTERNAL_ERROR,
  NGHTTP2_NO_ERROR,
  NGHTTP2_SESSION_CLIENT,
  NGHTTP2_SESSION_SERVER,
  NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE,
  NGHTTP2_ERR_INVALID_ARGUMENT,
  NGHTTP2_ERR_STREAM_CLOSED,
  NGHTTP2_ERR_NOMEM,
  NGHTTP2_HCAT_HEADERS,
  NGHTTP2_HCAT_PUSH_RESPONSE,
  NGHTTP2_HCAT_RESPONSE,
  NGHTTP2_FLAG_END_STREAM,
  HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_DATE,
  HTTP2_HEADER_METHOD,
  HTTP2_HEADER_PATH,
  HTTP2_HEADER_PROTOCOL,
  HTTP2_HEADER_SCHEME,
  HTTP2_HEADER_STATUS,
  HTTP2_HEADER_CONTENT_LENGTH,
  HTTP2_METHOD_CONNECT,
  HTTP2_METHOD_HEAD,
  HTTP_STATUS_CONTINUE,
  HTTP_STATUS_NO_CONTENT,
  HTTP_STATUS_NOT_MODIFIED,
  HTTP_STATUS_OK,
  HTTP_STATUS_SWITCHING_PROTOCOLS,
  STREAM_OPTION_EMPTY_PAYLOAD,
  STREAM_OPTION_GET_TRAILERS,
} = constants;
const {
  kSessionHasRemoteSettingsListeners,
  kSessionHasPingListeners,
  kSessionHasAltsvcListeners,
  kSessionRemoteSettingsIsUpToDate,
  kBitfield,
  kSessionPriorityListenerCount,
  kSessionFrameErrorListenerCount,
  kSessionMaxInvalidFrames,
  kSessionMaxRejectedStreams,
  kSessionUint8FieldCount,
} = binding;

const HTTP_STATUS_RESET_CONTENT = 205;
const { async_id_symbol } = require('internal/async_hooks').symbols;
const { defaultTriggerAsyncIdScope } = require('internal/async_hooks');
const { validateInteger } = require('internal/validators');
const kMaxInt = 2 ** 32 - 1;

const kMaxStreams = 2 ** 32 - 1;
const kMaxALTSVC = 2 ** 14 - 2;
const kQuotedString = /^[\x09\x20-\x5b\x5d-\x7e\x80-\xff]*$/;

const kAlpnProtocol = Symbol('alpnProtocol');
const kAuthority = Symbol('authority');
const kEncrypted = Symbol('encrypted');
const kID = Symbol('id');
const kInit = Symbol('init');
const kInfoHeaders = Symbol('sent-info-headers');
const kLocalSettings = Symbol('local-settings');
const kMaybeDestroy = Symbol('maybe-destroy');
const kOrigin = Symbol('origin');
const kOwner = owner_symbol;
const kPendingRequestCalls = Symbol('kPendingRequestCalls');
const kProceed = Symbol('proceed');
const kProtocol = Symbol('protocol');
const kRemoteSettings = Symbol('remote-settings');
const kSelectPadding = Symbol('select-padding');
const kSentHeaders = Symbol('sent-headers');
const kSentTrailers = Symbol('sent-trailers');
const kServer = Symbol('server');
const kState = Symbol('state');
const kType = Symbol('type');
const kWriteGeneric = Symbol('write-generic');
const kOptions = Symbol('options');
const kNativeFields = Symbol('kNativeFields');

const SESSION_FLAGS_PENDING = 0x0;
const SESSION_FLAGS_READY = 0x1;
const SESSION_FLAGS_CLOSED = 0x2;
const SESSION_FLAGS_DESTROYED = 0x4;

const STREAM_FLAGS_PENDING = 0x0;
const STREAM_FLAGS_READY = 0x1;
const STREAM_FLAGS_CLOSED = 0x2;
const STREAM_FLAGS_HEADERS_SENT = 0x4;
const STREAM_FLAGS_HEAD_REQUEST = 0x8;
const STREAM_FLAGS_ABORTED = 0x10;
const STREAM_FLAGS_HAS_TRAILERS = 0x20;

const kDefaultSocketTimeout = 10000;

// --- Native callbacks -------------------------------------------------------

function onSessionHeaders(handle, id, cat, flags, headers, sensitiveHeaders) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  const type = session[kType];
  session[kUpdateTimer]();
  const streams = session[kState].streams;
  const endOfStream = !!(flags & NGHTTP2_FLAG_END_STREAM);
  let stream = streams.get(id);
  const obj = toHeaderObject(headers, sensitiveHeaders);

  if (stream === undefined) {
    if (session.closed) {
      // A new stream on a closing session is refused at once.
      handle.rstStream(NGHTTP2_REFUSED_STREAM);
      handle.destroy();
      return;
    }
    if (type === NGHTTP2_SESSION_SERVER) {
      stream = new ServerHttp2Stream(session, handle, id, {}, obj);
      if (obj[HTTP2_HEADER_METHOD] === HTTP2_METHOD_HEAD) {
        stream.end();
        stream[kState].flags |= STREAM_FLAGS_HEAD_REQUEST;
      }
    } else {
      stream = new ClientHttp2Stream(session, handle, id, {});
      stream.end();
    }
    if (endOfStream) stream[kState].endAfterHeaders = true;
    process.nextTick(emit, session, 'stream', stream, obj, flags, headers);
  } else {
    let event;
    const status = obj[HTTP2_HEADER_STATUS];
    if (cat === NGHTTP2_HCAT_RESPONSE) {
      if (!endOfStream && status !== undefined && status >= 100 &&
          status < 200) {
        event = 'headers';
      } else {
        event = 'response';
      }
    } else if (cat === NGHTTP2_HCAT_PUSH_RESPONSE) {
      event = 'push';
    } else if (status !== undefined && status >= 200) {
      event = 'response';
    } else {
      event = endOfStream ? 'trailers' : 'headers';
    }
    if (status === 421 && session[kState].originSet !== undefined)
      session[kState].originSet.delete(stream[kOrigin]);
    debugStream(id, type, "emitting stream '%s' event", event);
    process.nextTick(emit, stream, event, obj, flags, headers);
  }
  if (endOfStream) stream.push(null);
}

function onPriority(id, parent, weight, exclusive) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  const stream = session[kState].streams.get(id);
  const emitter = stream === undefined ? session : stream;
  emitter[kUpdateTimer]();
  emitter.emit('priority', id, parent, weight, exclusive);
}

function onSettings() {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  session[kRemoteSettings] = undefined;
  process.nextTick(emit, session, 'remoteSettings', session.remoteSettings);
}

function onPing(payload) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  session.emit('ping', payload);
}

function onFrameError(id, type, code) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  const stream = session[kState].streams.get(id);
  const emitter = stream !== undefined ? stream : session;
  emitter[kUpdateTimer]();
  emitter.emit('frameError', type, code, id);
  if (stream !== undefined) stream.close(code);
  session.close();
}

function onGoawayData(code, lastStreamID, buf) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  const state = session[kState];
  state.goawayCode = code;
  state.goawayLastStreamID = lastStreamID;
  session.emit('goaway', code, lastStreamID, buf);
  if (code === NGHTTP2_NO_ERROR) {
    // nghttp2 sends a GOAWAY ahead of HEADERS submitted before it: close
    // once the frames read with it are handled, so that those streams are
    // served and our own GOAWAY names them as processed.
    setImmediate(() => session.close());
  } else {
    // The peer already knows: destroy without sending a GOAWAY of our own.
    session.destroy(new ERR_HTTP2_SESSION_ERROR(code), NGHTTP2_NO_ERROR);
  }
}

function onAltSvc(stream, origin, alt) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  session.emit('altsvc', alt, origin, stream);
}

function onOrigin(origins) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  if (!session.encrypted || session.destroyed) return;
  const originSet = initOriginSet(session);
  for (let n = 0; n < origins.length; n++) originSet.add(origins[n]);
  session.emit('origin', origins);
}

function onSessionInternalError(integerCode, customErrorCode) {
  if (this[kOwner] !== undefined)
    this[kOwner].destroy(new NghttpError(integerCode, customErrorCode));
}

function onStreamTrailers() {
  const stream = this[kOwner];
  if (stream === undefined) return;
  // nghttp2 asks again while the trailers wait for their immediate.
  if (stream[kState].trailersReady) return;
  stream[kState].trailersReady = true;
  if (stream.destroyed || stream.closed) return;
  if (!stream.emit('wantTrailers')) {
    // Nobody listens: end with empty trailers, from a later tick (the
    // binding cannot submit them from inside this callback).
    stream.sendTrailers({});
  }
}

function onStreamClose(code) {
  const stream = this[kOwner];
  if (!stream || stream.destroyed) return false;
  debugStream(stream[kID], stream[kSession][kType],
              'closed with code %d', code);
  if (!stream.closed) closeStream(stream, code, kNoRstStream);
  stream[kState].fd = -1;
  if (code !== NGHTTP2_NO_ERROR || stream.readableEnded ||
      !stream.readable) {
    stream.destroy();
  } else {
    stream.on('end', stream[kMaybeDestroy]);
    stream.push(null);
    // Let the data flow so that "end" comes.
    if (!stream.readableFlowing && stream[kState].didRead === false &&
        stream instanceof ServerHttp2Stream) {
      stream.resume();
    } else {
      stream.read(0);
    }
  }
  return true;
}

binding.setCallbackFunctions(
  onSessionInternalError,
  onPriority,
  onSettings,
  onPing,
  onSessionHeaders,
  onFrameError,
  onGoawayData,
  onAltSvc,
  onOrigin,
  onStreamTrailers,
  onStreamClose,
);

function emit(self, ...args) {
  ReflectApply(self.emit, self, args);
}

function initOriginSet(session) {
  let originSet = session[kState].originSet;
  if (originSet === undefined) {
    const socket = session[kSocket];
    session[kState].originSet = originSet = new SafeSet();
    if (socket && socket.servername != null) {
      let originString = `https://${socket.servername}`;
      if (socket.remotePort != null) originString += `:${socket.remotePort}`;
      originSet.add(originString);
    }
  }
  return originSet;
}

// --- Sessions ---------------------------------------------------------------

// Settings submitted while connecting go out at "connect".
function submitSettings(settings, callback) {
  if (this.destroyed) return;
  this[kUpdateTimer]();
  updateSettingsBuffer(settings);
  if (!this[kHandle].settings(FunctionPrototypeBind(settingsCallback, this,
                                                     callback))) {
    this.destroy(new ERR_HTTP2_MAX_PENDING_SETTINGS_ACK());
  }
}

function settingsCallback(cb, ack, duration) {
  this[kState].pendingAck--;
  this[kLocalSettings] = undefined;
  if (ack) {
    debugSession(this, 'settings received');
    const settings = this.localSettings;
    if (typeof cb === 'function') cb(null, settings, duration);
    this.emit('localSettings', settings);
  } else {
    debugSession(this, 'settings canceled');
    if (typeof cb === 'function') cb(new ERR_HTTP2_SETTINGS_CANCEL());
  }
}

function pingCallback(cb) {
  return function pingCallback(ack, duration, payload) {
    if (ack) cb(null, duration, payload);
    else cb(new ERR_HTTP2_PING_CANCEL());
  };
}

function submitGoaway(code, lastStreamID, opaqueData) {
  if (this.destroyed) return;
  this[kHandle].goaway(code, lastStreamID, opaqueData);
}

// Listener counts tell the native side which callbacks anyone waits for.
const kBitOf = {
  __proto__: null,
  ping: kSessionHasPingListeners,
  altsvc: kSessionHasAltsvcListeners,
  remoteSettings: kSessionHasRemoteSettingsListeners,
};

function sessionListenerAdded(name) {
  const bit = kBitOf[name];
  if (bit !== undefined) {
    this[kNativeFields][kBitfield] |= (1 << bit);
  } else if (name === 'priority') {
    this[kNativeFields][kSessionPriorityListenerCount]++;
  } else if (name === 'frameError') {
    this[kNativeFields][kSessionFrameErrorListenerCount]++;
  }
}

function sessionListenerRemoved(name) {
  const bit = kBitOf[name];
  if (bit !== undefined) {
    if (this.listenerCount(name) === 0)
      this[kNativeFields][kBitfield] &= ~(1 << bit);
  } else if (name === 'priority') {
    this[kNativeFields][kSessionPriorityListenerCount]--;
  } else if (name === 'frameError') {
    this[kNativeFields][kSessionFrameErrorListenerCount]--;
  }
}

function streamListenerAdded(name) {
  const session = this[kSession];
  if (!session) return;
  if (name === 'priority')
    session[kNativeFields][kSessionPriorityListenerCount]++;
  else if (name === 'frameError')
    session[kNativeFields][kSessionFrameErrorListenerCount]++;
}

function streamListenerRemoved(name) {
  const session = this[kSession];
  if (!session) return;
  if (name === 'priority')
    session[kNativeFields][kSessionPriorityListenerCount]--;
  else if (name === 'frameError')
    session[kNativeFields][kSessionFrameErrorListenerCount]--;
}

function setupHandle(socket, type, options) {
  if (this.destroyed) {
    process.nextTick(emit, this, 'connect', this, socket);
    return;
  }
  assert(socket._handle !== undefined,
         'Internal HTTP/2 Failure. The socket is not connected.');
  debugSession(this, 'setting up session handle');
  this[kState].flags |= SESSION_FLAGS_READY;

  updateOptionsBuffer(options);
  const handle = new binding.Http2Session(type);
  handle[kOwner] = this;
  if (typeof options.selectPadding === 'function')
    this[kSelectPadding] = options.selectPadding;
  handle.consume(socket._handle);
  this[kHandle] = handle;

  if (this[kNativeFields]) {
    // Entries set while connecting are copied to the real fields.
    const fields = handle.fields;
    for (let i = 0; i < kSessionUint8FieldCount; i++) {
      if (this[kNativeFields][i] !== 0) fields[i] = this[kNativeFields][i];
    }
  }
  this[kNativeFields] = handle.fields;

  if (socket.encrypted) {
    this[kAlpnProtocol] = socket.alpnProtocol;
    this[kEncrypted] = true;
  } else {
    this[kAlpnProtocol] = 'h2c';
    this[kEncrypted] = false;
  }

  const view = new DataView(this[kNativeFields].buffer,
                            this[kNativeFields].byteOffset,
                            this[kNativeFields].byteLength);
  if (isUint32(options.maxSessionInvalidFrames))
    view.setUint32(kSessionMaxInvalidFrames, options.maxSessionInvalidFrames,
                   true);
  if (isUint32(options.maxSessionRejectedStreams))
    view.setUint32(kSessionMaxRejectedStreams,
                   options.maxSessionRejectedStreams, true);

  const settings = typeof options.settings === 'object' ?
    options.settings : {};
  this.settings(settings);

  if (type === NGHTTP2_SESSION_SERVER && ArrayIsArray(options.origins))
    ReflectApply(this.origin, this, options.origins);

  process.nextTick(emit, this, 'connect', this, socket);
}

function socketOnError(error) {
  const session = this[kSession];
  if (session === undefined) return;
  if (error.code === 'ECONNRESET' && session[kState].goawayCode !== null)
    return session.destroy();
  session.destroy(error);
}

function socketOnClose() {
  const session = this[kSession];
  if (session !== undefined) {
    debugSession(session, 'socket closed');
    const err = session.connecting ? new ERR_SOCKET_CLOSED() : null;
    const state = session[kState];
    state.streams.forEach((stream) => stream.close(NGHTTP2_CANCEL));
    state.pendingStreams.forEach((stream) => stream.close(NGHTTP2_CANCEL));
    session.close();
    session[kMaybeDestroy](err);
  }
}

// What the session's socket proxy passes to the session itself, and what it
// refuses: the rest reaches the bound socket.
const kSessionOwned = new SafeSet(['setTimeout', 'ref', 'unref']);
const kSocketRefused = new SafeSet([
  'destroy', 'emit', 'end', 'pause', 'read', 'resume', 'write', 'setEncoding',
  'setKeepAlive', 'setNoDelay',
]);

function boundSocket(session) {
  const socket = session[kSocket];
  if (socket === undefined) throw new ERR_HTTP2_SOCKET_UNBOUND();
  return socket;
}

const proxySocketHandler = {
  get(session, prop) {
    if (kSessionOwned.has(prop))
      return FunctionPrototypeBind(session[prop], session);
    if (kSocketRefused.has(prop)) throw new ERR_HTTP2_NO_SOCKET_MANIPULATION();
    const socket = boundSocket(session);
    const value = socket[prop];
    return typeof value === 'function' ?
      FunctionPrototypeBind(value, socket) : value;
  },
  getPrototypeOf(session) {
    return Reflect.getPrototypeOf(boundSocket(session));
  },
  set(session, prop, value) {
    if (kSessionOwned.has(prop)) {
      session[prop] = value;
      return true;
    }
    if (kSocketRefused.has(prop)) throw new ERR_HTTP2_NO_SOCKET_MANIPULATION();
    boundSocket(session)[prop] = value;
    return true;
  },
};

function validatePriorityOptions(options) {
  if (options.weight === undefined) {
    options.weight = constants.NGHTTP2_DEFAULT_WEIGHT;
  } else if (typeof options.weight !== 'number') {
    throw new ERR_INVALID_ARG_VALUE('options.weight', options.weight);
  }
  if (options.parent === undefined) {
    options.parent = 0;
  } else if (typeof options.parent !== 'number' || options.parent < 0) {
    throw new ERR_INVALID_ARG_VALUE('options.parent', options.parent);
  }
  if (options.exclusive === undefined) {
    options.exclusive = false;
  } else if (typeof options.exclusive !== 'boolean') {
    throw new ERR_INVALID_ARG_VALUE('options.exclusive', options.exclusive);
  }
  if (options.silent === undefined) {
    options.silent = false;
  } else if (typeof options.silent !== 'boolean') {
    throw new ERR_INVALID_ARG_VALUE('options.silent', options.silent);
  }
}

class Http2Session extends EventEmitter {
  constructor(type, options, socket) {
    super();

    if (!socket._handle || !socket._handle.isStreamBase) {
      // A stream without a native handle is driven through a JSStream.
      const JSStreamSocket = require('internal/js_stream_socket');
      socket = new JSStreamSocket(socket);
    }
    if (socket[kSession] !== undefined)
      throw new ERR_HTTP2_SOCKET_BOUND();
    socket[kSession] = this;

    this[kState] = {
      destroyCode: NGHTTP2_NO_ERROR,
      flags: SESSION_FLAGS_PENDING,
      goawayCode: null,
      goawayLastStreamID: null,
      streams: new SafeMap(),
      pendingStreams: new SafeSet(),
      pendingAck: 0,
      shutdownWritableCalled: false,
      writeQueueSize: 0,
      originSet: undefined,
    };
    this[kEncrypted] = undefined;
    this[kAlpnProtocol] = undefined;
    this[kType] = type;
    this[kProxySocket] = null;
    this[kSocket] = socket;
    this[kTimeout] = null;
    this[kHandle] = undefined;
    // Until the handle exists, remember which fields the script assigned.
    this[kNativeFields] = new Uint8Array(kSessionUint8FieldCount);
    this.on('newListener', sessionListenerAdded);
    this.on('removeListener', sessionListenerRemoved);

    socket.on('error', socketOnError);
    socket.on('close', socketOnClose);
    if (typeof socket.setNoDelay === 'function') socket.setNoDelay();
    if (typeof socket.disableRenegotiation === 'function')
      socket.disableRenegotiation();

    const setupFn = FunctionPrototypeBind(setupHandle, this, socket, type,
                                          options);
    if (socket.connecting || socket.secureConnecting) {
      const connectEvent = socket instanceof net.Socket &&
        typeof socket.encrypted === 'boolean' && socket.encrypted ?
        'secureConnect' : 'connect';
      socket.once(connectEvent, () => {
        try {
          setupFn();
        } catch (error) {
          socket.destroy(error);
        }
      });
    } else {
      setupFn();
    }

    process.nextTick(() => {
      // Bytes the socket read before the session took it over.
      if (this[kHandle] === undefined || !socket.readableLength) return;
      let buf;
      while ((buf = socket.read()) !== null) {
        if (this.destroyed) break;
        this[kHandle].receive(buf);
      }
    });
    debugSession(this, 'session created');
  }

  get encrypted() { return this[kEncrypted]; }

  get alpnProtocol() { return this[kAlpnProtocol]; }

  get originSet() {
    if (!this.encrypted || this.destroyed) return undefined;
    return [...initOriginSet(this)];
  }

  get connecting() {
    return (this[kState].flags & SESSION_FLAGS_READY) === 0;
  }

  get closed() {
    return !!(this[kState].flags & SESSION_FLAGS_CLOSED);
  }

  get destroyed() {
    return !!(this[kState].flags & SESSION_FLAGS_DESTROYED);
  }

  get socket() {
    if (this[kProxySocket] === null)
      this[kProxySocket] = new Proxy(this, proxySocketHandler);
    return this[kProxySocket];
  }

  get type() { return this[kType]; }

  get pendingSettingsAck() { return this[kState].pendingAck > 0; }

  get state() {
    return this.connecting || this.destroyed ?
      {} : getSessionState(this[kHandle]);
  }

  get goawayCode() { return this[kState].goawayCode || NGHTTP2_NO_ERROR; }

  get goawayLastStreamID() { return this[kState].goawayLastStreamID || 0; }

  get localSettings() {
    if (this[kLocalSettings] !== undefined) return this[kLocalSettings];
    if (this.destroyed || this.connecting) return {};
    return this[kLocalSettings] = getSettings(this[kHandle], false);
  }

  get remoteSettings() {
    if (this[kRemoteSettings] !== undefined &&
        (this[kNativeFields][kBitfield] &
         (1 << kSessionRemoteSettingsIsUpToDate)))
      return this[kRemoteSettings];
    if (this.destroyed || this.connecting) return {};
    this[kNativeFields][kBitfield] |= (1 << kSessionRemoteSettingsIsUpToDate);
    return this[kRemoteSettings] = getSettings(this[kHandle], true);
  }

  [kUpdateTimer]() {
    if (this.destroyed) return;
    if (this[kTimeout]) this[kTimeout].refresh();
  }

  setNextStreamID(id) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    validateNumber(id, 'id');
    if (id <= 0 || id > kMaxStreams)
      throw new ERR_OUT_OF_RANGE('id', `> 0 and <= ${kMaxStreams}`, id);
    this[kHandle].setNextStreamID(id);
  }

  setLocalWindowSize(windowSize) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    validateInt32(windowSize, 'windowSize', 0);
    const ret = this[kHandle].setLocalWindowSize(windowSize);
    if (ret === NGHTTP2_ERR_NOMEM) this.destroy(new ERR_HTTP2_NO_MEM());
  }

  ping(payload, callback) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (typeof payload === 'function') {
      callback = payload;
      payload = undefined;
    }
    if (payload && !isArrayBufferView(payload)) {
      throw new ERR_INVALID_ARG_TYPE('payload',
                                     ['ArrayBuffer', 'TypedArray', 'DataView'],
                                     payload);
    }
    if (payload && payload.length !== 8) throw new ERR_HTTP2_PING_LENGTH();
    validateFunction(callback, 'callback');
    const cb = pingCallback(callback);
    if (this.connecting || this.closed) {
      process.nextTick(cb, false, 0.0, payload);
      return;
    }
    return this[kHandle].ping(payload, cb);
  }

  [EventEmitter.captureRejectionSymbol](err, event, ...args) {
    switch (event) {
      case 'stream': {
        const stream = args[0];
        stream.destroy(err);
        break;
      }
      default:
        this.destroy(err);
    }
  }

  settings(settings, callback) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    validateObject(settings, 'settings');
    validateSettings(settings);
    if (callback) validateFunction(callback, 'callback');
    debugSession(this, 'sending settings');
    this[kState].pendingAck++;
    const settingsFn = FunctionPrototypeBind(submitSettings, this,
                                             { ...settings }, callback);
    if (this.connecting) {
      this.once('connect', settingsFn);
      return;
    }
    settingsFn();
  }

  goaway(code = NGHTTP2_NO_ERROR, lastStreamID = 0, opaqueData) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (opaqueData !== undefined && !isArrayBufferView(opaqueData)) {
      throw new ERR_INVALID_ARG_TYPE('opaqueData',
                                     ['Buffer', 'TypedArray', 'DataView'],
                                     opaqueData);
    }
    validateNumber(code, 'code');
    validateNumber(lastStreamID, 'lastStreamID');
    const goawayFn = FunctionPrototypeBind(submitGoaway, this, code,
                                           lastStreamID, opaqueData);
    if (this.connecting) {
      this.once('connect', goawayFn);
      return;
    }
    goawayFn();
  }

  destroy(error = NGHTTP2_NO_ERROR, code) {
    if (this.destroyed) return;
    debugSession(this, 'destroying');
    if (typeof error === 'number') {
      code = error;
      error = code !== NGHTTP2_NO_ERROR ?
        new ERR_HTTP2_SESSION_ERROR(code) : undefined;
    }
    if (code === undefined && error != null)
      code = NGHTTP2_INTERNAL_ERROR;
    closeSession(this, code, error);
  }

  close(callback) {
    if (this.closed || this.destroyed) return;
    debugSession(this, 'marking session closed');
    this[kState].flags |= SESSION_FLAGS_CLOSED;
    if (typeof callback === 'function') this.once('close', callback);
    this.goaway();
    this[kMaybeDestroy]();
  }

  [kMaybeDestroy](error) {
    if (error == null) {
      const state = this[kState];
      // Wait for the streams to finish.
      if (state.streams.size > 0 || state.pendingStreams.size > 0) return;
    }
    this.destroy(error);
  }

  _onTimeout() {
    callTimeout(this, this);
  }

  ref() {
    if (this[kSocket]) this[kSocket].ref();
  }

  unref() {
    if (this[kSocket]) this[kSocket].unref();
  }
}
Http2Session.prototype.setTimeout = setStreamTimeout;

function getSessionState(handle) {
  handle.refreshState();
  const b = binding.sessionState;
  return {
    effectiveLocalWindowSize: b[0],
    effectiveRecvDataLength: b[1],
    nextStreamID: b[2],
    localWindowSize: b[3],
    lastProcStreamID: b[4],
    remoteWindowSize: b[5],
    outboundQueueSize: b[6],
    deflateDynamicTableSize: b[7],
    inflateDynamicTableSize: b[8],
  };
}

function getStreamState(handle) {
  handle.refreshState();
  const b = binding.streamState;
  return {
    state: b[0],
    weight: b[1],
    sumDependencyWeight: b[2],
    localClose: b[3],
    remoteClose: b[4],
    localWindowSize: b[5],
  };
}

function closeSession(session, code, error) {
  const state = session[kState];
  state.flags |= SESSION_FLAGS_DESTROYED;
  state.destroyCode = code;
  session.setTimeout(0);
  session.removeAllListeners('timeout');

  // Pending streams never got an id: they are cancelled.
  const cancel = new ERR_HTTP2_STREAM_CANCEL(error);
  state.pendingStreams.forEach((stream) => stream.destroy(cancel));
  state.streams.forEach((stream) => stream.destroy(error));

  const socket = session[kSocket];
  const handle = session[kHandle];
  if (handle !== undefined) {
    handle.ondone = FunctionPrototypeBind(finishSessionClose, null, session,
                                          error);
    handle.destroy(code === undefined ? NGHTTP2_NO_ERROR : code,
                   socket.destroyed);
  } else {
    finishSessionClose(session, error);
  }
}

function finishSessionClose(session, error) {
  const socket = session[kSocket];
  cleanupSession(session);
  if (socket && !socket.destroyed) {
    socket.once('close', () => emitClose(session, error));
    if (session.closed) {
      // A graceful close lets the socket end by itself.
      socket.resume();
      socket.end();
    } else {
      socket.end();
      setImmediate(() => socket.destroy(error));
    }
  } else {
    process.nextTick(emitClose, session, error);
  }
}

function cleanupSession(session) {
  const socket = session[kSocket];
  const handle = session[kHandle];
  session[kProxySocket] = undefined;
  session[kSocket] = undefined;
  session[kHandle] = undefined;
  session[kNativeFields] = new Uint8Array(kSessionUint8FieldCount);
  if (handle) handle.ondone = null;
  if (socket) {
    socket[kSession] = undefined;
    socket[kServer] = undefined;
  }
}

function emitClose(session, error) {
  if (error) session.emit('error', error);
  session.emit('close');
}

function callTimeout(self, session) {
  if (self.destroyed) return;
  // Data still moving: wait longer.
  if (self[kState].writeQueueSize > 0 && session[kHandle]) {
    const handle = session[kHandle];
    const chunksSentSinceLastWrite = handle.chunksSentSinceLastWrite;
    if (chunksSentSinceLastWrite !== 0 &&
        chunksSentSinceLastWrite !== handle.updateChunksSent()) {
      self[kUpdateTimer]();
      return;
    }
  }
  self.emit('timeout');
}

class ServerHttp2Session extends Http2Session {
  constructor(options, socket, server) {
    super(NGHTTP2_SESSION_SERVER, options, socket);
    this[kServer] = server;
    if (server) server[kSessions].add(this);
  }

  get server() { return this[kServer]; }

  altsvc(alt, originOrStream) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    let stream = 0;
    let origin;
    if (typeof originOrStream === 'string') {
      origin = new URL(originOrStream).origin;
      if (origin === 'null') throw new ERR_HTTP2_ALTSVC_INVALID_ORIGIN();
    } else if (typeof originOrStream === 'number') {
      if (originOrStream >>> 0 !== originOrStream || originOrStream === 0) {
        throw new ERR_OUT_OF_RANGE('originOrStream',
                                   `> 0 && < ${2 ** 32}`, originOrStream);
      }
      stream = originOrStream;
    } else if (originOrStream !== undefined) {
      if (originOrStream === null || typeof originOrStream !== 'object' ||
          typeof originOrStream.origin !== 'string') {
        throw new ERR_INVALID_ARG_TYPE('originOrStream',
                                       ['string', 'number', 'URL', 'object'],
                                       originOrStream);
      }
      origin = originOrStream.origin;
      if (origin === '' || origin === 'null')
        throw new ERR_HTTP2_ALTSVC_INVALID_ORIGIN();
    }
    if (typeof alt !== 'string')
      throw new ERR_INVALID_ARG_TYPE('alt', 'string', alt);
    if (!kQuotedString.test(alt)) throw new ERR_INVALID_CHAR('alt');
    if (origin === undefined) origin = '';
    if (alt.length + origin.length > kMaxALTSVC)
      throw new ERR_HTTP2_ALTSVC_LENGTH();
    this[kHandle].altsvc(stream, origin, alt);
  }

  origin(...origins) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (origins.length === 0) return;
    let arr = '';
    let len = 0;
    const count = origins.length;
    for (let i = 0; i < count; i++) {
      let origin = origins[i];
      if (typeof origin === 'string') {
        origin = new URL(origin).origin;
      } else if (origin != null && typeof origin === 'object') {
        origin = origin.origin;
      }
      if (typeof origin !== 'string' || origin === 'null')
        throw new ERR_HTTP2_INVALID_ORIGIN();
      arr += `${origin}\0`;
      len += origin.length;
    }
    if (len > kMaxALTSVC) throw new ERR_HTTP2_ORIGIN_LENGTH();
    this[kHandle].origin(arr, count);
  }
}

function requestOnConnect(headers, options) {
  const session = this[kSession];
  if (session === undefined || session.destroyed) return;
  if (session.closed) {
    this.destroy(new ERR_HTTP2_GOAWAY_SESSION());
    return;
  }
  let streamOptions = 0;
  if (options.endStream) streamOptions |= STREAM_OPTION_EMPTY_PAYLOAD;
  if (options.waitForTrailers) streamOptions |= STREAM_OPTION_GET_TRAILERS;
  const ret = session[kHandle].request(headers, streamOptions, options.parent,
                                       options.weight, options.exclusive);
  if (typeof ret === 'number') {
    let err;
    switch (ret) {
      case NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE:
        err = new ERR_HTTP2_OUT_OF_STREAMS();
        this.destroy(err);
        break;
      case NGHTTP2_ERR_INVALID_ARGUMENT:
        err = new ERR_HTTP2_STREAM_SELF_DEPENDENCY();
        this.destroy(err);
        break;
      default:
        session.destroy(new NghttpError(ret));
    }
    return;
  }
  this[kInit](ret.id(), ret);
}

class ClientHttp2Session extends Http2Session {
  constructor(options, socket) {
    super(NGHTTP2_SESSION_CLIENT, options, socket);
    this[kPendingRequestCalls] = null;
  }

  request(headers, options) {
    debugSession(this, 'initiating request');
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (this.closed) throw new ERR_HTTP2_GOAWAY_SESSION();
    this[kUpdateTimer]();

    if (headers !== null && headers !== undefined) {
      for (const header of ObjectKeys(headers)) {
        if (header[0] === ':') {
          assertValidPseudoHeader(header);
        } else if (header && !checkIsHttpToken(header)) {
          this.destroy(new ERR_INVALID_HTTP_TOKEN('Header name', header));
        }
      }
    }

    if (headers === undefined || headers === null) headers = {};
    validateObject(headers, 'headers');
    if (options === undefined) options = {};
    validateObject(options, 'options');
    headers = ObjectAssign(ObjectCreate(null), headers);
    options = { ...options };

    if (headers[HTTP2_HEADER_METHOD] === undefined)
      headers[HTTP2_HEADER_METHOD] = 'GET';
    const connect = headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_CONNECT;
    if (!connect || headers[HTTP2_HEADER_PROTOCOL] !== undefined) {
      if (getAuthority(headers) === undefined)
        headers[HTTP2_HEADER_AUTHORITY] = this[kAuthority];
      if (headers[HTTP2_HEADER_SCHEME] === undefined)
        headers[HTTP2_HEADER_SCHEME] = this[kProtocol].slice(0, -1);
      if (headers[HTTP2_HEADER_PATH] === undefined)
        headers[HTTP2_HEADER_PATH] = '/';
    } else {
      if (headers[HTTP2_HEADER_AUTHORITY] === undefined)
        throw new ERR_HTTP2_CONNECT_AUTHORITY();
      if (headers[HTTP2_HEADER_SCHEME] !== undefined)
        throw new ERR_HTTP2_CONNECT_SCHEME();
      if (headers[HTTP2_HEADER_PATH] !== undefined)
        throw new ERR_HTTP2_CONNECT_PATH();
    }

    validatePriorityOptions(options);
    if (options.endStream === undefined) {
      options.endStream = kNoPayloadMethods.has(headers[HTTP2_HEADER_METHOD]);
    } else {
      validateBoolean(options.endStream, 'options.endStream');
    }

    const headersList = mapToHeaders(headers);

    const stream = new ClientHttp2Stream(this, undefined, undefined, {});
    stream[kSentHeaders] = headers;
    stream[kOrigin] = `${headers[HTTP2_HEADER_SCHEME]}://` +
                      `${getAuthority(headers)}`;

    if (options.endStream) stream.end();
    if (options.waitForTrailers)
      stream[kState].flags |= STREAM_FLAGS_HAS_TRAILERS;

    const { signal } = options;
    if (signal) {
      const aborter = () => stream.destroy(new AbortError(undefined,
                                                          { cause: signal.reason }));
      if (signal.aborted) {
        aborter();
      } else {
        signal.addEventListener('abort', aborter, { once: true });
        stream.once('close', () => signal.removeEventListener('abort', aborter));
      }
    }

    const onConnect = FunctionPrototypeBind(requestOnConnect, stream,
                                            headersList, options);
    if (this.connecting) {
      if (this[kPendingRequestCalls] !== null) {
        this[kPendingRequestCalls].push(onConnect);
      } else {
        this[kPendingRequestCalls] = [onConnect];
        this.once('connect', () => {
          const calls = this[kPendingRequestCalls];
          this[kPendingRequestCalls] = null;
          for (let i = 0; i < calls.length; i++) calls[i]();
        });
      }
    } else {
      onConnect();
    }
    return stream;
  }
}

const tokenRegExp = /^[\^_`a-zA-Z\-0-9!#$%&'*+.|~]+$/;
function checkIsHttpToken(val) {
  return tokenRegExp.test(val);
}

// --- Streams ----------------------------------------------------------------

function trackWriteState(stream, bytes) {
  const session = stream[kSession];
  stream[kState].writeQueueSize += bytes;
  session[kState].writeQueueSize += bytes;
  session[kHandle].chunksSentSinceLastWrite = 0;
}

function afterWrite(stream, bytes) {
  stream[kState].writeQueueSize -= bytes;
  const session = stream[kSession];
  if (session !== undefined) session[kState].writeQueueSize -= bytes;
}

function streamOnPause() {
  if (!this.destroyed && !this.pending) this[kHandle].readStop();
}

function afterShutdown(status) {
  const stream = this.handle[kOwner];
  if (stream) stream.on('finish', maybeDestroyOnFinish);
  // Called once: the request holds it.
  if (typeof this.callback === 'function') this.callback();
}

function maybeDestroyOnFinish() {
  this[kMaybeDestroy]();
}

// A stream's shutdown finishes at once and keeps no hold on its request, so
// one request serves them all; should one stay pending, the next shutdown
// makes a new one.
let spareShutdownReq = null;

function shutdownWritable(callback) {
  const handle = this[kHandle];
  if (!handle) return callback();
  const state = this[kState];
  if (state.shutdownWritableCalled) return callback();
  state.shutdownWritableCalled = true;
  const req = spareShutdownReq || new ShutdownWrap();
  spareShutdownReq = null;
  req.oncomplete = afterShutdown;
  req.callback = callback;
  req.handle = handle;
  const err = handle.shutdown(req);
  if (err === 0) return;
  if (err === 1) FunctionPrototypeCall(afterShutdown, req, 0);
  req.callback = null;
  req.handle = null;
  spareShutdownReq = req;
}

function finishSendTrailers(stream, headersList) {
  if (stream.destroyed || stream[kHandle] === undefined) return;
  stream[kState].flags &= ~STREAM_FLAGS_HAS_TRAILERS;
  const ret = stream[kHandle].trailers(headersList);
  if (ret < 0) stream.destroy(new NghttpError(ret));
  else stream[kMaybeDestroy]();
}

const kNoRstStream = 0;
const kSubmitRstStream = 1;
const kForceRstStream = 2;

function closeStream(stream, code, rstStreamStatus = kSubmitRstStream) {
  const state = stream[kState];
  state.flags |= STREAM_FLAGS_CLOSED;
  state.rstCode = code;
  stream.setTimeout(0);
  stream.removeAllListeners('timeout');

  const { ending } = stream._writableState;
  if (!ending) {
    // The writable side was still open: the stream ends aborted.
    if (!stream.aborted) {
      state.flags |= STREAM_FLAGS_ABORTED;
      stream.emit('aborted');
    }
    stream.end();
  }

  if (rstStreamStatus !== kNoRstStream) {
    const finishFn = FunctionPrototypeBind(finishCloseStream, stream, code);
    if (!ending || stream.writableFinished || code !== NGHTTP2_NO_ERROR ||
        rstStreamStatus === kForceRstStream)
      finishFn();
    else
      stream.once('finish', finishFn);
  }
}

function finishCloseStream(code) {
  const rstStreamFn = FunctionPrototypeBind(submitRstStream, this, code);
  if (this.pending) {
    this.push(null);
    this.once('ready', rstStreamFn);
    return;
  }
  rstStreamFn();
}

function submitRstStream(code) {
  if (this[kHandle] !== undefined) this[kHandle].rstStream(code);
}

function onStreamReadEnd() {
  // Reads of native streams use the generic read path.
}

class Http2Stream extends Duplex {
  constructor(session, options) {
    options.allowHalfOpen = true;
    options.decodeStrings = false;
    options.autoDestroy = false;
    super(options);
    this[async_id_symbol] = -1;

    // A new stream waits for its id before it writes.
    this.cork();
    this[kSession] = session;
    session[kState].pendingStreams.add(this);

    this[kTimeout] = null;
    this[kState] = {
      didRead: false,
      flags: STREAM_FLAGS_PENDING,
      rstCode: NGHTTP2_NO_ERROR,
      writeQueueSize: 0,
      trailersReady: false,
      endAfterHeaders: false,
      shutdownWritableCalled: false,
    };
    this[kID] = undefined;
    this[kHandle] = undefined;
    this[kSentHeaders] = undefined;
    this[kInfoHeaders] = undefined;
    this[kSentTrailers] = undefined;
    this[kProceed] = undefined;

    this.on('pause', streamOnPause);
    this.on('newListener', streamListenerAdded);
    this.on('removeListener', streamListenerRemoved);
  }

  [kUpdateTimer]() {
    if (this.destroyed) return;
    if (this[kTimeout]) this[kTimeout].refresh();
    if (this[kSession]) this[kSession][kUpdateTimer]();
  }

  [kInit](id, handle) {
    const state = this[kState];
    state.flags |= STREAM_FLAGS_READY;
    const session = this[kSession];
    session[kState].pendingStreams.delete(this);
    session[kState].streams.set(id, this);
    this[kID] = id;
    this[async_id_symbol] = handle.getAsyncId();
    handle[kOwner] = this;
    this[kHandle] = handle;
    handle.onread = onStreamRead;
    this.uncork();
    this.emit('ready');
  }

  [EventEmitter.captureRejectionSymbol](err, event, ...args) {
    this.destroy(err);
  }

  get bufferSize() {
    return this[kState].writeQueueSize + this.writableLength;
  }

  get endAfterHeaders() { return this[kState].endAfterHeaders; }

  get sentHeaders() { return this[kSentHeaders]; }

  get sentTrailers() { return this[kSentTrailers]; }

  get sentInfoHeaders() { return this[kInfoHeaders]; }

  get pending() { return this[kID] === undefined; }

  get id() { return this[kID]; }

  get session() { return this[kSession]; }

  _onTimeout() {
    callTimeout(this, this[kSession]);
  }

  get trailersReady() { return this[kState].trailersReady; }

  get closed() { return !!(this[kState].flags & STREAM_FLAGS_CLOSED); }

  get aborted() { return !!(this[kState].flags & STREAM_FLAGS_ABORTED); }

  get headersSent() {
    return !!(this[kState].flags & STREAM_FLAGS_HEADERS_SENT);
  }

  get headRequest() {
    return !!(this[kState].flags & STREAM_FLAGS_HEAD_REQUEST);
  }

  get rstCode() { return this[kState].rstCode; }

  get state() {
    const id = this[kID];
    if (this.destroyed || id === undefined) return {};
    return getStreamState(this[kHandle]);
  }

  [kProceed]() {
    assert.fail('Implementers MUST implement this. Please report this as a ' +
                'bug in vorn.');
  }

  [kWriteGeneric](writev, data, encoding, cb) {
    if (this.pending) {
      this.once('ready',
                FunctionPrototypeBind(this[kWriteGeneric], this, writev, data,
                                      encoding, cb));
      return;
    }
    if (this.destroyed) return;
    this[kUpdateTimer]();
    if (!this.headersSent) this[kProceed]();

    let waitingForWriteCallback = true;
    let waitingForEndCheck = true;
    let writeCallbackErr;
    let endCheckCallbackErr;
    const done = () => {
      if (waitingForEndCheck || waitingForWriteCallback) return;
      const err = writeCallbackErr || endCheckCallbackErr;
      if (err) this.destroy(err);
      cb(err);
    };
    const writeCallback = (err) => {
      waitingForWriteCallback = false;
      writeCallbackErr = err;
      done();
    };
    const endCheckCallback = (err) => {
      waitingForEndCheck = false;
      endCheckCallbackErr = err;
      done();
    };
    // When this is the last write, shut down now so the last DATA frame
    // carries END_STREAM instead of an empty frame following it.
    process.nextTick(() => {
      if (writeCallbackErr ||
          !this._writableState.ending ||
          this._writableState.buffered.length ||
          (this[kState].flags & STREAM_FLAGS_HAS_TRAILERS))
        return endCheckCallback();
      shutdownWritable.call(this, endCheckCallback);
    });

    let req;
    if (writev)
      req = writevGeneric(this, data, writeCallback);
    else
      req = writeGeneric(this, data, encoding, writeCallback);
    // Only writes still waiting count as queued.
    trackWriteState(this, req.async ? req.bytes : 0);
  }

  [kAfterAsyncWrite]({ bytes }) {
    afterWrite(this, bytes);
  }

  _write(data, encoding, cb) {
    this[kWriteGeneric](false, data, encoding, cb);
  }

  _writev(data, cb) {
    this[kWriteGeneric](true, data, '', cb);
  }

  _final(cb) {
    if (this.pending) {
      this.once('ready', () => this._final(cb));
      return;
    }
    shutdownWritable.call(this, cb);
  }

  _read(nread) {
    if (this.destroyed) {
      this.push(null);
      return;
    }
    if (!this[kState].didRead) {
      this._readableState.readingMore = false;
      this[kState].didRead = true;
    }
    if (!this.pending) {
      streamOnResume.call(this);
    } else {
      this.once('ready', streamOnResume);
    }
  }

  priority(options) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_STREAM();
    validateObject(options, 'options');
    options = { ...options };
    validatePriorityOptions(options);
    const priorityFn = FunctionPrototypeBind(submitPriority, this, options);
    if (this.pending) {
      this.once('ready', priorityFn);
      return;
    }
    priorityFn();
  }

  sendTrailers(headers) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this[kSentTrailers]) throw new ERR_HTTP2_TRAILERS_ALREADY_SENT();
    if (!this[kState].trailersReady) throw new ERR_HTTP2_TRAILERS_NOT_READY();
    validateObject(headers, 'headers');
    headers = ObjectAssign(ObjectCreate(null), headers);
    debugStream(this[kID], this[kSession][kType], 'sending trailers');
    this[kUpdateTimer]();
    const headersList = mapToHeaders(headers, assertValidPseudoHeaderTrailer);
    this[kSentTrailers] = headers;
    // Outside the nghttp2 call that asked for them.
    setImmediate(finishSendTrailers, this, headersList);
  }

  setTimeout(msecs, callback) {
    return FunctionPrototypeCall(setStreamTimeout, this, msecs, callback);
  }

  close(code = NGHTTP2_NO_ERROR, callback) {
    validateInteger(code, 'code', 0, kMaxInt);
    if (callback !== undefined) validateFunction(callback, 'callback');
    if (this.closed) return;
    if (callback !== undefined) this.once('close', callback);
    closeStream(this, code);
  }

  _destroy(err, callback) {
    const session = this[kSession];
    const handle = this[kHandle];
    const id = this[kID];
    debugStream(this[kID] || 'pending', session[kType], 'destroying stream');
    const state = this[kState];
    const sessionState = session[kState];
    const sessionCode = sessionState.goawayCode || sessionState.destroyCode;

    let code = this.closed ? this.rstCode : sessionCode;
    if (err != null) {
      if (sessionCode) code = sessionCode;
      else if (err.name !== 'AbortError') code = NGHTTP2_INTERNAL_ERROR;
      else code = NGHTTP2_CANCEL;
    }
    const hasHandle = handle !== undefined;
    if (!this.closed)
      closeStream(this, code, hasHandle ? kForceRstStream : kNoRstStream);
    this.push(null);

    if (hasHandle) {
      handle.destroy();
      sessionState.streams.delete(id);
    } else {
      sessionState.pendingStreams.delete(this);
    }
    sessionState.writeQueueSize -= state.writeQueueSize;
    state.writeQueueSize = 0;

    // A stream reset by either side reports that code as an error unless
    // it was a plain cancel.
    if (err == null && code !== NGHTTP2_NO_ERROR && code !== NGHTTP2_CANCEL) {
      err = new ERR_HTTP2_STREAM_ERROR(nameForErrorCode[code] || code);
    }
    this[kSession] = undefined;
    this[kHandle] = undefined;
    if (session[kMaybeDestroy] && session.closed) session[kMaybeDestroy]();
    callback(err);
  }

  [kMaybeDestroy](code = NGHTTP2_NO_ERROR) {
    if (code !== NGHTTP2_NO_ERROR) {
      this.destroy();
      return;
    }
    if (this.writableFinished) {
      if (!this.readable && this.closed) {
        this.destroy();
        return;
      }
      if (this.headersSent && !(this[kState].flags & STREAM_FLAGS_HAS_TRAILERS) &&
          !this[kState].didRead && this.readableFlowing === null &&
          !this._readableState.ended &&
          this[kSession] && this[kSession][kType] === NGHTTP2_SESSION_SERVER) {
        // A request body nobody reads is cut off with RST_STREAM, after
        // pushed streams went out. Once the peer has ended its side nghttp2
        // closes the stream by itself: a reset then could overtake our last
        // DATA frame (nghttp2 sends RST_STREAM ahead of DATA).
        setImmediate(callStreamClose, this);
      }
    }
  }
}

function callStreamClose(stream) {
  stream.close();
}

function streamOnResume() {
  if (!this.destroyed) this[kHandle].readStart();
}

function submitPriority(options) {
  if (this.destroyed) return;
  this[kUpdateTimer]();
  // A stream that depends on itself is left as it is.
  if (options.parent === this[kID]) return;
  this[kHandle].priority(options.parent | 0, options.weight | 0,
                         !!options.exclusive, !!options.silent);
}

function processHeaders(oldHeaders, options) {
  assertIsObject(oldHeaders, 'headers');
  const headers = ObjectCreate(null);
  if (oldHeaders !== null && oldHeaders !== undefined) {
    const keys = ObjectKeys(oldHeaders);
    for (let i = 0; i < keys.length; i++)
      headers[keys[i]] = oldHeaders[keys[i]];
    headers[kSensitiveHeaders] = oldHeaders[kSensitiveHeaders];
  }
  const statusCode = headers[HTTP2_HEADER_STATUS] =
    headers[HTTP2_HEADER_STATUS] | 0 || HTTP_STATUS_OK;
  if (options.sendDate == null || options.sendDate) {
    if (headers[HTTP2_HEADER_DATE] === null ||
        headers[HTTP2_HEADER_DATE] === undefined)
      headers[HTTP2_HEADER_DATE] = utcDate();
  }
  if (statusCode < 200 || statusCode > 599)
    throw new ERR_HTTP2_STATUS_INVALID(headers[HTTP2_HEADER_STATUS]);
  const neverIndex = headers[kSensitiveHeaders];
  if (neverIndex !== undefined && !ArrayIsArray(neverIndex))
    throw new ERR_INVALID_ARG_VALUE('headers[http2.neverIndex]', neverIndex);
  return headers;
}

function assertIsObject(value, name) {
  if (value !== undefined && (value === null || typeof value !== 'object' ||
                              ArrayIsArray(value)))
    throw new ERR_INVALID_ARG_TYPE(name, 'Object', value);
}

function onFileUnpipe() {
  const stream = this.sink[kOwner];
  const source = this.source;
  const fd = source.fd;
  // The native file handle would close the descriptor again when collected:
  // take it back first, then close it ourselves when we own it.
  source.releaseFD();
  if (stream && stream.ownsFd) {
    fs.close(fd, (err) => {
      if (err) stream.destroy(err);
    });
  }
}

function onPipedFileHandleRead() {
  const err = streamBaseState[kReadBytesOrError];
  if (err < 0 && err !== UV_EOF) this.stream.close(NGHTTP2_INTERNAL_ERROR);
}

function processRespondWithFD(self, fd, headers, offset = 0, length = -1,
                              streamOptions = 0) {
  const state = self[kState];
  state.flags |= STREAM_FLAGS_HEADERS_SENT;

  let headersList;
  try {
    headersList = mapToHeaders(headers, assertValidPseudoHeaderResponse);
  } catch (err) {
    self.destroy(err);
    return;
  }
  self[kSentHeaders] = headers;

  // The body comes from the descriptor, not from the duplex.
  self._final = null;
  self.end();

  const ret = self[kHandle].respond(headersList, streamOptions);
  if (ret < 0) {
    self.destroy(new NghttpError(ret));
    return;
  }

  defaultTriggerAsyncIdScope(self[async_id_symbol], startFilePipe,
                             self, fd, offset, length);
}

function startFilePipe(self, fd, offset, length) {
  const handle = new FileHandle(fd, offset, length);
  handle.onread = onPipedFileHandleRead;
  handle.stream = self;
  const pipe = new StreamPipe(handle, self[kHandle]);
  pipe.source = handle;
  pipe.sink = self[kHandle];
  pipe.onunpipe = onFileUnpipe;
  pipe.start();
  // The pipe counts as one byte in the write queue.
  trackWriteState(self, 1);
}

const { FileHandle } = internalBinding('fs');
const { StreamPipe } = internalBinding('stream_pipe');
function doSendFD(session, options, fd, headers, streamOptions, err, stat) {
  if (err) {
    this.destroy(err);
    return;
  }
  if (this.destroyed || this.closed) {
    this.destroy(new ERR_HTTP2_INVALID_STREAM());
    return;
  }
  const statOptions = {
    offset: options.offset !== undefined ? options.offset : 0,
    length: options.length !== undefined ? options.length : -1,
  };
  if (typeof options.statCheck === 'function' &&
      options.statCheck.call(this, stat, headers, statOptions) === false) {
    return;
  }
  // The headers may have been sent from the statCheck.
  if (this.headersSent) return;
  processRespondWithFD(this, fd, headers, statOptions.offset | 0,
                       statOptions.length | 0, streamOptions);
}

function doSendFileFD(session, options, fd, headers, streamOptions, err, stat) {
  const onError = options.onError;
  if (err) {
    tryClose(fd);
    if (onError) onError(err);
    else this.destroy(err);
    return;
  }
  if (!stat.isFile()) {
    const isDirectory = stat.isDirectory();
    if (options.offset !== undefined || options.offset > 0 ||
        options.length !== undefined || options.length >= 0 ||
        isDirectory) {
      const err = isDirectory ?
        new ERR_HTTP2_SEND_FILE() : new ERR_HTTP2_SEND_FILE_NOSEEK();
      tryClose(fd);
      if (onError) onError(err);
      else this.destroy(err);
      return;
    }
    options.offset = -1;
    options.length = -1;
  }
  if (this.destroyed || this.closed) {
    tryClose(fd);
    this.destroy(new ERR_HTTP2_INVALID_STREAM());
    return;
  }
  const statOptions = {
    offset: options.offset !== undefined ? options.offset : 0,
    length: options.length !== undefined ? options.length : -1,
  };
  if (typeof options.statCheck === 'function' &&
      options.statCheck.call(this, stat, headers) === false) {
    tryClose(fd);
    return;
  }
  if (stat.isFile()) {
    statOptions.length =
      statOptions.length < 0 ? stat.size - (+statOptions.offset) :
        MathMin(stat.size - (+statOptions.offset), statOptions.length);
    if (statOptions.length < 0) statOptions.length = 0;
    headers[HTTP2_HEADER_CONTENT_LENGTH] = statOptions.length;
  }
  processRespondWithFD(this, fd, headers, options.offset | 0,
                       statOptions.length | 0, streamOptions);
}

function tryClose(fd) {
  fs.close(fd, () => {});
}

function afterOpen(session, options, headers, streamOptions, err, fd) {
  const state = this[kState];
  const onError = options.onError;
  if (err) {
    if (onError) onError(err);
    else this.destroy(err);
    return;
  }
  if (this.destroyed || this.closed) {
    tryClose(fd);
    return;
  }
  state.fd = fd;
  fs.fstat(fd, FunctionPrototypeBind(doSendFileFD, this, session, options, fd,
                                     headers, streamOptions));
}

function validateResponseOptions(options) {
  if (options.offset !== undefined) validateNumber(options.offset, 'offset');
  if (options.length !== undefined) validateNumber(options.length, 'length');
  if (options.statCheck !== undefined)
    validateFunction(options.statCheck, 'options.statCheck');
}

class ServerHttp2Stream extends Http2Stream {
  constructor(session, handle, id, options, headers) {
    super(session, options);
    handle.owner = this;
    this[kInit](id, handle);
    this[kProtocol] = headers[HTTP2_HEADER_SCHEME];
    this[kAuthority] = getAuthority(headers);
    this.ownsFd = false;
  }

  get pushAllowed() {
    return !this.destroyed && !this.closed && !this.session.closed &&
           !this.session.destroyed &&
           this[kSession].remoteSettings.enablePush;
  }

  pushStream(headers, options, callback) {
    if (!this.pushAllowed) throw new ERR_HTTP2_PUSH_DISABLED();
    if (this[kID] % 2 === 0) throw new ERR_HTTP2_NESTED_PUSH();
    const session = this[kSession];
    debugStream(this[kID], session[kType], 'initiating push stream');
    this[kUpdateTimer]();
    if (typeof options === 'function') {
      callback = options;
      options = undefined;
    }
    validateFunction(callback, 'callback');
    assertIsObject(options, 'options');
    options = { ...options };
    options.endStream = !!options.endStream;
    assertIsObject(headers, 'headers');
    headers = ObjectAssign(ObjectCreate(null), headers);

    if (headers[HTTP2_HEADER_METHOD] === undefined)
      headers[HTTP2_HEADER_METHOD] = 'GET';
    if (getAuthority(headers) === undefined)
      headers[HTTP2_HEADER_AUTHORITY] = this[kAuthority];
    if (headers[HTTP2_HEADER_SCHEME] === undefined)
      headers[HTTP2_HEADER_SCHEME] = this[kProtocol];
    if (headers[HTTP2_HEADER_PATH] === undefined)
      headers[HTTP2_HEADER_PATH] = '/';

    let headRequest = false;
    if (headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_HEAD)
      headRequest = options.endStream = true;

    const headersList = mapToHeaders(headers);
    const streamOptions = options.endStream ? STREAM_OPTION_EMPTY_PAYLOAD : 0;
    const ret = this[kHandle].pushPromise(headersList, streamOptions);
    let err;
    if (typeof ret === 'number') {
      switch (ret) {
        case NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE:
          err = new ERR_HTTP2_OUT_OF_STREAMS();
          break;
        case NGHTTP2_ERR_STREAM_CLOSED:
          err = new ERR_HTTP2_INVALID_STREAM();
          break;
        default:
          err = new NghttpError(ret);
          break;
      }
      process.nextTick(callback, err);
      return;
    }

    const id = ret.id();
    const stream = new ServerHttp2Stream(session, ret, id, options, headers);
    stream[kSentHeaders] = headers;
    stream.push(null);
    if (options.endStream) stream.end();
    if (headRequest) stream[kState].flags |= STREAM_FLAGS_HEAD_REQUEST;
    process.nextTick(callback, null, stream, headers, 0);
  }

  respond(headers, options) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    const state = this[kState];
    assertIsObject(options, 'options');
    options = { ...options };
    debugStream(this[kID], this[kSession][kType], 'initiating response');
    this[kUpdateTimer]();

    options.endStream = !!options.endStream;
    let streamOptions = 0;
    if (options.endStream) streamOptions |= STREAM_OPTION_EMPTY_PAYLOAD;
    if (options.waitForTrailers) {
      streamOptions |= STREAM_OPTION_GET_TRAILERS;
      state.flags |= STREAM_FLAGS_HAS_TRAILERS;
    }

    headers = processHeaders(headers, options);
    const headersList = mapToHeaders(headers, assertValidPseudoHeaderResponse);
    this[kSentHeaders] = headers;
    state.flags |= STREAM_FLAGS_HEADERS_SENT;

    // These never carry a body.
    const statusCode = headers[HTTP2_HEADER_STATUS] |= 0;
    if (options.endStream ||
        statusCode === HTTP_STATUS_NO_CONTENT ||
        statusCode === HTTP_STATUS_RESET_CONTENT ||
        statusCode === HTTP_STATUS_NOT_MODIFIED ||
        this.headRequest === true) {
      options.endStream = true;
      this.end();
    }

    const ret = this[kHandle].respond(headersList, streamOptions);
    if (ret < 0) this.destroy(new NghttpError(ret));
  }

  respondWithFD(fd, headers, options) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    const session = this[kSession];
    assertIsObject(options, 'options');
    options = { ...options };
    if (options.offset !== undefined && typeof options.offset !== 'number')
      throw new ERR_INVALID_ARG_VALUE('options.offset', options.offset);
    if (options.length !== undefined && typeof options.length !== 'number')
      throw new ERR_INVALID_ARG_VALUE('options.length', options.length);
    if (options.statCheck !== undefined &&
        typeof options.statCheck !== 'function') {
      throw new ERR_INVALID_ARG_VALUE('options.statCheck', options.statCheck);
    }
    let streamOptions = 0;
    if (options.waitForTrailers) {
      streamOptions |= STREAM_OPTION_GET_TRAILERS;
      this[kState].flags |= STREAM_FLAGS_HAS_TRAILERS;
    }
    if (fd !== null && typeof fd === 'object' && typeof fd.fd === 'number')
      fd = fd.fd;
    else if (typeof fd !== 'number')
      throw new ERR_INVALID_ARG_TYPE('fd', ['number', 'FileHandle'], fd);

    debugStream(this[kID], session[kType], 'initiating response from fd');
    this[kUpdateTimer]();
    this.ownsFd = false;

    headers = processHeaders(headers, options);
    const statusCode = headers[HTTP2_HEADER_STATUS] |= 0;
    if (statusCode === HTTP_STATUS_NO_CONTENT ||
        statusCode === HTTP_STATUS_RESET_CONTENT ||
        statusCode === HTTP_STATUS_NOT_MODIFIED ||
        this.headRequest) {
      throw new ERR_HTTP2_PAYLOAD_FORBIDDEN(statusCode);
    }

    if (options.statCheck !== undefined) {
      fs.fstat(fd, FunctionPrototypeBind(doSendFD, this, session, options, fd,
                                         headers, streamOptions));
      return;
    }
    processRespondWithFD(this, fd, headers, options.offset,
                         options.length, streamOptions);
  }

  respondWithFile(path, headers, options) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    assertIsObject(options, 'options');
    options = { ...options };
    validateResponseOptions(options);
    let streamOptions = 0;
    if (options.waitForTrailers) {
      streamOptions |= STREAM_OPTION_GET_TRAILERS;
      this[kState].flags |= STREAM_FLAGS_HAS_TRAILERS;
    }
    const session = this[kSession];
    debugStream(this[kID], session[kType], 'initiating response from file');
    this[kUpdateTimer]();
    this.ownsFd = true;

    headers = processHeaders(headers, options);
    const statusCode = headers[HTTP2_HEADER_STATUS] |= 0;
    if (statusCode === HTTP_STATUS_NO_CONTENT ||
        statusCode === HTTP_STATUS_RESET_CONTENT ||
        statusCode === HTTP_STATUS_NOT_MODIFIED ||
        this.headRequest) {
      throw new ERR_HTTP2_PAYLOAD_FORBIDDEN(statusCode);
    }
    fs.open(path, 'r', FunctionPrototypeBind(afterOpen, this, session, options,
                                             headers, streamOptions));
  }

  additionalHeaders(headers) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_AFTER_RESPOND();
    assertIsObject(headers, 'headers');
    headers = ObjectAssign(ObjectCreate(null), headers);
    debugStream(this[kID], this[kSession][kType], 'sending additional headers');
    if (headers[HTTP2_HEADER_STATUS] != null) {
      const statusCode = headers[HTTP2_HEADER_STATUS] |= 0;
      if (statusCode === HTTP_STATUS_SWITCHING_PROTOCOLS)
        throw new ERR_HTTP2_STATUS_101();
      if (statusCode < 100 || statusCode >= 200) {
        throw new ERR_HTTP2_INVALID_INFO_STATUS(headers[HTTP2_HEADER_STATUS]);
      }
    }
    this[kUpdateTimer]();
    const headersList = mapToHeaders(headers, assertValidPseudoHeaderResponse);
    if (!this[kInfoHeaders]) this[kInfoHeaders] = [headers];
    else this[kInfoHeaders].push(headers);
    const ret = this[kHandle].info(headersList);
    if (ret < 0) this.destroy(new NghttpError(ret));
  }
}

ServerHttp2Stream.prototype[kProceed] = ServerHttp2Stream.prototype.respond;

class ClientHttp2Stream extends Http2Stream {
  constructor(session, handle, id, options) {
    super(session, options);
    this[kState].flags |= STREAM_FLAGS_HEADERS_SENT;
    if (id !== undefined) this[kInit](id, handle);
    this.on('headers', handleHeaderContinue);
  }
}

function handleHeaderContinue(headers) {
  if (headers[HTTP2_HEADER_STATUS] === HTTP_STATUS_CONTINUE)
    this.emit('continue');
}

// --- Servers ----------------------------------------------------------------

const kSessions = Symbol('sessions');

function sessionOnStream(stream, headers, flags, rawHeaders) {
  if (this[kServer] !== undefined)
    this[kServer].emit('stream', stream, headers, flags, rawHeaders);
}

function sessionOnPriority(stream, parent, weight, exclusive) {
  if (this[kServer] !== undefined)
    this[kServer].emit('priority', stream, parent, weight, exclusive);
}

function sessionOnError(error) {
  if (this[kServer] !== undefined)
    this[kServer].emit('sessionError', error, this);
}

function sessionOnTimeout() {
  if (this.destroyed || this.closed) return;
  const server = this[kServer];
  if (!server || !server.emit('timeout', this)) this.destroy();
}

function connectionListener(socket) {
  debug('Http2Session server: received a connection');
  const options = this[kOptions] || {};

  if (socket.alpnProtocol === false || socket.alpnProtocol === 'http/1.1') {
    if (options.allowHTTP1 === true) {
      socket.server[kIncomingMessage] = options.Http1IncomingMessage;
      socket.server[kServerResponse] = options.Http1ServerResponse;
      return httpConnectionListener.call(this, socket);
    }
    if (this.emit('unknownProtocol', socket)) return;
    const timer = setTimer(() => {
      if (!socket.destroyed) socket.destroy();
    }, options.unknownProtocolTimeout);
    timer.unref();
    socket.once('close', () => clearTimeout(timer));
    socket.end('HTTP/1.0 403 Forbidden\r\n' +
               'Content-Type: text/plain\r\n\r\n' +
               'Unknown ALPN Protocol, expected `h2` to be available.\n' +
               'If this is a HTTP request: The server was not ' +
               'configured with the `allowHTTP1` option or a ' +
               'listener for the `unknownProtocol` event.\n');
    return;
  }

  const session = new ServerHttp2Session(options, socket, this);
  session[kNativeFields][kSessionPriorityListenerCount] =
    this.listenerCount('priority');
  session.on('stream', sessionOnStream);
  session.on('error', sessionOnError);
  // The server's own forwarding listener is not counted natively.
  session.on('priority', sessionOnPriority);
  session[kNativeFields][kSessionPriorityListenerCount]--;
  if (this.timeout) session.setTimeout(this.timeout, sessionOnTimeout);
  session.once('close', () => this[kSessions].delete(session));
  socket[kServer] = this;
  this.emit('session', session);
}

let httpModule;
function httpConnectionListener(socket) {
  httpModule = httpModule || require('_http_server');
  return httpModule._connectionListener.call(this, socket);
}
const { kIncomingMessage } = require('_http_common');
const { kServerResponse } = require('_http_server');

function initializeOptions(options) {
  assertIsObject(options, 'options');
  options = { ...options };
  assertIsObject(options.settings, 'options.settings');
  options.settings = { ...options.settings };
  if (options.maxSessionInvalidFrames !== undefined)
    validateUint32(options.maxSessionInvalidFrames, 'maxSessionInvalidFrames');
  if (options.maxSessionRejectedStreams !== undefined) {
    validateUint32(options.maxSessionRejectedStreams,
                   'maxSessionRejectedStreams');
  }
  if (options.unknownProtocolTimeout !== undefined)
    validateUint32(options.unknownProtocolTimeout, 'unknownProtocolTimeout');
  else options.unknownProtocolTimeout = kDefaultSocketTimeout;

  const http = require('http');
  options.Http1IncomingMessage = options.Http1IncomingMessage ||
    http.IncomingMessage;
  options.Http1ServerResponse = options.Http1ServerResponse ||
    http.ServerResponse;
  const compat = require('internal/http2/compat');
  options.Http2ServerRequest = options.Http2ServerRequest ||
    compat.Http2ServerRequest;
  options.Http2ServerResponse = options.Http2ServerResponse ||
    compat.Http2ServerResponse;
  return options;
}

function onServerNewListener(event) {
  if (event === 'request' && this.listenerCount('request') === 0) {
    const { onServerStream } = require('internal/http2/compat');
    this.on('stream', FunctionPrototypeBind(onServerStream, this,
                                            this[kOptions].Http2ServerRequest,
                                            this[kOptions].Http2ServerResponse));
  }
}

function setupCompat(server, requestListener) {
  server.on('newListener', onServerNewListener);
  if (typeof requestListener === 'function')
    server.on('request', requestListener);
}

function serverSetTimeout(msecs, callback) {
  this.timeout = msecs;
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
    this.on('timeout', callback);
  }
  return this;
}

function serverUpdateSettings(settings) {
  validateObject(settings, 'settings');
  validateSettings(settings);
  this[kOptions].settings = { ...this[kOptions].settings, ...settings };
}

class Http2Server extends net.Server {
  constructor(options, requestListener) {
    options = initializeOptions(options);
    super(options, connectionListener);
    this[kOptions] = options;
    this[kSessions] = new SafeSet();
    this.timeout = 0;
    setupCompat(this, requestListener);
  }

  setTimeout(msecs, callback) {
    return FunctionPrototypeCall(serverSetTimeout, this, msecs, callback);
  }

  updateSettings(settings) {
    FunctionPrototypeCall(serverUpdateSettings, this, settings);
  }
}

function createServer(options, handler) {
  if (typeof options === 'function') {
    handler = options;
    options = {};
  }
  return new Http2Server(options, handler);
}

// A secure server offers "h2" in ALPN, and "http/1.1" as well when
// HTTP/1 connections are to be served beside it.
function initializeTLSOptions(options, servername) {
  options = initializeOptions(options);
  options.ALPNProtocols = ['h2'];
  if (options.allowHTTP1 === true)
    ArrayPrototypePush(options.ALPNProtocols, 'http/1.1');
  if (servername !== undefined && options.servername === undefined)
    options.servername = servername;
  return options;
}

// A TLS client error: the server's "clientError", or the connection ends.
function onErrorSecureServerSession(err, socket) {
  if (!this.emit('clientError', err, socket))
    socket.destroy(err);
}

class Http2SecureServer extends tls.Server {
  constructor(options, requestListener) {
    options = initializeTLSOptions(options);
    super(options, connectionListener);
    this[kOptions] = options;
    this[kSessions] = new SafeSet();
    this.timeout = 0;
    this.on('tlsClientError', onErrorSecureServerSession);
    setupCompat(this, requestListener);
  }

  setTimeout(msecs, callback) {
    return FunctionPrototypeCall(serverSetTimeout, this, msecs, callback);
  }

  updateSettings(settings) {
    FunctionPrototypeCall(serverUpdateSettings, this, settings);
  }
}

function createSecureServer(options, handler) {
  return new Http2SecureServer(options, handler);
}

function connect(authority, options, listener) {
  if (typeof options === 'function') {
    listener = options;
    options = undefined;
  }
  assertIsObject(options, 'options');
  options = { ...options };

  if (typeof authority === 'string') authority = new URL(authority);
  assertIsObject(authority, 'authority', ['string', 'Object', 'URL']);
  if (authority === undefined || authority === null)
    throw new ERR_INVALID_ARG_TYPE('authority', ['string', 'Object', 'URL'],
                                   authority);

  const protocol = authority.protocol || options.protocol || 'https:';
  const port = '' + (authority.port !== '' && authority.port !== undefined ?
    authority.port : (protocol === 'http:' ? 80 : 443));
  let host = 'localhost';
  if (authority.hostname) {
    host = authority.hostname;
    if (host[0] === '[') host = host.slice(1, -1);
  } else if (authority.host) {
    host = authority.host;
  }

  let socket;
  if (typeof options.createConnection === 'function') {
    socket = options.createConnection(authority, options);
    // Anything else would fail deep inside the stream wrapper.
    if (socket === null || typeof socket !== 'object' ||
        typeof socket.on !== 'function') {
      throw new ERR_INVALID_RETURN_VALUE('a stream', 'createConnection',
                                         socket);
    }
  } else {
    switch (protocol) {
      case 'http:':
        socket = net.connect({ port, host, ...options });
        break;
      case 'https:':
        socket = tls.connect(port, host, initializeTLSOptions(options, host));
        break;
      default:
        throw new ERR_HTTP2_UNSUPPORTED_PROTOCOL(protocol);
    }
  }

  const session = new ClientHttp2Session(options, socket);
  session[kAuthority] = `${options.servername || host}:${port}`;
  session[kProtocol] = protocol;
  if (typeof listener === 'function') session.once('connect', listener);
  return session;
}

const { ObjectDefineProperty } = primordials;

ObjectDefineProperty(connect, promisify.custom, {
  __proto__: null,
  value: (authority, options) => {
    return new Promise((resolve, reject) => {
      const server = connect(authority, options, () => {
        server.removeListener('error', reject);
        return resolve(server);
      });
      server.once('error', reject);
    });
  },
});

module.exports = {
  connect,
  constants,
  createServer,
  createSecureServer,
  getDefaultSettings,
  getPackedSettings,
  getUnpackedSettings,
  sensitiveHeaders: kSensitiveHeaders,
  Http2Session,
  Http2Stream,
  ServerHttp2Session,
  ClientHttp2Session,
  Http2ServerRequest: undefined,
  Http2ServerResponse: undefined,
  kSocket,
  kSession,
  kHandle,
  kProxySocket,
};

ObjectDefineProperty(module.exports, 'Http2ServerRequest', {
  __proto__: null,
  enumerable: true,
  get() { return require('internal/http2/compat').Http2ServerRequest; },
});
ObjectDefineProperty(module.exports, 'Http2ServerResponse', {
  __proto__: null,
  enumerable: true,
  get() { return require('internal/http2/compat').Http2ServerResponse; },
});
