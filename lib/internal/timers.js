'use strict';

// Timers and immediates.
//
// Timeouts are grouped by duration: every timeout of the same duration goes
// into one linked list (`TimersList`), in start order, so each list expires
// front to back. The lists sit in a priority queue ordered by their next
// expiry. The native side keeps a single libuv timer per environment and
// calls `processTimers(now)` when it fires; that runs every list that is due
// and returns the next expiry, negative when no referenced timeout remains,
// so the native timer only keeps the loop alive when it must.
//
// Immediates are one linked list run by `processImmediate()` from the
// loop's check phase. The native side shares three counters with us
// (`immediateInfo`): how many immediates exist, how many are referenced,
// and whether a run was cut short by an exception and must resume.
//
// The module's bindings are `var`: they are read on every timer and
// immediate, and optimized code checks a closed-over `const` or `let` for
// initialization at each read.

var {
  MathMax,
  MathTrunc,
  NumberIsFinite,
  NumberMIN_SAFE_INTEGER,
  ObjectCreate,
  ReflectApply,
  Symbol,
  SymbolToPrimitive,
} = primordials;

var binding = internalBinding('timers');
var {
  scheduleTimer,
  toggleTimerRef,
  getLibuvNow,
  immediateInfo,
  // [0]: the count of referenced timeouts, kept here and read natively.
  timerInfo,
  toggleImmediateRef,
} = binding;

var {
  codes: { ERR_OUT_OF_RANGE },
} = require('internal/errors');
var { validateNumber } = require('internal/validators');

var L = require('internal/linkedlist');

// Async hooks: timeouts and immediates are async resources.
var {
  symbols: { async_id_symbol, trigger_async_id_symbol },
  newAsyncId,
  getDefaultTriggerAsyncId,
  initHooksExist,
  destroyHooksExist,
  emitInit,
  emitBefore,
  emitAfterInQueue,
  emitDestroy,
  trimExecutionResources,
} = require('internal/async_hooks');

function initAsyncResource(resource, type) {
  const asyncId = resource[async_id_symbol] = newAsyncId();
  const triggerAsyncId =
    resource[trigger_async_id_symbol] = getDefaultTriggerAsyncId();
  if (initHooksExist())
    emitInit(asyncId, type, triggerAsyncId, resource);
}
var PriorityQueue = require('internal/priority_queue');

// Indices into `immediateInfo`.
var kCount = 0;
var kRefCount = 1;
var kHasOutstanding = 2;

// The largest delay libuv and the web platform accept: 2^31 - 1 ms.
var TIMEOUT_MAX = 2 ** 31 - 1;

var kRefed = Symbol('refed');
var kHasPrimitive = Symbol('kHasPrimitive');
var kTimerId = Symbol('timerId');
// Where a stream keeps its idle timer.
var kTimeout = Symbol('timeout');

// Timers that were turned into a primitive id, so clearTimeout(id) works.
var knownTimersById = ObjectCreate(null);

// Ids for the numeric form of timers; each timer gets one on creation.
var timerIdCounter = 1;

// The expiry of the earliest list, as last told to the native timer.
var nextExpiry = Infinity;
// Lists are told apart by a creation id when their expiries are equal, so
// lists created earlier run first.
var timerListId = NumberMIN_SAFE_INTEGER;

var timerListQueue = new PriorityQueue(compareTimersLists, setPosition);
// Duration -> TimersList.
var timerListMap = ObjectCreate(null);

// While referenced timeouts exist the native timer keeps the loop alive.
function incRefCount() {
  if (timerInfo[0]++ === 0) toggleTimerRef(true);
}

function decRefCount() {
  if (--timerInfo[0] === 0) toggleTimerRef(false);
}

function compareTimersLists(a, b) {
  const expiryDiff = a.expiry - b.expiry;
  if (expiryDiff === 0) {
    if (a.id < b.id) return -1;
    if (a.id > b.id) return 1;
  }
  return expiryDiff;
}

function setPosition(list, pos) {
  list.priorityQueuePosition = pos;
}

