'use strict';

// The script half of the async hooks: the dispatchers that native code
// calls, the bookkeeping of enabled hooks, the script copy of the async-id
// stack, promise tracking, and the emitters used by script-level resources.

const {
  ArrayPrototypePop,
  ArrayPrototypeSlice,
  ArrayPrototypeUnshift,
  ErrorCaptureStackTrace,
  ObjectPrototypeHasOwnProperty,
  ReflectApply,
  Symbol,
} = primordials;

// The bindings that the per-callback paths read are `var`: optimized code
// checks a closed-over `const` for initialization at every read.
var async_wrap = internalBinding('async_wrap');
const { setCallbackTrampoline } = async_wrap;

// Counters and ids shared with native code (layout in the binding).
var { async_hook_fields, async_id_fields, execution_async_resources } =
    async_wrap;
// `async_ids_stack` is replaced by native code when it grows: it is always
// read from the binding.
const { registerDestroyHook } = async_wrap;
const {
  clearAsyncIdStack,
  executionAsyncResource: executionAsyncResource_,
  pushAsyncContext: pushAsyncContext_,
  popAsyncContext: popAsyncContext_,
} = async_wrap;

// Enabled hooks, in enabling order; copies while a dispatch is running.
const active_hooks = {
  array: [],
  call_depth: 0,
  tmp_array: null,
  tmp_fields: null,
};

var { kInit, kBefore, kAfter, kDestroy, kTotals, kPromiseResolve,
      kCheck, kExecutionAsyncId, kAsyncIdCounter, kTriggerAsyncId,
      kDefaultTriggerAsyncId, kStackLength, kUsesExecutionAsyncResource,
} = async_wrap.constants;

const { async_id_symbol, trigger_async_id_symbol, resource_symbol,
        owner_symbol } = internalBinding('symbols');

// Keys of the callbacks on AsyncHook objects.
const init_symbol = Symbol('init');
const before_symbol = Symbol('before');
const after_symbol = Symbol('after');
const destroy_symbol = Symbol('destroy');
const promise_resolve_symbol = Symbol('promiseResolve');
// Plain functions, not bound ones: a call through a bound function costs
// several times a plain call on this engine, and these run per callback.
function emitBeforeNative(asyncId) {
  emitHook(before_symbol, asyncId);
}
function emitAfterNative(asyncId) {
  emitHook(after_symbol, asyncId);
}
function emitDestroyNative(asyncId) {
  emitHook(destroy_symbol, asyncId);
}
function emitPromiseResolveNative(asyncId) {
  emitHook(promise_resolve_symbol, asyncId);
}

let domain_cb;
function useDomainTrampoline(fn) {
  domain_cb = fn;
}

function callbackTrampoline(asyncId, resource, cb, ...args) {
  const index = async_hook_fields[kStackLength] - 1;
  execution_async_resources[index] = resource;

  if (asyncId !== 0 && hasHooks(kBefore))
    emitBeforeNative(asyncId);

  let result;
  if (asyncId === 0 && typeof domain_cb === 'function') {
    ArrayPrototypeUnshift(args, cb);
    result = ReflectApply(domain_cb, this, args);
  } else {
    result = ReflectApply(cb, this, args);
  }

  if (asyncId !== 0 && hasHooks(kAfter))
    emitAfterNative(asyncId);

  ArrayPrototypePop(execution_async_resources);
  return result;
}

const topLevelResource = {};

// A resource slot holding this marker is made on demand by the function
// its owner registered (the tick queue makes tick objects only when asked).
const kLazyResource = { __proto__: null };
let makeLazyResource;
function setLazyResourceMaker(maker) {
  makeLazyResource = maker;
}

function executionAsyncResource() {
  // Native callbacks must now go through the trampoline to record theirs.
  async_hook_fields[kUsesExecutionAsyncResource] = 1;

  const index = async_hook_fields[kStackLength] - 1;
  if (index === -1) return topLevelResource;
  let resource = execution_async_resources[index];
  if (resource === kLazyResource)
    resource = makeLazyResource(index);
  else if (!resource)
    resource = executionAsyncResource_(index);
  return lookupPublicResource(resource);
}

