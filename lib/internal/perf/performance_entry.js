'use strict';

const {
  ObjectDefineProperties,
  Symbol,
} = primordials;

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
  },
} = require('internal/errors');

const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');

const { inspect } = require('internal/util/inspect');

const kName = Symbol('kName');
const kType = Symbol('kType');
const kStart = Symbol('kStart');
const kDuration = Symbol('kDuration');
const kDetail = Symbol('kDetail');

function isPerformanceEntry(obj) {
  return obj?.[kName] !== undefined;
}

class PerformanceEntry {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get name() { return this[kName]; }

  get entryType() { return this[kType]; }

  get startTime() { return this[kStart]; }

  get duration() { return this[kDuration]; }

  get detail() { return this[kDetail]; }

  [kInspect](depth, options) {
    if (depth < 0) return this;

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `${this.constructor.name} ${inspect(this.toJSON(), opts)}`;
  }

  toJSON() {
    return {
      name: this[kName],
      entryType: this[kType],
      startTime: this[kStart],
      duration: this[kDuration],
      detail: this[kDetail],
    };
  }
}
ObjectDefineProperties(PerformanceEntry.prototype, {
  name: kEnumerableProperty,
  entryType: kEnumerableProperty,
  startTime: kEnumerableProperty,
  duration: kEnumerableProperty,
  detail: kEnumerableProperty,
});

// Entries made by the runtime itself: instances of PerformanceEntry that
// skip its constructor's refusal.
function InternalPerformanceEntry(name, type, start, duration, detail) {
  this[kName] = name;
  this[kType] = type;
  this[kStart] = start;
  this[kDuration] = duration;
  this[kDetail] = detail;
}

InternalPerformanceEntry.prototype = {
  __proto__: PerformanceEntry.prototype,
  constructor: PerformanceEntry,
};

module.exports = {
  kName,
  kType,
  kStart,
  kDuration,
  kDetail,
  InternalPerformanceEntry,
  PerformanceEntry,
  isPerformanceEntry,
};
