'use strict';

// The event-loop-delay monitor: an interval histogram that records the
// time between its timer's ticks, so that a blocked loop shows as delay.

const {
  ObjectSetPrototypeOf,
  Map,
  Symbol,
} = primordials;

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');

const {
  createELDHistogram,
} = internalBinding('performance');

const {
  validateInteger,
  validateObject,
} = require('internal/validators');

const {
  Histogram,
  kHandle,
  kMap,
} = require('internal/histogram');
const { markTransferable } = require('internal/worker/js_transferable');

const kEnabled = Symbol('kEnabled');

class ELDHistogram extends Histogram {
  constructor() {
    throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  enable() {
    if (this[kEnabled] === undefined)
      throw new ERR_INVALID_THIS('ELDHistogram');
    if (this[kEnabled]) return false;
    this[kEnabled] = true;
    this[kHandle].start();
    return true;
  }

  disable() {
    if (this[kEnabled] === undefined)
      throw new ERR_INVALID_THIS('ELDHistogram');
    if (!this[kEnabled]) return false;
    this[kEnabled] = false;
    this[kHandle].stop();
    return true;
  }
}

function monitorEventLoopDelay(options = {}) {
  validateObject(options, 'options');

  const { resolution = 10 } = options;
  validateInteger(resolution, 'options.resolution', 1);

  function ELDHistogramInstance() {
    markTransferable(this);
    this[kEnabled] = false;
    this[kHandle] = createELDHistogram(resolution);
    this[kMap] = new Map();
  }
  ObjectSetPrototypeOf(ELDHistogramInstance.prototype, ELDHistogram.prototype);
  return new ELDHistogramInstance();
}

module.exports = monitorEventLoopDelay;
