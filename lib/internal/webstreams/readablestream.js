'use strict';

const {
  ArrayBuffer,
  ArrayBufferPrototypeGetByteLength,
  BigInt64Array,
  BigUint64Array,
  Float32Array,
  Float64Array,
  Int16Array,
  Int32Array,
  Int8Array,
  Uint16Array,
  Uint32Array,
  Uint8ClampedArray,
  Symbol,
  TypedArrayPrototypeGetSymbolToStringTag,
  ArrayBufferPrototypeSlice,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  AsyncIteratorPrototype,
  DataView,
  FunctionPrototypeCall,
  MathMin,
  NumberIsInteger,
  ObjectCreate,
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  SafePromiseAll,
  SymbolAsyncIterator,
  SymbolIterator,
  SymbolToStringTag,
  TypedArrayPrototypeGetLength,
  Uint8Array,
} = primordials;

const {
  kDeserialize,
  kTransfer,
  kTransferList,
  markTransferable,
} = require('internal/worker/js_transferable');

let transfer;
function lazyTransfer() {
  transfer ??= require('internal/webstreams/transfer');
  return transfer;
}

const { queueMicrotask } = require('internal/process/task_queues');

const {
  AbortError,
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_STATE,
    ERR_INVALID_THIS,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');

const {
  isArrayBufferView,
  isDataView,
} = require('internal/util/types');

const {
  kIsClosedPromise,
  kControllerErrorFunction,
} = require('internal/streams/utils');

const {
  Deferred,
  kState,
  kType,
  copyDataBlockBytes,
  customInspect,
  dequeueValue,
  enqueueValueWithSize,
  extractHighWaterMark,
  extractSizeAlgorithm,
  getCallback,
  getMember,
  isDetached,
  promiseCallWith,
  rejectedDeferred,
  resetQueue,
  resolvedDeferred,
  setPromiseHandled,
  transferArrayBuffer,
  validateStrategy,
  viewBuffer,
  viewByteLength,
  viewByteOffset,
} = require('internal/webstreams/util');

const { async_hook_fields, constants: { kTotals } } =
  internalBinding('async_wrap');

let writable;
function lazyWritable() {
  writable ??= require('internal/webstreams/writablestream');
  return writable;
}

const kCancel = Symbol('kCancel');
const kPull = Symbol('kPull');
const kRelease = Symbol('kRelease');

function isReadableStream(value) {
  return value?.[kType] === 'ReadableStream';
}

function isReadableStreamDefaultReader(value) {
  return value?.[kType] === 'ReadableStreamDefaultReader';
}

function isReadableStreamBYOBReader(value) {
  return value?.[kType] === 'ReadableStreamBYOBReader';
}

function isReadableStreamDefaultController(value) {
  return value?.[kType] === 'ReadableStreamDefaultController';
}

function isReadableByteStreamController(value) {
  return value?.[kType] === 'ReadableByteStreamController';
}

function isReadableStreamBYOBRequest(value) {
  return value?.[kType] === 'ReadableStreamBYOBRequest';
}

function lockedError() {
  return new ERR_INVALID_STATE.TypeError('ReadableStream is locked');
}

function releasedError() {
  return new ERR_INVALID_STATE.TypeError(
    'The reader is not attached to a stream');
}

function closedError() {
  return new ERR_INVALID_STATE.TypeError('Controller is already closed');
}

function invalidThis(name) {
  return new ERR_INVALID_THIS(name);
}

function initializeReadableStream(stream) {
  stream[kType] = 'ReadableStream';
  stream[kState] = {
    controller: undefined,
    disturbed: false,
    reader: undefined,
    state: 'readable',
    storedError: undefined,
  };
  stream[kIsClosedPromise] = new Deferred();
}

class ReadableStream {
  constructor(underlyingSource = undefined, strategy = undefined) {
    // A stream moves to another thread in a message.
    const self = this;
    markTransferable(self);
    if (underlyingSource != null && typeof underlyingSource !== 'object' &&
        typeof underlyingSource !== 'function') {
      throw new ERR_INVALID_ARG_TYPE(
        'underlyingSource', 'Object', underlyingSource);
    }
    validateStrategy(strategy);
    initializeReadableStream(self);
    // Members are read in the dictionary's (alphabetical) order.
    const cancel = getCallback(underlyingSource, 'cancel',
                               'underlyingSource.cancel');
    const pull = getCallback(underlyingSource, 'pull',
                             'underlyingSource.pull');
    const start = getCallback(underlyingSource, 'start',
                              'underlyingSource.start');
    let type = getMember(underlyingSource, 'type');
    let autoAllocateChunkSize;
    if (type !== undefined) {
      type = `${type}`;
      if (type !== 'bytes') {
        throw new ERR_INVALID_ARG_VALUE('underlyingSource.type', type);
      }
      autoAllocateChunkSize =
        getMember(underlyingSource, 'autoAllocateChunkSize');
    }
    const size = getMember(strategy, 'size');
    const highWaterMark = getMember(strategy, 'highWaterMark');
    if (type === 'bytes') {
      if (size !== undefined) {
        throw new ERR_INVALID_ARG_VALUE.RangeError('strategy.size', size);
      }
      if (autoAllocateChunkSize !== undefined) {
        autoAllocateChunkSize = +autoAllocateChunkSize;
        if (!NumberIsInteger(autoAllocateChunkSize) ||
            autoAllocateChunkSize <= 0) {
          throw new ERR_INVALID_ARG_VALUE(
            'underlyingSource.autoAllocateChunkSize', autoAllocateChunkSize);
        }
      }
      setUpReadableByteStreamController(
        self,
        () => (start === undefined ? undefined :
          FunctionPrototypeCall(start, underlyingSource,
                                self[kState].controller)),
        () => promiseCallWith(pull, underlyingSource, self[kState].controller),
        (reason) => promiseCallWith(cancel, underlyingSource, reason),
        extractHighWaterMark(highWaterMark, 0),
        autoAllocateChunkSize);
    } else {
      setUpReadableStreamDefaultController(
        self,
        () => (start === undefined ? undefined :
          FunctionPrototypeCall(start, underlyingSource,
                                self[kState].controller)),
        () => promiseCallWith(pull, underlyingSource, self[kState].controller),
        (reason) => promiseCallWith(cancel, underlyingSource, reason),
        extractHighWaterMark(highWaterMark, 1),
        extractSizeAlgorithm(size));
    }
    // eslint-disable-next-line no-constructor-return
    return self;
  }

  [kTransferList]() {
    return lazyTransfer().transferListOf(this, isReadableStreamLocked);
  }

  [kTransfer]() {
    return lazyTransfer().transferReadable(this);
  }

  [kDeserialize](data) {
    lazyTransfer().deserializeStream(this, data);
  }

  static from(iterable) {
    return readableStreamFromIterable(iterable);
  }

  get locked() {
    if (!isReadableStream(this)) throw invalidThis('ReadableStream');
    return isReadableStreamLocked(this);
  }

  cancel(reason = undefined) {
    if (!isReadableStream(this))
      return PromiseReject(invalidThis('ReadableStream'));
    if (isReadableStreamLocked(this)) return PromiseReject(lockedError());
    return readableStreamCancel(this, reason);
  }

  getReader(options = undefined) {
    if (!isReadableStream(this)) throw invalidThis('ReadableStream');
    if (options != null && typeof options !== 'object')
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
    let mode = getMember(options, 'mode');
    if (mode === undefined) return new ReadableStreamDefaultReader(this);
    mode = `${mode}`;
    if (mode !== 'byob')
      throw new ERR_INVALID_ARG_VALUE('options.mode', mode);
    return new ReadableStreamBYOBReader(this);
  }

  pipeThrough(transform, options = undefined) {
    if (!isReadableStream(this)) throw invalidThis('ReadableStream');
    const readable = getMember(transform, 'readable');
    if (!isReadableStream(readable)) {
      throw new ERR_INVALID_ARG_TYPE(
        'transform.readable', 'ReadableStream', readable);
    }
    const dest = getMember(transform, 'writable');
    if (!lazyWritable().isWritableStream(dest)) {
      throw new ERR_INVALID_ARG_TYPE(
        'transform.writable', 'WritableStream', dest);
    }
    const opts = pipeOptions(options);
    if (isReadableStreamLocked(this)) throw lockedError();
    if (writable.isWritableStreamLocked(dest)) {
      throw new ERR_INVALID_STATE.TypeError('WritableStream is locked');
    }
    const promise = readableStreamPipeTo(this, dest, opts);
    setPromiseHandled(promise);
    return readable;
  }

  pipeTo(destination, options = undefined) {
    try {
      if (!isReadableStream(this)) throw invalidThis('ReadableStream');
      if (!lazyWritable().isWritableStream(destination)) {
        throw new ERR_INVALID_ARG_TYPE(
          'destination', 'WritableStream', destination);
      }
      const opts = pipeOptions(options);
      if (isReadableStreamLocked(this)) throw lockedError();
      if (writable.isWritableStreamLocked(destination)) {
        throw new ERR_INVALID_STATE.TypeError('WritableStream is locked');
      }
      return readableStreamPipeTo(this, destination, opts);
    } catch (error) {
      return PromiseReject(error);
    }
  }

  tee() {
    if (!isReadableStream(this)) throw invalidThis('ReadableStream');
    return readableStreamTee(this);
  }

  values(options = undefined) {
    if (!isReadableStream(this)) throw invalidThis('ReadableStream');
    if (options != null && typeof options !== 'object')
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
    const preventCancel = !!getMember(options, 'preventCancel');
    return createAsyncIterator(this, preventCancel);
  }

  [kInspect](depth, options) {
    const state = this[kState];
    return customInspect(this, 'ReadableStream', {
      locked: isReadableStreamLocked(this),
      state: state.state,
      supportsBYOB: isReadableByteStreamController(state.controller),
    }, depth, options);
  }

  [kControllerErrorFunction](error) {
    readableStreamControllerError(this[kState].controller, error);
  }
}

ObjectDefineProperties(ReadableStream.prototype, {
  [SymbolAsyncIterator]: {
    __proto__: null,
    configurable: true,
    enumerable: false,
    writable: true,
    value: ReadableStream.prototype.values,
  },
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'ReadableStream' },
  locked: kEnumerableProperty,
  cancel: kEnumerableProperty,
  getReader: kEnumerableProperty,
  pipeThrough: kEnumerableProperty,
  pipeTo: kEnumerableProperty,
  tee: kEnumerableProperty,
  values: kEnumerableProperty,
});

