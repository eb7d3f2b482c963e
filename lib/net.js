'use strict';

// Stream sockets: `Socket` is a Duplex over a TCP or Pipe handle, `Server`
// turns the connections of a listening handle into sockets.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  Boolean,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  Number,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  Symbol,
} = primordials;

const EventEmitter = require('events');
const stream = require('stream');
let debug = require('internal/util/debuglog').debuglog('net', (fn) => {
  debug = fn;
});
const {
  kWrapConnectedHandle,
  isIP,
  isIPv4,
  isIPv6,
  normalizedArgsSymbol,
} = require('internal/net');
const {
  UV_EADDRINUSE,
  UV_EALREADY,
  UV_EINVAL,
  UV_ENOTCONN,
  UV_ETIMEDOUT,
} = internalBinding('uv');
const { Buffer } = require('buffer');
const {
  hasObserver,
  startPerf,
  stopPerf,
} = require('internal/perf/observe');
const { guessHandleType } = internalBinding('util');
const { ShutdownWrap } = internalBinding('stream_wrap');
const {
  TCP,
  TCPConnectWrap,
  constants: TCPConstants,
} = internalBinding('tcp_wrap');
const {
  Pipe,
  PipeConnectWrap,
  constants: PipeConstants,
} = internalBinding('pipe_wrap');
const {
  newAsyncId,
  defaultTriggerAsyncIdScope,
  symbols: { async_id_symbol, owner_symbol },
} = require('internal/async_hooks');
const {
  writevGeneric,
  writeGeneric,
  releaseWriteWrap,
  onStreamRead,
  kAfterAsyncWrite,
  kHandle,
  kUpdateTimer,
  setStreamTimeout,
  kBuffer,
  kBufferCb,
  kBufferGen,
} = require('internal/stream_base_commons');
const {
  codes: {
    ERR_INVALID_ADDRESS_FAMILY,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_FD_TYPE,
    ERR_INVALID_HANDLE_TYPE,
    ERR_INVALID_IP_ADDRESS,
    ERR_MISSING_ARGS,
    ERR_SERVER_ALREADY_LISTEN,
    ERR_SERVER_NOT_RUNNING,
    ERR_SOCKET_CLOSED,
  },
  aggregateErrors,
  errnoException,
  exceptionWithHostPort,
  genericVornError,
  uvExceptionWithHostPort,
} = require('internal/errors');
const { isUint8Array } = require('internal/util/types');
const { queueMicrotask } = require('internal/process/task_queues');
const {
  validateAbortSignal,
  validateBoolean,
  validateFunction,
  validateInt32,
  validateNumber,
  validatePort,
  validateString,
} = require('internal/validators');
const { kTimeout } = require('internal/timers');
const { clearTimeout, setTimeout } = require('timers');
const { BuiltinModule } = require('internal/bootstrap/loaders');

const DEFAULT_IPV4_ADDR = '0.0.0.0';
const DEFAULT_IPV6_ADDR = '::';
const kDefaultBacklog = 511;

// Family auto-selection: how long one address may take before the next is
// tried, and the least a caller may ask for.
const kDefaultAutoSelectFamilyAttemptTimeout = 250;
const kMinAutoSelectFamilyAttemptTimeout = 10;

const kLastWriteQueueSize = Symbol('lastWriteQueueSize');
const kBytesRead = Symbol('kBytesRead');
const kBytesWritten = Symbol('kBytesWritten');
const kSetNoDelay = Symbol('kSetNoDelay');
const kSetKeepAlive = Symbol('kSetKeepAlive');
const kSetKeepAliveInitialDelay = Symbol('kSetKeepAliveInitialDelay');
// The attempts of family auto-selection still running for a socket.
const kConnectAttempts = Symbol('kConnectAttempts');

// Modules needed on some roads only. Cluster and the diagnostics channel
// may be absent from the build: then the process is a cluster primary and
// nobody subscribes.
let cluster;
let dns;
let diagnosticsChannel;
let BlockList;
let SocketAddress;

function lazyCluster() {
  if (cluster === undefined)
    cluster = BuiltinModule.exists('cluster') ? require('cluster') : null;
  return cluster;
}

function lazyDns() {
  dns ??= require('dns');
  return dns;
}

function subscribedChannel(name) {
  if (diagnosticsChannel === undefined) {
    diagnosticsChannel = BuiltinModule.exists('diagnostics_channel') ?
      require('diagnostics_channel') : null;
  }
  if (diagnosticsChannel === null) return null;
  const channel = diagnosticsChannel.channel(name);
  return channel.hasSubscribers ? channel : null;
}

function noop() {}

function getFlags(ipv6Only) {
  return ipv6Only === true ? TCPConstants.UV_TCP_IPV6ONLY : 0;
}

function createHandle(fd, isServer) {
  validateInt32(fd, 'fd', 0);
  const type = guessHandleType(fd);
  if (type === 'PIPE')
    return new Pipe(isServer ? PipeConstants.SERVER : PipeConstants.SOCKET);
  if (type === 'TCP')
    return new TCP(isServer ? TCPConstants.SERVER : TCPConstants.SOCKET);
  throw new ERR_INVALID_FD_TYPE(type);
}

function getNewAsyncId(handle) {
  return (!handle || typeof handle.getAsyncId !== 'function') ?
    newAsyncId() : handle.getAsyncId();
}

// A string that does not read as a non-negative number names a local
// socket.
function isPipeName(s) {
  return typeof s === 'string' && toNumber(s) === false;
}

function toNumber(x) {
  return (x = Number(x)) >= 0 ? x : false;
}

function createServer(options, connectionListener) {
  return new Server(options, connectionListener);
}

// connect(options[, cb]), connect(port[, host][, cb]), connect(path[, cb])
function connect(...args) {
  const normalized = normalizeArgs(args);
  const options = normalized[0];
  debug('createConnection', normalized);
  const socket = new Socket(options);

  const channel = subscribedChannel('net.client.socket');
  if (channel !== null) channel.publish({ socket });

  if (options.timeout)
    socket.setTimeout(options.timeout);

  return socket.connect(normalized);
}

// The arguments of `connect` and `listen` as [options, callback or null],
// tagged so that they are not normalised twice.
function normalizeArgs(args) {
  let arr;

  if (args.length === 0) {
    arr = [{}, null];
    arr[normalizedArgsSymbol] = true;
    return arr;
  }

  const arg0 = args[0];
  let options = {};
  if (typeof arg0 === 'object' && arg0 !== null) {
    options = arg0;
  } else if (isPipeName(arg0)) {
    options.path = arg0;
  } else {
    options.port = arg0;
    if (args.length > 1 && typeof args[1] === 'string')
      options.host = args[1];
  }

  const cb = args[args.length - 1];
  arr = typeof cb === 'function' ? [options, cb] : [options, null];
  arr[normalizedArgsSymbol] = true;
  return arr;
}

