'use strict';

// The process timing entry: the six milestones and the loop's idle time.

const {
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
} = primordials;

const { PerformanceEntry } = require('internal/perf/performance_entry');
const { now, getMilestoneTimestamp } = require('internal/perf/utils');
const { customInspectSymbol: kInspect } = require('internal/util');
const { inspect } = require('internal/util/inspect');

const {
  constants: {
    VORN_PERFORMANCE_MILESTONE_ENVIRONMENT,
    VORN_PERFORMANCE_MILESTONE_VORN_START,
    VORN_PERFORMANCE_MILESTONE_V8_START,
    VORN_PERFORMANCE_MILESTONE_LOOP_START,
    VORN_PERFORMANCE_MILESTONE_LOOP_EXIT,
    VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE,
  },
  loopIdleTime,
} = internalBinding('performance');

function milestone(index) {
  return {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return getMilestoneTimestamp(index); },
  };
}

class PerformanceVornTiming {
  constructor() {
    ObjectDefineProperties(this, {
      name: {
        __proto__: null,
        enumerable: true,
        configurable: true,
        value: 'vorn',
      },
      entryType: {
        __proto__: null,
        enumerable: true,
        configurable: true,
        value: 'vorn',
      },
      startTime: {
        __proto__: null,
        enumerable: true,
        configurable: true,
        value: 0,
      },
      duration: {
        __proto__: null,
        enumerable: true,
        configurable: true,
        get: now,
      },
      vornStart: milestone(VORN_PERFORMANCE_MILESTONE_VORN_START),
      v8Start: milestone(VORN_PERFORMANCE_MILESTONE_V8_START),
      environment: milestone(VORN_PERFORMANCE_MILESTONE_ENVIRONMENT),
      loopStart: milestone(VORN_PERFORMANCE_MILESTONE_LOOP_START),
      loopExit: milestone(VORN_PERFORMANCE_MILESTONE_LOOP_EXIT),
      bootstrapComplete: milestone(VORN_PERFORMANCE_MILESTONE_BOOTSTRAP_COMPLETE),
      idleTime: {
        __proto__: null,
        enumerable: true,
        configurable: true,
        get: loopIdleTime,
      },
    });
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;

    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };

    return `PerformanceVornTiming ${inspect(this.toJSON(), opts)}`;
  }

  toJSON() {
    return {
      name: 'vorn',
      entryType: 'vorn',
      startTime: this.startTime,
      duration: this.duration,
      vornStart: this.vornStart,
      v8Start: this.v8Start,
      bootstrapComplete: this.bootstrapComplete,
      environment: this.environment,
      loopStart: this.loopStart,
      loopExit: this.loopExit,
      idleTime: this.idleTime,
    };
  }
}

ObjectSetPrototypeOf(
  PerformanceVornTiming.prototype,
  PerformanceEntry.prototype);

module.exports = new PerformanceVornTiming();