function pipeOptions(options) {
  if (options != null && typeof options !== 'object')
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  const preventAbort = !!getMember(options, 'preventAbort');
  const preventCancel = !!getMember(options, 'preventCancel');
  const preventClose = !!getMember(options, 'preventClose');
  const signal = getMember(options, 'signal');
  if (signal !== undefined &&
      (signal === null || typeof signal !== 'object' ||
       !('aborted' in signal))) {
    throw new ERR_INVALID_ARG_TYPE('options.signal', 'AbortSignal', signal);
  }
  return { preventAbort, preventCancel, preventClose, signal };
}

// A read for the async iterator. A read that was issued at once, with no
// call before it still pending, stands for the iterator's ongoing call only
// until it settles.
class IteratorReadRequest {
  constructor(state) {
    this.state = state;
    this.deferred = new Deferred();
  }

  settled() {
    if (this.state.current === this.deferred.promise)
      this.state.current = undefined;
  }

  chunkSteps(chunk) {
    this.settled();
    this.deferred.resolve({ value: chunk, done: false });
  }

  closeSteps() {
    const state = this.state;
    this.settled();
    state.finished = true;
    readableStreamDefaultReaderRelease(state.reader);
    this.deferred.resolve({ value: undefined, done: true });
  }

  errorSteps(error) {
    const state = this.state;
    this.settled();
    state.finished = true;
    readableStreamDefaultReaderRelease(state.reader);
    this.deferred.reject(error);
  }
}

// The steps of next(): the next result or a promise of it.
function iteratorNextSteps(state) {
  if (state.finished) return { value: undefined, done: true };
  const reader = state.reader;
  if (reader[kState].stream === undefined)
    return PromiseReject(releasedError());
  const request = new IteratorReadRequest(state);
  readableStreamDefaultReaderRead(reader, request);
  return request.deferred.promise;
}

// Async iteration: one read at a time. A call made while an earlier one is
// pending runs once that one has settled; otherwise it reads at once.
const ReadableStreamAsyncIteratorPrototype = ObjectSetPrototypeOf({
  next() {
    const state = this?.[kState];
    if (state === undefined || this[kType] !== 'ReadableStreamAsyncIterator')
      return PromiseReject(invalidThis('ReadableStreamAsyncIterator'));
    // An async hook sees each promise made: while one is on, every call
    // goes the way it always went.
    if (state.current === undefined && !state.finished &&
        state.reader[kState].stream !== undefined &&
        async_hook_fields[kTotals] === 0) {
      const request = new IteratorReadRequest(state);
      state.current = state.last = request.deferred.promise;
      readableStreamDefaultReaderRead(state.reader, request);
      return state.last;
    }
    // Behind the last call, settled or not.
    const nextSteps = () => iteratorNextSteps(state);
    state.current = state.last = state.last === undefined ?
      PromiseResolve(nextSteps()) :
      PromisePrototypeThen(state.last, nextSteps, nextSteps);
    return state.last;
  },

  return(value = undefined) {
    const state = this?.[kState];
    if (state === undefined || this[kType] !== 'ReadableStreamAsyncIterator')
      return PromiseReject(invalidThis('ReadableStreamAsyncIterator'));
    const returnSteps = () => {
      if (state.finished) return { value, done: true };
      state.finished = true;
      const reader = state.reader;
      if (reader[kState].stream === undefined)
        return { value, done: true };
      if (!state.preventCancel) {
        const result = readableStreamCancel(reader[kState].stream, value);
        readableStreamDefaultReaderRelease(reader);
        return PromisePrototypeThen(result, () => ({ value, done: true }));
      }
      readableStreamDefaultReaderRelease(reader);
      return { value, done: true };
    };
    // Behind the last call, settled or not.
    state.current = state.last = state.last === undefined ?
      PromiseResolve(returnSteps()) :
      PromisePrototypeThen(state.last, returnSteps, returnSteps);
    return state.last;
  },

  [SymbolToStringTag]: 'ReadableStreamAsyncIterator',
}, AsyncIteratorPrototype);

function createAsyncIterator(stream, preventCancel) {
  const reader = new ReadableStreamDefaultReader(stream);
  const iterator = ObjectCreate(ReadableStreamAsyncIteratorPrototype);
  iterator[kType] = 'ReadableStreamAsyncIterator';
  iterator[kState] = {
    // The call a next() must wait for, while it is pending.
    current: undefined,
    finished: false,
    // The promise of the last call, which return() waits for.
    last: undefined,
    preventCancel,
    reader,
  };
  return iterator;
}

class DefaultReadRequest {
  constructor() {
    this.deferred = new Deferred();
  }

  chunkSteps(value) {
    this.deferred.resolve({ value, done: false });
  }

  closeSteps() {
    this.deferred.resolve({ value: undefined, done: true });
  }

  errorSteps(error) {
    this.deferred.reject(error);
  }
}

// The members both kinds of reader share: `closed` and `cancel`.
function readerClosed(reader, isReader, name) {
  if (!isReader(reader)) return PromiseReject(invalidThis(name));
  return reader[kState].closed.promise;
}

function readerCancel(reader, isReader, name, reason) {
  if (!isReader(reader)) return PromiseReject(invalidThis(name));
  if (reader[kState].stream === undefined)
    return PromiseReject(releasedError());
  return readableStreamCancel(reader[kState].stream, reason);
}

class ReadableStreamDefaultReader {
  constructor(stream) {
    if (!isReadableStream(stream))
      throw new ERR_INVALID_ARG_TYPE('stream', 'ReadableStream', stream);
    if (isReadableStreamLocked(stream)) throw lockedError();
    this[kType] = 'ReadableStreamDefaultReader';
    this[kState] = {
      closed: undefined,
      readRequests: [],
      stream: undefined,
    };
    readableStreamReaderGenericInitialize(this, stream);
  }

  read() {
    if (!isReadableStreamDefaultReader(this))
      return PromiseReject(invalidThis('ReadableStreamDefaultReader'));
    if (this[kState].stream === undefined)
      return PromiseReject(releasedError());
    const request = new DefaultReadRequest();
    readableStreamDefaultReaderRead(this, request);
    return request.deferred.promise;
  }

  releaseLock() {
    if (!isReadableStreamDefaultReader(this))
      throw invalidThis('ReadableStreamDefaultReader');
    if (this[kState].stream === undefined) return;
    readableStreamDefaultReaderRelease(this);
  }

  get closed() {
    return readerClosed(this, isReadableStreamDefaultReader, 'ReadableStreamDefaultReader');
  }

  cancel(reason = undefined) {
    return readerCancel(this, isReadableStreamDefaultReader, 'ReadableStreamDefaultReader', reason);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'ReadableStreamDefaultReader', {
      stream: this[kState].stream,
      readRequests: this[kState].readRequests.length,
      close: this[kState].closed.promise,
    }, depth, options);
  }
}

ObjectDefineProperties(ReadableStreamDefaultReader.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'ReadableStreamDefaultReader' },
  closed: kEnumerableProperty,
  read: kEnumerableProperty,
  releaseLock: kEnumerableProperty,
  cancel: kEnumerableProperty,
});

class ReadIntoRequest {
  constructor() {
    this.deferred = new Deferred();
  }

  chunkSteps(value) {
    this.deferred.resolve({ value, done: false });
  }

  closeSteps(value) {
    this.deferred.resolve({ value, done: true });
  }