function emitTimeoutOverflowWarning(after) {
  process.emitWarning(`${after} does not fit into a 32-bit signed integer.` +
                      '\nTimeout duration was set to 1.',
                      'TimeoutOverflowWarning');
}

class Timeout {
  // `after` is the delay in ms (converted to a number; out of range or not
  // a number means 1), `args` the callback's arguments (or undefined),
  // `isRepeat` makes it an interval, `isRefed` keeps the loop alive.
  constructor(callback, after, args, isRepeat, isRefed) {
    after *= 1; // Coalesce to a number or NaN.
    if (!(after >= 1 && after <= TIMEOUT_MAX)) {
      if (after > TIMEOUT_MAX) emitTimeoutOverflowWarning(after);
      after = 1;
    }

    this._idleTimeout = after;
    this._idlePrev = this;
    this._idleNext = this;
    this._idleStart = null;
    // Non-null while pending; cleared when the timeout is cleared.
    this._onTimeout = callback;
    this._timerArgs = args;
    this._repeat = isRepeat ? after : null;
    this._destroyed = false;
    if (isRefed) incRefCount();
    this[kRefed] = isRefed;
    this[kHasPrimitive] = false;
    this[kTimerId] = timerIdCounter++;

    initAsyncResource(this, 'Timeout');
  }

  // Restarts the countdown from now, with the same duration and callback.
  refresh() {
    const msecs = this._idleTimeout;
    const prev = this._idlePrev;
    if (prev !== null && !this._destroyed) {
      // Already the youngest of its list (a socket refreshed again within
      // one request): only the start moves, and every other timer of the
      // list started no later, so the list stays in start order.
      if (prev.msecs === msecs && prev instanceof TimersList) {
        this._idleStart = getLibuvNow();
        return this;
      }
      // Pending, and its duration's list exists: it moves to that list's
      // young end, with its reference state as it is.
      const list = timerListMap[msecs];
      if (list !== undefined) {
        const next = this._idleNext;
        next._idlePrev = prev;
        prev._idleNext = next;
        this._idleStart = getLibuvNow();
        const youngest = list._idleNext;
        this._idleNext = youngest;
        youngest._idlePrev = this;
        this._idlePrev = list;
        list._idleNext = this;
        return this;
      }
    }
    if (this[kRefed]) active(this);
    else unrefActive(this);
    return this;
  }

  unref() {
    if (this[kRefed]) {
      this[kRefed] = false;
      if (!this._destroyed) decRefCount();
    }
    return this;
  }

  ref() {
    if (!this[kRefed]) {
      this[kRefed] = true;
      if (!this._destroyed) incRefCount();
    }
    return this;
  }

  hasRef() {
    return this[kRefed];
  }

  close() {
    unenroll(this);
    this._onTimeout = null;
    return this;
  }

  [SymbolToPrimitive]() {
    const id = this[kTimerId];
    if (!this[kHasPrimitive]) {
      this[kHasPrimitive] = true;
      knownTimersById[id] = this;
    }
    return id;
  }
}

class TimersList {
  constructor(expiry, msecs) {
    this._idleNext = this; // The head doubles as the list's sentinel.
    this._idlePrev = this;
    this.expiry = expiry;
    this.id = timerListId++;
    this.msecs = msecs;
    this.priorityQueuePosition = null;
  }
}

// Links the timeout into the list of its duration, creating the list (and
// moving the native timer earlier) when needed.
function insert(item, msecs, start = getLibuvNow()) {
  // Truncate so that a fraction does not create a list of its own.
  msecs = MathTrunc(msecs);
  item._idleStart = start;

  let list = timerListMap[msecs];
  if (list === undefined) {
    const expiry = start + msecs;
    timerListMap[msecs] = list = new TimersList(expiry, msecs);
    timerListQueue.insert(list);

    if (nextExpiry > expiry) {
      scheduleTimer(msecs);
      nextExpiry = expiry;
    }
  }

  L.append(list, item);
}

