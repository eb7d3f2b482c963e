'use strict';

// The layer under "child_process": the ChildProcess emitter over a Process
// handle, the translation of stdio descriptions into the records the two
// spawn bindings read, the synchronous spawn's result, and the IPC channel
// (messages in either format, handle passing with acknowledgements).

const {
  ArrayIsArray,
  ArrayPrototypePush,
  ArrayPrototypeReduce,
  ArrayPrototypeSlice,
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  ReflectApply,
  StringPrototypeStartsWith,
  Symbol,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_HANDLE_TYPE,
    ERR_INVALID_SYNC_FORK_INPUT,
    ERR_IPC_CHANNEL_CLOSED,
    ERR_IPC_DISCONNECTED,
    ERR_IPC_ONE_PIPE,
    ERR_IPC_SYNC_FORK,
    ERR_MISSING_ARGS,
  },
  errnoException,
} = require('internal/errors');
const EventEmitter = require('events');
const net = require('net');
const { owner_symbol } = require('internal/async_hooks').symbols;
const { convertToValidSignal, deprecate } = require('internal/util');
const { isArrayBufferView } = require('internal/util/types');
const {
  validateObject,
  validateOneOf,
  validateString,
} = require('internal/validators');
const { inspect } = require('internal/util/inspect');
const { Process } = internalBinding('process_wrap');
const { WriteWrap, kLastWriteWasAsync, streamBaseState, kReadBytesOrError,
        kArrayBufferOffset } = internalBinding('stream_wrap');
const { Pipe, constants: PipeConstants } = internalBinding('pipe_wrap');
const { TCP } = internalBinding('tcp_wrap');
const { TTY } = internalBinding('tty_wrap');
const { UDP } = internalBinding('udp_wrap');
const { UV_EACCES, UV_EAGAIN, UV_EINVAL, UV_EMFILE, UV_ENFILE, UV_ENOENT,
        UV_ENOSYS, UV_ESRCH } = internalBinding('uv');
const { SocketListSend, SocketListReceive } = require('internal/socket_list');


const MAX_HANDLE_RETRANSMISSIONS = 3;
const kChannelHandle = Symbol('kChannelHandle');
const kIsUsedAsStdio = Symbol('kIsUsedAsStdio');
const kPendingMessages = Symbol('kPendingMessages');

// A write queue this long makes send() ask the caller to slow down.
const kMaxWriteQueueSize = 65536 * 2;

let freeParser;
let dgram;  // Loaded with the first datagram socket sent or received.
function lazyDgram() {
  dgram ??= require('dgram');
  return dgram;
}

// What each kind of handle becomes on the wire and at the receiving end.
const handleConversion = {
  'net.Native': {
    simultaneousAccepts: true,
    send(message, handle, options) { return handle; },
    got(message, handle, emit) { emit(handle); },
  },

  'net.Server': {
    simultaneousAccepts: true,
    send(message, server, options) { return server._handle; },
    got(message, handle, emit) {
      const server = new net.Server();
      server.listen(handle, () => emit(server));
    },
  },

  'net.Socket': {
    send(message, socket, options) {
      if (!socket._handle) return;

      // A socket accepted by a server stays counted against it in the
      // receiving process; the lists report back when those close.
      if (socket.server) {
        message.key = socket.server._connectionKey;
        const firstTime = !this[kChannelHandle].sockets.send[message.key];
        const socketList = getSocketList('send', this, message.key);
        if (firstTime) socket.server._setupWorker(socketList);
        if (!options.keepOpen) socket.server._connections--;
      }

      const handle = socket._handle;
      if (!options.keepOpen) {
        handle.onread = nop;
        socket._handle = null;
        socket.setTimeout(0);
        detachHttp(socket);
      }
      return handle;
    },

    postSend(message, handle, options, callback, target) {
      if (handle && !options.keepOpen) {
        if (target) {
          // Closed once the receiver acknowledged it.
          target._pendingMessage = { callback, message, handle, options,
                                     retransmissions: 0 };
        } else {
          handle.close();
        }
      }
    },

    got(message, handle, emit) {
      const socket = new net.Socket({ handle, readable: true, writable: true });
      if (message.key) {
        const socketList = getSocketList('got', this, message.key);
        socketList.add({ socket });
      }
      emit(socket);
    },
  },

  'dgram.Native': {
    simultaneousAccepts: false,
    send(message, handle, options) { return handle; },
    got(message, handle, emit) { emit(handle); },
  },
  // A datagram socket stays usable on both ends: the receiver binds a new
  // socket to the same handle.
  'dgram.Socket': {
    simultaneousAccepts: false,
    send(message, socket, options) {
      message.dgramType = socket.type;
      return socket[require('internal/dgram').kStateSymbol].handle;
    },
    got(message, handle, emit) {
      const socket = new (lazyDgram().Socket)(message.dgramType);
      socket.bind(handle, () => emit(socket));
    },
  },
};