  errorSteps(error) {
    this.deferred.reject(error);
  }
}

class ReadableStreamBYOBReader {
  constructor(stream) {
    if (!isReadableStream(stream))
      throw new ERR_INVALID_ARG_TYPE('stream', 'ReadableStream', stream);
    if (isReadableStreamLocked(stream)) throw lockedError();
    if (!isReadableByteStreamController(stream[kState].controller)) {
      throw new ERR_INVALID_ARG_VALUE('stream', stream,
                                      'must be a byte stream');
    }
    this[kType] = 'ReadableStreamBYOBReader';
    this[kState] = {
      closed: undefined,
      readIntoRequests: [],
      stream: undefined,
    };
    readableStreamReaderGenericInitialize(this, stream);
  }

  read(view, options = undefined) {
    if (!isReadableStreamBYOBReader(this))
      return PromiseReject(invalidThis('ReadableStreamBYOBReader'));
    if (!isArrayBufferView(view)) {
      return PromiseReject(new ERR_INVALID_ARG_TYPE(
        'view', ['Buffer', 'TypedArray', 'DataView'], view));
    }
    if (options != null && typeof options !== 'object') {
      return PromiseReject(
        new ERR_INVALID_ARG_TYPE('options', 'Object', options));
    }
    const byteLength = viewByteLength(view);
    if (byteLength === 0) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError(
        'View or ArrayBuffer is zero-length or detached'));
    }
    if (ArrayBufferPrototypeGetByteLength(viewBuffer(view)) === 0) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError(
        'View or ArrayBuffer is zero-length or detached'));
    }
    let min = getMember(options, 'min');
    if (min === undefined) {
      min = 1;
    } else {
      min = +min;
      if (!NumberIsInteger(min) || min <= 0) {
        return PromiseReject(new ERR_INVALID_ARG_VALUE(
          'options.min', min, 'must be a positive integer'));
      }
    }
    const elements = isDataView(view) ? byteLength :
      TypedArrayPrototypeGetLength(view);
    if (min > elements) {
      return PromiseReject(new ERR_OUT_OF_RANGE(
        'options.min', `<= ${elements}`, min));
    }
    const stream = this[kState].stream;
    if (stream === undefined) return PromiseReject(releasedError());
    const request = new ReadIntoRequest();
    readableStreamBYOBReaderRead(this, view, min, request);
    return request.deferred.promise;
  }

  releaseLock() {
    if (!isReadableStreamBYOBReader(this))
      throw invalidThis('ReadableStreamBYOBReader');
    if (this[kState].stream === undefined) return;
    readableStreamBYOBReaderRelease(this);
  }

  get closed() {
    return readerClosed(this, isReadableStreamBYOBReader, 'ReadableStreamBYOBReader');
  }

  cancel(reason = undefined) {
    return readerCancel(this, isReadableStreamBYOBReader, 'ReadableStreamBYOBReader', reason);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'ReadableStreamBYOBReader', {
      stream: this[kState].stream,
      requestIntoRequests: this[kState].readIntoRequests.length,
      close: this[kState].closed.promise,
    }, depth, options);
  }
}

ObjectDefineProperties(ReadableStreamBYOBReader.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'ReadableStreamBYOBReader' },
  closed: kEnumerableProperty,
  read: kEnumerableProperty,
  releaseLock: kEnumerableProperty,
  cancel: kEnumerableProperty,
});

class ReadableStreamDefaultController {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get desiredSize() {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis('ReadableStreamDefaultController');
    return readableStreamDefaultControllerGetDesiredSize(this);
  }

  close() {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis('ReadableStreamDefaultController');
    if (!readableStreamDefaultControllerCanCloseOrEnqueue(this))
      throw closedError();
    readableStreamDefaultControllerClose(this);
  }

  enqueue(chunk = undefined) {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis('ReadableStreamDefaultController');
    if (!readableStreamDefaultControllerCanCloseOrEnqueue(this))
      throw closedError();
    readableStreamDefaultControllerEnqueue(this, chunk);
  }

  error(error = undefined) {
    if (!isReadableStreamDefaultController(this))
      throw invalidThis('ReadableStreamDefaultController');
    readableStreamDefaultControllerError(this, error);
  }

  [kCancel](reason) {
    const state = this[kState];
    resetQueue(state);
    const result = state.cancelAlgorithm(reason);
    readableStreamDefaultControllerClearAlgorithms(this);
    return result;
  }

  [kPull](readRequest) {
    const state = this[kState];
    const stream = state.stream;
    if (state.queue.length > 0) {
      const chunk = dequeueValue(state);
      if (state.closeRequested && state.queue.length === 0) {
        readableStreamDefaultControllerClearAlgorithms(this);
        readableStreamClose(stream);
      } else {
        readableStreamDefaultControllerCallPullIfNeeded(this);
      }
      readRequest.chunkSteps(chunk);
      return;
    }
    readableStreamAddReadRequest(stream, readRequest);
    readableStreamDefaultControllerCallPullIfNeeded(this);
  }

  [kRelease]() {}

  [kInspect](depth, options) {
    return customInspect(this, 'ReadableStreamDefaultController', {
      desiredSize: readableStreamDefaultControllerGetDesiredSize(this),
    }, depth, options);
  }
}

ObjectDefineProperties(ReadableStreamDefaultController.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'ReadableStreamDefaultController' },
  desiredSize: kEnumerableProperty,
  close: kEnumerableProperty,
  enqueue: kEnumerableProperty,
  error: kEnumerableProperty,
});

class ReadableStreamBYOBRequest {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get view() {
    if (!isReadableStreamBYOBRequest(this))
      throw invalidThis('ReadableStreamBYOBRequest');
    return this[kState].view;
  }

  respond(bytesWritten) {
    if (!isReadableStreamBYOBRequest(this))
      throw invalidThis('ReadableStreamBYOBRequest');
    bytesWritten = +bytesWritten;
    if (!NumberIsInteger(bytesWritten) || bytesWritten < 0) {
      throw new ERR_INVALID_ARG_VALUE(
        'bytesWritten', bytesWritten, 'must be a non-negative integer');
    }
    const { controller, view } = this[kState];
    if (controller === undefined) {
      throw new ERR_INVALID_STATE.TypeError(
        'This BYOB request has been invalidated');
    }
    if (isDetached(viewBuffer(view))) {
      throw new ERR_INVALID_STATE.TypeError(
        'The view\'s buffer has been detached');
    }
    readableByteStreamControllerRespond(controller, bytesWritten);
  }

  respondWithNewView(view) {
    if (!isReadableStreamBYOBRequest(this))
      throw invalidThis('ReadableStreamBYOBRequest');
    if (!isArrayBufferView(view)) {
      throw new ERR_INVALID_ARG_TYPE(
        'view', ['Buffer', 'TypedArray', 'DataView'], view);
    }
    const { controller } = this[kState];
    if (controller === undefined) {
      throw new ERR_INVALID_STATE.TypeError(
        'This BYOB request has been invalidated');
    }
    if (isDetached(viewBuffer(view))) {
      throw new ERR_INVALID_STATE.TypeError(
        'The view\'s buffer has been detached');
    }
    readableByteStreamControllerRespondWithNewView(controller, view);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'ReadableStreamBYOBRequest', {
      view: this[kState].view,
      controller: this[kState].controller,
    }, depth, options);
  }
}

ObjectDefineProperties(ReadableStreamBYOBRequest.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'ReadableStreamBYOBRequest' },
  view: kEnumerableProperty,
  respond: kEnumerableProperty,
  respondWithNewView: kEnumerableProperty,
});

function createBYOBRequest(controller, view) {
  const request = ObjectCreate(ReadableStreamBYOBRequest.prototype);
  request[kType] = 'ReadableStreamBYOBRequest';
  request[kState] = { controller, view };
  return request;
}

class ReadableByteStreamController {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get byobRequest() {
    if (!isReadableByteStreamController(this))
      throw invalidThis('ReadableByteStreamController');
    return readableByteStreamControllerGetBYOBRequest(this);
  }

  get desiredSize() {
    if (!isReadableByteStreamController(this))
      throw invalidThis('ReadableByteStreamController');
    return readableByteStreamControllerGetDesiredSize(this);
  }

  close() {
    if (!isReadableByteStreamController(this))
      throw invalidThis('ReadableByteStreamController');
    const state = this[kState];
    if (state.closeRequested ||
        state.stream[kState].state !== 'readable') {
      throw closedError();
    }
    readableByteStreamControllerClose(this);
  }

  enqueue(chunk) {
    if (!isReadableByteStreamController(this))
      throw invalidThis('ReadableByteStreamController');
    if (!isArrayBufferView(chunk)) {
      throw new ERR_INVALID_ARG_TYPE(
        'chunk', ['Buffer', 'TypedArray', 'DataView'], chunk);
    }
    if (viewByteLength(chunk) === 0 ||
        ArrayBufferPrototypeGetByteLength(viewBuffer(chunk)) === 0) {
      throw new ERR_INVALID_STATE.TypeError(
        'chunk ArrayBuffer is zero-length or detached');
    }
    const state = this[kState];
    if (state.closeRequested ||
        state.stream[kState].state !== 'readable') {
      throw closedError();
    }
    readableByteStreamControllerEnqueue(this, chunk);
  }

