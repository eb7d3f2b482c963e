'use strict';

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  FunctionPrototypeCall,
  ObjectCreate,
  ObjectDefineProperties,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  Symbol,
  SymbolToStringTag,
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

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_STATE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');

const {
  kIsClosedPromise,
  kControllerErrorFunction,
} = require('internal/streams/utils');

const {
  Deferred,
  kState,
  kType,
  customInspect,
  dequeueValue,
  enqueueValueWithSize,
  extractHighWaterMark,
  extractSizeAlgorithm,
  getCallback,
  getMember,
  peekQueueValue,
  promiseCall,
  rejectedDeferred,
  resetQueue,
  resolvedDeferred,
  validateStrategy,
} = require('internal/webstreams/util');

let AbortController;

const kAbort = Symbol('kAbort');
const kError = Symbol('kError');
const kCloseSentinel = Symbol('kCloseSentinel');

function isWritableStream(value) {
  return value?.[kType] === 'WritableStream';
}

function isWritableStreamDefaultWriter(value) {
  return value?.[kType] === 'WritableStreamDefaultWriter';
}

function isWritableStreamDefaultController(value) {
  return value?.[kType] === 'WritableStreamDefaultController';
}

function lockedError() {
  return new ERR_INVALID_STATE.TypeError('WritableStream is locked');
}

function releasedError() {
  return new ERR_INVALID_STATE.TypeError(
    'The writer is not attached to a stream');
}

function closingError() {
  return new ERR_INVALID_STATE.TypeError('WritableStream is closing');
}

function initializeWritableStream(stream) {
  stream[kType] = 'WritableStream';
  stream[kState] = {
    backpressure: false,
    closeRequest: undefined,
    controller: undefined,
    inFlightCloseRequest: undefined,
    inFlightWriteRequest: undefined,
    pendingAbortRequest: undefined,
    state: 'writable',
    storedError: undefined,
    writeRequests: [],
    writer: undefined,
  };
  stream[kIsClosedPromise] = new Deferred();
}

class WritableStream {
  constructor(underlyingSink = undefined, strategy = undefined) {
    // A stream moves to another thread in a message.
    const self = this;
    markTransferable(self);
    if (underlyingSink != null && typeof underlyingSink !== 'object' &&
        typeof underlyingSink !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('underlyingSink', 'Object',
                                     underlyingSink);
    }
    validateStrategy(strategy);
    const abort = getCallback(underlyingSink, 'abort', 'underlyingSink.abort');
    const close = getCallback(underlyingSink, 'close', 'underlyingSink.close');
    const start = getCallback(underlyingSink, 'start', 'underlyingSink.start');
    const type = getMember(underlyingSink, 'type');
    const write = getCallback(underlyingSink, 'write', 'underlyingSink.write');
    if (type !== undefined)
      throw new ERR_INVALID_ARG_VALUE.RangeError('underlyingSink.type', type);
    const size = getMember(strategy, 'size');
    const highWaterMark = getMember(strategy, 'highWaterMark');
    const sizeAlgorithm = extractSizeAlgorithm(size);
    const hwm = extractHighWaterMark(highWaterMark, 1);
    initializeWritableStream(self);
    setUpWritableStreamDefaultController(
      self,
      () => (start === undefined ? undefined :
        FunctionPrototypeCall(start, underlyingSink,
                              self[kState].controller)),
      (chunk) => promiseCall(write, underlyingSink, chunk,
                             self[kState].controller),
      () => promiseCall(close, underlyingSink),
      (reason) => promiseCall(abort, underlyingSink, reason),
      hwm, sizeAlgorithm);
    // eslint-disable-next-line no-constructor-return
    return self;
  }

  [kTransferList]() {
    return lazyTransfer().transferListOf(this, isWritableStreamLocked);
  }

  [kTransfer]() {
    return lazyTransfer().transferWritable(this);
  }

  [kDeserialize](data) {
    lazyTransfer().deserializeStream(this, data);
  }

  get locked() {
    if (!isWritableStream(this)) throw new ERR_INVALID_THIS('WritableStream');
    return isWritableStreamLocked(this);
  }

