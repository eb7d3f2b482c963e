'use strict';

// Message ports as event targets, MessageEvent, BroadcastChannel, and the
// standard streams that run between a worker and its parent.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  ObjectAssign,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectDefineProperties,
  ObjectGetOwnPropertyDescriptors,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  ReflectApply,
  Symbol,
  SymbolFor,
} = primordials;

const {
  MessagePort,
  MessageChannel,
  broadcastChannel,
  drainMessagePort,
  moveMessagePortToContext,
  receiveMessageOnPort: receiveMessageOnPort_,
  stopMessagePort,
  checkMessagePort,
  DOMException,
} = internalBinding('messaging');
const {
  handle_onclose: handleOnCloseSymbol,
  no_message_symbol: noMessageSymbol,
  oninit: onInitSymbol,
} = internalBinding('symbols');

const { Readable, Writable } = require('stream');
const {
  Event,
  EventTarget,
  VornEventTarget,
  defineEventHandler,
  initVornEventTarget,
  kCreateEvent,
  kNewListener,
  kRemoveListener,
} = require('internal/event_target');
const { inspect } = require('internal/util/inspect');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');

const {
  privateSymbols: {
    untransferable_object_private_symbol: untransferableObjectPrivateSymbol,
  },
} = internalBinding('util');

const kData = Symbol('kData');
const kPortInitialized = Symbol('kPortInitialized');
const kHandle = Symbol('kHandle');
const kIncrementsPortRef = Symbol('kIncrementsPortRef');
const kLastEventId = Symbol('kLastEventId');
const kName = Symbol('kName');
const kOrigin = Symbol('kOrigin');
const kOnMessage = Symbol('kOnMessage');
const kOnMessageError = Symbol('kOnMessageError');
const kPort = Symbol('kPort');
const kPorts = Symbol('kPorts');
const kWaitingStreams = Symbol('kWaitingStreams');
const kSource = Symbol('kSource');
const kStartedReading = Symbol('kStartedReading');
const kStdioWantsMoreDataCallback = Symbol('kStdioWantsMoreDataCallback');
const kFlushOnExit = Symbol('kFlushOnExit');
const kCurrentlyReceivingPorts =
  SymbolFor('vornjs.internal.kCurrentlyReceivingPorts');

const messageTypes = {
  UP_AND_RUNNING: 'upAndRunning',
  COULD_NOT_SERIALIZE_ERROR: 'couldNotSerializeError',
  ERROR_MESSAGE: 'errorMessage',
  STDIO_PAYLOAD: 'stdioPayload',
  STDIO_WANTS_MORE_DATA: 'stdioWantsMoreData',
  LOAD_SCRIPT: 'loadScript',
};

// The prototype methods as the binding made them, before the prototype
// chain changes below.
const messagePortPrototypePropertyDescriptors = ObjectGetOwnPropertyDescriptors(
  MessagePort.prototype);
const handleWrapProto = ObjectGetPrototypeOf(MessagePort.prototype);
const handleWrapDescriptors = ObjectGetOwnPropertyDescriptors(handleWrapProto);

ObjectSetPrototypeOf(MessagePort, VornEventTarget);
ObjectSetPrototypeOf(MessagePort.prototype, VornEventTarget.prototype);
MessagePort.prototype.ref = handleWrapDescriptors.ref.value;
MessagePort.prototype.unref = handleWrapDescriptors.unref.value;
MessagePort.prototype.hasRef = function() {
  return !!FunctionPrototypeCall(handleWrapDescriptors.hasRef.value, this);
};
const originalClose = handleWrapDescriptors.close.value;
ObjectDefineProperties(MessagePort.prototype, {
  postMessage: messagePortPrototypePropertyDescriptors.postMessage,
  start: messagePortPrototypePropertyDescriptors.start,
});

function validateMessagePort(port, name) {
  if (!checkMessagePort(port))
    throw new ERR_INVALID_ARG_TYPE(name, 'MessagePort', port);
}

function isMessageEvent(value) {
  return value != null && kData in value;
}

