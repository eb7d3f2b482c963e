'use strict';

// The script classes over the native histogram handles: Histogram (read
// only) and RecordableHistogram, made by createHistogram.

const {
  Map,
  MapPrototypeClear,
  MapPrototypeEntries,
  NumberIsInteger,
  NumberIsNaN,
  BigInt,
  Number,
  NumberMAX_SAFE_INTEGER,
  Float64Array,
  ObjectFromEntries,
  ObjectSetPrototypeOf,
  Symbol,
} = primordials;

const {
  Histogram: _Histogram,
} = internalBinding('performance');

const {
  customInspectSymbol: kInspect,
} = require('internal/util');

const { inspect } = require('internal/util/inspect');

const {
  kClone,
  kDeserialize,
  markTransferable,
} = require('internal/worker/js_transferable');

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');

const {
  validateInteger,
  validateNumber,
  validateObject,
} = require('internal/validators');

const kDestroy = Symbol('kDestroy');
const kHandle = Symbol('kHandle');
const kMap = Symbol('kMap');
const kRecordable = Symbol('kRecordable');

function isHistogram(object) {
  return object?.[kHandle] !== undefined;
}

function validatePercentile(percentile) {
  validateNumber(percentile, 'percentile');
  if (NumberIsNaN(percentile) || percentile <= 0 || percentile > 100)
    throw new ERR_INVALID_ARG_VALUE.RangeError('percentile', percentile);
}

// Values recorded here wait in a small buffer and reach the native
// histogram in batches: one native call per batch instead of one per value.
// Every read, merge or reset empties the buffer first. A histogram shared
// with another thread records straight into the native one (markShared).
const kPending = Symbol('kPending');
const kPendingCount = Symbol('kPendingCount');
const kPendingSize = 1024;

function flushPending(self) {
  const count = self[kPendingCount];
  self[kPendingCount] = 0;
  self[kHandle].recordMany(self[kPending], count);
}

function checkHistogram(self) {
  if (!isHistogram(self))
    throw new ERR_INVALID_THIS('Histogram');
  if (self[kPendingCount] > 0) flushPending(self);
}

// For the messaging layer, before a histogram is cloned to another thread:
// from then on each value is recorded at once, so both threads see it.
function markShared(histogram) {
  if (histogram[kPendingCount] > 0) flushPending(histogram);
  histogram[kPending] = undefined;
  histogram[kPendingCount] = undefined;
}

class Histogram {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  [kInspect](depth, options) {
    if (depth < 0)
      return this;

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `Histogram ${inspect({
      min: this.min,
      max: this.max,
      mean: this.mean,
      exceeds: this.exceeds,
      stddev: this.stddev,
      count: this.count,
      percentiles: this.percentiles,
    }, opts)}`;
  }

  get count() {
    checkHistogram(this);
    return this[kHandle]?.count();
  }

  get countBigInt() {
    checkHistogram(this);
    return this[kHandle]?.countBigInt();
  }

  get min() {
    checkHistogram(this);
    return this[kHandle]?.min();
  }

  get minBigInt() {
    checkHistogram(this);
    return this[kHandle]?.minBigInt();
  }

  get max() {
    checkHistogram(this);
    return this[kHandle]?.max();
  }

  get maxBigInt() {
    checkHistogram(this);
    return this[kHandle]?.maxBigInt();
  }

  get mean() {
    checkHistogram(this);
    return this[kHandle]?.mean();
  }

  get exceeds() {
    checkHistogram(this);
    return this[kHandle]?.exceeds();
  }

  get exceedsBigInt() {
    checkHistogram(this);
    return this[kHandle]?.exceedsBigInt();
  }

  get stddev() {
    checkHistogram(this);
    return this[kHandle]?.stddev();
  }

  percentile(percentile) {
    checkHistogram(this);
    validatePercentile(percentile);
    return this[kHandle]?.percentile(percentile);
  }

  percentileBigInt(percentile) {
    checkHistogram(this);
    validatePercentile(percentile);
    return this[kHandle]?.percentileBigInt(percentile);
  }

  get percentiles() {
    checkHistogram(this);
    MapPrototypeClear(this[kMap]);
    this[kHandle]?.percentiles(this[kMap]);
    return this[kMap];
  }

  get percentilesBigInt() {
    checkHistogram(this);
    MapPrototypeClear(this[kMap]);
    this[kHandle]?.percentilesBigInt(this[kMap]);
    return this[kMap];
  }