  error(error = undefined) {
    if (!isReadableByteStreamController(this))
      throw invalidThis('ReadableByteStreamController');
    readableByteStreamControllerError(this, error);
  }

  [kCancel](reason) {
    const state = this[kState];
    readableByteStreamControllerClearPendingPullIntos(this);
    resetQueue(state);
    const result = state.cancelAlgorithm(reason);
    readableByteStreamControllerClearAlgorithms(this);
    return result;
  }

  [kPull](readRequest) {
    const state = this[kState];
    const stream = state.stream;
    if (state.queueTotalSize > 0) {
      readableByteStreamControllerFillReadRequestFromQueue(this, readRequest);
      return;
    }
    const size = state.autoAllocateChunkSize;
    if (size !== undefined) {
      let buffer;
      try {
        buffer = new ArrayBuffer(size);
      } catch (error) {
        readRequest.errorSteps(error);
        return;
      }
      ArrayPrototypePush(state.pendingPullIntos, {
        buffer,
        bufferByteLength: size,
        byteOffset: 0,
        byteLength: size,
        bytesFilled: 0,
        minimumFill: 1,
        elementSize: 1,
        viewConstructor: Uint8Array,
        readerType: 'default',
      });
    }
    readableStreamAddReadRequest(stream, readRequest);
    readableByteStreamControllerCallPullIfNeeded(this);
  }

  [kRelease]() {
    const state = this[kState];
    if (state.pendingPullIntos.length > 0) {
      const first = state.pendingPullIntos[0];
      first.readerType = 'none';
      state.pendingPullIntos = [first];
    }
  }

  [kInspect](depth, options) {
    return customInspect(this, 'ReadableByteStreamController', {
      byobRequest: this[kState].byobRequest,
      desiredSize: readableByteStreamControllerGetDesiredSize(this),
    }, depth, options);
  }
}

ObjectDefineProperties(ReadableByteStreamController.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'ReadableByteStreamController' },
  byobRequest: kEnumerableProperty,
  desiredSize: kEnumerableProperty,
  close: kEnumerableProperty,
  enqueue: kEnumerableProperty,
  error: kEnumerableProperty,
});

// ---- the stream -------------------------------------------------------

function isReadableStreamLocked(stream) {
  return stream[kState].reader !== undefined;
}

function readableStreamCancel(stream, reason) {
  const state = stream[kState];
  state.disturbed = true;
  if (state.state === 'closed') return PromiseResolve();
  if (state.state === 'errored') return PromiseReject(state.storedError);
  readableStreamClose(stream);
  const reader = state.reader;
  if (reader !== undefined && isReadableStreamBYOBReader(reader)) {
    const requests = reader[kState].readIntoRequests;
    reader[kState].readIntoRequests = [];
    for (let i = 0; i < requests.length; i++)
      requests[i].closeSteps(undefined);
  }
  return PromisePrototypeThen(PromiseResolve(state.controller[kCancel](reason)),
                              () => {});
}

function readableStreamClose(stream) {
  const state = stream[kState];
  state.state = 'closed';
  stream[kIsClosedPromise].resolve();
  const reader = state.reader;
  if (reader === undefined) return;
  reader[kState].closed.resolve();
  if (isReadableStreamDefaultReader(reader)) {
    const requests = reader[kState].readRequests;
    reader[kState].readRequests = [];
    for (let i = 0; i < requests.length; i++)
      requests[i].closeSteps();
  }
}

function readableStreamError(stream, error) {
  const state = stream[kState];
  state.state = 'errored';
  state.storedError = error;
  stream[kIsClosedPromise].reject(error);
  const reader = state.reader;
  if (reader === undefined) return;
  reader[kState].closed.reject(error);
  if (isReadableStreamDefaultReader(reader)) {
    readableStreamDefaultReaderErrorReadRequests(reader, error);
  } else {
    readableStreamBYOBReaderErrorReadIntoRequests(reader, error);
  }
}

function readableStreamAddReadRequest(stream, readRequest) {
  ArrayPrototypePush(stream[kState].reader[kState].readRequests, readRequest);
}

function readableStreamAddReadIntoRequest(stream, readIntoRequest) {
  ArrayPrototypePush(stream[kState].reader[kState].readIntoRequests,
                     readIntoRequest);
}

function readableStreamFulfillReadRequest(stream, chunk, done) {
  const reader = stream[kState].reader;
  const readRequest = ArrayPrototypeShift(reader[kState].readRequests);
  if (done) readRequest.closeSteps();
  else readRequest.chunkSteps(chunk);
}

function readableStreamFulfillReadIntoRequest(stream, chunk, done) {
  const reader = stream[kState].reader;
  const request = ArrayPrototypeShift(reader[kState].readIntoRequests);
  if (done) request.closeSteps(chunk);
  else request.chunkSteps(chunk);
}

function readableStreamGetNumReadRequests(stream) {
  return stream[kState].reader[kState].readRequests.length;
}

function readableStreamGetNumReadIntoRequests(stream) {
  return stream[kState].reader[kState].readIntoRequests.length;
}

function readableStreamHasDefaultReader(stream) {
  return isReadableStreamDefaultReader(stream[kState].reader);
}

function readableStreamHasBYOBReader(stream) {
  return isReadableStreamBYOBReader(stream[kState].reader);
}

// ---- readers ----------------------------------------------------------

function readableStreamReaderGenericInitialize(reader, stream) {
  const state = stream[kState];
  reader[kState].stream = stream;
  state.reader = reader;
  switch (state.state) {
    case 'readable':
      reader[kState].closed = new Deferred();
      break;
    case 'closed':
      reader[kState].closed = resolvedDeferred();
      break;
    default:
      reader[kState].closed = rejectedDeferred(state.storedError);
  }
}

function readableStreamReaderGenericRelease(reader) {
  const stream = reader[kState].stream;
  const error = new ERR_INVALID_STATE.TypeError('Reader released');
  if (stream[kState].state === 'readable' &&
      reader[kState].closed.pending) {
    reader[kState].closed.reject(error);
  } else {
    reader[kState].closed = rejectedDeferred(error);
  }
  stream[kState].controller[kRelease]();
  stream[kState].reader = undefined;
  reader[kState].stream = undefined;
}

function readableStreamDefaultReaderRelease(reader) {
  readableStreamReaderGenericRelease(reader);
  readableStreamDefaultReaderErrorReadRequests(
    reader, new ERR_INVALID_STATE.TypeError('Reader released'));
}

function readableStreamBYOBReaderRelease(reader) {
  readableStreamReaderGenericRelease(reader);
  readableStreamBYOBReaderErrorReadIntoRequests(
    reader, new ERR_INVALID_STATE.TypeError('Reader released'));
}

function readableStreamDefaultReaderErrorReadRequests(reader, error) {
  const requests = reader[kState].readRequests;
  reader[kState].readRequests = [];
  for (let i = 0; i < requests.length; i++) requests[i].errorSteps(error);
}

function readableStreamBYOBReaderErrorReadIntoRequests(reader, error) {
  const requests = reader[kState].readIntoRequests;
  reader[kState].readIntoRequests = [];
  for (let i = 0; i < requests.length; i++) requests[i].errorSteps(error);
}

function readableStreamDefaultReaderRead(reader, readRequest) {
  const stream = reader[kState].stream;
  const state = stream[kState];
  state.disturbed = true;
  switch (state.state) {
    case 'closed':
      readRequest.closeSteps();
      break;
    case 'errored':
      readRequest.errorSteps(state.storedError);
      break;
    default:
      state.controller[kPull](readRequest);
  }
}

function readableStreamBYOBReaderRead(reader, view, min, readIntoRequest) {
  const stream = reader[kState].stream;
  const state = stream[kState];
  state.disturbed = true;
  if (state.state === 'errored') {
    readIntoRequest.errorSteps(state.storedError);
    return;
  }
  readableByteStreamControllerPullInto(
    state.controller, view, min, readIntoRequest);
}

// ---- the default controller -------------------------------------------

function readableStreamDefaultControllerGetDesiredSize(controller) {
  const state = controller[kState];
  switch (state.stream[kState].state) {
    case 'errored': return null;
    case 'closed': return 0;
    default: return state.highWaterMark - state.queueTotalSize;
  }
}

function readableStreamDefaultControllerCanCloseOrEnqueue(controller) {
  const state = controller[kState];
  return !state.closeRequested &&
    state.stream[kState].state === 'readable';
}

function readableStreamDefaultControllerHasBackpressure(controller) {
  return !readableStreamDefaultControllerShouldCallPull(controller);
}