class MessageEvent extends Event {
  constructor(type, {
    data = null,
    origin = '',
    lastEventId = '',
    source = null,
    ports = [],
  } = {}) {
    super(type);
    if (source !== null)
      validateMessagePort(source, 'init.source');
    for (let i = 0; i < ports.length; i++)
      validateMessagePort(ports[i], `init.ports[${i}]`);
    this[kData] = data;
    this[kOrigin] = `${origin}`;
    this[kLastEventId] = `${lastEventId}`;
    this[kSource] = source;
    this[kPorts] = [...ports];
  }
}

const messageEventGetters = {};
ArrayPrototypeForEach(
  [['data', kData], ['origin', kOrigin], ['lastEventId', kLastEventId],
   ['source', kSource], ['ports', kPorts]],
  ({ 0: name, 1: key }) => {
    messageEventGetters[name] = {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get() {
        if (!isMessageEvent(this))
          throw new ERR_INVALID_THIS('MessageEvent');
        return this[key];
      },
    };
  });
ObjectDefineProperties(MessageEvent.prototype, messageEventGetters);

function oninit() {
  initVornEventTarget(this);
  this[kPortInitialized] = true;
  setupPortReferencing(this, this, 'message');
  this[kCurrentlyReceivingPorts] = undefined;
}

defineEventHandler(MessagePort.prototype, 'message');
defineEventHandler(MessagePort.prototype, 'messageerror');

ObjectDefineProperty(MessagePort.prototype, onInitSymbol, {
  __proto__: null,
  enumerable: true,
  writable: false,
  value: oninit,
});

class MessagePortCloseEvent extends Event {
  constructor() {
    super('close');
  }
}

function onclose() {
  this.dispatchEvent(new MessagePortCloseEvent());
}

ObjectDefineProperty(MessagePort.prototype, handleOnCloseSymbol, {
  __proto__: null,
  enumerable: false,
  writable: true,
  value: onclose,
});

MessagePort.prototype.close = function(cb) {
  if (typeof cb === 'function')
    this.once('close', cb);
  FunctionPrototypeCall(originalClose, this);
};

ObjectDefineProperty(MessagePort.prototype, inspect.custom, {
  __proto__: null,
  enumerable: false,
  writable: false,
  value: function inspect() {  // eslint-disable-line func-name-matching
    let ref;
    try {
      // The prototype itself has no native port.
      ref = FunctionPrototypeCall(handleWrapDescriptors.hasRef.value, this);
    } catch { return this; }
    return ObjectAssign(ObjectCreate(MessagePort.prototype),
                        ref === undefined ? {
                          active: false,
                        } : {
                          active: true,
                          refed: ref,
                        },
                        this);
  },
});

function setupPortReferencing(port, eventEmitter, eventName) {
  // The port keeps the loop alive exactly while someone listens for
  // `eventName`; without listeners it is stopped and unreferenced.
  port.unref();
  eventEmitter.on('newListener', function(name) {
    if (name === eventName) newListener(eventEmitter.listenerCount(name));
  });
  eventEmitter.on('removeListener', function(name) {
    if (name === eventName) removeListener(eventEmitter.listenerCount(name));
  });
  const origNewListener = eventEmitter[kNewListener];
  const origRemoveListener = eventEmitter[kRemoveListener];
  if (origNewListener !== undefined) {
    eventEmitter[kNewListener] = function(size, type, ...args) {
      if (type === eventName) newListener(size - 1);
      return ReflectApply(origNewListener, this, [size, type, ...args]);
    };
  }
  if (origRemoveListener !== undefined) {
    eventEmitter[kRemoveListener] = function(size, type, ...args) {
      if (type === eventName) removeListener(size);
      return ReflectApply(origRemoveListener, this, [size, type, ...args]);
    };
  }

  function newListener(size) {
    if (size === 0) {
      port.ref();
      FunctionPrototypeCall(MessagePort.prototype.start, port);
    }
  }

  function removeListener(size) {
    if (size === 0) {
      stopMessagePort(port);
      port.unref();
    }
  }
}

