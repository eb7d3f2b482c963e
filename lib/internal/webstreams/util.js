'use strict';

// Pieces shared by the web stream classes: the queue with sizes, strategy
// extraction, promise helpers and buffer transfer.

const {
  ArrayBufferPrototypeGetByteLength,
  ArrayBufferPrototypeSlice,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  DataViewPrototypeGetBuffer,
  DataViewPrototypeGetByteLength,
  DataViewPrototypeGetByteOffset,
  Promise,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  FunctionPrototypeCall,
  MathMax,
  NumberIsNaN,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  ReflectGet,
  Symbol,
  Uint8Array,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_OPERATION_FAILED,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');

const {
  detachArrayBuffer: detach,
  copyArrayBuffer: copy,
} = internalBinding('buffer');

const { inspect } = require('internal/util/inspect');
const { isArrayBuffer, isDataView } = require('internal/util/types');

const kState = Symbol('kState');

// A promise with its settle functions that remembers whether it settled.
class Deferred {
  constructor() {
    this.pending = true;
    this.promise = new Promise((resolve, reject) => {
      this.res = resolve;
      this.rej = reject;
    });
  }

  resolve(value) {
    if (!this.pending) return;
    this.pending = false;
    this.res(value);
  }

  // Rejections nobody waits for are not reported: the same error reaches
  // the user through the operation that failed.
  reject(error) {
    if (!this.pending) return;
    this.pending = false;
    setPromiseHandled(this.promise);
    this.rej(error);
  }
}

function resolvedDeferred(value) {
  const d = new Deferred();
  d.resolve(value);
  return d;
}

function rejectedDeferred(error) {
  const d = new Deferred();
  d.reject(error);
  return d;
}

// Offset, length and buffer of a view read through the intrinsic getters,
// so an instance with shadowing properties cannot misstate its range.
function viewBuffer(view) {
  return isDataView(view) ? DataViewPrototypeGetBuffer(view) :
    TypedArrayPrototypeGetBuffer(view);
}

function viewByteOffset(view) {
  return isDataView(view) ? DataViewPrototypeGetByteOffset(view) :
    TypedArrayPrototypeGetByteOffset(view);
}

function viewByteLength(view) {
  return isDataView(view) ? DataViewPrototypeGetByteLength(view) :
    TypedArrayPrototypeGetByteLength(view);
}
const kType = Symbol('kType');

// A queue of values with their sizes and the running total.
function resetQueue(container) {
  container.queue = [];
  container.queueTotalSize = 0;
}

function enqueueValueWithSize(container, value, size) {
  if (typeof size !== 'number' || NumberIsNaN(size) || size < 0 ||
      size === Infinity) {
    throw new ERR_INVALID_ARG_VALUE.RangeError('size', size);
  }
  ArrayPrototypePush(container.queue, { value, size });
  container.queueTotalSize += size;
}

function dequeueValue(container) {
  const { value, size } = ArrayPrototypeShift(container.queue);
  // Rounding may leave a tiny negative total; keep it at zero.
  container.queueTotalSize = MathMax(0, container.queueTotalSize - size);
  return value;
}

function peekQueueValue(container) {
  return container.queue[0].value;
}

function extractHighWaterMark(value, defaultHWM) {
  if (value === undefined) return defaultHWM;
  value = +value;
  if (typeof value !== 'number' || NumberIsNaN(value) || value < 0) {
    throw new ERR_INVALID_ARG_VALUE.RangeError(
      'strategy.highWaterMark', value);
  }
  return value;
}

function defaultSize() { return 1; }

function extractSizeAlgorithm(size) {
  if (size === undefined) return defaultSize;
  if (typeof size !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('strategy.size', 'Function', size);
  }
  return (chunk) => size(chunk);
}

// Reads `name` from a user dictionary (undefined and null give undefined).
function getMember(dict, name) {
  return dict == null ? undefined : ReflectGet(dict, name);
}

function validateStrategy(strategy) {
  if (strategy != null && typeof strategy !== 'object' &&
      typeof strategy !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('strategy', 'Object', strategy);
  }
}

// A user callback as a method of its dictionary, or undefined when absent.
function getCallback(dict, name, path) {
  const fn = getMember(dict, name);
  if (fn === undefined) return undefined;
  if (typeof fn !== 'function')
    throw new ERR_INVALID_ARG_TYPE(path, 'Function', fn);
  return fn;
}

// Calls fn with this = dict and returns a promise for its result; a throw
// becomes a rejection.
function promiseCall(fn, dict, ...args) {
  if (fn === undefined) return PromiseResolve();
  try {
    return PromiseResolve(FunctionPrototypeCall(fn, dict, ...args));
  } catch (error) {
    return PromiseReject(error);
  }
}

// promiseCall with one argument, for the calls made once a chunk: without
// the rest array and the spread call.
function promiseCallWith(fn, dict, arg) {
  if (fn === undefined) return PromiseResolve();
  try {
    return PromiseResolve(FunctionPrototypeCall(fn, dict, arg));
  } catch (error) {
    return PromiseReject(error);
  }
}

function setPromiseHandled(promise) {
  PromisePrototypeThen(promise, undefined, () => {});
}

function transferArrayBuffer(buffer) {
  const result = detach(buffer);
  if (result === undefined) {
    throw new ERR_OPERATION_FAILED.TypeError(
      'The ArrayBuffer could not be transferred');
  }
  return result;
}

function isDetached(buffer) {
  return isArrayBuffer(buffer) &&
    ArrayBufferPrototypeGetByteLength(buffer) === 0 &&
    isDetachedProbe(buffer);
}

// A zero-length buffer is detached when slicing it throws.
function isDetachedProbe(buffer) {
  try {
    ArrayBufferPrototypeSlice(buffer, 0, 0);
    return false;
  } catch {
    return true;
  }
}

function copyDataBlockBytes(dest, destOffset, src, srcOffset, count) {
  // The native copy trusts its ranges; they are checked here.
  if (destOffset + count > ArrayBufferPrototypeGetByteLength(dest) ||
      srcOffset + count > ArrayBufferPrototypeGetByteLength(src)) {
    throw new ERR_OUT_OF_RANGE('count', 'within both buffers', count);
  }
  copy(dest, destOffset, src, srcOffset, count);
}

// A copy of the bytes a view covers, as a Uint8Array of its own buffer.
function cloneAsUint8Array(view) {
  const offset = viewByteOffset(view);
  const buffer = ArrayBufferPrototypeSlice(
    viewBuffer(view), offset, offset + viewByteLength(view));
  return new Uint8Array(buffer);
}

// inspect() of a stream object: its class name and a few state fields.
function customInspect(self, name, fields, depth, options) {
  if (depth < 0) return self;
  const opts = { ...options, depth: options.depth == null ?
    null : options.depth - 1 };
  return `${name} ${inspect(fields, opts)}`;
}

module.exports = {
  Deferred,
  kState,
  kType,
  rejectedDeferred,
  resolvedDeferred,
  viewBuffer,
  viewByteLength,
  viewByteOffset,
  cloneAsUint8Array,
  copyDataBlockBytes,
  customInspect,
  dequeueValue,
  enqueueValueWithSize,
  extractHighWaterMark,
  extractSizeAlgorithm,
  getCallback,
  getMember,
  isDetached,
  peekQueueValue,
  promiseCall,
  promiseCallWith,
  resetQueue,
  setPromiseHandled,
  transferArrayBuffer,
  validateStrategy,
};
