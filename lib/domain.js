'use strict';

// Domains route the errors of a group of operations, including the callbacks
// they schedule, to one 'error' listener instead of ending the process.

const {
  ArrayPrototypeEvery,
  ArrayPrototypeIndexOf,
  ArrayPrototypeLastIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  ObjectDefineProperty,
  ReflectApply,
  SafeMap,
  SafeWeakSet,
} = primordials;

const EventEmitter = require('events');
const {
  codes: { ERR_INVALID_THIS },
} = require('internal/errors');
const { validateFunction } = require('internal/validators');
const { createHook } = require('async_hooks');
const {
  setUncaughtExceptionCaptureCallback,
} = require('internal/process/execution');

// The real domains: their methods refuse any other receiver, since a forged
// one on the stack would break every later callback.
const domains = new SafeWeakSet();
function checkDomain(receiver) {
  if (!domains.has(receiver)) throw new ERR_INVALID_THIS('Domain');
}

// The active domains, innermost last.
const stack = [];
exports._stack = stack;
exports.active = null;

// The domain a resource, emitter, error or function belongs to, as a
// property that stays out of listings.
function markDomain(target, value) {
  ObjectDefineProperty(target, 'domain', {
    __proto__: null,
    configurable: true,
    enumerable: false,
    value,
    writable: true,
  });
}

// The domain that was active when each async resource was made; its
// callbacks run inside it.
const pairing = new SafeMap();
const asyncHook = createHook({
  init(asyncId, type, triggerAsyncId, resource) {
    if (domains.has(process.domain)) {
      pairing.set(asyncId, process.domain);
      if (resource !== null && typeof resource === 'object' &&
          resource.domain === undefined) {
        markDomain(resource, process.domain);
      }
    }
  },
  before(asyncId) {
    const current = pairing.get(asyncId);
    if (current !== undefined) current.enter();
  },
  after(asyncId) {
    const current = pairing.get(asyncId);
    if (current !== undefined) current.exit();
  },
  destroy(asyncId) {
    pairing.delete(asyncId);
  },
});

// Uncaught errors go to the active domain while any domain on the stack
// listens for them.
function updateExceptionCapture() {
  setUncaughtExceptionCaptureCallback(null);
  if (!ArrayPrototypeEvery(stack,
                           (domain) => domain.listenerCount('error') === 0)) {
    setUncaughtExceptionCaptureCallback((er) => {
      // process.domain is writable; the stack holds only real domains.
      const active = domains.has(process.domain) ?
        process.domain : stack[stack.length - 1];
      return active._errorHandler(er);
    });
  }
}

// The first 'uncaughtException' listener always leaves every domain: the
// process listener handles the error outside of them. The REPL recognises
// it by its name.
function domainUncaughtExceptionClear() {
  stack.length = 0;
  exports.active = process.domain = null;
  updateExceptionCapture();
}

process.on('newListener', (name, listener) => {
  if (name === 'uncaughtException' &&
      listener !== domainUncaughtExceptionClear) {
    process.removeListener(name, domainUncaughtExceptionClear);
    process.prependListener(name, domainUncaughtExceptionClear);
  }
});

process.on('removeListener', (name, listener) => {
  if (name === 'uncaughtException' &&
      listener !== domainUncaughtExceptionClear &&
      process.listenerCount('uncaughtException') === 1) {
    process.removeListener(name, domainUncaughtExceptionClear);
  }
});

class Domain extends EventEmitter {
  constructor() {
    super();
    domains.add(this);
    this.members = [];
    asyncHook.enable();
    this.on('removeListener', updateExceptionCapture);
    this.on('newListener', (name) => {
      if (name === 'error') process.nextTick(updateExceptionCapture);
    });
  }

  enter() {
    checkDomain(this);
    // Entering twice is allowed: each enter is undone by one exit.
    exports.active = process.domain = this;
    ArrayPrototypePush(stack, this);
    updateExceptionCapture();
  }

  exit() {
    checkDomain(this);
    // Leaving a domain leaves every domain entered after it as well.
    const index = ArrayPrototypeLastIndexOf(stack, this);
    if (index === -1) return;
    ArrayPrototypeSplice(stack, index);
    exports.active = stack.length === 0 ? null : stack[stack.length - 1];
    process.domain = exports.active;
    updateExceptionCapture();
  }

  // Whether the error was handled.
  _errorHandler(er) {
    checkDomain(this);
    let caught = false;
    if ((typeof er === 'object' && er !== null) || typeof er === 'function') {
      markDomain(er, this);
      er.domainThrown = true;
    }
    // The handler does not run inside the domain whose error it handles.
    while (exports.active === this) this.exit();

    if (stack.length === 0) {
      if (this.listenerCount('error') > 0) {
        setUncaughtExceptionCaptureCallback(null);
        try {
          caught = this.emit('error', er);
        } finally {
          updateExceptionCapture();
        }
      }
    } else {
      try {
        caught = this.emit('error', er);
      } catch (er2) {
        // The handler threw: an outer domain may take the new error.
        updateExceptionCapture();
        if (stack.length === 0) throw er2;
        exports.active = process.domain = stack[stack.length - 1];
        caught = process.domain._errorHandler(er2);
      }
    }
    // An uncaught error ends the tick; no domain stays entered across it.
    domainUncaughtExceptionClear();
    return caught;
  }

  add(ee) {
    checkDomain(this);
    if (ee.domain === this) return;
    if (ee.domain) ee.domain.remove(ee);
    markDomain(ee, this);
    ArrayPrototypePush(this.members, ee);
  }

  remove(ee) {
    checkDomain(this);
    ee.domain = null;
    const index = ArrayPrototypeIndexOf(this.members, ee);
    if (index !== -1) ArrayPrototypeSplice(this.members, index, 1);
  }

  run(fn, ...args) {
    checkDomain(this);
    validateFunction(fn, 'fn');
    this.enter();
    const ret = ReflectApply(fn, this, args);
    this.exit();
    return ret;
  }

  intercept(cb) {
    checkDomain(this);
    validateFunction(cb, 'cb');
    const self = this;
    function runIntercepted(...args) {
      const er = args[0];
      if (er) {
        if (typeof er === 'object' && er !== null) {
          er.domainEmitter = this;
          er.domainThrown = false;
          markDomain(er, self);
        }
        self.emit('error', er);
        return;
      }
      self.enter();
      const ret = ReflectApply(cb, this, ArrayPrototypeSplice(args, 1));
      self.exit();
      return ret;
    }
    runIntercepted.domain = this;
    return runIntercepted;
  }

  bind(cb) {
    checkDomain(this);
    validateFunction(cb, 'cb');
    const self = this;
    function runBound(...args) {
      self.enter();
      const ret = ReflectApply(cb, this, args);
      self.exit();
      return ret;
    }
    markDomain(runBound, this);
    return runBound;
  }
}

exports.Domain = Domain;

exports.create = exports.createDomain = function createDomain() {
  return new Domain();
};