// Wires a (new) handle to its socket and clears what an old one left.
function initSocketHandle(self) {
  self._undestroy();
  self._sockname = null;

  if (self._handle) {
    self._handle[owner_symbol] = self;
    self._handle.onread = onStreamRead;
    if (typeof self._handle.useReadBlock === 'function')
      self._handle.useReadBlock();
    self[async_id_symbol] = getNewAsyncId(self._handle);

    let userBuf = self[kBuffer];
    if (userBuf) {
      const bufGen = self[kBufferGen];
      if (bufGen !== null) {
        userBuf = bufGen();
        if (!isUint8Array(userBuf))
          return;
        self[kBuffer] = userBuf;
      }
      self._handle.useUserBuffer(userBuf);
    }
  }
}

function closeSocketHandle(self, isException) {
  if (self._handle) {
    self._handle.close(() => {
      debug('emit close');
      self.emit('close', isException);
    });
    self._handle.onread = noop;
    self._handle = null;
    self._sockname = null;
  }
}

function Socket(options) {
  if (!(this instanceof Socket)) return new Socket(options);
  if (options?.objectMode) {
    throw new ERR_INVALID_ARG_VALUE(
      'options.objectMode', options.objectMode, 'is not supported');
  } else if (options?.readableObjectMode || options?.writableObjectMode) {
    const name = options.readableObjectMode ?
      'readableObjectMode' : 'writableObjectMode';
    throw new ERR_INVALID_ARG_VALUE(
      `options.${name}`, options[name], 'is not supported');
  }

  if (typeof options === 'number')
    options = { fd: options };
  else
    options = { ...options };

  if (options.keepAliveInitialDelay !== undefined) {
    validateNumber(options.keepAliveInitialDelay,
                   'options.keepAliveInitialDelay');
    if (options.keepAliveInitialDelay < 0)
      options.keepAliveInitialDelay = 0;
  }

  this.connecting = false;
  this[async_id_symbol] = -1;
  this._hadError = false;
  this[kHandle] = null;
  this._parent = null;
  this._host = null;
  this[kLastWriteQueueSize] = 0;
  this[kTimeout] = null;
  this[kBuffer] = null;
  this[kBufferCb] = null;
  this[kBufferGen] = null;
  this[kConnectAttempts] = null;
  this._closeAfterHandlingError = false;
  this.resetAndClosing = false;

  options.allowHalfOpen = Boolean(options.allowHalfOpen);
  // "close" comes from the handle's close callback, not from the stream.
  options.emitClose = false;
  options.autoDestroy = true;
  // Strings reach the handle as they are and are encoded natively.
  options.decodeStrings = false;
  FunctionPrototypeCall(stream.Duplex, this, options);

  if (options.handle) {
    this._handle = options.handle;
    this[async_id_symbol] = getNewAsyncId(this._handle);
  } else if (options.fd !== undefined) {
    const { fd } = options;
    this._handle = createHandle(fd, false);
    // A Pipe's open throws by itself, a TCP's returns the error.
    const err = this._handle.open(fd);
    if (err)
      throw errnoException(err, 'open');
    this[async_id_symbol] = this._handle.getAsyncId();

    if (fd === 1 || fd === 2) {
      // Standard output and error on a pipe or socket are written
      // synchronously, so that output written before exit is never lost.
      const err = this._handle.setBlocking(true);
      if (err)
        throw errnoException(err, 'setBlocking');
    }
  }

  const onread = options.onread;
  if (onread !== null && typeof onread === 'object' &&
      (isUint8Array(onread.buffer) || typeof onread.buffer === 'function') &&
      typeof onread.callback === 'function') {
    if (typeof onread.buffer === 'function') {
      this[kBuffer] = true;
      this[kBufferGen] = onread.buffer;
    } else {
      this[kBuffer] = onread.buffer;
    }
    this[kBufferCb] = onread.callback;
  }

  this[kSetNoDelay] = Boolean(options.noDelay);
  this[kSetKeepAlive] = Boolean(options.keepAlive);
  this[kSetKeepAliveInitialDelay] = ~~(options.keepAliveInitialDelay / 1000);

  this.on('end', onReadableStreamEnd);

  initSocketHandle(this);

  this._pendingData = null;
  this._pendingEncoding = '';

  // With a handle the data starts flowing now; otherwise on connect.
  if (this._handle && options.readable !== false) {
    if (options.pauseOnCreate) {
      this._handle.reading = false;
      this._handle.readStop();
      this.readableFlowing = false;
    } else if (!options.manualStart) {
      this.read(0);
    }
  }

  if (options.signal) {
    require('internal/streams/add-abort-signal')
      .addAbortSignal(options.signal, this);
  }

  this.server = null;
  this._server = null;

  // Kept for `bytesRead` and `bytesWritten` after the handle is gone.
  this[kBytesRead] = 0;
  this[kBytesWritten] = 0;
}
ObjectSetPrototypeOf(Socket.prototype, stream.Duplex.prototype);
ObjectSetPrototypeOf(Socket, stream.Duplex);

ObjectDefineProperty(Socket.prototype, '_handle', {
  __proto__: null,
  get() { return this[kHandle]; },
  set(value) { this[kHandle] = value; },
  configurable: true,
});

// Refreshes the idle timers of this socket and of the sockets it sits in.
Socket.prototype._unrefTimer = function _unrefTimer() {
  for (let s = this; s !== null; s = s._parent) {
    if (s[kTimeout])
      s[kTimeout].refresh();
  }
};

// All data was handed to the handle: send the FIN.
Socket.prototype._final = function(cb) {
  if (this.pending) {
    debug('_final: not yet connected');
    return this.once('connect', () => this._final(cb));
  }

  if (!this._handle)
    return cb();

  debug('_final: shutdown');
  const req = new ShutdownWrap();
  req.oncomplete = afterShutdown;
  req.handle = this._handle;
  req.callback = cb;
  const err = this._handle.shutdown(req);

  if (err === 1 || err === UV_ENOTCONN)
    return cb();
  if (err !== 0)
    return cb(errnoException(err, 'shutdown'));
};

function afterShutdown() {
  debug('afterShutdown');
  this.callback();
}

// After the peer's FIN on a socket without half-open, a write says why it
// fails instead of the generic "write after end".
function writeAfterFIN(chunk, encoding, cb) {
  if (!this.writableEnded) {
    return FunctionPrototypeCall(
      stream.Duplex.prototype.write, this, chunk, encoding, cb);
  }

  if (typeof encoding === 'function') {
    cb = encoding;
    encoding = null;
  }

  const er = genericVornError(
    'This socket has been ended by the other party', { code: 'EPIPE' });
  if (typeof cb === 'function') {
    defaultTriggerAsyncIdScope(this[async_id_symbol], process.nextTick, cb, er);
  }
  this.destroy(er);
  return false;
}

function onReadableStreamEnd() {
  if (!this.allowHalfOpen)
    this.write = writeAfterFIN;
}

Socket.prototype.setTimeout = setStreamTimeout;

