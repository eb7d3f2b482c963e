'use strict';

// Random bytes into new or given buffers, uniform integers, version 4
// UUIDs, and random primes and primality tests.

const {
  Array,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSplice,
  BigInt,
  BigIntPrototypeToString,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  MathMin,
  NumberIsNaN,
  NumberIsSafeInteger,
  NumberPrototypeToString,
  StringPrototypePadStart,
  Uint8Array,
} = primordials;

const {
  RandomBytesJob,
  randomFillView,
  RandomPrimeJob,
  CheckPrimeJob,
  kCryptoJobAsync,
  kCryptoJobSync,
  secureBuffer,
} = internalBinding('crypto');

const {
  kEmptyObject,
  lazyDOMException,
} = require('internal/util');

const { Buffer, kMaxLength } = require('buffer');
const { FastBuffer, createUnsafeBuffer } = require('internal/buffer');

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_OUT_OF_RANGE,
    ERR_OPERATION_FAILED,
  },
} = require('internal/errors');

const {
  validateNumber,
  validateBoolean,
  validateFunction,
  validateInt32,
  validateObject,
  validateUint32,
} = require('internal/validators');

const {
  isArrayBufferView,
  isAnyArrayBuffer,
  isTypedArray,
  isFloat32Array,
  isFloat64Array,
} = require('internal/util/types');

const kMaxInt32 = 2 ** 31 - 1;
// The largest byte count or offset a fill takes.
const kMaxPossibleLength = MathMin(kMaxLength, kMaxInt32);

// ---- Fills -----------------------------------------------------------------

// Offsets and sizes count elements of the buffer; these return bytes.
function assertOffset(offset, elementSize, length) {
  validateNumber(offset, 'offset');
  offset *= elementSize;

  const maxLength = MathMin(length, kMaxPossibleLength);
  if (NumberIsNaN(offset) || offset > maxLength || offset < 0)
    throw new ERR_OUT_OF_RANGE('offset', `>= 0 && <= ${maxLength}`, offset);

  return offset >>> 0;
}

function assertSize(size, elementSize, offset, length) {
  validateNumber(size, 'size');
  size *= elementSize;

  if (NumberIsNaN(size) || size > kMaxPossibleLength || size < 0) {
    throw new ERR_OUT_OF_RANGE(
      'size', `>= 0 && <= ${kMaxPossibleLength}`, size);
  }

  if (size + offset > length)
    throw new ERR_OUT_OF_RANGE('size + offset', `<= ${length}`, size + offset);

  return size >>> 0;
}

function assertBuffer(buf) {
  if (!isAnyArrayBuffer(buf) && !isArrayBufferView(buf)) {
    throw new ERR_INVALID_ARG_TYPE(
      'buf', ['ArrayBuffer', 'ArrayBufferView'], buf);
  }
}

// ArrayBuffers and DataViews count in bytes.
function elementSizeOf(buf) {
  return buf.BYTES_PER_ELEMENT || 1;
}

// The byte range of a fill. A buffer of 4 GiB or more gives a size that
// the job refuses with a coded error.
function fillRange(buf, elementSize, offset, size) {
  offset = assertOffset(offset, elementSize, buf.byteLength);
  size = size === undefined ?
    buf.byteLength - offset :
    assertSize(size, elementSize, offset, buf.byteLength);
  return { offset, size };
}

function randomFillSync(buf, offset = 0, size) {
  assertBuffer(buf);
  const range = fillRange(buf, elementSizeOf(buf), offset, size);
  if (range.size === 0)
    return buf;

  const job = new RandomBytesJob(
    kCryptoJobSync, buf, range.offset, range.size);
  const { 0: err } = job.run();
  if (err)
    throw err;
  return buf;
}

// Called with the job as receiver, which reaches the user's callback.
function onFillDone(buf, callback, error) {
  if (error)
    return FunctionPrototypeCall(callback, this, error);
  FunctionPrototypeCall(callback, this, null, buf);
}

function randomFill(buf, offset, size, callback) {
  assertBuffer(buf);
  const elementSize = elementSizeOf(buf);

  if (typeof offset === 'function') {
    callback = offset;
    offset = 0;
    size = buf.length;
  } else if (typeof size === 'function') {
    callback = size;
    size = buf.length - offset;
  } else {
    validateFunction(callback, 'callback');
  }

  const range = fillRange(buf, elementSize, offset, size);
  if (range.size === 0) {
    callback(null, buf);
    return;
  }

  const job = new RandomBytesJob(
    kCryptoJobAsync, buf, range.offset, range.size);
  // The bound handler also keeps buf reachable while the pool fills it.
  job.ondone = FunctionPrototypeBind(onFillDone, job, buf, callback);
  job.run();
}