// (Re)starts a timeout with the reference state `refed`.
function insertGuarded(item, refed, start) {
  const msecs = item._idleTimeout;
  if (msecs < 0 || msecs === undefined) return;

  insert(item, msecs, start);

  const isDestroyed = item._destroyed;
  item._destroyed = false;
  // A finished or cleared timeout holds no reference; a live one holds one
  // exactly when it was referenced.
  if (isDestroyed) {
    if (refed) incRefCount();
  } else if (refed !== item[kRefed]) {
    if (refed) incRefCount();
    else decRefCount();
  }
  item[kRefed] = refed;
}

function active(item) {
  insertGuarded(item, true);
}

function unrefActive(item) {
  insertGuarded(item, false);
}

// Takes a timeout off its list for good.
function unenroll(item) {
  if (item._destroyed) return;

  item._destroyed = true;

  if (item[kHasPrimitive]) delete knownTimersById[item[kTimerId]];

  if (item[kRefed]) decRefCount();

  if (destroyHooksExist() && item[async_id_symbol] !== undefined)
    emitDestroy(item[async_id_symbol]);

  L.remove(item);

  // An empty list leaves the queue; the native timer may then fire early
  // once and find nothing due, which is cheaper than rescheduling here.
  const list = timerListMap[item._idleTimeout];
  if (list !== undefined && L.isEmpty(list)) {
    timerListQueue.removeAt(list.priorityQueuePosition);
    delete timerListMap[list.msecs];
  }

  // Keeps a cleared interval from being re-armed by its own run.
  item._idleTimeout = -1;
}

// An unreferenced timeout calling `callback` after `after` ms.
function setUnrefTimeout(callback, after) {
  const timer = new Timeout(callback, after, undefined, false, false);
  insert(timer, timer._idleTimeout);
  return timer;
}

// Validates a duration in ms: a non-negative finite number, cut to
// TIMEOUT_MAX (with a warning) when larger.
function getTimerDuration(msecs, name) {
  validateNumber(msecs, name);
  if (msecs < 0 || !NumberIsFinite(msecs)) {
    throw new ERR_OUT_OF_RANGE(name, 'a non-negative finite number', msecs);
  }

  if (msecs > TIMEOUT_MAX) {
    process.emitWarning(`${msecs} does not fit into a 32-bit signed integer.` +
                        `\nTimer duration was truncated to ${TIMEOUT_MAX}.`,
                        'TimeoutOverflowWarning');
    return TIMEOUT_MAX;
  }

  return msecs;
}

// The list of pending immediates, linked through `_idleNext`/`_idlePrev`
// of the immediates themselves.
class ImmediateList {
  constructor() {
    this.head = null;
    this.tail = null;
  }

  append(item) {
    if (this.tail !== null) {
      this.tail._idleNext = item;
      item._idlePrev = this.tail;
    } else {
      this.head = item;
    }
    this.tail = item;
  }

  remove(item) {
    if (item._idleNext) {
      item._idleNext._idlePrev = item._idlePrev;
    }

    if (item._idlePrev) {
      item._idlePrev._idleNext = item._idleNext;
    }

    if (item === this.head)
      this.head = item._idleNext;
    if (item === this.tail)
      this.tail = item._idlePrev;

    item._idleNext = null;
    item._idlePrev = null;
  }
}

// Immediates queued for the next check phase.
var immediateQueue = new ImmediateList();
// The rest of a run that an exception interrupted; it runs first next time.
var outstandingQueue = new ImmediateList();

class Immediate {
  constructor(callback, args) {
    this._idleNext = null;
    this._idlePrev = null;
    this._onImmediate = callback;
    this._argv = args;
    this._destroyed = false;
    this[kRefed] = false;

    this.ref();
    immediateInfo[kCount]++;

    initAsyncResource(this, 'Immediate');

    immediateQueue.append(this);
  }

  ref() {
    if (this[kRefed] === false) {
      this[kRefed] = true;
      if (immediateInfo[kRefCount]++ === 0)
        toggleImmediateRef(true);
    }
    return this;
  }

