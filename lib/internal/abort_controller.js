'use strict';

const {
  Error,
  ObjectDefineProperties,
  ObjectDefineProperty,
  Symbol,
  SymbolToStringTag,
} = primordials;

const {
  defineEventHandler,
  EventTarget,
  Event,
  kTrustEvent,
} = require('internal/event_target');
const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');
const { validateUint32 } = require('internal/validators');

const kAborted = Symbol('kAborted');
const kReason = Symbol('kReason');
const kDontThrowSymbol = Symbol('kDontThrowSymbol');
const { customInspectSymbol: kInspect } = require('internal/util');

let lazyInspectFn;
function lazyInspect(value, options) {
  lazyInspectFn ??= require('internal/util/inspect').inspect;
  return lazyInspectFn(value, options);
}

let clearTimeoutFn;
let setUnrefTimeoutFn;
function lazyTimers() {
  if (setUnrefTimeoutFn === undefined) {
    ({ setUnrefTimeout: setUnrefTimeoutFn } = require('internal/timers'));
    ({ clearTimeout: clearTimeoutFn } = require('timers'));
  }
}

let DOMExceptionClass;
function newDOMException(message, name) {
  DOMExceptionClass ??= require('internal/util').lazyDOMExceptionClass();
  return new DOMExceptionClass(message, name);
}

function customInspect(self, obj, depth, options) {
  if (depth < 0)
    return self;

  const opts = { ...options, depth: options.depth == null ? null : options.depth - 1 };

  return `${self.constructor.name} ${lazyInspect(obj, opts)}`;
}

function validateThisAbortSignal(obj) {
  if (obj?.[kAborted] === undefined)
    throw new ERR_INVALID_THIS('AbortSignal');
}

class AbortSignal extends EventTarget {
  // Signals come from AbortController and the static factories only.
  constructor(key) {
    if (key !== kDontThrowSymbol) {
      throw new ERR_ILLEGAL_CONSTRUCTOR();
    }
    super();
    this[kAborted] = false;
    this[kReason] = undefined;
  }

  get aborted() {
    validateThisAbortSignal(this);
    return !!this[kAborted];
  }

  get reason() {
    validateThisAbortSignal(this);
    return this[kReason];
  }

  throwIfAborted() {
    validateThisAbortSignal(this);
    if (this[kAborted]) {
      throw this[kReason];
    }
  }

  [kInspect](depth, options) {
    return customInspect(this, {
      aborted: this.aborted,
    }, depth, options);
  }

  // A signal that is already aborted with `reason`.
  static abort(
    reason = newDOMException('This operation was aborted', 'AbortError')) {
    return createAbortSignal(true, reason);
  }

  // A signal that aborts with a "TimeoutError" after `delay` ms. Its timer
  // does not keep the loop alive: nobody can be waiting for an abort that
  // only a timer would deliver once the loop has nothing else to do.
  static timeout(delay) {
    validateUint32(delay, 'delay', false);
    const signal = createAbortSignal();
    lazyTimers();
    const timeout = setUnrefTimeoutFn(() => {
      abortSignal(signal, newDOMException(
        'The operation was aborted due to timeout', 'TimeoutError'));
    }, delay);
    signal[kTimeoutTimer] = timeout;
    return signal;
  }
}

const kTimeoutTimer = Symbol('kTimeoutTimer');

ObjectDefineProperties(AbortSignal.prototype, {
  aborted: { __proto__: null, enumerable: true },
  reason: { __proto__: null, enumerable: true },
  throwIfAborted: { __proto__: null, enumerable: true },
});

ObjectDefineProperty(AbortSignal.prototype, SymbolToStringTag, {
  __proto__: null,
  writable: false,
  enumerable: false,
  configurable: true,
  value: 'AbortSignal',
});

defineEventHandler(AbortSignal.prototype, 'abort');

function createAbortSignal(aborted = false, reason = undefined) {
  const signal = new AbortSignal(kDontThrowSymbol);
  signal[kAborted] = aborted;
  signal[kReason] = reason;
  return signal;
}

// Aborts once: later aborts keep the first reason and fire nothing.
function abortSignal(signal, reason) {
  if (signal[kAborted]) return;
  signal[kAborted] = true;
  signal[kReason] = reason;
  if (signal[kTimeoutTimer] !== undefined) {
    lazyTimers();
    clearTimeoutFn(signal[kTimeoutTimer]);
    signal[kTimeoutTimer] = undefined;
  }
  const event = new Event('abort', {
    [kTrustEvent]: true,
  });
  signal.dispatchEvent(event);
}

class AbortController {
  #signal = createAbortSignal();

  get signal() {
    validateThisAbortController(this);
    return this.#signal;
  }

  abort(reason = newDOMException('This operation was aborted', 'AbortError')) {
    validateThisAbortController(this);
    abortSignal(this.#signal, reason);
  }

  [kInspect](depth, options) {
    return customInspect(this, {
      signal: this.signal,
    }, depth, options);
  }
}

function validateThisAbortController(obj) {
  if (!(obj instanceof AbortController))
    throw new ERR_INVALID_THIS('AbortController');
}

ObjectDefineProperties(AbortController.prototype, {
  signal: { __proto__: null, enumerable: true },
  abort: { __proto__: null, enumerable: true },
});

ObjectDefineProperty(AbortController.prototype, SymbolToStringTag, {
  __proto__: null,
  writable: false,
  enumerable: false,
  configurable: true,
  value: 'AbortController',
});

module.exports = {
  AbortController,
  AbortSignal,
  abortSignal,
  createAbortSignal,
};