Socket.prototype._onTimeout = function() {
  const handle = this._handle;
  const lastWriteQueueSize = this[kLastWriteQueueSize];
  if (lastWriteQueueSize > 0 && handle) {
    // A write that is still making progress keeps the socket from idling.
    const { writeQueueSize } = handle;
    if (lastWriteQueueSize !== writeQueueSize) {
      this[kLastWriteQueueSize] = writeQueueSize;
      this._unrefTimer();
      return;
    }
  }
  debug('_onTimeout');
  this.emit('timeout');
};

Socket.prototype.setNoDelay = function(enable) {
  enable = Boolean(enable === undefined ? true : enable);

  if (!this._handle) {
    this[kSetNoDelay] = enable;
    return this;
  }

  if (this._handle.setNoDelay && enable !== this[kSetNoDelay]) {
    this[kSetNoDelay] = enable;
    this._handle.setNoDelay(enable);
  }
  return this;
};

Socket.prototype.setKeepAlive = function(enable, initialDelayMsecs) {
  enable = Boolean(enable);
  const initialDelay = ~~(initialDelayMsecs / 1000);

  if (!this._handle) {
    this[kSetKeepAlive] = enable;
    this[kSetKeepAliveInitialDelay] = initialDelay;
    return this;
  }

  if (!this._handle.setKeepAlive)
    return this;

  if (enable !== this[kSetKeepAlive] ||
      (enable && this[kSetKeepAliveInitialDelay] !== initialDelay)) {
    this[kSetKeepAlive] = enable;
    this[kSetKeepAliveInitialDelay] = initialDelay;
    this._handle.setKeepAlive(enable, initialDelay);
  }
  return this;
};

Socket.prototype.address = function() {
  return this._getsockname();
};

ObjectDefineProperty(Socket.prototype, '_connecting', {
  __proto__: null,
  get() { return this.connecting; },
});

ObjectDefineProperty(Socket.prototype, 'pending', {
  __proto__: null,
  get() { return !this._handle || this.connecting; },
  configurable: true,
});

ObjectDefineProperty(Socket.prototype, 'readyState', {
  __proto__: null,
  get() {
    if (this.connecting) return 'opening';
    if (this.readable && this.writable) return 'open';
    if (this.readable && !this.writable) return 'readOnly';
    if (!this.readable && this.writable) return 'writeOnly';
    return 'closed';
  },
});

ObjectDefineProperty(Socket.prototype, 'bufferSize', {
  __proto__: null,
  get() {
    if (this._handle)
      return this.writableLength;
  },
});

ObjectDefineProperty(Socket.prototype, kUpdateTimer, {
  __proto__: null,
  get() { return this._unrefTimer; },
});

function tryReadStart(socket) {
  debug('Socket._handle.readStart');
  socket._handle.reading = true;
  const err = socket._handle.readStart();
  if (err)
    socket.destroy(errnoException(err, 'read'));
}

Socket.prototype._read = function(n) {
  const handle = this._handle;
  debug('_read - n', n, 'connecting', this.connecting, 'handle', !!handle);
  if (this.connecting || !handle) {
    this.once('connect', () => this._read(n));
  } else if (!handle.reading) {
    tryReadStart(this);
  }
};

Socket.prototype.end = function(data, encoding, callback) {
  FunctionPrototypeCall(
    stream.Duplex.prototype.end, this, data, encoding, callback);
  return this;
};

Socket.prototype.resetAndDestroy = function() {
  if (this._handle) {
    if (!(this._handle instanceof TCP))
      throw new ERR_INVALID_HANDLE_TYPE();
    if (this.connecting) {
      this.once('connect', () => this._reset());
    } else {
      this._reset();
    }
  } else {
    this.destroy(new ERR_SOCKET_CLOSED());
  }
  return this;
};

Socket.prototype._reset = function() {
  debug('reset connection');
  this.resetAndClosing = true;
  return this.destroy();
};

// With a user buffer the handle itself is stopped and restarted, since
// nothing queues in the stream.
Socket.prototype.pause = function() {
  if (this[kBuffer] && !this.connecting && this._handle &&
      this._handle.reading) {
    this._handle.reading = false;
    if (!this.destroyed) {
      const err = this._handle.readStop();
      if (err)
        this.destroy(errnoException(err, 'read'));
    }
  }
  return FunctionPrototypeCall(stream.Duplex.prototype.pause, this);
};

Socket.prototype.resume = function() {
  if (this[kBuffer] && !this.connecting && this._handle &&
      !this._handle.reading) {
    tryReadStart(this);
  }
  return FunctionPrototypeCall(stream.Duplex.prototype.resume, this);
};

Socket.prototype.read = function(n) {
  if (this[kBuffer] && !this.connecting && this._handle &&
      !this._handle.reading) {
    tryReadStart(this);
  }
  return FunctionPrototypeCall(stream.Duplex.prototype.read, this, n);
};

Socket.prototype.destroySoon = function() {
  if (this.writable)
    this.end();

  if (this.writableFinished)
    this.destroy();
  else
    this.once('finish', this.destroy);
};

Socket.prototype._destroy = function(exception, cb) {
  debug('destroy');
  this.connecting = false;
  abortConnectAttempts(this);

  for (let s = this; s !== null; s = s._parent)
    clearTimeout(s[kTimeout]);

  if (this._handle) {
    const isException = exception ? true : false;
    this[kBytesRead] = this._handle.bytesRead;
    this[kBytesWritten] = this._handle.bytesWritten;

    if (this.resetAndClosing) {
      this.resetAndClosing = false;
      const err = this._handle.reset(() => {
        debug('emit close');
        this.emit('close', isException);
      });
      if (err)
        this.emit('error', errnoException(err, 'reset'));
    } else if (this._closeAfterHandlingError) {
      // Later, so that "error" handlers on the next tick still see the
      // handle.
      queueMicrotask(() => closeSocketHandle(this, isException));
    } else {
      closeSocketHandle(this, isException);
    }

    if (!this._closeAfterHandlingError) {
      if (this._handle) this._handle.onread = noop;
      this._handle = null;
      this._sockname = null;
    }
    cb(exception);
  } else {
    cb(exception);
    process.nextTick(emitCloseNT, this);
  }

  if (this._server) {
    debug('has server');
    this._server._connections--;
    if (this._server._emitCloseIfDrained)
      this._server._emitCloseIfDrained();
  }
};

Socket.prototype._getpeername = function() {
  if (!this._handle || !this._handle.getpeername || this.connecting)
    return this._peername || {};
  if (!this._peername) {
    const out = {};
    const err = this._handle.getpeername(out);
    if (err) return out;
    this._peername = out;
  }
  return this._peername;
};

Socket.prototype._getsockname = function() {
  if (!this._handle || !this._handle.getsockname)
    return {};
  if (!this._sockname) {
    this._sockname = {};
    // A failure leaves the name empty; callers see undefined fields.
    this._handle.getsockname(this._sockname);
  }
  return this._sockname;
};

function protoGetter(name, callback) {
  ObjectDefineProperty(Socket.prototype, name, {
    __proto__: null,
    configurable: false,
    enumerable: true,
    get: callback,
  });
}