function readableStreamDefaultControllerClose(controller) {
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(controller)) return;
  const state = controller[kState];
  state.closeRequested = true;
  if (state.queue.length === 0) {
    readableStreamDefaultControllerClearAlgorithms(controller);
    readableStreamClose(state.stream);
  }
}

function readableStreamDefaultControllerEnqueue(controller, chunk) {
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(controller)) return;
  const state = controller[kState];
  const stream = state.stream;
  if (isReadableStreamLocked(stream) &&
      readableStreamGetNumReadRequests(stream) > 0) {
    readableStreamFulfillReadRequest(stream, chunk, false);
  } else {
    try {
      const size = state.sizeAlgorithm(chunk);
      enqueueValueWithSize(state, chunk, size);
    } catch (error) {
      readableStreamDefaultControllerError(controller, error);
      throw error;
    }
  }
  readableStreamDefaultControllerCallPullIfNeeded(controller);
}

function readableStreamDefaultControllerError(controller, error) {
  const state = controller[kState];
  if (state.stream[kState].state !== 'readable') return;
  resetQueue(state);
  readableStreamDefaultControllerClearAlgorithms(controller);
  readableStreamError(state.stream, error);
}

function readableStreamControllerError(controller, error) {
  if (isReadableByteStreamController(controller))
    readableByteStreamControllerError(controller, error);
  else
    readableStreamDefaultControllerError(controller, error);
}

function readableStreamDefaultControllerShouldCallPull(controller) {
  const state = controller[kState];
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(controller) ||
      !state.started) {
    return false;
  }
  const stream = state.stream;
  if (isReadableStreamLocked(stream) &&
      readableStreamGetNumReadRequests(stream) > 0) {
    return true;
  }
  return readableStreamDefaultControllerGetDesiredSize(controller) > 0;
}

function readableStreamDefaultControllerCallPullIfNeeded(controller) {
  if (!readableStreamDefaultControllerShouldCallPull(controller)) return;
  const state = controller[kState];
  if (state.pulling) {
    state.pullAgain = true;
    return;
  }
  state.pulling = true;
  PromisePrototypeThen(PromiseResolve(state.pullAlgorithm()),
                       state.pullFulfilled, state.pullRejected);
}

function readableStreamDefaultControllerClearAlgorithms(controller) {
  const state = controller[kState];
  state.pullAlgorithm = undefined;
  state.cancelAlgorithm = undefined;
  state.sizeAlgorithm = undefined;
}

function setUpReadableStreamDefaultController(
  stream, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark,
  sizeAlgorithm) {
  const controller = ObjectCreate(ReadableStreamDefaultController.prototype);
  controller[kType] = 'ReadableStreamDefaultController';
  const state = controller[kState] = {
    cancelAlgorithm,
    closeRequested: false,
    highWaterMark,
    pullAgain: false,
    pullAlgorithm,
    pulling: false,
    queue: [],
    queueTotalSize: 0,
    sizeAlgorithm,
    started: false,
    stream,
    // What settling a pull does, made once rather than at every pull.
    pullFulfilled: () => {
      state.pulling = false;
      if (state.pullAgain) {
        state.pullAgain = false;
        readableStreamDefaultControllerCallPullIfNeeded(controller);
      }
    },
    pullRejected: (error) =>
      readableStreamDefaultControllerError(controller, error),
  };
  stream[kState].controller = controller;
  const startResult = startAlgorithm();
  PromisePrototypeThen(PromiseResolve(startResult), () => {
    state.started = true;
    readableStreamDefaultControllerCallPullIfNeeded(controller);
  }, (error) => readableStreamDefaultControllerError(controller, error));
}

// ---- the byte controller ----------------------------------------------

function readableByteStreamControllerGetBYOBRequest(controller) {
  const state = controller[kState];
  if (state.byobRequest === null && state.pendingPullIntos.length > 0) {
    const first = state.pendingPullIntos[0];
    const view = new Uint8Array(
      first.buffer, first.byteOffset + first.bytesFilled,
      first.byteLength - first.bytesFilled);
    state.byobRequest = createBYOBRequest(controller, view);
  }
  return state.byobRequest;
}

function readableByteStreamControllerGetDesiredSize(controller) {
  const state = controller[kState];
  switch (state.stream[kState].state) {
    case 'errored': return null;
    case 'closed': return 0;
    default: return state.highWaterMark - state.queueTotalSize;
  }
}

function readableByteStreamControllerClose(controller) {
  const state = controller[kState];
  const stream = state.stream;
  if (state.closeRequested || stream[kState].state !== 'readable') return;
  if (state.queueTotalSize > 0) {
    state.closeRequested = true;
    return;
  }
  if (state.pendingPullIntos.length > 0) {
    const first = state.pendingPullIntos[0];
    if (first.bytesFilled % first.elementSize !== 0) {
      const error = new ERR_INVALID_STATE.TypeError(
        'Partial read of an element at close');
      readableByteStreamControllerError(controller, error);
      throw error;
    }
  }
  readableByteStreamControllerClearAlgorithms(controller);
  readableStreamClose(stream);
}

// `owned` marks a buffer nothing else holds (a native read's), which needs
// no transfer to keep its bytes from changing under the queue.
function readableByteStreamControllerEnqueue(controller, chunk,
                                             owned = false) {
  const state = controller[kState];
  const stream = state.stream;
  if (state.closeRequested || stream[kState].state !== 'readable') return;
  const buffer = viewBuffer(chunk);
  const byteOffset = viewByteOffset(chunk);
  const byteLength = viewByteLength(chunk);
  if (isDetached(buffer)) {
    throw new ERR_INVALID_STATE.TypeError(
      'chunk ArrayBuffer is zero-length or detached');
  }
  const transferredBuffer = owned ? buffer : transferArrayBuffer(buffer);
  if (state.pendingPullIntos.length > 0) {
    const first = state.pendingPullIntos[0];
    if (isDetached(first.buffer)) {
      throw new ERR_INVALID_STATE.TypeError(
        'The BYOB request\'s buffer has been detached');
    }
    readableByteStreamControllerInvalidateBYOBRequest(controller);
    first.buffer = transferArrayBuffer(first.buffer);
    if (first.readerType === 'none') {
      readableByteStreamControllerEnqueueDetachedPullIntoToQueue(
        controller, first);
    }
  }
  if (readableStreamHasDefaultReader(stream)) {
    readableByteStreamControllerProcessReadRequestsUsingQueue(controller);
    if (readableStreamGetNumReadRequests(stream) === 0) {
      readableByteStreamControllerEnqueueChunkToQueue(
        controller, transferredBuffer, byteOffset, byteLength);
    } else {
      if (state.pendingPullIntos.length > 0)
        readableByteStreamControllerShiftPendingPullInto(controller);
      readableStreamFulfillReadRequest(
        stream, new Uint8Array(transferredBuffer, byteOffset, byteLength),
        false);
    }
  } else if (readableStreamHasBYOBReader(stream)) {
    readableByteStreamControllerEnqueueChunkToQueue(
      controller, transferredBuffer, byteOffset, byteLength);
    readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(
      controller);
  } else {
    readableByteStreamControllerEnqueueChunkToQueue(
      controller, transferredBuffer, byteOffset, byteLength);
  }
  readableByteStreamControllerCallPullIfNeeded(controller);
}

function readableByteStreamControllerEnqueueChunkToQueue(
  controller, buffer, byteOffset, byteLength) {
  const state = controller[kState];
  ArrayPrototypePush(state.queue, { buffer, byteOffset, byteLength });
  state.queueTotalSize += byteLength;
}

function readableByteStreamControllerEnqueueClonedChunkToQueue(
  controller, buffer, byteOffset, byteLength) {
  let clone;
  try {
    clone = ArrayBufferPrototypeSlice(buffer, byteOffset,
                                      byteOffset + byteLength);
  } catch (error) {
    readableByteStreamControllerError(controller, error);
    throw error;
  }
  readableByteStreamControllerEnqueueChunkToQueue(
    controller, clone, 0, byteLength);
}

function readableByteStreamControllerEnqueueDetachedPullIntoToQueue(
  controller, desc) {
  if (desc.bytesFilled > 0) {
    readableByteStreamControllerEnqueueClonedChunkToQueue(
      controller, desc.buffer, desc.byteOffset, desc.bytesFilled);
  }
  readableByteStreamControllerShiftPendingPullInto(controller);
}