  abort(reason = undefined) {
    if (!isWritableStream(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStream'));
    if (isWritableStreamLocked(this)) return PromiseReject(lockedError());
    return writableStreamAbort(this, reason);
  }

  close() {
    if (!isWritableStream(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStream'));
    if (isWritableStreamLocked(this)) return PromiseReject(lockedError());
    if (writableStreamCloseQueuedOrInFlight(this))
      return PromiseReject(closingError());
    return writableStreamClose(this);
  }

  getWriter() {
    if (!isWritableStream(this)) throw new ERR_INVALID_THIS('WritableStream');
    return new WritableStreamDefaultWriter(this);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'WritableStream', {
      locked: isWritableStreamLocked(this),
      state: this[kState].state,
    }, depth, options);
  }

  [kControllerErrorFunction](error) {
    writableStreamDefaultControllerErrorIfNeeded(this[kState].controller,
                                                 error);
  }
}

ObjectDefineProperties(WritableStream.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'WritableStream' },
  locked: kEnumerableProperty,
  abort: kEnumerableProperty,
  close: kEnumerableProperty,
  getWriter: kEnumerableProperty,
});

class WritableStreamDefaultWriter {
  constructor(stream) {
    if (!isWritableStream(stream))
      throw new ERR_INVALID_ARG_TYPE('stream', 'WritableStream', stream);
    if (isWritableStreamLocked(stream)) throw lockedError();
    this[kType] = 'WritableStreamDefaultWriter';
    const state = stream[kState];
    this[kState] = { closed: undefined, ready: undefined, stream };
    state.writer = this;
    const writer = this[kState];
    switch (state.state) {
      case 'writable':
        writer.ready =
          !writableStreamCloseQueuedOrInFlight(stream) && state.backpressure ?
            new Deferred() : resolvedDeferred();
        writer.closed = new Deferred();
        break;
      case 'erroring':
        writer.ready = rejectedDeferred(state.storedError);
        writer.closed = new Deferred();
        break;
      case 'closed':
        writer.ready = resolvedDeferred();
        writer.closed = resolvedDeferred();
        break;
      default:
        writer.ready = rejectedDeferred(state.storedError);
        writer.closed = rejectedDeferred(state.storedError);
    }
  }