protoGetter('bytesRead', function bytesRead() {
  return this._handle ? this._handle.bytesRead : this[kBytesRead];
});
protoGetter('remoteAddress', function remoteAddress() {
  return this._getpeername().address;
});
protoGetter('remoteFamily', function remoteFamily() {
  return this._getpeername().family;
});
protoGetter('remotePort', function remotePort() {
  return this._getpeername().port;
});
protoGetter('localAddress', function localAddress() {
  return this._getsockname().address;
});
protoGetter('localPort', function localPort() {
  return this._getsockname().port;
});
protoGetter('localFamily', function localFamily() {
  return this._getsockname().family;
});
protoGetter('_bytesDispatched', function _bytesDispatched() {
  return this._handle ? this._handle.bytesWritten : this[kBytesWritten];
});

// What was written so far, counting what still waits in the stream and in
// the write held back while connecting.
protoGetter('bytesWritten', function bytesWritten() {
  let bytes = this._bytesDispatched;
  const data = this._pendingData;
  const encoding = this._pendingEncoding;
  const writableBuffer = this.writableBuffer;

  if (!writableBuffer)
    return undefined;

  for (const el of writableBuffer) {
    bytes += el.chunk instanceof Buffer ?
      el.chunk.length : Buffer.byteLength(el.chunk, el.encoding);
  }

  if (ArrayIsArray(data)) {
    for (let i = 0; i < data.length; i++) {
      const chunk = data[i];
      if (data.allBuffers || chunk instanceof Buffer)
        bytes += chunk.length;
      else
        bytes += Buffer.byteLength(chunk.chunk, chunk.encoding);
    }
  } else if (data) {
    bytes += typeof data !== 'string' ?
      data.length : Buffer.byteLength(data, encoding);
  }
  return bytes;
});

Socket.prototype[kAfterAsyncWrite] = function() {
  this[kLastWriteQueueSize] = 0;
};

Socket.prototype._writeGeneric = function(writev, data, encoding, cb) {
  // While connecting the write waits; the stream queues the ones after it.
  if (this.connecting) {
    this._pendingData = data;
    this._pendingEncoding = encoding;
    const onClose = () => cb(new ERR_SOCKET_CLOSED());
    this.once('connect', function connect() {
      this.off('close', onClose);
      this._writeGeneric(writev, data, encoding, cb);
    });
    this.once('close', onClose);
    return;
  }
  // Set only while connecting: most writes find them cleared already.
  if (this._pendingData !== null || this._pendingEncoding !== '') {
    this._pendingData = null;
    this._pendingEncoding = '';
  }

  if (!this._handle) {
    cb(new ERR_SOCKET_CLOSED());
    return false;
  }

  this._unrefTimer();

  const req = writev ?
    writevGeneric(this, data, cb) :
    writeGeneric(this, data, encoding, cb);
  if (req.async)
    this[kLastWriteQueueSize] = req.bytes;
  else
    releaseWriteWrap(req);
};

Socket.prototype._writev = function(chunks, cb) {
  this._writeGeneric(true, chunks, '', cb);
};

Socket.prototype._write = function(data, encoding, cb) {
  this._writeGeneric(false, data, encoding, cb);
};

// A bind that "succeeded" on another port than the one asked for lost a
// race for that port: report it as in use.
function checkBindError(err, port, handle) {
  if (err === 0 && port > 0 && handle.getsockname) {
    const out = {};
    err = handle.getsockname(out);
    if (err === 0 && port !== out.port) {
      debug(`checkBindError, bound to ${out.port} instead of ${port}`);
      err = UV_EADDRINUSE;
    }
  }
  return err;
}

function localDetails(self) {
  const sockname = self._getsockname();
  if (sockname && sockname.address !== undefined)
    return `${sockname.address}:${sockname.port}`;
}

function internalConnect(
  self, address, port, addressType, localAddress, localPort, flags) {
  let err;

  // A socket keeps its handle across connect calls: one that has a TCP
  // connection or attempt cannot turn into a pipe, nor the other way round.
  const wantsTCP = addressType === 6 || addressType === 4;
  if (self._handle instanceof (wantsTCP ? Pipe : TCP)) {
    self.destroy(exceptionWithHostPort(UV_EALREADY, 'connect', address, port,
                                       localDetails(self)));
    return;
  }

  if (localAddress || localPort) {
    if (addressType === 4) {
      localAddress ||= DEFAULT_IPV4_ADDR;
      err = self._handle.bind(localAddress, localPort);
    } else {
      localAddress ||= DEFAULT_IPV6_ADDR;
      err = self._handle.bind6(localAddress, localPort, flags);
    }
    debug('connect: binding to %s:%d (family %d)',
          localAddress, localPort, addressType);

    err = checkBindError(err, localPort, self._handle);
    if (err) {
      self.destroy(
        exceptionWithHostPort(err, 'bind', localAddress, localPort));
      return;
    }
  }

  debug('connect: attempting %s:%d (family %d)', address, port, addressType);

  if (wantsTCP) {
    const req = new TCPConnectWrap();
    req.oncomplete = afterConnect;
    req.address = address;
    req.port = port;
    req.localAddress = localAddress;
    req.localPort = localPort;

    if (addressType === 4)
      err = self._handle.connect(req, address, port);
    else
      err = self._handle.connect6(req, address, port);
  } else {
    const req = new PipeConnectWrap();
    req.address = address;
    req.oncomplete = afterConnect;
    err = self._handle.connect(req, address);
  }

  if (err) {
    self.destroy(exceptionWithHostPort(err, 'connect', address, port,
                                       localDetails(self)));
  } else if (addressType === 4 || addressType === 6) {
    startConnectPerf(self, address, port);
  }
}

const kPerfHooksNetConnectContext = Symbol('kPerfHooksNetConnectContext');

// A "net" entry per TCP connection, only while someone observes them.
function startConnectPerf(socket, host, port) {
  if (hasObserver('net')) {
    startPerf(socket, kPerfHooksNetConnectContext, {
      type: 'net',
      name: 'connect',
      detail: { host, port },
    });
  }
}

Socket.prototype.connect = function(...args) {
  let normalized;
  // Called by connect() with arguments already normalised.
  if (ArrayIsArray(args[0]) && args[0][normalizedArgsSymbol])
    normalized = args[0];
  else
    normalized = normalizeArgs(args);
  const options = normalized[0];
  const cb = normalized[1];

  if (options.port === undefined && options.path == null)
    throw new ERR_MISSING_ARGS(['options', 'port', 'path']);

  if (this.write !== Socket.prototype.write)
    this.write = Socket.prototype.write;

  if (this.destroyed) {
    this._handle = null;
    this._peername = null;
    this._sockname = null;
  }

  const { path } = options;
  const pipe = !!path;
  debug('pipe', pipe, path);

  if (!this._handle) {
    this._handle = pipe ?
      new Pipe(PipeConstants.SOCKET) :
      new TCP(TCPConstants.SOCKET);
    initSocketHandle(this);
  }

  if (cb !== null)
    this.once('connect', cb);

  this._unrefTimer();

  this.connecting = true;

  if (pipe) {
    validateString(path, 'options.path');
    defaultTriggerAsyncIdScope(
      this[async_id_symbol], internalConnect, this, path);
  } else {
    lookupAndConnect(this, options);
  }
  return this;
};