function readableByteStreamControllerFillPullIntoDescriptorFromQueue(
  controller, desc) {
  const state = controller[kState];
  const maxBytesToCopy = MathMin(state.queueTotalSize,
                                 desc.byteLength - desc.bytesFilled);
  const maxBytesFilled = desc.bytesFilled + maxBytesToCopy;
  let totalBytesToCopyRemaining = maxBytesToCopy;
  let ready = false;
  const maxAlignedBytes = maxBytesFilled - (maxBytesFilled % desc.elementSize);
  if (maxAlignedBytes >= desc.minimumFill) {
    totalBytesToCopyRemaining = maxAlignedBytes - desc.bytesFilled;
    ready = true;
  }
  const queue = state.queue;
  while (totalBytesToCopyRemaining > 0) {
    const head = queue[0];
    const bytesToCopy = MathMin(totalBytesToCopyRemaining, head.byteLength);
    const destStart = desc.byteOffset + desc.bytesFilled;
    copyDataBlockBytes(desc.buffer, destStart, head.buffer, head.byteOffset,
                       bytesToCopy);
    if (head.byteLength === bytesToCopy) {
      ArrayPrototypeShift(queue);
    } else {
      head.byteOffset += bytesToCopy;
      head.byteLength -= bytesToCopy;
    }
    state.queueTotalSize -= bytesToCopy;
    readableByteStreamControllerFillHeadPullIntoDescriptor(
      controller, bytesToCopy, desc);
    totalBytesToCopyRemaining -= bytesToCopy;
  }
  return ready;
}

function readableByteStreamControllerFillHeadPullIntoDescriptor(
  controller, size, desc) {
  readableByteStreamControllerInvalidateBYOBRequest(controller);
  desc.bytesFilled += size;
}

function readableByteStreamControllerFillReadRequestFromQueue(
  controller, readRequest) {
  const state = controller[kState];
  const entry = ArrayPrototypeShift(state.queue);
  state.queueTotalSize -= entry.byteLength;
  readableByteStreamControllerHandleQueueDrain(controller);
  readRequest.chunkSteps(
    new Uint8Array(entry.buffer, entry.byteOffset, entry.byteLength));
}

function readableByteStreamControllerHandleQueueDrain(controller) {
  const state = controller[kState];
  if (state.queueTotalSize === 0 && state.closeRequested) {
    readableByteStreamControllerClearAlgorithms(controller);
    readableStreamClose(state.stream);
  } else {
    readableByteStreamControllerCallPullIfNeeded(controller);
  }
}

function readableByteStreamControllerInvalidateBYOBRequest(controller) {
  const state = controller[kState];
  if (state.byobRequest === null) return;
  state.byobRequest[kState].controller = undefined;
  state.byobRequest[kState].view = null;
  state.byobRequest = null;
}

function readableByteStreamControllerProcessReadRequestsUsingQueue(
  controller) {
  const state = controller[kState];
  const reader = state.stream[kState].reader;
  while (reader[kState].readRequests.length > 0) {
    if (state.queueTotalSize === 0) return;
    const readRequest = ArrayPrototypeShift(reader[kState].readRequests);
    readableByteStreamControllerFillReadRequestFromQueue(
      controller, readRequest);
  }
}

function readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(
  controller) {
  const state = controller[kState];
  while (state.pendingPullIntos.length > 0) {
    if (state.queueTotalSize === 0) return;
    const desc = state.pendingPullIntos[0];
    if (readableByteStreamControllerFillPullIntoDescriptorFromQueue(
      controller, desc)) {
      readableByteStreamControllerShiftPendingPullInto(controller);
      readableByteStreamControllerCommitPullIntoDescriptor(
        state.stream, desc);
    }
  }
}

function readableByteStreamControllerCommitPullIntoDescriptor(stream, desc) {
  const done = stream[kState].state === 'closed';
  const filledView =
    readableByteStreamControllerConvertPullIntoDescriptor(desc);
  if (desc.readerType === 'default') {
    readableStreamFulfillReadRequest(stream, filledView, done);
  } else {
    readableStreamFulfillReadIntoRequest(stream, filledView, done);
  }
}

function readableByteStreamControllerConvertPullIntoDescriptor(desc) {
  const buffer = transferArrayBuffer(desc.buffer);
  return new desc.viewConstructor(
    buffer, desc.byteOffset, desc.bytesFilled / desc.elementSize);
}

function readableByteStreamControllerShiftPendingPullInto(controller) {
  return ArrayPrototypeShift(controller[kState].pendingPullIntos);
}

function readableByteStreamControllerClearPendingPullIntos(controller) {
  readableByteStreamControllerInvalidateBYOBRequest(controller);
  controller[kState].pendingPullIntos = [];
}

function readableByteStreamControllerError(controller, error) {
  const state = controller[kState];
  if (state.stream[kState].state !== 'readable') return;
  readableByteStreamControllerClearPendingPullIntos(controller);
  resetQueue(state);
  readableByteStreamControllerClearAlgorithms(controller);
  readableStreamError(state.stream, error);
}

function readableByteStreamControllerClearAlgorithms(controller) {
  const state = controller[kState];
  state.pullAlgorithm = undefined;
  state.cancelAlgorithm = undefined;
}

function readableByteStreamControllerShouldCallPull(controller) {
  const state = controller[kState];
  const stream = state.stream;
  if (stream[kState].state !== 'readable' || state.closeRequested ||
      !state.started) {
    return false;
  }
  if (readableStreamHasDefaultReader(stream) &&
      readableStreamGetNumReadRequests(stream) > 0) {
    return true;
  }
  if (readableStreamHasBYOBReader(stream) &&
      readableStreamGetNumReadIntoRequests(stream) > 0) {
    return true;
  }
  return readableByteStreamControllerGetDesiredSize(controller) > 0;
}

function readableByteStreamControllerCallPullIfNeeded(controller) {
  if (!readableByteStreamControllerShouldCallPull(controller)) return;
  const state = controller[kState];
  if (state.pulling) {
    state.pullAgain = true;
    return;
  }
  state.pulling = true;
  PromisePrototypeThen(PromiseResolve(state.pullAlgorithm()), () => {
    state.pulling = false;
    if (state.pullAgain) {
      state.pullAgain = false;
      readableByteStreamControllerCallPullIfNeeded(controller);
    }
  }, (error) => readableByteStreamControllerError(controller, error));
}

const kViewConstructors = {
  __proto__: null,
  Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array,
  Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array,
  BigUint64Array,
};

function readableByteStreamControllerPullInto(
  controller, view, min, readIntoRequest) {
  const state = controller[kState];
  const stream = state.stream;
  let elementSize = 1;
  let viewConstructor = DataView;
  if (!isDataView(view)) {
    viewConstructor = kViewConstructors[
      TypedArrayPrototypeGetSymbolToStringTag(view)];
    elementSize = viewConstructor.BYTES_PER_ELEMENT;
  }
  const byteOffset = viewByteOffset(view);
  const byteLength = viewByteLength(view);
  let buffer;
  try {
    buffer = transferArrayBuffer(viewBuffer(view));
  } catch (error) {
    readIntoRequest.errorSteps(error);
    return;
  }
  const desc = {
    buffer,
    bufferByteLength: ArrayBufferPrototypeGetByteLength(buffer),
    byteOffset,
    byteLength,
    bytesFilled: 0,
    minimumFill: min * elementSize,
    elementSize,
    viewConstructor,
    readerType: 'byob',
  };
  if (state.pendingPullIntos.length > 0) {
    ArrayPrototypePush(state.pendingPullIntos, desc);
    readableStreamAddReadIntoRequest(stream, readIntoRequest);
    return;
  }
  if (stream[kState].state === 'closed') {
    readIntoRequest.closeSteps(
      new viewConstructor(desc.buffer, desc.byteOffset, 0));
    return;
  }
  if (state.queueTotalSize > 0) {
    if (readableByteStreamControllerFillPullIntoDescriptorFromQueue(
      controller, desc)) {
      const filledView =
        readableByteStreamControllerConvertPullIntoDescriptor(desc);
      readableByteStreamControllerHandleQueueDrain(controller);
      readIntoRequest.chunkSteps(filledView);
      return;
    }
    if (state.closeRequested) {
      const error = new ERR_INVALID_STATE.TypeError(
        'Partial read of an element at close');
      readableByteStreamControllerError(controller, error);
      readIntoRequest.errorSteps(error);
      return;
    }
  }
  ArrayPrototypePush(state.pendingPullIntos, desc);
  readableStreamAddReadIntoRequest(stream, readIntoRequest);
  readableByteStreamControllerCallPullIfNeeded(controller);
}

function readableByteStreamControllerRespond(controller, bytesWritten) {
  const state = controller[kState];
  const first = state.pendingPullIntos[0];
  if (state.stream[kState].state === 'closed') {
    if (bytesWritten !== 0) {
      throw new ERR_INVALID_ARG_VALUE(
        'bytesWritten', bytesWritten, 'must be 0 for a closed stream');
    }
  } else {
    if (bytesWritten === 0) {
      throw new ERR_INVALID_ARG_VALUE(
        'bytesWritten', bytesWritten, 'must be above 0 for a readable stream');
    }
    if (first.bytesFilled + bytesWritten > first.byteLength) {
      throw new ERR_INVALID_ARG_VALUE.RangeError(
        'bytesWritten', bytesWritten, 'is larger than the view');
    }
  }
  first.buffer = transferArrayBuffer(first.buffer);
  readableByteStreamControllerRespondInternal(controller, bytesWritten);
}

