'use strict';

const {
  FunctionPrototypeCall,
  ObjectCreate,
  ObjectDefineProperties,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  SymbolToStringTag,
} = primordials;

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
  Deferred,
  kState,
  kType,
  customInspect,
  extractHighWaterMark,
  extractSizeAlgorithm,
  getCallback,
  getMember,
  promiseCall,
  validateStrategy,
} = require('internal/webstreams/util');

const {
  createReadableStream,
  readableStreamDefaultControllerCanCloseOrEnqueue,
  readableStreamDefaultControllerClose,
  readableStreamDefaultControllerEnqueue,
  readableStreamDefaultControllerError,
  readableStreamDefaultControllerGetDesiredSize,
  readableStreamDefaultControllerHasBackpressure,
} = require('internal/webstreams/readablestream');

const {
  createWritableStream,
  writableStreamDefaultControllerErrorIfNeeded,
} = require('internal/webstreams/writablestream');

function isTransformStream(value) {
  return value?.[kType] === 'TransformStream';
}

function isTransformStreamDefaultController(value) {
  return value?.[kType] === 'TransformStreamDefaultController';
}

class TransformStream {
  constructor(transformer = undefined, writableStrategy = undefined,
              readableStrategy = undefined) {
    if (transformer != null && typeof transformer !== 'object' &&
        typeof transformer !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('transformer', 'Object', transformer);
    }
    validateStrategy(writableStrategy);
    validateStrategy(readableStrategy);
    const cancel = getCallback(transformer, 'cancel', 'transformer.cancel');
    const flush = getCallback(transformer, 'flush', 'transformer.flush');
    const readableType = getMember(transformer, 'readableType');
    const start = getCallback(transformer, 'start', 'transformer.start');
    const transform = getCallback(transformer, 'transform',
                                  'transformer.transform');
    const writableType = getMember(transformer, 'writableType');
    if (readableType !== undefined) {
      throw new ERR_INVALID_ARG_VALUE.RangeError('transformer.readableType',
                                                 readableType);
    }
    if (writableType !== undefined) {
      throw new ERR_INVALID_ARG_VALUE.RangeError('transformer.writableType',
                                                 writableType);
    }
    const readableHWM = extractHighWaterMark(
      getMember(readableStrategy, 'highWaterMark'), 0);
    const readableSize = extractSizeAlgorithm(
      getMember(readableStrategy, 'size'));
    const writableHWM = extractHighWaterMark(
      getMember(writableStrategy, 'highWaterMark'), 1);
    const writableSize = extractSizeAlgorithm(
      getMember(writableStrategy, 'size'));
    const startPromise = new Deferred();
    initializeTransformStream(this, startPromise, writableHWM, writableSize,
                              readableHWM, readableSize);
    const controller = setUpTransformStreamDefaultController(
      this,
      transform === undefined ? undefined :
        (chunk) => promiseCall(transform, transformer, chunk,
                               this[kState].controller),
      (reason) => promiseCall(cancel, transformer, reason),
      () => promiseCall(flush, transformer, this[kState].controller));
    if (start !== undefined) {
      startPromise.resolve(
        FunctionPrototypeCall(start, transformer, controller));
    } else {
      startPromise.resolve();
    }
  }

  get readable() {
    if (!isTransformStream(this)) throw new ERR_INVALID_THIS('TransformStream');
    return this[kState].readable;
  }

  get writable() {
    if (!isTransformStream(this)) throw new ERR_INVALID_THIS('TransformStream');
    return this[kState].writable;
  }

  [kInspect](depth, options) {
    return customInspect(this, 'TransformStream', {
      readable: this[kState].readable,
      writable: this[kState].writable,
      backpressure: this[kState].backpressure,
    }, depth, options);
  }
}

ObjectDefineProperties(TransformStream.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'TransformStream' },
  readable: kEnumerableProperty,
  writable: kEnumerableProperty,
});

class TransformStreamDefaultController {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get desiredSize() {
    if (!isTransformStreamDefaultController(this))
      throw new ERR_INVALID_THIS('TransformStreamDefaultController');
    const readable = this[kState].stream[kState].readable;
    return readableStreamDefaultControllerGetDesiredSize(
      readable[kState].controller);
  }

  enqueue(chunk = undefined) {
    if (!isTransformStreamDefaultController(this))
      throw new ERR_INVALID_THIS('TransformStreamDefaultController');
    transformStreamDefaultControllerEnqueue(this, chunk);
  }