function inspectError(error) {
  const { inspect } = require('internal/util/inspect');
  return inspect(error);
}

// An exception from a hook callback ends the process: the hooks' view of
// the program can no longer be trusted.
function fatalError(e) {
  if (typeof e?.stack === 'string') {
    process._rawDebug(e.stack);
  } else {
    const o = { message: inspectError(e) };
    ErrorCaptureStackTrace(o, fatalError);
    process._rawDebug(o.stack);
  }

  const { getOptionValue } = require('internal/options');
  if (getOptionValue('--abort-on-uncaught-exception')) {
    process.abort();
  }
  process.exit(1);
}

function lookupPublicResource(resource) {
  if (typeof resource !== 'object' || resource === null) return resource;
  const publicResource = resource[resource_symbol];
  if (publicResource !== undefined) return publicResource;
  return resource;
}

// Native code calls these five (handed over once through setupHooks).
function emitInitNative(asyncId, type, triggerAsyncId, resource) {
  active_hooks.call_depth += 1;
  resource = lookupPublicResource(resource);
  try {
    for (let i = 0; i < active_hooks.array.length; i++) {
      if (typeof active_hooks.array[i][init_symbol] === 'function') {
        active_hooks.array[i][init_symbol](
          asyncId, type, triggerAsyncId,
          resource,
        );
      }
    }
  } catch (e) {
    fatalError(e);
  } finally {
    active_hooks.call_depth -= 1;
  }

  if (active_hooks.call_depth === 0 && active_hooks.tmp_array !== null) {
    restoreActiveHooks();
  }
}

function emitHook(symbol, asyncId) {
  active_hooks.call_depth += 1;
  try {
    for (let i = 0; i < active_hooks.array.length; i++) {
      if (typeof active_hooks.array[i][symbol] === 'function') {
        active_hooks.array[i][symbol](asyncId);
      }
    }
  } catch (e) {
    fatalError(e);
  } finally {
    active_hooks.call_depth -= 1;
  }

  if (active_hooks.call_depth === 0 && active_hooks.tmp_array !== null) {
    restoreActiveHooks();
  }
}

// A hook enabled or disabled during a dispatch takes effect for the next
// dispatch only.
function getHookArrays() {
  if (active_hooks.call_depth === 0)
    return [active_hooks.array, async_hook_fields];
  if (active_hooks.tmp_array === null)
    storeActiveHooks();
  return [active_hooks.tmp_array, active_hooks.tmp_fields];
}

function storeActiveHooks() {
  active_hooks.tmp_array = ArrayPrototypeSlice(active_hooks.array);
  active_hooks.tmp_fields = [];
  copyHooks(active_hooks.tmp_fields, async_hook_fields);
}

function copyHooks(destination, source) {
  destination[kInit] = source[kInit];
  destination[kBefore] = source[kBefore];
  destination[kAfter] = source[kAfter];
  destination[kDestroy] = source[kDestroy];
  destination[kPromiseResolve] = source[kPromiseResolve];
}

function restoreActiveHooks() {
  active_hooks.array = active_hooks.tmp_array;
  copyHooks(async_hook_fields, active_hooks.tmp_fields);

  active_hooks.tmp_array = null;
  active_hooks.tmp_fields = null;
}

// ---- Promises ---------------------------------------------------------------

// A parent's id is lower than its child's: the parent gets its id first.
function trackPromise(promise, parent) {
  if (promise[async_id_symbol]) return;
  const triggerAsyncId = parent ? getOrSetAsyncId(parent) :
    getDefaultTriggerAsyncId();
  promise[async_id_symbol] = newAsyncId();
  promise[trigger_async_id_symbol] = triggerAsyncId;
}

