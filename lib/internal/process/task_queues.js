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

// `var`, as is the queue's state below: optimized code checks a closed-over
// `const` or `let` for initialization at every read. (The async-hook
// bindings stay `const`: as `var` they made a server's requests dearer.)
var {
  // [kHasTickScheduled, kHasRejectionToWarn], shared with native code.
  tickInfo,
  // Runs the engine's microtask queue to completion.
  runMicrotasks,
  // True when promise jobs are queued (leaving them); else the empty
  // checkpoint is completed, as runMicrotasks() would.
  checkpointUnlessQueued,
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
  getDefaultTriggerAsyncId,
  initHooksExist,
  emitInit,
  emitBefore,
  emitAfter,
  emitDestroy,
  popAsyncContext,
  trimExecutionResources,
  kLazyResource,
  setLazyResourceMaker,
} = require('internal/async_hooks');

const {
  async_hook_fields,
  async_id_fields,
  execution_async_resources,
  constants: {
    kInit, kBefore, kAfter, kDestroy, kStackLength,
    kExecutionAsyncId, kTriggerAsyncId, kAsyncIdCounter, kDefaultTriggerAsyncId,
  },
} = internalBinding('async_wrap');

const {
  privateSymbols: { exiting_aliased_Uint32Array },
} = internalBinding('util');

// The cell behind the process._exiting accessor, read directly: nextTick
// runs several times per stream chunk and the getter call is not free.
var exitingFlags;

var kHasTickScheduled = 0;
var kHasRejectionToWarn = 1;

function hasTickScheduled() {
  return tickInfo[kHasTickScheduled] === 1;
}

function setHasTickScheduled(value) {
  tickInfo[kHasTickScheduled] = value ? 1 : 0;
}

// The queue is a chain of arrays, dropped once drained (the last one is
// reused), holding one record per tick in order. Most ticks have no
// arguments, the next async id and the trigger id of the tick before: they
// take one slot, their callback. Any other tick takes four, [asyncId,
// triggerAsyncId, callback, args], or [asyncId, triggerAsyncId, tickObject,
// kTickObject] when an init hook has seen its object (it runs from the
// object then). A million queued ticks are then a few arrays of the size
// the callbacks alone would need, not a million objects.
var kChunkSlots = 4096;
var kTickObject = {};

class TickChunk {
  constructor() {
    this.slots = new Array(kChunkSlots);
    this.bottom = 0;
    this.top = 0;
    this.next = null;
  }
}

var queueHead = new TickChunk();
var queueTail = queueHead;
// The ids of the last tick pushed; the reader keeps its own copy.
var pushedAsyncId = -1;
var pushedTriggerAsyncId = -1;

function queueIsEmpty() {
  return queueTail.bottom === queueTail.top && queueTail.next === null;
}

// A record of four slots; nextTick writes the one-slot ones itself.
function queuePush(asyncId, triggerAsyncId, callback, args) {
  let chunk = queueHead;
  let top = chunk.top;
  if (top > kChunkSlots - 4) {
    chunk = queueHead = chunk.next = new TickChunk();
    top = 0;
  }
  const slots = chunk.slots;
  slots[top] = asyncId;
  slots[top + 1] = triggerAsyncId;
  slots[top + 2] = callback;
  slots[top + 3] = args;
  chunk.top = top + 4;
  pushedAsyncId = asyncId;
  pushedTriggerAsyncId = triggerAsyncId;
}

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

// A tick that no init hook saw gets its object only if something asks for
// the running resource: until then its stack slot holds the marker and
// these hold its callback and arguments, two per stack depth.
var lazyTicks = [];

setLazyResourceMaker((index) => {
  const tick = newTickObject(async_id_fields[kExecutionAsyncId],
                             async_id_fields[kTriggerAsyncId],
                             lazyTicks[2 * index], lazyTicks[2 * index + 1]);
  execution_async_resources[index] = tick;
  return tick;
});

// Runs the ticks, with the microtasks run from here (process._tickCallback):
// microtasks only when that is all there is, else the full tick processing.
function runNextTicks() {
  if (!hasTickScheduled() && !hasRejectionToWarn())
    runMicrotasks();
  if (!hasTickScheduled() && !hasRejectionToWarn())
    return;

  do {
    processTicksAndRejections(false);
    runMicrotasks();
  } while (!ticksDone());
}

// Between two timers or immediates: the same work as runNextTicks(), but
// promise jobs are not run from here. Once some are queued this returns
// true, and the native caller runs them (and whatever ticks they queue) with
// nothing of script below them, where awaits resume fastest. Ticks alone
// still run from here: two calls from native code would cost more.
function tasksPending() {
  if (tickInfo[kHasTickScheduled] !== 1 &&
      tickInfo[kHasRejectionToWarn] !== 1) {
    if (checkpointUnlessQueued())
      return true;
    if (tickInfo[kHasTickScheduled] !== 1 &&
        tickInfo[kHasRejectionToWarn] !== 1)
      return false;
  }
  do {
    processTicksAndRejections(false);
    if (checkpointUnlessQueued())
      return true;
  } while (!ticksDone());
  return false;
}

// After the microtasks: true, with the flags cleared, once neither a tick
// nor a rejection report is left to run.
function ticksDone() {
  if (!queueIsEmpty() || processPromiseRejections())
    return false;
  setHasTickScheduled(false);
  setHasRejectionToWarn(false);
  return true;
}

// The ids of the last tick taken off the queue.
var shiftedAsyncId = -1;
var shiftedTriggerAsyncId = -1;