  error(reason = undefined) {
    if (!isTransformStreamDefaultController(this))
      throw new ERR_INVALID_THIS('TransformStreamDefaultController');
    transformStreamError(this[kState].stream, reason);
  }

  terminate() {
    if (!isTransformStreamDefaultController(this))
      throw new ERR_INVALID_THIS('TransformStreamDefaultController');
    transformStreamDefaultControllerTerminate(this);
  }

  [kInspect](depth, options) {
    return customInspect(this, 'TransformStreamDefaultController', {
      stream: this[kState].stream,
    }, depth, options);
  }
}

ObjectDefineProperties(TransformStreamDefaultController.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'TransformStreamDefaultController' },
  desiredSize: kEnumerableProperty,
  enqueue: kEnumerableProperty,
  error: kEnumerableProperty,
  terminate: kEnumerableProperty,
});

function initializeTransformStream(stream, startPromise, writableHWM,
                                   writableSize, readableHWM, readableSize) {
  stream[kType] = 'TransformStream';
  const state = stream[kState] = {
    backpressure: undefined,
    backpressureChange: undefined,
    controller: undefined,
    readable: undefined,
    writable: undefined,
  };
  const startAlgorithm = () => startPromise.promise;
  state.writable = createWritableStream(
    startAlgorithm,
    (chunk) => transformStreamDefaultSinkWriteAlgorithm(stream, chunk),
    () => transformStreamDefaultSinkCloseAlgorithm(stream),
    (reason) => transformStreamDefaultSinkAbortAlgorithm(stream, reason),
    writableHWM, writableSize);
  state.readable = createReadableStream(
    startAlgorithm,
    () => transformStreamDefaultSourcePullAlgorithm(stream),
    (reason) => transformStreamDefaultSourceCancelAlgorithm(stream, reason),
    readableHWM, readableSize);
  transformStreamSetBackpressure(stream, true);
}

function transformStreamError(stream, error) {
  readableStreamDefaultControllerError(
    stream[kState].readable[kState].controller, error);
  transformStreamErrorWritableAndUnblockWrite(stream, error);
}

function transformStreamErrorWritableAndUnblockWrite(stream, error) {
  transformStreamDefaultControllerClearAlgorithms(stream[kState].controller);
  writableStreamDefaultControllerErrorIfNeeded(
    stream[kState].writable[kState].controller, error);
  transformStreamUnblockWrite(stream);
}

function transformStreamUnblockWrite(stream) {
  if (stream[kState].backpressure) transformStreamSetBackpressure(stream, false);
}

function transformStreamSetBackpressure(stream, backpressure) {
  const state = stream[kState];
  if (state.backpressureChange !== undefined) state.backpressureChange.resolve();
  state.backpressureChange = new Deferred();
  state.backpressure = backpressure;
}

function setUpTransformStreamDefaultController(stream, transformAlgorithm,
                                               cancelAlgorithm,
                                               flushAlgorithm) {
  const controller = ObjectCreate(TransformStreamDefaultController.prototype);
  controller[kType] = 'TransformStreamDefaultController';
  controller[kState] = {
    cancelAlgorithm,
    finishPromise: undefined,
    flushAlgorithm,
    stream,
    transformAlgorithm: transformAlgorithm ?? ((chunk) => {
      try {
        transformStreamDefaultControllerEnqueue(controller, chunk);
        return PromiseResolve();
      } catch (error) {
        return PromiseReject(error);
      }
    }),
  };
  stream[kState].controller = controller;
  return controller;
}

function transformStreamDefaultControllerClearAlgorithms(controller) {
  const state = controller[kState];
  state.transformAlgorithm = undefined;
  state.flushAlgorithm = undefined;
  state.cancelAlgorithm = undefined;
}

function transformStreamDefaultControllerEnqueue(controller, chunk) {
  const stream = controller[kState].stream;
  const readable = stream[kState].readable;
  const readableController = readable[kState].controller;
  if (!readableStreamDefaultControllerCanCloseOrEnqueue(readableController)) {
    throw new ERR_INVALID_STATE.TypeError(
      'Unable to enqueue into a closed or errored stream');
  }
  try {
    readableStreamDefaultControllerEnqueue(readableController, chunk);
  } catch (error) {
    transformStreamErrorWritableAndUnblockWrite(stream, error);
    throw readable[kState].storedError;
  }
  const backpressure =
    readableStreamDefaultControllerHasBackpressure(readableController);
  if (backpressure !== stream[kState].backpressure)
    transformStreamSetBackpressure(stream, true);
}