function promiseInitHook(promise, parent) {
  trackPromise(promise, parent);
  const asyncId = promise[async_id_symbol];
  const triggerAsyncId = promise[trigger_async_id_symbol];
  emitInitScript(asyncId, 'PROMISE', triggerAsyncId, promise);
}

function promiseInitHookWithDestroyTracking(promise, parent) {
  promiseInitHook(promise, parent);
  destroyTracking(promise, parent);
}

function destroyTracking(promise, parent) {
  trackPromise(promise, parent);
  const asyncId = promise[async_id_symbol];
  registerDestroyHook(promise, asyncId);
}

function promiseBeforeHook(promise) {
  trackPromise(promise);
  const asyncId = promise[async_id_symbol];
  const triggerId = promise[trigger_async_id_symbol];
  emitBeforeScript(asyncId, triggerId, promise);
}

function promiseAfterHook(promise) {
  trackPromise(promise);
  const asyncId = promise[async_id_symbol];
  if (hasHooks(kAfter)) {
    emitAfterNative(asyncId);
  }
  // Hooks enabled inside the promise's callback saw no before.
  if (asyncId === executionAsyncId()) {
    popAsyncContext(asyncId);
  }
}

function promiseResolveHook(promise) {
  trackPromise(promise);
  const asyncId = promise[async_id_symbol];
  emitPromiseResolveNative(asyncId);
}

let wantPromiseHook = false;
function enableHooks() {
  async_hook_fields[kCheck] += 1;

  setCallbackTrampoline(callbackTrampoline);
}

let stopPromiseHook;
function updatePromiseHookMode() {
  wantPromiseHook = true;
  let initHook;
  if (initHooksExist()) {
    initHook = destroyHooksExist() ? promiseInitHookWithDestroyTracking :
      promiseInitHook;
  } else if (destroyHooksExist()) {
    initHook = destroyTracking;
  }
  if (stopPromiseHook) stopPromiseHook();
  const promiseHooks = require('internal/promise_hooks');
  stopPromiseHook = promiseHooks.createHook({
    init: initHook,
    before: promiseBeforeHook,
    after: promiseAfterHook,
    settled: promiseResolveHooksExist() ? promiseResolveHook : undefined,
  });
}

function disableHooks() {
  async_hook_fields[kCheck] -= 1;

  wantPromiseHook = false;

  setCallbackTrampoline();

  // Later, so that a promise between its before and after is not cut.
  queueMicrotask(disablePromiseHookIfNecessary);
}

function disablePromiseHookIfNecessary() {
  if (!wantPromiseHook && stopPromiseHook) {
    stopPromiseHook();
    stopPromiseHook = undefined;
  }
}

function queueMicrotask(fn) {
  // The task queue module loads this one: reach it lazily.
  const { queueMicrotask: queue } = require('internal/process/task_queues');
  queue(fn);
}

// ---- Ids and trigger scopes -------------------------------------------------

function newAsyncId() {
  return ++async_id_fields[kAsyncIdCounter];
}

function getOrSetAsyncId(object) {
  if (ObjectPrototypeHasOwnProperty(object, async_id_symbol)) {
    return object[async_id_symbol];
  }

  return object[async_id_symbol] = newAsyncId();
}

function getDefaultTriggerAsyncId() {
  const defaultTriggerAsyncId = async_id_fields[kDefaultTriggerAsyncId];
  if (defaultTriggerAsyncId < 0)
    return async_id_fields[kExecutionAsyncId];
  return defaultTriggerAsyncId;
}

function clearDefaultTriggerAsyncId() {
  async_id_fields[kDefaultTriggerAsyncId] = -1;
}

function defaultTriggerAsyncIdScope(triggerAsyncId, block, ...args) {
  if (triggerAsyncId === undefined)
    return ReflectApply(block, null, args);
  const oldDefaultTriggerAsyncId = async_id_fields[kDefaultTriggerAsyncId];
  async_id_fields[kDefaultTriggerAsyncId] = triggerAsyncId;

  try {
    return ReflectApply(block, null, args);
  } finally {
    async_id_fields[kDefaultTriggerAsyncId] = oldDefaultTriggerAsyncId;
  }
}

