'use strict';

// The tick queue (process.nextTick) and queueMicrotask.
//
// Order of work after each callback from native code: every queued tick,
// then the engine's microtasks (promise jobs), again while either queue got
// new work, then the report of promise rejections nobody handled. The
// native side reads the two flags of `tickInfo` to skip calling us when
// there is nothing to do.

const {
  Array,
  ObjectPrototype,
  ReflectApply,
} = primordials;

const {
  // [kHasTickScheduled, kHasRejectionToWarn], shared with native code.
  tickInfo,
  // Runs the engine's microtask queue to completion.
  runMicrotasks,
  setTickCallback,
  enqueueMicrotask,
} = internalBinding('task_queue');

const {
  hasRejectionToWarn,
  setHasRejectionToWarn,
  listenForRejections,
  processPromiseRejections,
} = require('internal/process/promises');

const { validateFunction } = require('internal/validators');

// Async hooks: ticks and microtasks are async resources.
const {
  symbols: { async_id_symbol, trigger_async_id_symbol },
  newAsyncId,
  getDefaultTriggerAsyncId,
  initHooksExist,
  destroyHooksExist,
  emitInit,
  emitBefore,
  emitAfter,
  emitDestroy,
  trimExecutionResources,
} = require('internal/async_hooks');

const FixedQueue = require('internal/fixed_queue');

const {
  privateSymbols: { exiting_aliased_Uint32Array },
} = internalBinding('util');

// The cell behind the process._exiting accessor, read directly: nextTick
// runs several times per stream chunk and the getter call is not free.
let exitingFlags;

const kHasTickScheduled = 0;

function hasTickScheduled() {
  return tickInfo[kHasTickScheduled] === 1;
}

function setHasTickScheduled(value) {
  tickInfo[kHasTickScheduled] = value ? 1 : 0;
}

const queue = new FixedQueue();

// A tick is a plain object with four own data properties. An object literal
// with computed keys keeps its properties in slots allocated apart from the
// object, which for a million queued ticks makes malloc the largest cost;
// properties added to an empty object fit in the object itself. Adding by
// assignment is the same as defining while Object.prototype has none of the
// four keys (it has no prototype of its own); when it has one, the literal
// defines them without calling its accessors.
function newTickObject(asyncId, triggerAsyncId, callback, args) {
  if (!(async_id_symbol in ObjectPrototype ||
        trigger_async_id_symbol in ObjectPrototype ||
        'callback' in ObjectPrototype || 'args' in ObjectPrototype)) {
    const tick = {};
    tick[async_id_symbol] = asyncId;
    tick[trigger_async_id_symbol] = triggerAsyncId;
    tick.callback = callback;
    tick.args = args;
    return tick;
  }
  return {
    [async_id_symbol]: asyncId,
    [trigger_async_id_symbol]: triggerAsyncId,
    callback,
    args,
  };
}

// Between two timers or immediates: microtasks only when that is all there
// is, else the full tick processing.
function runNextTicks() {
  if (!hasTickScheduled() && !hasRejectionToWarn())
    runMicrotasks();
  if (!hasTickScheduled() && !hasRejectionToWarn())
    return;

  processTicksAndRejections();
}

function processTicksAndRejections() {
  let tock;
  do {
    while ((tock = queue.shift()) !== null) {
      const asyncId = tock[async_id_symbol];
      emitBefore(asyncId, tock[trigger_async_id_symbol], tock);

      const callback = tock.callback;
      if (tock.args === undefined) {
        callback();
      } else {
        const args = tock.args;
        switch (args.length) {
          case 1: callback(args[0]); break;
          case 2: callback(args[0], args[1]); break;
          case 3: callback(args[0], args[1], args[2]); break;
          case 4: callback(args[0], args[1], args[2], args[3]); break;
          default: ReflectApply(callback, undefined, args);
        }
      }

      if (destroyHooksExist())
        emitDestroy(asyncId);

      // The next tick's push overwrites the slot; trimmed once below.
      emitAfter(asyncId, true);
    }
    trimExecutionResources();
    runMicrotasks();
  } while (!queue.isEmpty() || processPromiseRejections());
  setHasTickScheduled(false);
  setHasRejectionToWarn(false);
}

// Runs `callback(...args)` once the current operation has finished, before
// any promise job and any I/O.
function nextTick(callback) {
  if (typeof callback !== 'function')
    validateFunction(callback, 'callback');

  // Nothing runs any more once the process is exiting.
  exitingFlags ??= process[exiting_aliased_Uint32Array];
  if (exitingFlags[0] === 1)
    return;

  let args;
  switch (arguments.length) {
    case 1: break;
    case 2: args = [arguments[1]]; break;
    case 3: args = [arguments[1], arguments[2]]; break;
    case 4: args = [arguments[1], arguments[2], arguments[3]]; break;
    default:
      args = new Array(arguments.length - 1);
      for (let i = 1; i < arguments.length; i++)
        args[i - 1] = arguments[i];
  }

  if (queue.isEmpty())
    setHasTickScheduled(true);
  const asyncId = newAsyncId();
  const triggerAsyncId = getDefaultTriggerAsyncId();
  const tickObject = newTickObject(asyncId, triggerAsyncId, callback, args);
  if (initHooksExist())
    emitInit(asyncId, 'TickObject', triggerAsyncId, tickObject);
  queue.push(tickObject);
}

let triggerUncaughtException;

// A throwing microtask is reported as an uncaught exception, not as a
// rejection: there is no promise the caller could have handled.
// The microtask is an async resource, so stores and hooks follow it.
let AsyncResource;
function queueMicrotask(callback) {
  validateFunction(callback, 'callback');
  AsyncResource ??= require('async_hooks').AsyncResource;
  const resource = new AsyncResource('Microtask', {
    triggerAsyncId: getDefaultTriggerAsyncId(),
    requireManualDestroy: true,
  });
  enqueueMicrotask(() => {
    try {
      resource.runInAsyncScope(callback);
    } catch (error) {
      triggerUncaughtException ??=
        internalBinding('errors').triggerUncaughtException;
      triggerUncaughtException(error, false);
    } finally {
      resource.emitDestroy();
    }
  });
}

module.exports = {
  setupTaskQueue() {
    // Sets the engine's promise-rejection callback.
    listenForRejections();
    setTickCallback(processTicksAndRejections);
    return {
      nextTick,
      runNextTicks,
    };
  },
  queueMicrotask,
};