  reset() {
    checkHistogram(this);
    this[kHandle]?.reset();
  }

  // A clone shares the native histogram (a monitor arrives as a plain
  // histogram, without its timer).
  [kClone]() {
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/histogram:internalHistogram',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
  }

  toJSON() {
    return {
      count: this.count,
      min: this.min,
      max: this.max,
      mean: this.mean,
      exceeds: this.exceeds,
      stddev: this.stddev,
      percentiles: ObjectFromEntries(MapPrototypeEntries(this.percentiles)),
    };
  }
}

class RecordableHistogram extends Histogram {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  record(val) {
    if (this[kRecordable] === undefined)
      throw new ERR_INVALID_THIS('RecordableHistogram');
    if (typeof val === 'bigint') {
      if (this[kPendingCount] > 0) flushPending(this);
      this[kHandle]?.record(val);
      return;
    }

    if (!NumberIsInteger(val))
      throw new ERR_INVALID_ARG_TYPE('val', ['integer', 'bigint'], val);

    if (val < 1 || val > NumberMAX_SAFE_INTEGER)
      throw new ERR_OUT_OF_RANGE('val', 'a safe integer greater than 0', val);

    const pending = this[kPending];
    if (pending === undefined) {
      this[kHandle]?.record(val);
      return;
    }
    const count = this[kPendingCount];
    pending[count] = val;
    this[kPendingCount] = count + 1;
    if (count + 1 === kPendingSize) flushPending(this);
  }

  recordDelta() {
    if (this[kRecordable] === undefined)
      throw new ERR_INVALID_THIS('RecordableHistogram');
    if (this[kPendingCount] > 0) flushPending(this);
    this[kHandle]?.recordDelta();
  }

  add(other) {
    if (this[kRecordable] === undefined)
      throw new ERR_INVALID_THIS('RecordableHistogram');
    if (other?.[kRecordable] === undefined)
      throw new ERR_INVALID_ARG_TYPE('other', 'RecordableHistogram', other);
    if (this[kPendingCount] > 0) flushPending(this);
    if (other[kPendingCount] > 0) flushPending(other);
    this[kHandle]?.add(other[kHandle]);
  }

  [kClone]() {
    // From now on both threads record into the one native histogram.
    markShared(this);
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/histogram:internalRecordableHistogram',
    };
  }
}

// Also the receiving side's factories, called without a handle: the
// deserialize hook brings it.
function internalHistogram(handle) {
  markTransferable(this);
  this[kHandle] = handle;
  this[kMap] = new Map();
}
internalHistogram.prototype[kDestroy] = () => {};
ObjectSetPrototypeOf(internalHistogram.prototype, Histogram.prototype);

function internalRecordableHistogram(handle) {
  markTransferable(this);
  this[kHandle] = handle;
  this[kMap] = new Map();
  this[kRecordable] = true;
  this[kPending] = undefined;
  this[kPendingCount] = 0;
}
ObjectSetPrototypeOf(internalRecordableHistogram.prototype,
                     RecordableHistogram.prototype);

function createHistogram(options = {}) {
  validateObject(options, 'options');
  const {
    lowest = 1,
    highest = NumberMAX_SAFE_INTEGER,
    figures = 3,
  } = options;
  if (typeof lowest !== 'bigint')
    validateInteger(lowest, 'options.lowest', 1, NumberMAX_SAFE_INTEGER);
  // The bound in the kind of `highest`, so a BigInt and a Number mixed in
  // the options give the coded error rather than the engine's TypeError.
  if (typeof highest !== 'bigint') {
    const bound = typeof lowest === 'bigint' ? Number(2n * lowest) : 2 * lowest;
    validateInteger(highest, 'options.highest', bound, NumberMAX_SAFE_INTEGER);
  } else if (highest < 2n * BigInt(lowest)) {
    throw new ERR_INVALID_ARG_VALUE.RangeError('options.highest', highest);
  }
  validateInteger(figures, 'options.figures', 1, 5);
  const histogram = new internalRecordableHistogram(
    new _Histogram(lowest, highest, figures));
  histogram[kPending] = new Float64Array(kPendingSize);
  histogram[kPendingCount] = 0;
  return histogram;
}

module.exports = {
  Histogram,
  RecordableHistogram,
  internalHistogram,
  internalRecordableHistogram,
  isHistogram,
  kDestroy,
  kHandle,
  kMap,
  createHistogram,
  markShared,
};