function hasHooks(key) {
  return async_hook_fields[key] > 0;
}

function enabledHooksExist() {
  return hasHooks(kCheck);
}

function initHooksExist() {
  return hasHooks(kInit);
}

function afterHooksExist() {
  return hasHooks(kAfter);
}

function destroyHooksExist() {
  return hasHooks(kDestroy);
}

function promiseResolveHooksExist() {
  return hasHooks(kPromiseResolve);
}

// ---- Emitters for script-level resources ------------------------------------

function emitInitScript(asyncId, type, triggerAsyncId, resource) {
  if (!hasHooks(kInit))
    return;

  if (triggerAsyncId === null) {
    triggerAsyncId = getDefaultTriggerAsyncId();
  }

  emitInitNative(asyncId, type, triggerAsyncId, resource);
}

// The push is written out here: the engine does not inline
// pushAsyncContext into its callers, which costs more than the work. With
// before hooks to call or the stack to grow, the general path runs.
function emitBeforeScript(asyncId, triggerAsyncId, resource) {
  const offset = async_hook_fields[kStackLength];
  const async_ids_stack = async_wrap.async_ids_stack;
  if (async_hook_fields[kBefore] > 0 || offset * 2 >= async_ids_stack.length) {
    pushAsyncContext(asyncId, triggerAsyncId, resource);
    if (hasHooks(kBefore))
      emitBeforeNative(asyncId);
    return;
  }
  execution_async_resources[offset] = resource;
  async_ids_stack[offset * 2] = async_id_fields[kExecutionAsyncId];
  async_ids_stack[offset * 2 + 1] = async_id_fields[kTriggerAsyncId];
  async_hook_fields[kStackLength] = offset + 1;
  async_id_fields[kExecutionAsyncId] = asyncId;
  async_id_fields[kTriggerAsyncId] = triggerAsyncId;
}

// With `keepResourceSlot`, the popped resource stays in its slot for the
// next push at the same depth to overwrite (shortening the array is a slow
// call on this engine); the caller then ends with trimExecutionResources().
function emitAfterScript(asyncId, keepResourceSlot) {
  if (hasHooks(kAfter))
    emitAfterNative(asyncId);

  popAsyncContext(asyncId, keepResourceSlot);
}

// For queues that run one callback after another at the same depth
// (immediates, timers): the pop of emitAfterScript written out (the engine
// does not inline it), and the resource's slot emptied rather than cut off;
// the queue ends with trimExecutionResources(). An empty slot sends readers
// to the native stack, so whatever runs between two callbacks still finds
// its own resource. With hooks to call or the stack to check, the general
// path runs.
function emitAfterInQueue(asyncId) {
  const stackLength = async_hook_fields[kStackLength];
  if (stackLength === 0 || async_hook_fields[kAfter] > 0 ||
      (async_hook_fields[kCheck] > 0 &&
       async_id_fields[kExecutionAsyncId] !== asyncId)) {
    emitAfterScript(asyncId, true);
  } else {
    const async_ids_stack = async_wrap.async_ids_stack;
    async_id_fields[kExecutionAsyncId] = async_ids_stack[2 * stackLength - 2];
    async_id_fields[kTriggerAsyncId] = async_ids_stack[2 * stackLength - 1];
    async_hook_fields[kStackLength] = stackLength - 1;
  }
  const offset = async_hook_fields[kStackLength];
  if (execution_async_resources.length > offset)
    execution_async_resources[offset] = undefined;
}

function emitDestroyScript(asyncId) {
  // Ids of 0 and below mean no resource; a forged resource has none at all.
  if (!hasHooks(kDestroy) || !(asyncId > 0))
    return;
  async_wrap.queueDestroyAsyncId(asyncId);
}

function hasAsyncIdStack() {
  return hasHooks(kStackLength);
}