// The event a port's listeners get: a MessageEvent with the ports that
// travelled with the message.
MessagePort.prototype[kCreateEvent] = function(data, type) {
  if (type !== 'message' && type !== 'messageerror') {
    return ReflectApply(EventTarget.prototype[kCreateEvent], this,
                        [data, type]);
  }
  const ports = this[kCurrentlyReceivingPorts];
  return new MessageEvent(type, { data, ports: ports ?? [] });
};

function receiveMessageOnPort(port) {
  const message = receiveMessageOnPort_(port?.[kHandle] ?? port);
  if (message === noMessageSymbol) return undefined;
  return { message };
}


// The object stays with its thread: a transfer list naming it copies it.
function markAsUntransferable(obj) {
  if ((typeof obj !== 'object' && typeof obj !== 'function') || obj === null)
    return;  // Primitives are copied anyway.
  obj[untransferableObjectPrivateSymbol] = true;
}

// ---- Standard streams between a worker and its parent --------------------

class ReadableWorkerStdio extends Readable {
  constructor(port, name) {
    super();
    this[kPort] = port;
    this[kName] = name;
    this[kIncrementsPortRef] = true;
    this[kStartedReading] = false;
    this.on('end', () => {
      if (this[kStartedReading] && this[kIncrementsPortRef]) {
        if (--this[kPort][kWaitingStreams] === 0)
          this[kPort].unref();
      }
    });
  }

  _read() {
    if (!this[kStartedReading] && this[kIncrementsPortRef]) {
      this[kStartedReading] = true;
      if (this[kPort][kWaitingStreams]++ === 0)
        this[kPort].ref();
    }

    this[kPort].postMessage({
      type: messageTypes.STDIO_WANTS_MORE_DATA,
      stream: this[kName],
    });
  }
}

class WritableWorkerStdio extends Writable {
  constructor(port, name) {
    super({ decodeStrings: false });
    this[kPort] = port;
    this[kName] = name;
    this[kWritableCallbacks] = [];
  }

  _writev(chunks, cb) {
    this[kPort].postMessage({
      type: messageTypes.STDIO_PAYLOAD,
      stream: this[kName],
      chunks: ArrayPrototypeMap(chunks,
                                ({ chunk, encoding }) => ({ chunk, encoding })),
    });
    ArrayPrototypePush(this[kWritableCallbacks], cb);
    if (this[kPort][kWaitingStreams]++ === 0)
      this[kPort].ref();
  }

  _final(cb) {
    this[kPort].postMessage({
      type: messageTypes.STDIO_PAYLOAD,
      stream: this[kName],
      chunks: [ { chunk: null, encoding: '' } ],
    });
    cb();
  }

  // The process is ending: whatever still waits for the other side's
  // acknowledgement goes out now, so that no output is lost.
  [kFlushOnExit]() {
    const state = this._writableState;
    const chunks = state.getBuffer();
    if (chunks.length === 0) return;
    this[kPort].postMessage({
      type: messageTypes.STDIO_PAYLOAD,
      stream: this[kName],
      chunks: ArrayPrototypeMap(chunks,
                                ({ chunk, encoding }) => ({ chunk, encoding })),
    });
    state.buffered = [];
    state.bufferedIndex = 0;
  }

  [kStdioWantsMoreDataCallback]() {
    const cbs = this[kWritableCallbacks];
    this[kWritableCallbacks] = [];
    ArrayPrototypeForEach(cbs, (cb) => cb());
    if ((this[kPort][kWaitingStreams] -= cbs.length) === 0)
      this[kPort].unref();
  }
}
const kWritableCallbacks = Symbol('kWritableCallbacks');

// A port made natively before this module was loaded (the worker's end of
// its parent's port pair) becomes an event target now.
function initPortIfNeeded(port) {
  if (port[kPortInitialized] !== true)
    FunctionPrototypeCall(oninit, port);
  return port;
}