  unref() {
    if (this[kRefed] === true) {
      this[kRefed] = false;
      if (--immediateInfo[kRefCount] === 0)
        toggleImmediateRef(false);
    }
    return this;
  }

  hasRef() {
    return !!this[kRefed];
  }
}

// The two callbacks handed to the native `timers` binding. Between two
// callbacks the ticks and microtasks the first queued must run, so that each
// timer or immediate sees the effects of the ones before it as if it had
// been its own turn of the loop. `tasksPending()` runs the ticks; when it
// says promise jobs wait, these return true and the native caller runs them
// (with nothing of ours on the stack, where promise jobs and awaits run
// fastest), then calls again to go on where the run stopped.
function getTimerCallbacks(tasksPending) {
  // Set while a run of immediates waits for the native side to drain.
  let immediatesDraining = false;
  // The immediate whose callback runs now. As with timers below, what follows
  // its call is left out of a `finally`, so that a thrown non-error is placed
  // at its own throw; a call that threw is finished by the next run, which
  // the native side starts at once once the exception is handled.
  let runningImmediate = null;

  // After an immediate's callback: the rest of the run starts after it.
  function finishImmediate(immediate) {
    immediate._onImmediate = null;

    if (destroyHooksExist())
      emitDestroy(immediate[async_id_symbol]);

    outstandingQueue.head = immediate._idleNext;
  }

  function processImmediate() {
    if (runningImmediate !== null) {
      const immediate = runningImmediate;
      runningImmediate = null;
      finishImmediate(immediate);
    }
    // Resume an interrupted run first; otherwise take the whole queue, so
    // immediates queued by these callbacks wait for the next turn.
    const queue = outstandingQueue.head !== null || immediatesDraining ?
      outstandingQueue : immediateQueue;
    immediatesDraining = false;
    let immediate = queue.head;

    if (queue !== outstandingQueue) {
      queue.head = queue.tail = null;
      immediateInfo[kHasOutstanding] = 1;
    }

    let ranAtLeastOneImmediate = false;
    while (immediate !== null) {
      if (!ranAtLeastOneImmediate) {
        ranAtLeastOneImmediate = true;
      } else if (tasksPending()) {
        // The rest of the run is in outstandingQueue already.
        immediatesDraining = true;
        return true;
      }

      // Cleared by what ran since the last callback: clearImmediate() has
      // moved the head of the run past it.
      if (immediate._destroyed) {
        immediate = outstandingQueue.head;
        continue;
      }

      immediate._destroyed = true;

      immediateInfo[kCount]--;
      if (immediate[kRefed])
        immediateInfo[kRefCount]--;
      immediate[kRefed] = null;

      const asyncId = immediate[async_id_symbol];
      emitBefore(asyncId, immediate[trigger_async_id_symbol], immediate);

      runningImmediate = immediate;
      const argv = immediate._argv;
      if (!argv)
        immediate._onImmediate();
      else
        ReflectApply(immediate._onImmediate, immediate, argv);
      runningImmediate = null;
      finishImmediate(immediate);
      immediate = outstandingQueue.head;

      emitAfterInQueue(asyncId);
    }

    trimExecutionResources();
    if (queue === outstandingQueue)
      outstandingQueue.head = null;
    immediateInfo[kHasOutstanding] = 0;
    // The run may have dropped the last reference.
    if (immediateInfo[kRefCount] === 0)
      toggleImmediateRef(false);
  }

  // The timer whose callback runs now. Its bookkeeping after the call is
  // left out of a `finally`: a value the callback throws then reaches the
  // caller from the callback's own throw (a rethrow would place a thrown
  // non-error at the cleanup). A run that threw is finished by the next
  // call, which the caller makes at once once the exception is handled.
  let runningTimer = null;
  let runningStart;

  function processTimers(now) {
    if (runningTimer !== null) {
      const timer = runningTimer;
      runningTimer = null;
      finishTimer(timer, runningStart);
    }
    nextExpiry = Infinity;

    let list;
    let ranAtLeastOneList = false;
    while ((list = timerListQueue.peek()) != null) {
      if (list.expiry > now) {
        nextExpiry = list.expiry;
        trimExecutionResources();
        return timerInfo[0] > 0 ? nextExpiry : -nextExpiry;
      }
      if (!ranAtLeastOneList)
        ranAtLeastOneList = true;
      else if (tasksPending())
        return true;
      if (listOnTimeout(list, now))
        return true;
    }
    trimExecutionResources();
    return 0;
  }

  function listOnTimeout(list, now) {
    const msecs = list.msecs;

    let ranAtLeastOneTimer = false;
    let timer;
    while ((timer = L.peek(list)) != null) {
      const diff = now - timer._idleStart;

      // Not due yet: the list waits for this one, re-sorted by its expiry.
      // At least one ms ahead, so a timer started during this run does not
      // run in it.
      if (diff < msecs) {
        list.expiry = MathMax(timer._idleStart + msecs, now + 1);
        list.id = timerListId++;
        timerListQueue.percolateDown(1);
        return;
      }

      // Back to the caller for what the last one queued; the rest of the
      // list stays in place for the next call to go on from.
      if (!ranAtLeastOneTimer)
        ranAtLeastOneTimer = true;
      else if (tasksPending())
        return true;

      L.remove(timer);

      if (!timer._onTimeout) {
        // Cleared without unenroll (the legacy `_onTimeout = null` idiom).
        if (!timer._destroyed) {
          timer._destroyed = true;
          if (timer[kRefed])
            timerInfo[0]--;

          if (destroyHooksExist())
            emitDestroy(timer[async_id_symbol]);
        }
        continue;
      }

      const asyncId = timer[async_id_symbol];
      emitBefore(asyncId, timer[trigger_async_id_symbol], timer);

      let start;
      if (timer._repeat)
        start = getLibuvNow();

      runningTimer = timer;
      runningStart = start;
      const args = timer._timerArgs;
      if (args === undefined)
        timer._onTimeout();
      else
        ReflectApply(timer._onTimeout, timer, args);
      runningTimer = null;
      finishTimer(timer, start);

      emitAfterInQueue(asyncId);
    }

    // The list may have been replaced while it ran (cleared to empty and
    // recreated by a callback); only drop the one we ran.
    if (list === timerListMap[msecs]) {
      delete timerListMap[msecs];
      timerListQueue.shift();
    }
  }

  // After a timer's callback: an interval goes back in its list; a timeout
  // is done, unless the callback restarted it (refresh()).
  function finishTimer(timer, start) {
    if (timer._repeat && timer._idleTimeout !== -1) {
      timer._idleTimeout = timer._repeat;
      insert(timer, timer._idleTimeout, start);
    } else if (!timer._idleNext && !timer._idlePrev && !timer._destroyed) {
      timer._destroyed = true;
      if (timer[kHasPrimitive])
        delete knownTimersById[timer[kTimerId]];
      if (timer[kRefed])
        timerInfo[0]--;

      if (destroyHooksExist())
        emitDestroy(timer[async_id_symbol]);
    }
  }

  return {
    processImmediate,
    processTimers,
  };
}

// Referenced timeouts and referenced immediates, for the process's active
// resources report.
function getTimerCounts() {
  return {
    timeoutCount: timerInfo[0],
    immediateCount: immediateInfo[kRefCount],
  };
}

module.exports = {
  TIMEOUT_MAX,
  kTimeout,
  kRefed,
  kHasPrimitive,
  setUnrefTimeout,
  getTimerDuration,
  immediateInfo,
  immediateInfoFields: {
    kCount,
    kRefCount,
    kHasOutstanding,
  },
  immediateQueue,
  outstandingQueue,
  getTimerCallbacks,
  getTimerCounts,
  Timeout,
  Immediate,
  insert,
  knownTimersById,
  timerListMap,
  timerListQueue,
  decRefCount,
  incRefCount,
  active,
  unrefActive,
  unenroll,
};