function lookupAndConnect(self, options) {
  const { localAddress, localPort } = options;
  const host = options.host || 'localhost';
  let { port, autoSelectFamilyAttemptTimeout, autoSelectFamily } = options;

  if (localAddress && !isIP(localAddress))
    throw new ERR_INVALID_IP_ADDRESS(localAddress);

  if (localPort)
    validateNumber(localPort, 'options.localPort');

  if (port !== undefined) {
    if (typeof port !== 'number' && typeof port !== 'string')
      throw new ERR_INVALID_ARG_TYPE('options.port', ['number', 'string'],
                                     port);
    validatePort(port);
  }
  port |= 0;

  if (autoSelectFamily != null)
    validateBoolean(autoSelectFamily, 'options.autoSelectFamily');
  else
    autoSelectFamily = false;

  if (autoSelectFamilyAttemptTimeout != null) {
    validateInt32(autoSelectFamilyAttemptTimeout,
                  'options.autoSelectFamilyAttemptTimeout', 1);
    if (autoSelectFamilyAttemptTimeout < kMinAutoSelectFamilyAttemptTimeout)
      autoSelectFamilyAttemptTimeout = kMinAutoSelectFamilyAttemptTimeout;
  } else {
    autoSelectFamilyAttemptTimeout = kDefaultAutoSelectFamilyAttemptTimeout;
  }

  // An IP literal needs no lookup; connecting waits a tick so that the
  // caller can attach its listeners first.
  const addressType = isIP(host);
  if (addressType) {
    defaultTriggerAsyncIdScope(self[async_id_symbol], process.nextTick, () => {
      if (self.connecting) {
        defaultTriggerAsyncIdScope(
          self[async_id_symbol], internalConnect,
          self, host, port, addressType, localAddress, localPort);
      }
    });
    return;
  }

  if (options.lookup != null)
    validateFunction(options.lookup, 'options.lookup');

  const dnsopts = {
    family: socketToDnsFamily(options.family),
    hints: options.hints || 0,
  };

  if (dnsopts.family !== 4 && dnsopts.family !== 6 && options.hints == null)
    dnsopts.hints = lazyDns().ADDRCONFIG;

  debug('connect: find host', host);
  self._host = host;
  const lookup = options.lookup || lazyDns().lookup;

  if (dnsopts.family !== 4 && dnsopts.family !== 6 && !localAddress &&
      autoSelectFamily) {
    debug('connect: autodetecting');
    dnsopts.all = true;
    defaultTriggerAsyncIdScope(self[async_id_symbol], () => {
      lookupAndConnectMultiple(self, lookup, host, options,
                               dnsopts, port, localPort,
                               autoSelectFamilyAttemptTimeout);
    });
    return;
  }

  defaultTriggerAsyncIdScope(self[async_id_symbol], () => {
    lookup(host, dnsopts, function emitLookup(err, ip, addressType) {
      self.emit('lookup', err, ip, addressType, host);

      // The socket was destroyed (or connected elsewhere) meanwhile.
      if (!self.connecting) return;

      if (err) {
        process.nextTick(connectErrorNT, self, err);
      } else if (!isIP(ip)) {
        err = new ERR_INVALID_IP_ADDRESS(ip);
        process.nextTick(connectErrorNT, self, err);
      } else if (addressType !== 4 && addressType !== 6) {
        err = new ERR_INVALID_ADDRESS_FAMILY(addressType, options.host,
                                             options.port);
        process.nextTick(connectErrorNT, self, err);
      } else {
        self._unrefTimer();
        defaultTriggerAsyncIdScope(
          self[async_id_symbol], internalConnect,
          self, ip, port, addressType, localAddress, localPort);
      }
    });
  });
}

function socketToDnsFamily(family) {
  switch (family) {
    case 'IPv4': return 4;
    case 'IPv6': return 6;
  }
  return family;
}

function lookupAndConnectMultiple(self, lookup, host, options,
                                  dnsopts, port, localPort, timeout) {
  lookup(host, dnsopts, function emitLookup(err, addresses) {
    if (!self.connecting) return;
    if (err) {
      process.nextTick(connectErrorNT, self, err);
      return;
    }

    // Two groups by family; the family of the first usable address leads.
    const first = [];
    const second = [];
    let leadFamily = 0;
    for (let i = 0; i < addresses.length; i++) {
      const { address, family } = addresses[i];
      self.emit('lookup', err, address, family, host);
      if (!isIP(address) || (family !== 4 && family !== 6)) continue;
      if (leadFamily === 0) leadFamily = family;
      ArrayPrototypePush(family === leadFamily ? first : second,
                         { address, family });
    }
    // A "lookup" listener may have destroyed the socket.
    if (!self.connecting) return;

    if (first.length === 0) {
      const { address, family } = addresses[0] ?? {};
      if (!isIP(address)) {
        err = new ERR_INVALID_IP_ADDRESS(address);
      } else {
        err = new ERR_INVALID_ADDRESS_FAMILY(family, options.host,
                                             options.port);
      }
      process.nextTick(connectErrorNT, self, err);
      return;
    }

    // The attempts alternate between the two families.
    const toAttempt = [];
    for (let i = 0; i < first.length || i < second.length; i++) {
      if (i < first.length) ArrayPrototypePush(toAttempt, first[i]);
      if (i < second.length) ArrayPrototypePush(toAttempt, second[i]);
    }

    const context = {
      socket: self,
      addresses: toAttempt,
      current: 0,
      port,
      localPort,
      timeout,
      errors: [],
      attempt: null,
      [kTimeout]: null,
    };
    self[kConnectAttempts] = context;
    self._unrefTimer();
    defaultTriggerAsyncIdScope(self[async_id_symbol],
                               internalConnectMultiple, context);
  });
}