function readableByteStreamControllerRespondInternal(controller,
                                                     bytesWritten) {
  const state = controller[kState];
  const first = state.pendingPullIntos[0];
  readableByteStreamControllerInvalidateBYOBRequest(controller);
  if (state.stream[kState].state === 'closed') {
    readableByteStreamControllerRespondInClosedState(controller, first);
  } else {
    readableByteStreamControllerRespondInReadableState(
      controller, bytesWritten, first);
  }
  readableByteStreamControllerCallPullIfNeeded(controller);
}

function readableByteStreamControllerRespondInClosedState(controller,
                                                          first) {
  const stream = controller[kState].stream;
  if (first.readerType === 'none')
    readableByteStreamControllerShiftPendingPullInto(controller);
  if (readableStreamHasBYOBReader(stream)) {
    while (readableStreamGetNumReadIntoRequests(stream) > 0) {
      const desc = readableByteStreamControllerShiftPendingPullInto(
        controller);
      readableByteStreamControllerCommitPullIntoDescriptor(stream, desc);
    }
  }
}

function readableByteStreamControllerRespondInReadableState(
  controller, bytesWritten, desc) {
  readableByteStreamControllerFillHeadPullIntoDescriptor(
    controller, bytesWritten, desc);
  if (desc.readerType === 'none') {
    readableByteStreamControllerEnqueueDetachedPullIntoToQueue(
      controller, desc);
    readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(
      controller);
    return;
  }
  if (desc.bytesFilled < desc.minimumFill) return;
  readableByteStreamControllerShiftPendingPullInto(controller);
  const remainderSize = desc.bytesFilled % desc.elementSize;
  if (remainderSize > 0) {
    const end = desc.byteOffset + desc.bytesFilled;
    readableByteStreamControllerEnqueueClonedChunkToQueue(
      controller, desc.buffer, end - remainderSize, remainderSize);
  }
  desc.bytesFilled -= remainderSize;
  readableByteStreamControllerCommitPullIntoDescriptor(
    controller[kState].stream, desc);
  readableByteStreamControllerProcessPullIntoDescriptorsUsingQueue(
    controller);
}

function readableByteStreamControllerRespondWithNewView(controller, view) {
  const state = controller[kState];
  const first = state.pendingPullIntos[0];
  const byteLength = viewByteLength(view);
  const byteOffset = viewByteOffset(view);
  const buffer = viewBuffer(view);
  if (state.stream[kState].state === 'closed') {
    if (byteLength !== 0) {
      throw new ERR_INVALID_STATE.TypeError(
        'The view must be empty for a closed stream');
    }
  } else if (byteLength === 0) {
    throw new ERR_INVALID_STATE.TypeError(
      'The view must not be empty for a readable stream');
  }
  if (first.byteOffset + first.bytesFilled !== byteOffset) {
    throw new ERR_INVALID_ARG_VALUE.RangeError(
      'view', view, 'does not start where the request\'s view does');
  }
  if (first.bufferByteLength !== ArrayBufferPrototypeGetByteLength(buffer)) {
    throw new ERR_INVALID_ARG_VALUE.RangeError(
      'view', view, 'has a buffer of another length');
  }
  if (first.bytesFilled + byteLength > first.byteLength) {
    throw new ERR_INVALID_ARG_VALUE.RangeError(
      'view', view, 'is larger than the request\'s view');
  }
  first.buffer = transferArrayBuffer(buffer);
  readableByteStreamControllerRespondInternal(controller, byteLength);
}

function setUpReadableByteStreamController(
  stream, startAlgorithm, pullAlgorithm, cancelAlgorithm,
  highWaterMark, autoAllocateChunkSize) {
  const controller = ObjectCreate(ReadableByteStreamController.prototype);
  controller[kType] = 'ReadableByteStreamController';
  const state = controller[kState] = {
    autoAllocateChunkSize,
    byobRequest: null,
    cancelAlgorithm,
    closeRequested: false,
    highWaterMark,
    pendingPullIntos: [],
    pullAgain: false,
    pullAlgorithm,
    pulling: false,
    queue: [],
    queueTotalSize: 0,
    started: false,
    stream,
  };
  stream[kState].controller = controller;
  const startResult = startAlgorithm();
  PromisePrototypeThen(PromiseResolve(startResult), () => {
    state.started = true;
    readableByteStreamControllerCallPullIfNeeded(controller);
  }, (error) => readableByteStreamControllerError(controller, error));
}

// ---- streams made by the runtime ----------------------------------------

function createReadableStream(startAlgorithm, pullAlgorithm, cancelAlgorithm,
                              highWaterMark = 1, sizeAlgorithm = () => 1) {
  const stream = ObjectCreate(ReadableStream.prototype);
  markTransferable(stream);
  initializeReadableStream(stream);
  setUpReadableStreamDefaultController(
    stream, startAlgorithm, pullAlgorithm, cancelAlgorithm, highWaterMark,
    sizeAlgorithm);
  return stream;
}

function createReadableByteStream(startAlgorithm, pullAlgorithm,
                                  cancelAlgorithm, highWaterMark = 0,
                                  autoAllocateChunkSize = undefined) {
  const stream = ObjectCreate(ReadableStream.prototype);
  markTransferable(stream);
  initializeReadableStream(stream);
  setUpReadableByteStreamController(
    stream, startAlgorithm, pullAlgorithm, cancelAlgorithm,
    highWaterMark, autoAllocateChunkSize);
  return stream;
}

function readableStreamFromIterable(iterable) {
  let iterator;
  let nextMethod;
  const asyncMethod = iterable?.[SymbolAsyncIterator];
  if (asyncMethod != null) {
    if (typeof asyncMethod !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('iterable', 'AsyncIterable', iterable);
    }
    iterator = FunctionPrototypeCall(asyncMethod, iterable);
  } else {
    const syncMethod = iterable?.[SymbolIterator];
    if (typeof syncMethod !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('iterable', 'Iterable', iterable);
    }
    const syncIterator = FunctionPrototypeCall(syncMethod, iterable);
    // A sync iterator is read as an async one, awaiting each value.
    iterator = {
      next() {
        const result = syncIterator.next();
        return PromisePrototypeThen(PromiseResolve(result.value),
                                    (value) => ({ value, done: result.done }));
      },
      return(value) {
        const method = syncIterator.return;
        if (method == null) return PromiseResolve({ value, done: true });
        return PromiseResolve(FunctionPrototypeCall(method, syncIterator,
                                                    value));
      },
    };
  }
  if (iterator === null || typeof iterator !== 'object') {
    throw new ERR_INVALID_STATE.TypeError(
      'The iterator method did not return an object');
  }
  nextMethod = iterator.next;
  let stream;
  const pull = () => {
    let result;
    try {
      result = PromiseResolve(FunctionPrototypeCall(nextMethod, iterator));
    } catch (error) {
      return PromiseReject(error);
    }
    return PromisePrototypeThen(result, (step) => {
      if (step === null || typeof step !== 'object') {
        throw new ERR_INVALID_STATE.TypeError(
          'The iterator result is not an object');
      }
      if (step.done) {
        readableStreamDefaultControllerClose(stream[kState].controller);
      } else {
        readableStreamDefaultControllerEnqueue(stream[kState].controller,
                                               step.value);
      }
    });
  };
  const cancel = (reason) => {
    let method;
    try {
      method = iterator.return;
      if (method == null) return PromiseResolve();
      return PromisePrototypeThen(
        PromiseResolve(FunctionPrototypeCall(method, iterator, reason)),
        (result) => {
          if (result === null || typeof result !== 'object') {
            throw new ERR_INVALID_STATE.TypeError(
              'The iterator result is not an object');
          }
        });
    } catch (error) {
      return PromiseReject(error);
    }
  };
  stream = createReadableStream(() => {}, pull, cancel, 0);
  return stream;
}

// ---- tee ------------------------------------------------------------------