function randomBytes(size, callback) {
  size = assertSize(size, 1, 0, Infinity);
  if (callback !== undefined)
    validateFunction(callback, 'callback');

  // Not zero-filled: every byte is overwritten, and on failure the buffer
  // never reaches the caller.
  const buf = createUnsafeBuffer(size);

  if (callback === undefined) {
    // The job's path also gives the error, should the generator fail.
    if (size > 0 && !randomFillView(buf))
      randomFillSync(buf.buffer, 0, size);
    return buf;
  }

  // A plain function, so that the job reaches the callback as receiver.
  randomFill(buf.buffer, 0, size, function(error) {
    if (error)
      return FunctionPrototypeCall(callback, this, error);
    FunctionPrototypeCall(callback, this, null, buf);
  });
}

// ---- Integers --------------------------------------------------------------

// One draw is 6 bytes, read big-endian.
const RAND_MAX = 0xFFFF_FFFF_FFFF;
const kRandomCacheSize = 6 * 1024;
let randomCache = new FastBuffer(kRandomCacheSize);
let randomCacheOffset = kRandomCacheSize;  // empty
let asyncCacheFillInProgress = false;
const asyncCachePendingTasks = [];

function randomInt(min, max, callback) {
  const minNotSpecified = max === undefined || typeof max === 'function';
  if (minNotSpecified) {
    callback = max;
    max = min;
    min = 0;
  }

  const isSync = callback === undefined;
  if (!isSync)
    validateFunction(callback, 'callback');
  if (!NumberIsSafeInteger(min))
    throw new ERR_INVALID_ARG_TYPE('min', 'a safe integer', min);
  if (!NumberIsSafeInteger(max))
    throw new ERR_INVALID_ARG_TYPE('max', 'a safe integer', max);
  if (max <= min) {
    throw new ERR_OUT_OF_RANGE(
      'max', `greater than the value of "min" (${min})`, max);
  }

  const range = max - min;
  if (!(range <= RAND_MAX)) {
    throw new ERR_OUT_OF_RANGE(
      minNotSpecified ? 'max' : 'max - min', `<= ${RAND_MAX}`, range);
  }

  // Draws at or above the largest multiple of range are rejected, so that
  // every residue is equally likely.
  const randLimit = RAND_MAX - (RAND_MAX % range);

  while (isSync || randomCacheOffset < kRandomCacheSize) {
    if (randomCacheOffset === kRandomCacheSize) {
      randomFillSync(randomCache);
      randomCacheOffset = 0;
    }

    const x = randomCache.readUIntBE(randomCacheOffset, 6);
    randomCacheOffset += 6;

    if (x < randLimit) {
      const n = (x % range) + min;
      if (isSync)
        return n;
      process.nextTick(callback, undefined, n);
      return;
    }
  }

  // An empty cache: wait for the one refill that runs at a time.
  ArrayPrototypePush(asyncCachePendingTasks, { min, max, callback });
  asyncRefillRandomIntCache();
}

function asyncRefillRandomIntCache() {
  if (asyncCacheFillInProgress)
    return;
  asyncCacheFillInProgress = true;

  // The refill writes a buffer of its own: a synchronous call meanwhile
  // refills the current cache in place, and both writing (and reading) the
  // same bytes would hand one draw to two callers.
  const fresh = new FastBuffer(kRandomCacheSize);
  randomFill(fresh, (err) => {
    asyncCacheFillInProgress = false;

    const errorReceiver = err && ArrayPrototypeShift(asyncCachePendingTasks);
    if (!err) {
      randomCache = fresh;
      randomCacheOffset = 0;
    }

    // One caller learns of a failure; the others try again.
    const tasks = ArrayPrototypeSplice(asyncCachePendingTasks, 0);
    for (let i = 0; i < tasks.length; i++)
      randomInt(tasks[i].min, tasks[i].max, tasks[i].callback);

    if (errorReceiver)
      errorReceiver.callback(err);
  });
}

// ---- Web Crypto's getRandomValues -----------------------------------------

function getRandomValues(data) {
  if (!isTypedArray(data) || isFloat32Array(data) || isFloat64Array(data)) {
    throw lazyDOMException(
      'The data argument must be an integer-type TypedArray',
      'TypeMismatchError');
  }
  if (data.byteLength > 65536) {
    throw lazyDOMException(
      'The requested length exceeds 65,536 bytes',
      'QuotaExceededError');
  }
  randomFillSync(data, 0);
  return data;
}

// ---- UUIDs -----------------------------------------------------------------

// One fill serves a batch of UUIDs, 16 bytes each, in secure-heap memory.
const kBatchSize = 128;
let uuidData;
let uuidNotBuffered;
let uuidBatch = 0;

let hexBytesCache;
function getHexBytes() {
  if (hexBytesCache === undefined) {
    hexBytesCache = new Array(256);
    for (let i = 0; i < 256; i++)
      hexBytesCache[i] =
        StringPrototypePadStart(NumberPrototypeToString(i, 16), 2, '0');
  }
  return hexBytesCache;
}

// The version nibble and the variant bits are set in the text only.
function serializeUUID(buf, offset = 0) {
  const hex = getHexBytes();
  return hex[buf[offset]] + hex[buf[offset + 1]] +
    hex[buf[offset + 2]] + hex[buf[offset + 3]] + '-' +
    hex[buf[offset + 4]] + hex[buf[offset + 5]] + '-' +
    hex[(buf[offset + 6] & 0x0f) | 0x40] + hex[buf[offset + 7]] + '-' +
    hex[(buf[offset + 8] & 0x3f) | 0x80] + hex[buf[offset + 9]] + '-' +
    hex[buf[offset + 10]] + hex[buf[offset + 11]] +
    hex[buf[offset + 12]] + hex[buf[offset + 13]] +
    hex[buf[offset + 14]] + hex[buf[offset + 15]];
}