  get closed() {
    if (!isWritableStreamDefaultWriter(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    return this[kState].closed.promise;
  }

  get desiredSize() {
    if (!isWritableStreamDefaultWriter(this))
      throw new ERR_INVALID_THIS('WritableStreamDefaultWriter');
    const stream = this[kState].stream;
    if (stream === undefined) throw releasedError();
    return writableStreamDefaultWriterGetDesiredSize(this);
  }

  get ready() {
    if (!isWritableStreamDefaultWriter(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    return this[kState].ready.promise;
  }

  abort(reason = undefined) {
    if (!isWritableStreamDefaultWriter(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    const stream = this[kState].stream;
    if (stream === undefined) return PromiseReject(releasedError());
    return writableStreamAbort(stream, reason);
  }

  close() {
    if (!isWritableStreamDefaultWriter(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    const stream = this[kState].stream;
    if (stream === undefined) return PromiseReject(releasedError());
    if (writableStreamCloseQueuedOrInFlight(stream))
      return PromiseReject(closingError());
    return writableStreamClose(stream);
  }

  releaseLock() {
    if (!isWritableStreamDefaultWriter(this))
      throw new ERR_INVALID_THIS('WritableStreamDefaultWriter');
    if (this[kState].stream === undefined) return;
    writableStreamDefaultWriterRelease(this);
  }

  write(chunk = undefined) {
    if (!isWritableStreamDefaultWriter(this))
      return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    if (this[kState].stream === undefined)
      return PromiseReject(releasedError());
    return writableStreamDefaultWriterWrite(this, chunk);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'WritableStreamDefaultWriter', {
      stream: this[kState].stream,
      close: this[kState].closed.promise,
      ready: this[kState].ready.promise,
      desiredSize: this[kState].stream === undefined ? undefined :
        writableStreamDefaultWriterGetDesiredSize(this),
    }, depth, options);
  }
}

ObjectDefineProperties(WritableStreamDefaultWriter.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'WritableStreamDefaultWriter' },
  closed: kEnumerableProperty,
  desiredSize: kEnumerableProperty,
  ready: kEnumerableProperty,
  abort: kEnumerableProperty,
  close: kEnumerableProperty,
  releaseLock: kEnumerableProperty,
  write: kEnumerableProperty,
});

class WritableStreamDefaultController {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get signal() {
    if (!isWritableStreamDefaultController(this))
      throw new ERR_INVALID_THIS('WritableStreamDefaultController');
    return this[kState].abortController.signal;
  }

  error(error = undefined) {
    if (!isWritableStreamDefaultController(this))
      throw new ERR_INVALID_THIS('WritableStreamDefaultController');
    if (this[kState].stream[kState].state !== 'writable') return;
    writableStreamDefaultControllerError(this, error);
  }

  [kAbort](reason) {
    const result = this[kState].abortAlgorithm(reason);
    writableStreamDefaultControllerClearAlgorithms(this);
    return result;
  }

  [kError]() {
    resetQueue(this[kState]);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'WritableStreamDefaultController', {
      stream: this[kState].stream,
    }, depth, options);
  }
}

ObjectDefineProperties(WritableStreamDefaultController.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'WritableStreamDefaultController' },
  signal: kEnumerableProperty,
  error: kEnumerableProperty,
});

// ---- the stream -------------------------------------------------------

function isWritableStreamLocked(stream) {
  return stream[kState].writer !== undefined;
}

function writableStreamAbort(stream, reason) {
  const state = stream[kState];
  if (state.state === 'closed' || state.state === 'errored')
    return PromiseResolve();
  state.controller[kState].abortController.abort(reason);
  // Listeners of the signal may have moved the stream on.
  if (state.state === 'closed' || state.state === 'errored')
    return PromiseResolve();
  if (state.pendingAbortRequest !== undefined)
    return state.pendingAbortRequest.promise.promise;
  let wasAlreadyErroring = false;
  if (state.state === 'erroring') {
    wasAlreadyErroring = true;
    reason = undefined;
  }
  const promise = new Deferred();
  state.pendingAbortRequest = { promise, reason, wasAlreadyErroring };
  if (!wasAlreadyErroring) writableStreamStartErroring(stream, reason);
  return promise.promise;
}

function writableStreamClose(stream) {
  const state = stream[kState];
  if (state.state === 'closed' || state.state === 'errored') {
    return PromiseReject(new ERR_INVALID_STATE.TypeError(
      `WritableStream is ${state.state}`));
  }
  const promise = new Deferred();
  state.closeRequest = promise;
  const writer = state.writer;
  if (writer !== undefined && state.backpressure &&
      state.state === 'writable') {
    writer[kState].ready.resolve();
  }
  writableStreamDefaultControllerClose(state.controller);
  return promise.promise;
}

function writableStreamAddWriteRequest(stream) {
  const promise = new Deferred();
  ArrayPrototypePush(stream[kState].writeRequests, promise);
  return promise.promise;
}

function writableStreamDealWithRejection(stream, error) {
  if (stream[kState].state === 'writable') {
    writableStreamStartErroring(stream, error);
    return;
  }
  writableStreamFinishErroring(stream);
}

function writableStreamStartErroring(stream, reason) {
  const state = stream[kState];
  const controller = state.controller;
  state.state = 'erroring';
  state.storedError = reason;
  const writer = state.writer;
  if (writer !== undefined)
    writableStreamDefaultWriterEnsureReadyPromiseRejected(writer, reason);
  if (!writableStreamHasOperationMarkedInFlight(stream) &&
      controller[kState].started) {
    writableStreamFinishErroring(stream);
  }
}

function writableStreamFinishErroring(stream) {
  const state = stream[kState];
  state.state = 'errored';
  state.controller[kError]();
  const storedError = state.storedError;
  const requests = state.writeRequests;
  state.writeRequests = [];
  for (let i = 0; i < requests.length; i++) requests[i].reject(storedError);
  const abortRequest = state.pendingAbortRequest;
  if (abortRequest === undefined) {
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
    return;
  }
  state.pendingAbortRequest = undefined;
  if (abortRequest.wasAlreadyErroring) {
    abortRequest.promise.reject(storedError);
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
    return;
  }
  PromisePrototypeThen(
    PromiseResolve(state.controller[kAbort](abortRequest.reason)), () => {
    abortRequest.promise.resolve();
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
  }, (error) => {
    abortRequest.promise.reject(error);
    writableStreamRejectCloseAndClosedPromiseIfNeeded(stream);
  });
}

function writableStreamFinishInFlightWrite(stream) {
  const state = stream[kState];
  state.inFlightWriteRequest.resolve();
  state.inFlightWriteRequest = undefined;
}

function writableStreamFinishInFlightWriteWithError(stream, error) {
  const state = stream[kState];
  state.inFlightWriteRequest.reject(error);
  state.inFlightWriteRequest = undefined;
  writableStreamDealWithRejection(stream, error);
}

function writableStreamFinishInFlightClose(stream) {
  const state = stream[kState];
  state.inFlightCloseRequest.resolve();
  state.inFlightCloseRequest = undefined;
  if (state.state === 'erroring') {
    state.storedError = undefined;
    if (state.pendingAbortRequest !== undefined) {
      state.pendingAbortRequest.promise.resolve();
      state.pendingAbortRequest = undefined;
    }
  }
  state.state = 'closed';
  const writer = state.writer;
  if (writer !== undefined) writer[kState].closed.resolve();
  stream[kIsClosedPromise].resolve();
}

function writableStreamFinishInFlightCloseWithError(stream, error) {
  const state = stream[kState];
  state.inFlightCloseRequest.reject(error);
  state.inFlightCloseRequest = undefined;
  if (state.pendingAbortRequest !== undefined) {
    state.pendingAbortRequest.promise.reject(error);
    state.pendingAbortRequest = undefined;
  }
  writableStreamDealWithRejection(stream, error);
}

function writableStreamCloseQueuedOrInFlight(stream) {
  const state = stream[kState];
  return state.closeRequest !== undefined ||
    state.inFlightCloseRequest !== undefined;
}

function writableStreamHasOperationMarkedInFlight(stream) {
  const state = stream[kState];
  return state.inFlightWriteRequest !== undefined ||
    state.inFlightCloseRequest !== undefined;
}

function writableStreamRejectCloseAndClosedPromiseIfNeeded(stream) {
  const state = stream[kState];
  if (state.closeRequest !== undefined) {
    state.closeRequest.reject(state.storedError);
    state.closeRequest = undefined;
  }
  const writer = state.writer;
  if (writer !== undefined) writer[kState].closed.reject(state.storedError);
  stream[kIsClosedPromise].reject(state.storedError);
}

function writableStreamUpdateBackpressure(stream, backpressure) {
  const state = stream[kState];
  const writer = state.writer;
  if (writer !== undefined && backpressure !== state.backpressure) {
    if (backpressure) writer[kState].ready = new Deferred();
    else writer[kState].ready.resolve();
  }
  state.backpressure = backpressure;
}

// ---- the writer ---------------------------------------------------------

function writableStreamDefaultWriterEnsureReadyPromiseRejected(writer,
                                                               error) {
  const state = writer[kState];
  if (state.ready.pending) state.ready.reject(error);
  else state.ready = rejectedDeferred(error);
}

function writableStreamDefaultWriterEnsureClosedPromiseRejected(writer,
                                                                error) {
  const state = writer[kState];
  if (state.closed.pending) state.closed.reject(error);
  else state.closed = rejectedDeferred(error);
}

function writableStreamDefaultWriterGetDesiredSize(writer) {
  const stream = writer[kState].stream;
  const state = stream[kState].state;
  if (state === 'errored' || state === 'erroring') return null;
  if (state === 'closed') return 0;
  return writableStreamDefaultControllerGetDesiredSize(
    stream[kState].controller);
}

function writableStreamDefaultWriterRelease(writer) {
  const stream = writer[kState].stream;
  const error = new ERR_INVALID_STATE.TypeError('Writer has been released');
  writableStreamDefaultWriterEnsureReadyPromiseRejected(writer, error);
  writableStreamDefaultWriterEnsureClosedPromiseRejected(writer, error);
  stream[kState].writer = undefined;
  writer[kState].stream = undefined;
}

function writableStreamDefaultWriterWrite(writer, chunk) {
  const stream = writer[kState].stream;
  const state = stream[kState];
  const controller = state.controller;
  const chunkSize =
    writableStreamDefaultControllerGetChunkSize(controller, chunk);
  if (stream !== writer[kState].stream) return PromiseReject(releasedError());
  if (state.state === 'errored') return PromiseReject(state.storedError);
  if (writableStreamCloseQueuedOrInFlight(stream) ||
      state.state === 'closed') {
    return PromiseReject(new ERR_INVALID_STATE.TypeError(
      'WritableStream is closed'));
  }
  if (state.state === 'erroring') return PromiseReject(state.storedError);
  const promise = writableStreamAddWriteRequest(stream);
  writableStreamDefaultControllerWrite(controller, chunk, chunkSize);
  return promise;
}

function writableStreamDefaultWriterCloseWithErrorPropagation(writer) {
  const stream = writer[kState].stream;
  const state = stream[kState];
  if (writableStreamCloseQueuedOrInFlight(stream) || state.state === 'closed')
    return PromiseResolve();
  if (state.state === 'errored') return PromiseReject(state.storedError);
  return writableStreamClose(stream);
}

// ---- the controller -----------------------------------------------------

function writableStreamDefaultControllerClearAlgorithms(controller) {
  const state = controller[kState];
  state.writeAlgorithm = undefined;
  state.closeAlgorithm = undefined;
  state.abortAlgorithm = undefined;
  state.sizeAlgorithm = undefined;
}

function writableStreamDefaultControllerClose(controller) {
  enqueueValueWithSize(controller[kState], kCloseSentinel, 0);
  writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
}

function writableStreamDefaultControllerGetChunkSize(controller, chunk) {
  const state = controller[kState];
  if (state.sizeAlgorithm === undefined) return 1;
  try {
    return state.sizeAlgorithm(chunk);
  } catch (error) {
    writableStreamDefaultControllerErrorIfNeeded(controller, error);
    return 1;
  }
}

function writableStreamDefaultControllerGetDesiredSize(controller) {
  const state = controller[kState];
  return state.highWaterMark - state.queueTotalSize;
}

function writableStreamDefaultControllerWrite(controller, chunk, chunkSize) {
  const state = controller[kState];
  try {
    enqueueValueWithSize(state, chunk, chunkSize);
  } catch (error) {
    writableStreamDefaultControllerErrorIfNeeded(controller, error);
    return;
  }
  const stream = state.stream;
  if (!writableStreamCloseQueuedOrInFlight(stream) &&
      stream[kState].state === 'writable') {
    writableStreamUpdateBackpressure(
      stream, writableStreamDefaultControllerGetBackpressure(controller));
  }
  writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
}

function writableStreamDefaultControllerAdvanceQueueIfNeeded(controller) {
  const state = controller[kState];
  if (!state.started) return;
  const stream = state.stream;
  if (stream[kState].inFlightWriteRequest !== undefined) return;
  if (stream[kState].state === 'erroring') {
    writableStreamFinishErroring(stream);
    return;
  }
  if (state.queue.length === 0) return;
  const value = peekQueueValue(state);
  if (value === kCloseSentinel)
    writableStreamDefaultControllerProcessClose(controller);
  else
    writableStreamDefaultControllerProcessWrite(controller, value);
}

function writableStreamDefaultControllerErrorIfNeeded(controller, error) {
  if (controller[kState].stream[kState].state === 'writable')
    writableStreamDefaultControllerError(controller, error);
}

function writableStreamDefaultControllerProcessClose(controller) {
  const state = controller[kState];
  const stream = state.stream;
  const streamState = stream[kState];
  streamState.inFlightCloseRequest = streamState.closeRequest;
  streamState.closeRequest = undefined;
  dequeueValue(state);
  const sinkClosePromise = PromiseResolve(state.closeAlgorithm());
  writableStreamDefaultControllerClearAlgorithms(controller);
  PromisePrototypeThen(sinkClosePromise,
                       () => writableStreamFinishInFlightClose(stream),
                       (error) =>
                         writableStreamFinishInFlightCloseWithError(stream,
                                                                    error));
}

function writableStreamDefaultControllerProcessWrite(controller, chunk) {
  const state = controller[kState];
  const stream = state.stream;
  const streamState = stream[kState];
  streamState.inFlightWriteRequest =
    ArrayPrototypeShift(streamState.writeRequests);
  PromisePrototypeThen(PromiseResolve(state.writeAlgorithm(chunk)), () => {
    writableStreamFinishInFlightWrite(stream);
    dequeueValue(state);
    if (!writableStreamCloseQueuedOrInFlight(stream) &&
        streamState.state === 'writable') {
      writableStreamUpdateBackpressure(
        stream, writableStreamDefaultControllerGetBackpressure(controller));
    }
    writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
  }, (error) => {
    if (streamState.state === 'writable')
      writableStreamDefaultControllerClearAlgorithms(controller);
    writableStreamFinishInFlightWriteWithError(stream, error);
  });
}

function writableStreamDefaultControllerGetBackpressure(controller) {
  return writableStreamDefaultControllerGetDesiredSize(controller) <= 0;
}

function writableStreamDefaultControllerError(controller, error) {
  const stream = controller[kState].stream;
  writableStreamDefaultControllerClearAlgorithms(controller);
  writableStreamStartErroring(stream, error);
}

function setUpWritableStreamDefaultController(
  stream, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm,
  highWaterMark, sizeAlgorithm) {
  AbortController ??= require('internal/abort_controller').AbortController;
  const controller = ObjectCreate(WritableStreamDefaultController.prototype);
  controller[kType] = 'WritableStreamDefaultController';
  const state = controller[kState] = {
    abortAlgorithm,
    abortController: new AbortController(),
    closeAlgorithm,
    highWaterMark,
    queue: [],
    queueTotalSize: 0,
    sizeAlgorithm,
    started: false,
    stream,
    writeAlgorithm,
  };
  stream[kState].controller = controller;
  writableStreamUpdateBackpressure(
    stream, writableStreamDefaultControllerGetBackpressure(controller));
  const startResult = startAlgorithm();
  PromisePrototypeThen(PromiseResolve(startResult), () => {
    state.started = true;
    writableStreamDefaultControllerAdvanceQueueIfNeeded(controller);
  }, (error) => {
    state.started = true;
    writableStreamDealWithRejection(stream, error);
  });
}

function createWritableStream(startAlgorithm, writeAlgorithm, closeAlgorithm,
                              abortAlgorithm, highWaterMark = 1,
                              sizeAlgorithm = () => 1) {
  const stream = ObjectCreate(WritableStream.prototype);
  markTransferable(stream);
  initializeWritableStream(stream);
  setUpWritableStreamDefaultController(
    stream, startAlgorithm, writeAlgorithm, closeAlgorithm, abortAlgorithm,
    highWaterMark, sizeAlgorithm);
  return stream;
}

module.exports = {
  WritableStream,
  WritableStreamDefaultWriter,
  WritableStreamDefaultController,
  createWritableStream,
  isWritableStream,
  isWritableStreamLocked,
  writableStreamAbort,
  writableStreamCloseQueuedOrInFlight,
  writableStreamDefaultControllerErrorIfNeeded,
  writableStreamDefaultWriterCloseWithErrorPropagation,
  writableStreamDefaultWriterRelease,
  writableStreamDefaultWriterWrite,
};