// Both branches get every chunk; a byte stream gives byte-stream branches
// (the second sees a copy, since enqueueing moves the first's buffer).
function readableStreamTee(stream) {
  const isBytes = isReadableByteStreamController(stream[kState].controller);
  const reader = new ReadableStreamDefaultReader(stream);
  let reading = false;
  let readAgain = false;
  let canceled1 = false;
  let canceled2 = false;
  let reason1;
  let reason2;
  let branch1;
  let branch2;
  const cancelPromise = new Deferred();

  const enqueue = (branch, chunk) => {
    const controller = branch[kState].controller;
    if (isBytes) readableByteStreamControllerEnqueue(controller, chunk);
    else readableStreamDefaultControllerEnqueue(controller, chunk);
  };
  const close = (branch) => {
    const controller = branch[kState].controller;
    if (!isBytes) {
      readableStreamDefaultControllerClose(controller);
      return;
    }
    readableByteStreamControllerClose(controller);
    if (controller[kState].pendingPullIntos.length > 0)
      readableByteStreamControllerRespond(controller, 0);
  };

  const pullAlgorithm = () => {
    if (reading) {
      readAgain = true;
      return PromiseResolve();
    }
    reading = true;
    readableStreamDefaultReaderRead(reader, {
      chunkSteps(chunk) {
        // Later than the read's own settlement, so that a cancel that
        // follows a read is seen first.
        queueMicrotask(() => {
          readAgain = false;
          let chunk2 = chunk;
          if (isBytes && !canceled1 && !canceled2) {
            chunk2 = new Uint8Array(ArrayBufferPrototypeSlice(
              viewBuffer(chunk), viewByteOffset(chunk),
              viewByteOffset(chunk) + viewByteLength(chunk)));
          }
          if (!canceled1) enqueue(branch1, chunk);
          if (!canceled2) enqueue(branch2, chunk2);
          reading = false;
          if (readAgain) pullAlgorithm();
        });
      },
      closeSteps() {
        reading = false;
        if (!canceled1) close(branch1);
        if (!canceled2) close(branch2);
        if (!canceled1 || !canceled2) cancelPromise.resolve();
      },
      errorSteps() {
        reading = false;
      },
    });
    return PromiseResolve();
  };

  const cancel1 = (reason) => {
    canceled1 = true;
    reason1 = reason;
    if (canceled2) {
      cancelPromise.resolve(readableStreamCancel(stream, [reason1, reason2]));
    }
    return cancelPromise.promise;
  };
  const cancel2 = (reason) => {
    canceled2 = true;
    reason2 = reason;
    if (canceled1) {
      cancelPromise.resolve(readableStreamCancel(stream, [reason1, reason2]));
    }
    return cancelPromise.promise;
  };

  const start = () => {};
  if (isBytes) {
    branch1 = createReadableByteStream(start, pullAlgorithm, cancel1);
    branch2 = createReadableByteStream(start, pullAlgorithm, cancel2);
  } else {
    branch1 = createReadableStream(start, pullAlgorithm, cancel1);
    branch2 = createReadableStream(start, pullAlgorithm, cancel2);
  }

  PromisePrototypeThen(reader[kState].closed.promise, undefined, (error) => {
    readableStreamControllerError(branch1[kState].controller, error);
    readableStreamControllerError(branch2[kState].controller, error);
    if (!canceled1 || !canceled2) cancelPromise.resolve();
  });

  return [branch1, branch2];
}

// ---- pipeTo -------------------------------------------------------------

function readableStreamPipeTo(source, dest, options) {
  const {
    WritableStreamDefaultWriter,
    writableStreamAbort,
    writableStreamCloseQueuedOrInFlight,
    writableStreamDefaultWriterCloseWithErrorPropagation,
    writableStreamDefaultWriterRelease,
    writableStreamDefaultWriterWrite,
  } = lazyWritable();
  const { preventAbort, preventCancel, preventClose, signal } = options;
  const reader = new ReadableStreamDefaultReader(source);
  const writer = new WritableStreamDefaultWriter(dest);
  const sourceState = source[kState];
  const destState = dest[kState];
  sourceState.disturbed = true;
  let shuttingDown = false;
  let currentWrite = PromiseResolve();
  const promise = new Deferred();
  let abortAlgorithm;

  const finalize = (isError, error) => {
    writableStreamDefaultWriterRelease(writer);
    readableStreamDefaultReaderRelease(reader);
    if (signal !== undefined)
      signal.removeEventListener('abort', abortAlgorithm);
    if (isError) promise.reject(error);
    else promise.resolve();
  };

  const waitForWrites = () => {
    const last = currentWrite;
    const again = () => (last !== currentWrite ? waitForWrites() : undefined);
    return PromisePrototypeThen(last, again, again);
  };

  const shutdownWithAction = (action, isError, error) => {
    if (shuttingDown) return;
    shuttingDown = true;
    const run = () => {
      let result;
      try {
        result = PromiseResolve(action());
      } catch (actionError) {
        result = PromiseReject(actionError);
      }
      PromisePrototypeThen(result, () => finalize(isError, error),
                           (newError) => finalize(true, newError));
    };
    if (destState.state === 'writable' &&
        !writableStreamCloseQueuedOrInFlight(dest)) {
      PromisePrototypeThen(waitForWrites(), run);
    } else {
      run();
    }
  };

  const shutdown = (isError, error) => {
    if (shuttingDown) return;
    shuttingDown = true;
    if (destState.state === 'writable' &&
        !writableStreamCloseQueuedOrInFlight(dest)) {
      PromisePrototypeThen(waitForWrites(), () => finalize(isError, error));
    } else {
      finalize(isError, error);
    }
  };

  if (signal !== undefined) {
    abortAlgorithm = () => {
      const error = signal.reason !== undefined ? signal.reason :
        new AbortError();
      const actions = [];
      if (!preventAbort) {
        ArrayPrototypePush(actions, () => (destState.state === 'writable' ?
          writableStreamAbort(dest, error) : PromiseResolve()));
      }
      if (!preventCancel) {
        ArrayPrototypePush(actions, () => (sourceState.state === 'readable' ?
          readableStreamCancel(source, error) : PromiseResolve()));
      }
      shutdownWithAction(
        () => SafePromiseAll(ArrayPrototypeMap(actions, (action) => action())),
        true, error);
    };
    if (signal.aborted) {
      abortAlgorithm();
      return promise.promise;
    }
    signal.addEventListener('abort', abortAlgorithm, { once: true });
  }

  const onSourceErrored = (error) => {
    if (!preventAbort)
      shutdownWithAction(() => writableStreamAbort(dest, error), true, error);
    else
      shutdown(true, error);
  };
  const onDestErrored = (error) => {
    if (!preventCancel)
      shutdownWithAction(() => readableStreamCancel(source, error), true,
                         error);
    else
      shutdown(true, error);
  };
  const onSourceClosed = () => {
    if (!preventClose) {
      shutdownWithAction(
        () => writableStreamDefaultWriterCloseWithErrorPropagation(writer));
    } else {
      shutdown();
    }
  };
  const onDestClosed = () => {
    const error = new ERR_INVALID_STATE.TypeError(
      'The destination stream is closed');
    if (!preventCancel)
      shutdownWithAction(() => readableStreamCancel(source, error), true,
                         error);
    else
      shutdown(true, error);
  };

  // The four conditions in their order of precedence, then watched.
  if (sourceState.state === 'errored') {
    onSourceErrored(sourceState.storedError);
  } else if (destState.state === 'errored' ||
             destState.state === 'erroring') {
    onDestErrored(destState.storedError);
  } else if (sourceState.state === 'closed') {
    onSourceClosed();
  } else if (writableStreamCloseQueuedOrInFlight(dest) ||
             destState.state === 'closed') {
    onDestClosed();
  }
  PromisePrototypeThen(reader[kState].closed.promise,
                       () => onSourceClosed(), onSourceErrored);
  PromisePrototypeThen(writer[kState].closed.promise, undefined,
                       onDestErrored);

  // Reads while the destination wants more. A read that completes at once
  // continues the loop here rather than waiting a turn on `ready`.
  let inLoop = false;
  let readDone = false;
  const readRequest = {
    chunkSteps(chunk) {
      currentWrite = writableStreamDefaultWriterWrite(writer, chunk);
      // Refused writes come back as bare rejections; the pipe's own
      // outcome reports the error.
      if (destState.state !== 'writable') setPromiseHandled(currentWrite);
      readDone = true;
      if (!inLoop) step();
    },
    closeSteps() {},
    errorSteps() {},
  };
  const step = () => {
    inLoop = true;
    while (!shuttingDown && destState.state === 'writable' &&
           !writableStreamCloseQueuedOrInFlight(dest)) {
      const ready = writer[kState].ready;
      if (ready.pending) {
        PromisePrototypeThen(ready.promise, step, () => {});
        break;
      }
      readDone = false;
      readableStreamDefaultReaderRead(reader, readRequest);
      if (!readDone) break;
    }
    inLoop = false;
  };
  step();
  return promise.promise;
}

module.exports = {
  ReadableStream,
  ReadableStreamDefaultReader,
  ReadableStreamBYOBReader,
  ReadableStreamBYOBRequest,
  ReadableByteStreamController,
  ReadableStreamDefaultController,
  createReadableByteStream,
  createReadableStream,
  isReadableStream,
  isReadableStreamLocked,
  readableByteStreamControllerClose,
  readableByteStreamControllerEnqueue,
  readableByteStreamControllerError,
  readableByteStreamControllerGetBYOBRequest,
  readableByteStreamControllerRespond,
  readableStreamCancel,
  readableStreamClose,
  readableStreamDefaultControllerCanCloseOrEnqueue,
  readableStreamDefaultControllerClose,
  readableStreamDefaultControllerEnqueue,
  readableStreamDefaultControllerError,
  readableStreamDefaultControllerGetDesiredSize,
  readableStreamDefaultControllerHasBackpressure,
  readableStreamDefaultReaderRead,
  readableStreamDefaultReaderRelease,
  readableStreamError,
};