function transformStreamDefaultControllerPerformTransform(controller, chunk) {
  const stream = controller[kState].stream;
  return PromisePrototypeThen(
    controller[kState].transformAlgorithm(chunk), undefined, (error) => {
      transformStreamError(stream, error);
      throw error;
    });
}

function transformStreamDefaultControllerTerminate(controller) {
  const stream = controller[kState].stream;
  readableStreamDefaultControllerClose(
    stream[kState].readable[kState].controller);
  transformStreamErrorWritableAndUnblockWrite(
    stream, new ERR_INVALID_STATE.TypeError('TransformStream terminated'));
}

function transformStreamDefaultSinkWriteAlgorithm(stream, chunk) {
  const state = stream[kState];
  const controller = state.controller;
  if (state.backpressure) {
    return PromisePrototypeThen(state.backpressureChange.promise, () => {
      const writable = state.writable[kState];
      if (writable.state === 'erroring') throw writable.storedError;
      return transformStreamDefaultControllerPerformTransform(controller,
                                                              chunk);
    });
  }
  return transformStreamDefaultControllerPerformTransform(controller, chunk);
}

// The close, abort and cancel paths share one finish promise: whichever
// runs first decides how both sides end.
function transformStreamDefaultSinkAbortAlgorithm(stream, reason) {
  const controller = stream[kState].controller;
  const cstate = controller[kState];
  if (cstate.finishPromise !== undefined) return cstate.finishPromise.promise;
  const readable = stream[kState].readable;
  const finish = cstate.finishPromise = new Deferred();
  const cancelPromise = cstate.cancelAlgorithm(reason);
  transformStreamDefaultControllerClearAlgorithms(controller);
  PromisePrototypeThen(cancelPromise, () => {
    if (readable[kState].state === 'errored') {
      finish.reject(readable[kState].storedError);
    } else {
      readableStreamDefaultControllerError(readable[kState].controller,
                                           reason);
      finish.resolve();
    }
  }, (error) => {
    readableStreamDefaultControllerError(readable[kState].controller, error);
    finish.reject(error);
  });
  return finish.promise;
}

function transformStreamDefaultSinkCloseAlgorithm(stream) {
  const controller = stream[kState].controller;
  const cstate = controller[kState];
  if (cstate.finishPromise !== undefined) return cstate.finishPromise.promise;
  const readable = stream[kState].readable;
  const finish = cstate.finishPromise = new Deferred();
  const flushPromise = cstate.flushAlgorithm();
  transformStreamDefaultControllerClearAlgorithms(controller);
  PromisePrototypeThen(flushPromise, () => {
    if (readable[kState].state === 'errored') {
      finish.reject(readable[kState].storedError);
    } else {
      readableStreamDefaultControllerClose(readable[kState].controller);
      finish.resolve();
    }
  }, (error) => {
    readableStreamDefaultControllerError(readable[kState].controller, error);
    finish.reject(error);
  });
  return finish.promise;
}

function transformStreamDefaultSourcePullAlgorithm(stream) {
  transformStreamSetBackpressure(stream, false);
  return stream[kState].backpressureChange.promise;
}

function transformStreamDefaultSourceCancelAlgorithm(stream, reason) {
  const controller = stream[kState].controller;
  const cstate = controller[kState];
  if (cstate.finishPromise !== undefined) return cstate.finishPromise.promise;
  const writable = stream[kState].writable;
  const finish = cstate.finishPromise = new Deferred();
  const cancelPromise = cstate.cancelAlgorithm(reason);
  transformStreamDefaultControllerClearAlgorithms(controller);
  PromisePrototypeThen(cancelPromise, () => {
    if (writable[kState].state === 'errored') {
      finish.reject(writable[kState].storedError);
    } else {
      writableStreamDefaultControllerErrorIfNeeded(
        writable[kState].controller, reason);
      transformStreamUnblockWrite(stream);
      finish.resolve();
    }
  }, (error) => {
    writableStreamDefaultControllerErrorIfNeeded(
      writable[kState].controller, error);
    transformStreamUnblockWrite(stream);
    finish.reject(error);
  });
  return finish.promise;
}

module.exports = {
  TransformStream,
  TransformStreamDefaultController,
  isTransformStream,
};