// The script copy of the native push; the two must behave identically.
function pushAsyncContext(asyncId, triggerAsyncId, resource) {
  const offset = async_hook_fields[kStackLength];
  execution_async_resources[offset] = resource;
  const async_ids_stack = async_wrap.async_ids_stack;
  if (offset * 2 >= async_ids_stack.length)
    return pushAsyncContext_(asyncId, triggerAsyncId);
  async_ids_stack[offset * 2] = async_id_fields[kExecutionAsyncId];
  async_ids_stack[offset * 2 + 1] = async_id_fields[kTriggerAsyncId];
  async_hook_fields[kStackLength]++;
  async_id_fields[kExecutionAsyncId] = asyncId;
  async_id_fields[kTriggerAsyncId] = triggerAsyncId;
}

// The script copy of the native pop; a mismatch goes native to fail there.
function popAsyncContext(asyncId, keepResourceSlot) {
  const stackLength = async_hook_fields[kStackLength];
  if (stackLength === 0) return false;

  if (enabledHooksExist() && async_id_fields[kExecutionAsyncId] !== asyncId) {
    return popAsyncContext_(asyncId);
  }

  const offset = stackLength - 1;
  const async_ids_stack = async_wrap.async_ids_stack;
  async_id_fields[kExecutionAsyncId] = async_ids_stack[2 * offset];
  async_id_fields[kTriggerAsyncId] = async_ids_stack[2 * offset + 1];
  if (keepResourceSlot !== true && execution_async_resources.length > offset)
    execution_async_resources.length = offset;
  async_hook_fields[kStackLength] = offset;
  return offset > 0;
}

// Unwinds the stack to `length` entries: a script that ran ticks by hand
// and saw one throw leaves no context behind for the native side to find.
function asyncIdStackLength() {
  return async_hook_fields[kStackLength];
}
function unwindAsyncIdStack(length) {
  while (async_hook_fields[kStackLength] > length) {
    popAsyncContext(async_id_fields[kExecutionAsyncId]);
  }
}

// Drops the resources above the current depth that pops with
// `keepResourceSlot` left behind, before anything can read them.
function trimExecutionResources() {
  const stackLength = async_hook_fields[kStackLength];
  if (execution_async_resources.length > stackLength)
    execution_async_resources.length = stackLength;
}

function executionAsyncId() {
  return async_id_fields[kExecutionAsyncId];
}

function triggerAsyncId() {
  return async_id_fields[kTriggerAsyncId];
}

module.exports = {
  asyncIdStackLength,
  unwindAsyncIdStack,
  executionAsyncId,
  triggerAsyncId,
  // Private API
  getHookArrays,
  symbols: {
    async_id_symbol, trigger_async_id_symbol,
    init_symbol, before_symbol, after_symbol, destroy_symbol,
    promise_resolve_symbol, owner_symbol,
  },
  constants: {
    kInit, kBefore, kAfter, kDestroy, kTotals, kPromiseResolve,
  },
  enableHooks,
  disableHooks,
  updatePromiseHookMode,
  clearDefaultTriggerAsyncId,
  clearAsyncIdStack,
  hasAsyncIdStack,
  executionAsyncResource,
  // Internal Embedder API
  newAsyncId,
  getOrSetAsyncId,
  getDefaultTriggerAsyncId,
  defaultTriggerAsyncIdScope,
  enabledHooksExist,
  initHooksExist,
  afterHooksExist,
  destroyHooksExist,
  emitInit: emitInitScript,
  emitBefore: emitBeforeScript,
  emitAfter: emitAfterScript,
  emitAfterInQueue,
  emitDestroy: emitDestroyScript,
  pushAsyncContext,
  popAsyncContext,
  trimExecutionResources,
  kLazyResource,
  setLazyResourceMaker,
  registerDestroyHook,
  useDomainTrampoline,
  nativeHooks: {
    init: emitInitNative,
    before: emitBeforeNative,
    after: emitAfterNative,
    destroy: emitDestroyNative,
    promise_resolve: emitPromiseResolveNative,
  },
  asyncWrap: {
    Providers: async_wrap.Providers,
  },
};