function createWorkerStdio() {
  const port = initPortIfNeeded(internalBinding('worker').getEnvMessagePort());
  port[kWaitingStreams] = 0;
  const stdio = {
    stdin: new ReadableWorkerStdio(port, 'stdin'),
    stdout: new WritableWorkerStdio(port, 'stdout'),
    stderr: new WritableWorkerStdio(port, 'stderr'),
  };
  // Every road out of the worker's script (process.exit() included) passes
  // here; output written just before it still reaches the parent.
  const reallyExit = process.reallyExit;
  process.reallyExit = function(code) {
    stdio.stdout[kFlushOnExit]();
    stdio.stderr[kFlushOnExit]();
    return ReflectApply(reallyExit, this, [code]);
  };
  return stdio;
}

// ---- BroadcastChannel ------------------------------------------------------

function isBroadcastChannel(value) {
  return value?.[kType] === 'BroadcastChannel';
}
const kType = Symbol('kType');

class BroadcastChannel extends EventTarget {
  constructor(name) {
    if (arguments.length === 0)
      throw new ERR_MISSING_ARGS('name');
    super();
    this[kType] = 'BroadcastChannel';
    this[kName] = `${name}`;
    this[kHandle] = broadcastChannel(this[kName]);
    this[kOnMessage] = FunctionPrototypeBind(onMessageEvent, this, 'message');
    this[kOnMessageError] =
      FunctionPrototypeBind(onMessageEvent, this, 'messageerror');
    this[kHandle].on('message', this[kOnMessage]);
    this[kHandle].on('messageerror', this[kOnMessageError]);
  }

  [inspect.custom](depth, options) {
    if (!isBroadcastChannel(this))
      throw new ERR_INVALID_THIS('BroadcastChannel');
    if (depth < 0)
      return 'BroadcastChannel';

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `BroadcastChannel ${inspect({
      name: this[kName],
      active: this[kHandle] !== undefined,
    }, opts)}`;
  }

  get name() {
    if (!isBroadcastChannel(this))
      throw new ERR_INVALID_THIS('BroadcastChannel');
    return this[kName];
  }

  close() {
    if (!isBroadcastChannel(this))
      throw new ERR_INVALID_THIS('BroadcastChannel');
    if (this[kHandle] === undefined)
      return;
    this[kHandle].off('message', this[kOnMessage]);
    this[kHandle].off('messageerror', this[kOnMessageError]);
    this[kOnMessage] = undefined;
    this[kOnMessageError] = undefined;
    this[kHandle].close();
    this[kHandle] = undefined;
  }

  postMessage(message) {
    if (!isBroadcastChannel(this))
      throw new ERR_INVALID_THIS('BroadcastChannel');
    if (arguments.length === 0)
      throw new ERR_MISSING_ARGS('message');
    if (this[kHandle] === undefined)
      throw new DOMException('BroadcastChannel is closed.');
    if (this[kHandle].postMessage(message) === undefined)
      throw new DOMException('Message could not be posted.');
  }

  ref() {
    if (!isBroadcastChannel(this))
      throw new ERR_INVALID_THIS('BroadcastChannel');
    if (this[kHandle])
      this[kHandle].ref();
    return this;
  }

  unref() {
    if (!isBroadcastChannel(this))
      throw new ERR_INVALID_THIS('BroadcastChannel');
    if (this[kHandle])
      this[kHandle].unref();
    return this;
  }
}

function onMessageEvent(type, data) {
  this.dispatchEvent(new MessageEvent(type, { data }));
}

defineEventHandler(BroadcastChannel.prototype, 'message');
defineEventHandler(BroadcastChannel.prototype, 'messageerror');

module.exports = {
  BroadcastChannel,
  drainMessagePort,
  messageTypes,
  kPort,
  kIncrementsPortRef,
  markAsUntransferable,
  kWaitingStreams,
  kStdioWantsMoreDataCallback,
  moveMessagePortToContext,
  MessagePort,
  MessageChannel,
  MessageEvent,
  receiveMessageOnPort,
  setupPortReferencing,
  ReadableWorkerStdio,
  WritableWorkerStdio,
  createWorkerStdio,
  initPortIfNeeded,
};