// Runs every queued tick, then returns true for the microtasks to be run
// and this to be called again with `afterMicrotasks` set; false once
// neither a tick nor a rejection report is left. After a callback from the
// event loop the native side runs the microtasks, and does not call again
// when both flags are clear by then (a tick that a microtask queues sets
// the first again).
//
// While no before or after hook is set nothing can run between two ticks,
// so a tick whose context is still on top of the stack when it returns
// leaves it there and the next one takes the entry over (the same state as
// a pop and a push); any other case pops and pushes as usual.
function processTicksAndRejections(afterMicrotasks) {
  if (afterMicrotasks && ticksDone())
    return false;
  // The stack length while the last tick's entry is on top, else -1.
  let depth = -1;
  let asyncId = 0;
  // The ids of the last record read, which a one-slot record counts on.
  let queuedAsyncId = shiftedAsyncId;
  let queuedTriggerAsyncId = shiftedTriggerAsyncId;
  for (;;) {
    let chunk = queueTail;
    let index = chunk.bottom;
    if (index === chunk.top) {
      if (chunk.next === null) {
        chunk.bottom = chunk.top = 0;
        break;
      }
      chunk = queueTail = chunk.next;
      index = 0;
    }
    const slots = chunk.slots;
    let callback = slots[index];
    let args;
    let resource = kLazyResource;
    if (typeof callback === 'function') {
      queuedAsyncId++;
      slots[index] = undefined;
      chunk.bottom = index + 1;
    } else {
      queuedAsyncId = callback;
      queuedTriggerAsyncId = slots[index + 1];
      callback = slots[index + 2];
      args = slots[index + 3];
      slots[index + 2] = undefined;
      slots[index + 3] = undefined;
      chunk.bottom = index + 4;
    }
    // Kept before the call: a tick that throws leaves the rest queued.
    shiftedAsyncId = queuedAsyncId;
    shiftedTriggerAsyncId = queuedTriggerAsyncId;
    asyncId = queuedAsyncId;
    let triggerAsyncId = queuedTriggerAsyncId;
    if (args === kTickObject) {
      resource = callback;
      asyncId = resource[async_id_symbol];
      triggerAsyncId = resource[trigger_async_id_symbol];
      callback = resource.callback;
      args = resource.args;
    }

    if (depth !== -1 && async_hook_fields[kBefore] === 0) {
      const offset = depth - 1;
      execution_async_resources[offset] = resource;
      lazyTicks[2 * offset] = callback;
      lazyTicks[2 * offset + 1] = args;
      async_id_fields[kExecutionAsyncId] = asyncId;
      async_id_fields[kTriggerAsyncId] = triggerAsyncId;
    } else {
      if (depth !== -1)
        popAsyncContext(async_id_fields[kExecutionAsyncId], true);
      const offset = async_hook_fields[kStackLength];
      lazyTicks[2 * offset] = callback;
      lazyTicks[2 * offset + 1] = args;
      emitBefore(asyncId, triggerAsyncId, resource);
      depth = offset + 1;
    }

    if (args === undefined) {
      callback();
    } else {
      switch (args.length) {
        case 1: callback(args[0]); break;
        case 2: callback(args[0], args[1]); break;
        case 3: callback(args[0], args[1], args[2]); break;
        case 4: callback(args[0], args[1], args[2], args[3]); break;
        default: ReflectApply(callback, undefined, args);
      }
    }

    if (async_hook_fields[kDestroy] !== 0)
      emitDestroy(asyncId);

    if (async_hook_fields[kAfter] !== 0 ||
        async_hook_fields[kStackLength] !== depth ||
        async_id_fields[kExecutionAsyncId] !== asyncId) {
      // The next tick's push overwrites the slot; trimmed by the caller.
      emitAfter(asyncId, true);
      lazyTicks[2 * depth - 2] = undefined;
      lazyTicks[2 * depth - 1] = undefined;
      depth = -1;
    }
  }
  if (depth !== -1) {
    popAsyncContext(asyncId, true);
    lazyTicks[2 * depth - 2] = undefined;
    lazyTicks[2 * depth - 1] = undefined;
  }
  trimExecutionResources();
  setHasTickScheduled(false);
  return true;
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

  // newAsyncId() and getDefaultTriggerAsyncId() written out, and the
  // common record pushed here: calls the engine does not inline cost more
  // than the rest of this function.
  const asyncId = ++async_id_fields[kAsyncIdCounter];
  let triggerAsyncId = async_id_fields[kDefaultTriggerAsyncId];
  if (triggerAsyncId < 0)
    triggerAsyncId = async_id_fields[kExecutionAsyncId];
  let chunk = queueHead;
  let top = chunk.top;
  if (chunk === queueTail && top === chunk.bottom)
    setHasTickScheduled(true);
  if (args === undefined && asyncId === pushedAsyncId + 1 &&
      triggerAsyncId === pushedTriggerAsyncId &&
      async_hook_fields[kInit] === 0) {
    if (top === kChunkSlots) {
      chunk = queueHead = chunk.next = new TickChunk();
      top = 0;
    }
    chunk.slots[top] = callback;
    chunk.top = top + 1;
    pushedAsyncId = asyncId;
    return;
  }
  if (initHooksExist()) {
    const tickObject = newTickObject(asyncId, triggerAsyncId, callback, args);
    emitInit(asyncId, 'TickObject', triggerAsyncId, tickObject);
    queuePush(asyncId, triggerAsyncId, tickObject, kTickObject);
  } else {
    queuePush(asyncId, triggerAsyncId, callback, args);
  }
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
      tasksPending,
    };
  },
  queueMicrotask,
  // The original, for code that relies on ticks running in queue order.
  nextTick,
};