function nop() {}

function detachHttp(socket) {
  if (socket.parser) {
    freeParser ??= require('_http_common').freeParser;
    socket.parser.unconsume?.();
    freeParser(socket.parser, null, socket);
  }
  if (socket._httpMessage) socket._httpMessage.detachSocket(socket);
}

function stdioStringToArray(stdio, channel) {
  const options = [];
  switch (stdio) {
    case 'ignore':
    case 'overlapped':
    case 'pipe': ArrayPrototypePush(options, stdio, stdio, stdio); break;
    case 'inherit': ArrayPrototypePush(options, 0, 1, 2); break;
    default:
      throw new ERR_INVALID_ARG_VALUE('stdio', stdio);
  }
  if (channel) ArrayPrototypePush(options, channel);
  return options;
}

function ChildProcess() {
  FunctionPrototypeCall(EventEmitter, this);

  // One close for the process itself; spawn() adds the sockets and channel.
  this._closesNeeded = 1;
  this._closesGot = 0;
  this.connected = false;

  this.signalCode = null;
  this.exitCode = null;
  this.killed = false;
  this.spawnfile = null;

  this._handle = new Process();
  this._handle[owner_symbol] = this;

  this._handle.onexit = (exitCode, signalCode) => {
    if (signalCode) {
      this.signalCode = signalCode;
    } else {
      this.exitCode = exitCode;
    }

    if (this.stdin) this.stdin.destroy();

    this._handle.close();
    this._handle = null;

    if (exitCode < 0) {
      const syscall = this.spawnfile ? 'spawn ' + this.spawnfile : 'spawn';
      const err = errnoException(exitCode, syscall);
      if (this.spawnfile) err.path = this.spawnfile;
      err.spawnargs = ArrayPrototypeSlice(this.spawnargs, 1);
      this.emit('error', err);
    } else {
      this.emit('exit', this.exitCode, this.signalCode);
    }

    // Unread output still has to reach its end so the sockets close.
    process.nextTick(flushStdio, this);
    maybeClose(this);
  };
}
ObjectSetPrototypeOf(ChildProcess.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(ChildProcess, EventEmitter);

function flushStdio(subprocess) {
  const stdio = subprocess.stdio;
  if (stdio == null) return;
  for (let i = 0; i < stdio.length; i++) {
    const stream = stdio[i];
    if (!stream || !stream.readable || stream[kIsUsedAsStdio]) continue;
    stream.resume();
  }
}

function createSocket(pipe, readable) {
  return net.Socket({ handle: pipe, readable });
}

function getHandleWrapType(stream) {
  if (stream instanceof Pipe) return 'pipe';
  if (stream instanceof TTY) return 'tty';
  if (stream instanceof TCP) return 'tcp';
  return false;
}

function closePendingHandle(target) {
  target._pendingMessage.handle.close();
  target._pendingMessage = null;
}

ChildProcess.prototype.spawn = function(options) {
  let i = 0;

  validateObject(options, 'options');

  // Pipes the child gets are made here, so stdio has to be known first.
  let stdio = options.stdio || 'pipe';
  stdio = getValidStdio(stdio, false);

  const ipc = stdio.ipc;
  const ipcFd = stdio.ipcFd;
  stdio = options.stdio = stdio.stdio;

  validateOneOf(options.serialization, 'options.serialization',
                [undefined, 'json', 'advanced']);
  const serialization = options.serialization || 'json';

  if (ipc !== undefined) {
    if (options.envPairs === undefined) {
      options.envPairs = [];
    } else if (!ArrayIsArray(options.envPairs)) {
      throw new ERR_INVALID_ARG_TYPE('options.envPairs', 'Array',
                                     options.envPairs);
    }
    ArrayPrototypePush(options.envPairs, `VORN_CHANNEL_FD=${ipcFd}`);
    ArrayPrototypePush(options.envPairs,
                       `VORN_CHANNEL_SERIALIZATION_MODE=${serialization}`);
  }

  validateString(options.file, 'options.file');
  this.spawnfile = options.file;

  if (options.args === undefined) {
    this.spawnargs = [];
  } else {
    if (!ArrayIsArray(options.args))
      throw new ERR_INVALID_ARG_TYPE('options.args', 'Array', options.args);
    this.spawnargs = options.args;
  }

  const err = this._handle.spawn(options);

  if (err === UV_EACCES || err === UV_EAGAIN || err === UV_EMFILE ||
      err === UV_ENFILE || err === UV_ENOENT) {
    // Reported as an "error" event, like every later failure of the child.
    process.nextTick(onErrorNT, this, err);
    if (err === UV_EMFILE || err === UV_ENFILE) {
      // No stdio is set up, and the pipes made for it go.
      closePipes(stdio);
      return err;
    }
  } else if (err) {
    closePipes(stdio);
    this._handle.close();
    this._handle = null;
    throw errnoException(err, 'spawn');
  } else {
    process.nextTick(onSpawnNT, this);
  }

  this.pid = this._handle.pid;

  for (i = 0; i < stdio.length; i++) {
    const stream = stdio[i];
    if (stream.type === 'ignore') continue;

    if (stream.ipc) {
      this._closesNeeded++;
      continue;
    }

    // A stream the caller gave as stdio stays the caller's; this process no
    // longer reads from it.
    if (stream.type === 'wrap') {
      stream.handle.reading = false;
      stream.handle.readStop();
      const given = stream._stdio;
      // A plain holder of a handle has no stream state to change.
      if (typeof given.pause === 'function') {
        given.pause();
        given.readableFlowing = false;
        if (given._readableState) given._readableState.reading = false;
      }
      given[kIsUsedAsStdio] = true;
      continue;
    }

    if (stream.handle) {
      stream.socket = createSocket(this.pid !== 0 ? stream.handle : null,
                                   i > 0);
      if (i > 0 && this.pid !== 0) {
        this._closesNeeded++;
        stream.socket.on('close', () => maybeClose(this));
      }
    }
  }

  this.stdin = stdio.length >= 1 && stdio[0].socket !== undefined ?
    stdio[0].socket : null;
  this.stdout = stdio.length >= 2 && stdio[1].socket !== undefined ?
    stdio[1].socket : null;
  this.stderr = stdio.length >= 3 && stdio[2].socket !== undefined ?
    stdio[2].socket : null;

  this.stdio = [];
  for (i = 0; i < stdio.length; i++)
    ArrayPrototypePush(this.stdio,
                       stdio[i].socket === undefined ? null : stdio[i].socket);

  if (ipc !== undefined) setupChannel(this, ipc, serialization);

  return err;
};

function closePipes(stdio) {
  for (let i = 0; i < stdio.length; i++) {
    const stream = stdio[i];
    if (stream.type === 'pipe' || stream.type === 'overlapped')
      stream.handle.close();
  }
}

function onErrorNT(self, err) {
  self._handle.onexit(err);
}

function onSpawnNT(self) {
  self.emit('spawn');
}

ChildProcess.prototype.kill = function(sig) {
  const signal = sig === 0 ? sig : convertToValidSignal(sig === undefined ? 'SIGTERM' : sig);

  if (this._handle) {
    const err = this._handle.kill(signal);
    if (err === 0) {
      this.killed = true;
      return true;
    }
    if (err === UV_ESRCH) {
      // Already gone; the exit event is on its way.
    } else if (err === UV_EINVAL || err === UV_ENOSYS) {
      throw errnoException(err, 'kill');
    } else {
      this.emit('error', errnoException(err, 'kill'));
    }
  }
  return false;
};

ChildProcess.prototype.ref = function() {
  if (this._handle) this._handle.ref();
};

ChildProcess.prototype.unref = function() {
  if (this._handle) this._handle.unref();
};

// The channel's public face: counts the users that want it to keep the
// process alive, unless the user took control with ref()/unref().
class Control extends EventEmitter {
  #channel = null;
  #refs = 0;
  #refExplicitlySet = false;

  constructor(channel) {
    super();
    this.#channel = channel;
    this[kPendingMessages] = [];
  }

  refCounted() {
    if (++this.#refs === 1 && !this.#refExplicitlySet) this.#channel.ref();
  }

  unrefCounted() {
    if (--this.#refs === 0 && !this.#refExplicitlySet) {
      this.#channel.unref();
      this.emit('unref');
    }
  }

  ref() {
    this.#refExplicitlySet = true;
    this.#channel.ref();
  }

  unref() {
    this.#refExplicitlySet = true;
    this.#channel.unref();
  }

  get fd() {
    return this.#channel ? this.#channel.fd : undefined;
  }
}

const channelDeprecationMsg = '_channel is deprecated. ' +
                              'Use ChildProcess.channel instead.';

let serialization;
function setupChannel(target, channel, serializationMode) {
  const control = new Control(channel);
  target.channel = control;
  target[kChannelHandle] = channel;

  ObjectDefineProperty(target, '_channel', {
    __proto__: null,
    get: deprecate(() => target.channel, channelDeprecationMsg, 'DEP0129'),
    set: deprecate((val) => { target.channel = val; },
                   channelDeprecationMsg, 'DEP0129'),
    configurable: true,
    enumerable: false,
  });

  target._handleQueue = null;
  target._pendingMessage = null;

  serialization ??= require('internal/child_process/serialization');
  const {
    initMessageChannel,
    parseChannelMessages,
    writeChannelMessage,
  } = serialization[serializationMode];

  let pendingHandle = null;
  initMessageChannel(channel);
  channel.pendingHandle = null;
  channel.sockets = { got: {}, send: {} };

  channel.onread = function(arrayBuffer) {
    const recvHandle = channel.pendingHandle;
    channel.pendingHandle = null;
    if (arrayBuffer) {
      const nread = streamBaseState[kReadBytesOrError];
      const offset = streamBaseState[kArrayBufferOffset];
      const pool = new Uint8Array(arrayBuffer, offset, nread);
      if (recvHandle) pendingHandle = recvHandle;

      const messages = [];
      let parseError;
      try {
        parseChannelMessages(channel, pool, messages);
      } catch (err) {
        parseError = err;
      }
      // Whatever arrived complete before a fault is still delivered.
      for (const message of messages) {
        if (isInternal(message)) {
          if (message.cmd === 'VORN_HANDLE') {
            handleMessage(message, pendingHandle, true);
            pendingHandle = null;
          } else {
            handleMessage(message, undefined, true);
          }
        } else {
          handleMessage(message, undefined, false);
        }
      }
      if (parseError !== undefined) {
        // A peer that breaks the framing (or overruns its bounds) loses the
        // channel; this process keeps running. Nothing more is read, and the
        // channel closes once the messages before the fault are out.
        channel.onread = nop;
        process.nextTick(() => {
          process.nextTick(() => target.emit('error', parseError));
          closeChannel();
        });
      }
    } else {
      closeChannel();
    }
  };

  // The channel counts once towards "close", whichever side ended it.
  let closeCounted = false;
  function countChannelClose() {
    if (closeCounted) return;
    closeCounted = true;
    maybeClose(target);
  }

  function closeChannel() {
    channel.buffering = false;
    target.disconnect();
    channel.onread = nop;
    channel.close();
    target.channel = null;
    countChannelClose();
  }

  // The handle passing protocol.
  target.on('internalMessage', function(message, handle) {
    if (message.cmd === 'VORN_HANDLE_ACK' ||
        message.cmd === 'VORN_HANDLE_NACK') {
      if (target._pendingMessage) {
        if (message.cmd === 'VORN_HANDLE_ACK') {
          closePendingHandle(target);
        } else if (target._pendingMessage.retransmissions++ ===
                   MAX_HANDLE_RETRANSMISSIONS) {
          closePendingHandle(target);
          process.emitWarning('Handle did not reach the receiving process ' +
                              'correctly', 'SentHandleNotReceivedWarning');
        }
      }

      const queue = target._handleQueue;
      target._handleQueue = null;
      if (!ArrayIsArray(queue)) return;

      if (target._pendingMessage) {
        target._send(target._pendingMessage.message,
                     target._pendingMessage.handle,
                     target._pendingMessage.options,
                     target._pendingMessage.callback);
      }

      for (let i = 0; i < queue.length; i++) {
        const args = queue[i];
        target._send(args.message, args.handle, args.options, args.callback);
      }

      // Finish a disconnect() that waited for the queue.
      if (!target.connected && target.channel && !target._handleQueue)
        target._disconnect();
      return;
    }

    if (message.cmd !== 'VORN_HANDLE') return;

    if (!handle) {
      // The handle was lost on the way; the sender tries again.
      target._send({ cmd: 'VORN_HANDLE_NACK' }, null, true);
      return;
    }

    target._send({ cmd: 'VORN_HANDLE_ACK' }, null, true);

    const obj = handleConversion[message.type];
    // Delivered the way the inner message would be on its own.
    FunctionPrototypeCall(obj.got, target, message, handle, (handle) => {
      handleMessage(message.msg, handle, isInternal(message.msg));
    });
  });

  target.on('newListener', function() {
    process.nextTick(() => {
      if (!target.channel || !target.listenerCount('message')) return;
      const messages = target.channel[kPendingMessages];
      if (!messages.length) return;
      // Cleared first: a listener may disconnect while they are emitted.
      target.channel[kPendingMessages] = [];
      for (let i = 0; i < messages.length; i++)
        ReflectApply(target.emit, target, messages[i]);
    });
  });

  target.send = function(message, handle, options, callback) {
    if (typeof handle === 'function') {
      callback = handle;
      handle = undefined;
      options = undefined;
    } else if (typeof options === 'function') {
      callback = options;
      options = undefined;
    } else if (options !== undefined) {
      validateObject(options, 'options');
    }

    options = { swallowErrors: false, ...options };

    if (this.connected) {
      return this._send(message, handle, options, callback);
    }
    reportError(this, new ERR_IPC_CHANNEL_CLOSED(), callback);
    return false;
  };

  target._send = function(message, handle, options, callback) {
    if (!this.connected && !this.channel) {
      throw new ERR_IPC_CHANNEL_CLOSED();
    }

    if (message === undefined)
      throw new ERR_MISSING_ARGS('message');

    if (typeof message !== 'string' &&
        typeof message !== 'object' &&
        typeof message !== 'number' &&
        typeof message !== 'boolean') {
      throw new ERR_INVALID_ARG_TYPE(
        'message', ['string', 'object', 'number', 'boolean'], message);
    }

    if (typeof options === 'boolean') {
      options = { swallowErrors: options };
    }

    let obj;

    if (handle) {
      message = {
        cmd: 'VORN_HANDLE',
        type: null,
        msg: message,
      };

      if (handle instanceof net.Socket) {
        message.type = 'net.Socket';
      } else if (handle instanceof net.Server) {
        message.type = 'net.Server';
      } else if (handle instanceof TCP || handle instanceof Pipe) {
        message.type = 'net.Native';
      } else if (handle instanceof UDP) {
        message.type = 'dgram.Native';
      } else if (handle instanceof lazyDgram().Socket) {
        message.type = 'dgram.Socket';
      } else {
        throw new ERR_INVALID_HANDLE_TYPE();
      }

      // One handle in flight at a time: the rest wait for its ACK.
      if (this._handleQueue) {
        ArrayPrototypePush(this._handleQueue, {
          callback,
          handle,
          options,
          message: message.msg,
        });
        return this._handleQueue.length === 1;
      }

      obj = handleConversion[message.type];

      handle = FunctionPrototypeCall(obj.send, target, message, handle,
                                     options);

      // The socket had no handle (already closed): the message goes alone.
      if (!handle)
        message = message.msg;
    } else if (this._handleQueue &&
               !(message && (message.cmd === 'VORN_HANDLE_ACK' ||
                             message.cmd === 'VORN_HANDLE_NACK'))) {
      // Kept in order behind the handle that waits for its acknowledgement.
      ArrayPrototypePush(this._handleQueue, {
        callback,
        handle: null,
        options,
        message,
      });
      return this._handleQueue.length === 1;
    }

    const req = new WriteWrap();

    const err = writeChannelMessage(channel, req, message, handle);
    const wasAsyncWrite = streamBaseState[kLastWriteWasAsync];

    if (err === 0) {
      if (handle) {
        if (!this._handleQueue)
          this._handleQueue = [];
        if (obj && obj.postSend)
          obj.postSend(message, handle, options, callback, target);
      }

      if (wasAsyncWrite) {
        req.oncomplete = () => {
          control.unrefCounted();
          if (typeof callback === 'function')
            callback(null);
        };
        control.refCounted();
      } else if (typeof callback === 'function') {
        process.nextTick(callback, null);
      }
    } else {
      // The handle is closed: nobody will acknowledge it.
      if (obj && obj.postSend)
        obj.postSend(message, handle, options, callback);

      if (!options.swallowErrors)
        reportError(this, errnoException(err, 'write'), callback);
    }

    return channel.writeQueueSize < kMaxWriteQueueSize;
  };

  // Connected until disconnect() is called, even while the channel drains.
  target.connected = true;

  target.disconnect = function() {
    if (!this.connected) {
      this.emit('error', new ERR_IPC_DISCONNECTED());
      return;
    }

    this.connected = false;

    // Waits for the acknowledgement of a handle in flight.
    if (!this._handleQueue)
      this._disconnect();
  };

  target._disconnect = function() {
    if (!this[kChannelHandle]) return;
    // Leaves the channel closed on this side at once.
    this.channel = null;
    this[kChannelHandle] = null;

    if (this._pendingMessage)
      closePendingHandle(this);

    let fired = false;
    function finish() {
      if (fired) return;
      fired = true;

      channel.onread = nop;
      channel.close();
      target.emit('disconnect');
      countChannelClose();
    }

    // A message still being assembled is delivered first.
    if (channel.buffering) {
      this.once('message', finish);
      this.once('internalMessage', finish);
    } else {
      process.nextTick(finish);
    }
  };

  function emit(event, message, handle) {
    if ('internalMessage' === event || target.listenerCount('message')) {
      target.emit(event, message, handle);
      return;
    }
    ArrayPrototypePush(target.channel[kPendingMessages],
                       [event, message, handle]);
  }

  function handleMessage(message, handle, internal) {
    if (!target.channel) return;
    const eventName = internal ? 'internalMessage' : 'message';
    process.nextTick(emit, eventName, message, handle);
  }

  channel.readStart();
  return control;
}

// A failed send is the callback's, or else the target's "error", later.
function reportError(target, error, callback) {
  if (typeof callback === 'function') {
    process.nextTick(callback, error);
  } else {
    process.nextTick(() => target.emit('error', error));
  }
}

const INTERNAL_PREFIX = 'VORN_';
function isInternal(message) {
  return (message !== null &&
          typeof message === 'object' &&
          typeof message.cmd === 'string' &&
          message.cmd.length > INTERNAL_PREFIX.length &&
          StringPrototypeStartsWith(message.cmd, INTERNAL_PREFIX));
}

function getValidStdio(stdio, sync) {
  let ipc;
  let ipcFd;

  if (typeof stdio === 'string') {
    stdio = stdioStringToArray(stdio);
  } else if (!ArrayIsArray(stdio)) {
    throw new ERR_INVALID_ARG_VALUE('stdio', stdio);
  }

  // Descriptors 0 to 2 always exist in the child, as pipes unless given.
  while (stdio.length < 3) ArrayPrototypePush(stdio, undefined);

  stdio = ArrayPrototypeReduce(stdio, (acc, stdio, i) => {
    function cleanup() {
      for (let i = 0; i < acc.length; i++) {
        if ((acc[i].type === 'pipe' || acc[i].type === 'ipc') && acc[i].handle)
          acc[i].handle.close();
      }
    }

    if (stdio == null) {
      stdio = i < 3 ? 'pipe' : 'ignore';
    }

    if (stdio === 'ignore') {
      ArrayPrototypePush(acc, { type: 'ignore' });
    } else if (stdio === 'pipe' || stdio === 'overlapped' ||
               (typeof stdio === 'number' && stdio < 0)) {
      const a = {
        type: stdio === 'overlapped' ? 'overlapped' : 'pipe',
        readable: i === 0,
        writable: i !== 0,
      };

      if (!sync)
        a.handle = new Pipe(PipeConstants.SOCKET);

      ArrayPrototypePush(acc, a);
    } else if (stdio === 'ipc') {
      if (sync || ipc !== undefined) {
        cleanup();
        if (!sync)
          throw new ERR_IPC_ONE_PIPE();
        else
          throw new ERR_IPC_SYNC_FORK();
      }

      ipc = new Pipe(PipeConstants.IPC);
      ipcFd = i;

      ArrayPrototypePush(acc, {
        type: 'pipe',
        handle: ipc,
        ipc: true,
      });
    } else if (stdio === 'inherit') {
      ArrayPrototypePush(acc, {
        type: 'inherit',
        fd: i,
      });
    } else if (typeof stdio === 'number' || typeof stdio.fd === 'number') {
      ArrayPrototypePush(acc, {
        type: 'fd',
        fd: typeof stdio === 'number' ? stdio : stdio.fd,
      });
    } else if (getHandleWrapType(stdio) || getHandleWrapType(stdio.handle) ||
               getHandleWrapType(stdio._handle)) {
      const handle = getHandleWrapType(stdio) ?
        stdio :
        getHandleWrapType(stdio.handle) ? stdio.handle : stdio._handle;

      ArrayPrototypePush(acc, {
        type: 'wrap',
        wrapType: getHandleWrapType(handle),
        handle: handle,
        _stdio: stdio,
      });
    } else if (isArrayBufferView(stdio) || typeof stdio === 'string') {
      if (!sync) {
        cleanup();
        throw new ERR_INVALID_SYNC_FORK_INPUT(inspect(stdio));
      }
      // The bytes are this descriptor's input; the descriptors after it keep
      // their numbers.
      ArrayPrototypePush(acc, {
        type: 'pipe',
        readable: true,
        writable: false,
        input: stdio,
      });
    } else {
      cleanup();
      throw new ERR_INVALID_ARG_VALUE('stdio', stdio);
    }

    return acc;
  }, []);

  return { stdio, ipc, ipcFd };
}

function getSocketList(type, worker, key) {
  const sockets = worker[kChannelHandle].sockets[type];
  let socketList = sockets[key];
  if (!socketList) {
    const Construct = type === 'send' ? SocketListSend : SocketListReceive;
    socketList = sockets[key] = new Construct(worker, key);
  }
  return socketList;
}

function maybeClose(subprocess) {
  subprocess._closesGot++;

  if (subprocess._closesGot === subprocess._closesNeeded) {
    subprocess.emit('close', subprocess.exitCode, subprocess.signalCode);
  }
}

function spawnSync(options) {
  const result = internalBinding('spawn_sync').spawn(options);

  if (result.output && options.encoding && options.encoding !== 'buffer') {
    for (let i = 0; i < result.output.length; i++) {
      if (!result.output[i])
        continue;
      result.output[i] = result.output[i].toString(options.encoding);
    }
  }

  result.stdout = result.output && result.output[1];
  result.stderr = result.output && result.output[2];

  if (result.error) {
    result.error = errnoException(result.error, 'spawnSync ' + options.file);
    result.error.path = options.file;
    result.error.spawnargs = ArrayPrototypeSlice(options.args, 1);
  }

  return result;
}

module.exports = {
  ChildProcess,
  kChannelHandle,
  setupChannel,
  getValidStdio,
  stdioStringToArray,
  spawnSync,
};