// One attempt at a time: an attempt whose timer fires is closed (a late
// success of it could not be told apart from the next attempt's), its
// timeout is collected, and the next address is tried. The last attempt
// has no timer and reports the outcome.
function internalConnectMultiple(context) {
  const self = context.socket;
  context.attempt = null;

  if (context.current === context.addresses.length) {
    self[kConnectAttempts] = null;
    self.destroy(aggregateErrors(context.errors));
    return;
  }

  const index = context.current++;
  const { address, family } = context.addresses[index];
  const { port, localPort } = context;
  const handle = new TCP(TCPConstants.SOCKET);
  let err;

  if (localPort) {
    const localAddress = family === 4 ? DEFAULT_IPV4_ADDR : DEFAULT_IPV6_ADDR;
    err = family === 4 ?
      handle.bind(localAddress, localPort) :
      handle.bind6(localAddress, localPort, 0);
    err = checkBindError(err, localPort, handle);
    if (err) {
      handle.close();
      ArrayPrototypePush(context.errors, exceptionWithHostPort(
        err, 'bind', localAddress, localPort));
      internalConnectMultiple(context);
      return;
    }
  }

  debug('connect/multiple: attempting %s:%d (family %d)',
        address, port, family);

  const req = new TCPConnectWrap();
  const attempt = { handle, req, index };
  req.oncomplete = FunctionPrototypeBind(afterConnectMultiple, undefined,
                                         context, attempt);
  req.address = address;
  req.port = port;
  req.localAddress = undefined;
  req.localPort = localPort;

  err = family === 4 ?
    handle.connect(req, address, port) :
    handle.connect6(req, address, port);

  if (err) {
    handle.close();
    ArrayPrototypePush(context.errors,
                       exceptionWithHostPort(err, 'connect', address, port));
    internalConnectMultiple(context);
    return;
  }

  context.attempt = attempt;
  if (context.current < context.addresses.length) {
    context[kTimeout] = setTimeout(onAttemptTimeout, context.timeout,
                                   context, attempt);
  }
}

function onAttemptTimeout(context, attempt) {
  if (context.attempt !== attempt) return;
  debug('connect/multiple: attempt %d timed out', attempt.index);
  const { req } = attempt;
  ArrayPrototypePush(context.errors, exceptionWithHostPort(
    UV_ETIMEDOUT, 'connect', req.address, req.port));
  attempt.handle.close();
  internalConnectMultiple(context);
}

function afterConnectMultiple(context, attempt, status, handle, req,
                              readable, writable) {
  // A closed (timed out or aborted) attempt reports nothing.
  if (context.attempt !== attempt) return;
  const self = context.socket;
  clearTimeout(context[kTimeout]);
  context.attempt = null;

  if (status !== 0) {
    let details;
    if (req.localAddress && req.localPort)
      details = `${req.localAddress}:${req.localPort}`;
    const ex = exceptionWithHostPort(status, 'connect', req.address,
                                     req.port, details);
    if (details) {
      ex.localAddress = req.localAddress;
      ex.localPort = req.localPort;
    }
    ArrayPrototypePush(context.errors, ex);
    internalConnectMultiple(context);
    return;
  }

  // The attempt that connected becomes the socket's handle.
  self[kConnectAttempts] = null;
  if (self._handle) {
    self._handle.onread = noop;
    self._handle.close();
  }
  self._handle = attempt.handle;
  initSocketHandle(self);
  if (typeof self[kWrapConnectedHandle] === 'function') {
    self[kWrapConnectedHandle](attempt.handle);
    initSocketHandle(self);
  }
  startConnectPerf(self, req.address, req.port);
  FunctionPrototypeCall(afterConnect, req, status, self._handle, req,
                        readable, writable);
}

function abortConnectAttempts(self) {
  const context = self[kConnectAttempts];
  if (context === null) return;
  self[kConnectAttempts] = null;
  clearTimeout(context[kTimeout]);
  if (context.attempt !== null) {
    context.attempt.handle.close();
    context.attempt = null;
  }
  // No further attempt starts.
  context.current = context.addresses.length;
  context.socket = null;
}

function connectErrorNT(self, err) {
  self.destroy(err);
}

Socket.prototype.ref = function() {
  if (!this._handle) {
    this.once('connect', this.ref);
    return this;
  }
  if (typeof this._handle.ref === 'function')
    this._handle.ref();
  return this;
};

Socket.prototype.unref = function() {
  if (!this._handle) {
    this.once('connect', this.unref);
    return this;
  }
  if (typeof this._handle.unref === 'function')
    this._handle.unref();
  return this;
};

function afterConnect(status, handle, req, readable, writable) {
  const self = handle[owner_symbol];

  // The socket went away before the connection completed.
  if (self.destroyed)
    return;

  debug('afterConnect');
  self.connecting = false;
  self._sockname = null;

  if (status === 0) {
    if (self.readable && !readable) {
      self.push(null);
      self.read();
    }
    if (self.writable && !writable) {
      self.end();
    }
    self._unrefTimer();

    if (self[kSetNoDelay] && self._handle.setNoDelay)
      self._handle.setNoDelay(true);

    if (self[kSetKeepAlive] && self._handle.setKeepAlive) {
      self._handle.setKeepAlive(true, self[kSetKeepAliveInitialDelay]);
    }

    self.emit('connect');
    self.emit('ready');

    // Start the first read, or get an immediate EOF.
    if (readable && !self.isPaused())
      self.read(0);
    if (self[kPerfHooksNetConnectContext] && hasObserver('net'))
      stopPerf(self, kPerfHooksNetConnectContext);
  } else {
    let details;
    if (req.localAddress && req.localPort) {
      details = req.localAddress + ':' + req.localPort;
    }
    const ex = exceptionWithHostPort(status, 'connect', req.address,
                                     req.port, details);
    if (details) {
      ex.localAddress = req.localAddress;
      ex.localPort = req.localPort;
    }
    self.destroy(ex);
  }
}

function emitCloseNT(self) {
  debug('emit close');
  self.emit('close');
}

// Server ---------------------------------------------------------------------