function getBufferedUUID() {
  uuidData ??= secureBuffer(16 * kBatchSize);
  if (uuidData === undefined)
    throw new ERR_OPERATION_FAILED('Out of memory');

  if (uuidBatch === 0)
    randomFillSync(uuidData);
  uuidBatch = (uuidBatch + 1) % kBatchSize;
  return serializeUUID(uuidData, uuidBatch * 16);
}

function getUnbufferedUUID() {
  uuidNotBuffered ??= secureBuffer(16);
  if (uuidNotBuffered === undefined)
    throw new ERR_OPERATION_FAILED('Out of memory');
  randomFillSync(uuidNotBuffered);
  return serializeUUID(uuidNotBuffered);
}

function randomUUID(options) {
  if (options !== undefined)
    validateObject(options, 'options');
  const {
    disableEntropyCache = false,
  } = options || kEmptyObject;

  validateBoolean(disableEntropyCache, 'options.disableEntropyCache');

  return disableEntropyCache ? getUnbufferedUUID() : getBufferedUUID();
}

// ---- Primes ----------------------------------------------------------------

const kBigIntSourceTypes = ['ArrayBuffer', 'TypedArray', 'Buffer', 'DataView',
                            'bigint'];

// A bigint as its big-endian bytes; 0n is one zero byte.
function unsignedBigIntToBuffer(bigint, name) {
  if (bigint < 0)
    throw new ERR_OUT_OF_RANGE(name, '>= 0', bigint);

  const hex = BigIntPrototypeToString(bigint, 16);
  return Buffer.from(hex.length % 2 ? `0${hex}` : hex, 'hex');
}

// A bigint or buffer argument as the bytes the binding takes.
function toBigIntSource(value, name) {
  if (typeof value === 'bigint')
    return unsignedBigIntToBuffer(value, name);
  if (!isAnyArrayBuffer(value) && !isArrayBufferView(value))
    throw new ERR_INVALID_ARG_TYPE(name, kBigIntSourceTypes, value);
  return value;
}

function arrayBufferToUnsignedBigInt(buf) {
  const hex = getHexBytes();
  const bytes = new Uint8Array(buf);
  let text = '0x';
  for (let i = 0; i < bytes.length; i++)
    text += hex[bytes[i]];
  return BigInt(text);
}

function keepPrime(prime) {
  return prime;
}

function createRandomPrimeJob(type, size, options) {
  validateObject(options, 'options');

  const {
    safe = false,
    bigint = false,
  } = options;
  let {
    add,
    rem,
  } = options;

  validateBoolean(safe, 'options.safe');
  validateBoolean(bigint, 'options.bigint');

  if (add !== undefined)
    add = toBigIntSource(add, 'options.add');
  if (rem !== undefined)
    rem = toBigIntSource(rem, 'options.rem');

  const job = new RandomPrimeJob(type, size, safe, add, rem);
  job.result = bigint ? arrayBufferToUnsignedBigInt : keepPrime;
  return job;
}

function generatePrime(size, options, callback) {
  validateInt32(size, 'size', 1);
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  validateFunction(callback, 'callback');

  const job = createRandomPrimeJob(kCryptoJobAsync, size, options);
  job.ondone = (err, prime) => {
    if (err) {
      callback(err);
      return;
    }
    callback(undefined, job.result(prime));
  };
  job.run();
}

function generatePrimeSync(size, options = kEmptyObject) {
  validateInt32(size, 'size', 1);

  const job = createRandomPrimeJob(kCryptoJobSync, size, options);
  const { 0: err, 1: prime } = job.run();
  if (err)
    throw err;
  return job.result(prime);
}

function primeChecks(options) {
  validateObject(options, 'options');
  const {
    checks = 0,
  } = options;
  validateUint32(checks, 'options.checks');
  return checks;
}

function checkPrime(candidate, options = kEmptyObject, callback) {
  candidate = toBigIntSource(candidate, 'candidate');
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  validateFunction(callback, 'callback');
  const checks = primeChecks(options);

  const job = new CheckPrimeJob(kCryptoJobAsync, candidate, checks);
  job.ondone = callback;
  job.run();
}

function checkPrimeSync(candidate, options = kEmptyObject) {
  candidate = toBigIntSource(candidate, 'candidate');
  const checks = primeChecks(options);

  const job = new CheckPrimeJob(kCryptoJobSync, candidate, checks);
  const { 0: err, 1: result } = job.run();
  if (err)
    throw err;
  return result;
}

module.exports = {
  checkPrime,
  checkPrimeSync,
  randomBytes,
  randomFill,
  randomFillSync,
  randomInt,
  getRandomValues,
  randomUUID,
  generatePrime,
  generatePrimeSync,
};
