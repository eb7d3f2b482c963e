'use strict';

// Bindings are `var` as in internal/timers: they are read on every call.
var {
  ObjectDefineProperty,
  ObjectDefineProperties,
} = primordials;

var {
  immediateInfo,
  toggleImmediateRef,
} = internalBinding('timers');
var {
  Timeout,
  Immediate,
  insert,
  knownTimersById,
  kRefed,
  immediateInfoFields: {
    kCount,
    kRefCount,
  },
  immediateQueue,
  outstandingQueue,
  unenroll,
  active,
  unrefActive,
} = require('internal/timers');
var { validateFunction } = require('internal/validators');
// Async hooks: destroy for immediates cleared before they ran.
var {
  destroyHooksExist,
  emitDestroy,
  symbols: { async_id_symbol },
} = require('internal/async_hooks');

// The arguments a timer passes to its callback: those after the first
// `skip` ones, or undefined when there are none.
function callbackArguments(argv, skip) {
  if (argv.length <= skip) return undefined;
  const args = [];
  for (let i = skip; i < argv.length; i++) args[i - skip] = argv[i];
  return args;
}

// The same for up to three arguments, passed by name: the callers then need
// no arguments object, which the engine would otherwise make on every call.
function namedArguments(count, arg1, arg2, arg3) {
  switch (count) {
    case 1: return [arg1];
    case 2: return [arg1, arg2];
    case 3: return [arg1, arg2, arg3];
  }
  return undefined;
}

function setTimeout(callback, after, arg1, arg2, arg3) {
  // The check's wrapper (rest arguments, Reflect.apply) costs a good part
  // of the call: it runs only to throw.
  if (typeof callback !== 'function') validateFunction(callback, 'callback');
  const extra = arguments.length - 2;
  const args = extra <= 3 ?
    namedArguments(extra, arg1, arg2, arg3) : callbackArguments(arguments, 2);
  const timeout = new Timeout(callback, after, args, false, true);
  insert(timeout, timeout._idleTimeout);
  return timeout;
}

// Accepts a timer object or the primitive id that its
// Symbol.toPrimitive returned.
function clearTimeout(timer) {
  if (timer && timer._onTimeout) {
    timer._onTimeout = null;
    unenroll(timer);
    return;
  }
  if (typeof timer === 'number' || typeof timer === 'string') {
    const timerInstance = knownTimersById[timer];
    if (timerInstance !== undefined) {
      timerInstance._idleTimeout = -1;
      unenroll(timerInstance);
    }
  }
}

function setInterval(callback, repeat, arg1, arg2, arg3) {
  if (typeof callback !== 'function') validateFunction(callback, 'callback');
  const extra = arguments.length - 2;
  const args = extra <= 3 ?
    namedArguments(extra, arg1, arg2, arg3) : callbackArguments(arguments, 2);
  const timeout = new Timeout(callback, repeat, args, true, true);
  insert(timeout, timeout._idleTimeout);
  return timeout;
}

// Intervals and timeouts are the same kind of object.
function clearInterval(timer) {
  clearTimeout(timer);
}

function setImmediate(callback, arg1, arg2, arg3) {
  if (typeof callback !== 'function') validateFunction(callback, 'callback');
  const extra = arguments.length - 1;
  return new Immediate(callback, extra <= 3 ?
    namedArguments(extra, arg1, arg2, arg3) : callbackArguments(arguments, 1));
}

function clearImmediate(immediate) {
  // Anything but a pending immediate (a timeout, a plain object) is ignored:
  // the counts below belong to the immediate queue.
  if (!(immediate instanceof Immediate) || immediate._destroyed !== false)
    return;

  immediateInfo[kCount]--;
  immediate._destroyed = true;

  if (immediate[kRefed] && --immediateInfo[kRefCount] === 0)
    toggleImmediateRef(false);
  immediate[kRefed] = null;

  immediate._onImmediate = null;

  // Async hooks: a cleared immediate never runs, so it is retired here.
  if (destroyHooksExist())
    emitDestroy(immediate[async_id_symbol]);

  // The rest of an interrupted run starts after it, as its links are cut.
  if (immediate === outstandingQueue.head)
    outstandingQueue.head = immediate._idleNext;
  immediateQueue.remove(immediate);
}

// The promise forms, for util.promisify(setTimeout) and friends; loaded on
// first use so that plain timer users never load them.
var lazyPromises;
function timersPromises() {
  lazyPromises ??= require('timers/promises');
  return lazyPromises;
}

var promisifyCustom = require('internal/util').promisify?.custom;
if (typeof promisifyCustom === 'symbol') {
  ObjectDefineProperty(setTimeout, promisifyCustom, {
    __proto__: null,
    enumerable: true,
    get() {
      return timersPromises().setTimeout;
    },
  });
  ObjectDefineProperty(setImmediate, promisifyCustom, {
    __proto__: null,
    enumerable: true,
    get() {
      return timersPromises().setImmediate;
    },
  });
}

module.exports = {
  setTimeout,
  clearTimeout,
  setImmediate,
  clearImmediate,
  setInterval,
  clearInterval,
  // Kept for stream code that manages idle timers by hand.
  _unrefActive: unrefActive,
  active,
};

ObjectDefineProperties(module.exports, {
  promises: {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      return timersPromises();
    },
  },
});