function Server(options, connectionListener) {
  if (!(this instanceof Server))
    return new Server(options, connectionListener);

  FunctionPrototypeCall(EventEmitter, this);

  if (typeof options === 'function') {
    connectionListener = options;
    options = {};
    this.on('connection', connectionListener);
  } else if (options == null || typeof options === 'object') {
    options = { ...options };
    if (typeof connectionListener === 'function')
      this.on('connection', connectionListener);
  } else {
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  }
  if (options.keepAliveInitialDelay !== undefined) {
    validateNumber(options.keepAliveInitialDelay,
                   'options.keepAliveInitialDelay');
    if (options.keepAliveInitialDelay < 0)
      options.keepAliveInitialDelay = 0;
  }

  this._connections = 0;

  this[async_id_symbol] = -1;
  this._handle = null;
  this._usingWorkers = false;
  this._workers = [];
  this._unref = false;

  this.allowHalfOpen = options.allowHalfOpen || false;
  this.pauseOnConnect = !!options.pauseOnConnect;
  this.noDelay = Boolean(options.noDelay);
  this.keepAlive = Boolean(options.keepAlive);
  this.keepAliveInitialDelay = ~~(options.keepAliveInitialDelay / 1000);
}
ObjectSetPrototypeOf(Server.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(Server, EventEmitter);

// Returns a server handle, or a negative error number.
function createServerHandle(address, port, addressType, fd, flags) {
  let err = 0;
  let handle;
  let isTCP = false;

  if (typeof fd === 'number' && fd >= 0) {
    try {
      handle = createHandle(fd, true);
    } catch (e) {
      debug('createServerHandle: %s', e.message);
      return UV_EINVAL;
    }
    try {
      err = handle.open(fd);
    } catch (e) {
      err = typeof e?.errno === 'number' ? e.errno : UV_EINVAL;
    }
    if (err)
      return err;
  } else if (port === -1 && addressType === -1) {
    handle = new Pipe(PipeConstants.SERVER);
  } else {
    handle = new TCP(TCPConstants.SERVER);
    isTCP = true;
  }

  if (address || port || isTCP) {
    debug('bind to', address || 'any');
    if (!address) {
      // Both families on "::" when IPv6 works, else IPv4 alone.
      err = handle.bind6(DEFAULT_IPV6_ADDR, port, flags);
      if (err) {
        handle.close();
        handle = new TCP(TCPConstants.SERVER);
        err = handle.bind(DEFAULT_IPV4_ADDR, port);
      }
    } else if (addressType === 6) {
      err = handle.bind6(address, port, flags);
    } else {
      err = handle.bind(address, port);
    }
  }

  if (err) {
    handle.close();
    return err;
  }

  return handle;
}

function setupListenHandle(address, port, addressType, backlog, fd, flags) {
  debug('setupListenHandle', address, port, addressType, backlog, fd);

  // A handle given by the caller (or by the cluster primary) is used as is.
  if (this._handle) {
    debug('setupListenHandle: have a handle already');
  } else {
    debug('setupListenHandle: create a handle');

    let rval = null;

    // No address and no fd: all interfaces, IPv6 first.
    if (!address && typeof fd !== 'number') {
      rval = createServerHandle(DEFAULT_IPV6_ADDR, port, 6, fd, flags);

      if (typeof rval === 'number') {
        rval = null;
        address = DEFAULT_IPV4_ADDR;
        addressType = 4;
      } else {
        address = DEFAULT_IPV6_ADDR;
        addressType = 6;
      }
    }

    if (rval === null)
      rval = createServerHandle(address, port, addressType, fd, flags);

    if (typeof rval === 'number') {
      const error = uvExceptionWithHostPort(rval, 'listen', address, port);
      process.nextTick(emitErrorNT, this, error);
      return;
    }
    this._handle = rval;
  }

  this[async_id_symbol] = getNewAsyncId(this._handle);
  this._handle.onconnection = onconnection;
  this._handle[owner_symbol] = this;

  const err = this._handle.listen(backlog || kDefaultBacklog);

  if (err) {
    const ex = uvExceptionWithHostPort(err, 'listen', address, port);
    this._handle.close();
    this._handle = null;
    defaultTriggerAsyncIdScope(this[async_id_symbol],
                               process.nextTick, emitErrorNT, this, ex);
    return;
  }

  this._connectionKey = addressType + ':' + address + ':' + port;

  if (this._unref)
    this.unref();

  defaultTriggerAsyncIdScope(this[async_id_symbol],
                             process.nextTick, emitListeningNT, this);
}

Server.prototype._listen2 = setupListenHandle;

function emitErrorNT(self, err) {
  self.emit('error', err);
}

function emitListeningNT(self) {
  // The handle may have been closed meanwhile.
  if (self._handle)
    self.emit('listening');
}

function listenInCluster(server, address, port, addressType,
                         backlog, fd, exclusive, flags, options) {
  exclusive = !!exclusive;

  const clusterModule = lazyCluster();
  if (clusterModule === null || clusterModule.isPrimary || exclusive) {
    server._listen2(address, port, addressType, backlog, fd, flags);
    return;
  }

  const serverQuery = {
    address: address,
    port: port,
    addressType: addressType,
    fd: fd,
    flags,
    backlog,
    ...options,
  };
  // The primary owns the listening handle; a worker gets a copy of it.
  clusterModule._getServer(server, serverQuery, listenOnPrimaryHandle);

  function listenOnPrimaryHandle(err, handle) {
    err = checkBindError(err, port, handle);

    if (err) {
      const ex = exceptionWithHostPort(err, 'bind', address, port);
      return server.emit('error', ex);
    }
    server._handle = handle;
    server._listen2(address, port, addressType, backlog, fd, flags);
  }
}

Server.prototype.listen = function(...args) {
  const normalized = normalizeArgs(args);
  let options = normalized[0];
  const cb = normalized[1];

  if (this._handle)
    throw new ERR_SERVER_ALREADY_LISTEN();

  if (cb !== null)
    this.once('listening', cb);

  const backlogFromArgs =
    // (handle, backlog) or (path, backlog) or (port, backlog)
    toNumber(args.length > 1 && args[1]) ||
    toNumber(args.length > 2 && args[2]);  // (port, host, backlog)

  options = options._handle || options.handle || options;
  const flags = getFlags(options.ipv6Only);

  // listen(handle[, backlog][, cb]) with a TCP handle.
  if (options instanceof TCP) {
    this._handle = options;
    this[async_id_symbol] = this._handle.getAsyncId();
    listenInCluster(this, null, -1, -1, backlogFromArgs);
    return this;
  }
  addServerAbortSignalOption(this, options);

  // listen(handle[, backlog][, cb]) with an object carrying an fd.
  if (typeof options.fd === 'number' && options.fd >= 0) {
    listenInCluster(this, null, null, null, backlogFromArgs, options.fd);
    return this;
  }

  // ([port][, host][, backlog][, cb]) or (options[, cb]) with a port.
  if (args.length === 0 || typeof args[0] === 'function' ||
      (typeof options.port === 'undefined' && 'port' in options) ||
      options.port === null) {
    options.port = 0;
  }
  let backlog;
  if (typeof options.port === 'number' || typeof options.port === 'string') {
    validatePort(options.port, 'options.port');
    backlog = options.backlog || backlogFromArgs;
    if (options.host) {
      lookupAndListen(this, options.port | 0, options.host, backlog,
                      options.exclusive, flags);
    } else {
      // No host: all interfaces, of both families where there is IPv6.
      listenInCluster(this, null, options.port | 0, 4,
                      backlog, undefined, options.exclusive);
    }
    return this;
  }

  // (path[, backlog][, cb]) or (options[, cb]) with a path.
  if (options.path && isPipeName(options.path)) {
    const pipeName = this._pipeName = options.path;
    backlog = options.backlog || backlogFromArgs;
    listenInCluster(this, pipeName, -1, -1, backlog, undefined,
                    options.exclusive);

    if (!this._handle) {
      // The handle comes later (on the next tick, from a failed bind):
      // there is nothing to change modes of.
      return this;
    }

    let mode = 0;
    if (options.readableAll === true)
      mode |= PipeConstants.UV_READABLE;
    if (options.writableAll === true)
      mode |= PipeConstants.UV_WRITABLE;
    if (mode !== 0) {
      const err = this._handle.fchmod(mode);
      if (err) {
        this._handle.close();
        this._handle = null;
        throw errnoException(err, 'uv_pipe_chmod');
      }
    }
    return this;
  }

  if (!(('port' in options) || ('path' in options))) {
    throw new ERR_INVALID_ARG_VALUE('options', options,
                                    'must have the property "port" or "path"');
  }

  throw new ERR_INVALID_ARG_VALUE('options', options);
};

function lookupAndListen(self, port, address, backlog, exclusive, flags) {
  lazyDns().lookup(address, function doListen(err, ip, addressType) {
    if (err) {
      self.emit('error', err);
    } else {
      addressType = ip ? addressType : 4;
      listenInCluster(self, ip, port, addressType,
                      backlog, undefined, exclusive, flags);
    }
  });
}

function addServerAbortSignalOption(self, options) {
  if (options?.signal === undefined)
    return;
  validateAbortSignal(options.signal, 'options.signal');
  const { signal } = options;
  const onAborted = () => {
    self.close();
  };
  if (signal.aborted) {
    process.nextTick(onAborted);
  } else {
    signal.addEventListener('abort', onAborted);
    self.once('close', () => signal.removeEventListener('abort', onAborted));
  }
}

ObjectDefineProperty(Server.prototype, 'listening', {
  __proto__: null,
  get() { return !!this._handle; },
  configurable: true,
  enumerable: true,
});

Server.prototype.address = function() {
  if (this._handle && this._handle.getsockname) {
    const out = {};
    const err = this._handle.getsockname(out);
    if (err)
      throw errnoException(err, 'address');
    return out;
  } else if (this._pipeName) {
    return this._pipeName;
  }
  return null;
};

function onconnection(err, clientHandle) {
  const handle = this;
  const self = handle[owner_symbol];

  debug('onconnection');

  if (err) {
    self.emit('error', errnoException(err, 'accept'));
    return;
  }

  if (self.maxConnections && self._connections >= self.maxConnections) {
    if (clientHandle.getsockname || clientHandle.getpeername) {
      const data = { __proto__: null };
      if (clientHandle.getsockname) {
        const localInfo = { __proto__: null };
        clientHandle.getsockname(localInfo);
        data.localAddress = localInfo.address;
        data.localPort = localInfo.port;
        data.localFamily = localInfo.family;
      }
      if (clientHandle.getpeername) {
        const remoteInfo = { __proto__: null };
        clientHandle.getpeername(remoteInfo);
        data.remoteAddress = remoteInfo.address;
        data.remotePort = remoteInfo.port;
        data.remoteFamily = remoteInfo.family;
      }
      self.emit('drop', data);
    } else {
      self.emit('drop');
    }
    clientHandle.close();
    return;
  }

  const socket = new Socket({
    handle: clientHandle,
    allowHalfOpen: self.allowHalfOpen,
    pauseOnCreate: self.pauseOnConnect,
    readable: true,
    writable: true,
  });

  if (self.noDelay && clientHandle.setNoDelay) {
    socket[kSetNoDelay] = true;
    clientHandle.setNoDelay(true);
  }
  if (self.keepAlive && clientHandle.setKeepAlive) {
    socket[kSetKeepAlive] = true;
    socket[kSetKeepAliveInitialDelay] = self.keepAliveInitialDelay;
    clientHandle.setKeepAlive(true, self.keepAliveInitialDelay);
  }

  self._connections++;
  socket.server = self;
  socket._server = self;
  self.emit('connection', socket);

  const channel = subscribedChannel('net.server.socket');
  if (channel !== null) channel.publish({ socket });
}

Server.prototype.getConnections = function(cb) {
  const self = this;

  function end(err, connections) {
    defaultTriggerAsyncIdScope(self[async_id_symbol],
                               process.nextTick, cb, err, connections);
  }

  if (!this._usingWorkers) {
    end(null, this._connections);
    return this;
  }

  // Add the local connections to those the workers report.
  let left = this._workers.length;
  let total = this._connections;

  function oncount(err, count) {
    if (err) {
      left = -1;
      return end(err);
    }
    total += count;
    if (--left === 0) return end(null, total);
  }

  for (let n = 0; n < this._workers.length; n++)
    this._workers[n].getConnections(oncount);

  return this;
};

Server.prototype.close = function(cb) {
  if (typeof cb === 'function') {
    if (!this._handle) {
      this.once('close', function close() {
        cb(new ERR_SERVER_NOT_RUNNING());
      });
    } else {
      this.once('close', cb);
    }
  }

  if (this._handle) {
    this._handle.close();
    this._handle = null;
  }

  if (this._usingWorkers) {
    let left = this._workers.length;
    const onWorkerClose = () => {
      if (--left !== 0) return;
      this._connections--;
      this._emitCloseIfDrained();
    };

    // An extra connection keeps "close" from coming before the workers
    // have all answered.
    this._connections++;

    for (let n = 0; n < this._workers.length; n++)
      this._workers[n].close(onWorkerClose);
  } else {
    this._emitCloseIfDrained();
  }

  return this;
};

Server.prototype._emitCloseIfDrained = function() {
  debug('SERVER _emitCloseIfDrained');

  if (this._handle || this._connections) {
    debug('SERVER handle? %j   connections? %d',
          !!this._handle, this._connections);
    return;
  }

  defaultTriggerAsyncIdScope(this[async_id_symbol],
                             process.nextTick, emitCloseNT, this);
};

Server.prototype[EventEmitter.captureRejectionSymbol] = function(
  err, event, sock) {
  switch (event) {
    case 'connection':
      sock.destroy(err);
      break;
    default:
      this.emit('error', err);
  }
};

// A socket list of a child process that shares this server.
Server.prototype._setupWorker = function(socketList) {
  this._usingWorkers = true;
  ArrayPrototypePush(this._workers, socketList);
  socketList.once('exit', (socketList) => {
    const index = this._workers.indexOf(socketList);
    this._workers.splice(index, 1);
  });
};

Server.prototype.ref = function() {
  this._unref = false;
  if (this._handle)
    this._handle.ref();
  return this;
};

Server.prototype.unref = function() {
  this._unref = true;
  if (this._handle)
    this._handle.unref();
  return this;
};

// The handle's script owner, for code that reaches sockets from handles.
ObjectDefineProperty(TCP.prototype, 'owner', {
  __proto__: null,
  get() { return this[owner_symbol]; },
  set(v) { return this[owner_symbol] = v; },
});

let warnSimultaneousAccepts = true;
function _setSimultaneousAccepts() {
  if (warnSimultaneousAccepts) {
    process.emitWarning(
      'net._setSimultaneousAccepts() is deprecated and will be removed.',
      'DeprecationWarning', 'DEP0121');
    warnSimultaneousAccepts = false;
  }
}

module.exports = {
  _createServerHandle: createServerHandle,
  _normalizeArgs: normalizeArgs,
  _setSimultaneousAccepts,
  get BlockList() {
    BlockList ??= require('internal/blocklist').BlockList;
    return BlockList;
  },
  get SocketAddress() {
    SocketAddress ??= require('internal/socketaddress').SocketAddress;
    return SocketAddress;
  },
  connect,
  createConnection: connect,
  createServer,
  isIP,
  isIPv4,
  isIPv6,
  Server,
  Socket,
  Stream: Socket, // Legacy name.
};
