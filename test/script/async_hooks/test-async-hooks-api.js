'use strict';
// Flags: --expose-internals --expose-gc --no-warnings
// The async_wrap binding's layout and native fallbacks, and the argument
// rules and edge cases of createHook and AsyncResource.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const async_hooks = require('async_hooks');
const internal = require('internal/async_hooks');
const { AsyncResource, createHook, executionAsyncResource } = async_hooks;

const binding = internalBinding('async_wrap');
const { async_hook_fields, async_id_fields, constants } = binding;

// Layout shared with native code.
{
  const expected = {
    kInit: 0, kBefore: 1, kAfter: 2, kDestroy: 3, kPromiseResolve: 4,
    kTotals: 5, kCheck: 6, kExecutionAsyncId: 0, kTriggerAsyncId: 1,
    kAsyncIdCounter: 2, kDefaultTriggerAsyncId: 3,
    kUsesExecutionAsyncResource: 8, kStackLength: 7,
  };
  assert.deepStrictEqual({ ...constants }, expected);
  assert.deepStrictEqual(Object.keys(constants), Object.keys(expected));
  for (const name of ['async_hook_fields', 'async_id_fields',
                      'execution_async_resources', 'constants',
                      'Providers']) {
    const desc = Object.getOwnPropertyDescriptor(binding, name);
    assert.strictEqual(desc.writable, false, name);
    assert.strictEqual(desc.configurable, false, name);
  }
  assert.ok(async_hook_fields instanceof Uint32Array);
  assert.strictEqual(async_hook_fields.length, 9);
  assert.ok(async_id_fields instanceof Float64Array);
  assert.strictEqual(async_id_fields.length, 4);
  assert.strictEqual(async_id_fields[constants.kDefaultTriggerAsyncId], -1);

  const providers = binding.Providers;
  assert.strictEqual(Object.keys(providers).length, 58);
  for (const [name, value] of [['NONE', 0], ['PROMISE', 26],
                               ['TCPWRAP', 34], ['ZLIB', 42],
                               ['INSPECTORJSBINDING', 57]]) {
    assert.strictEqual(providers[name], value, name);
  }
  const publicCopy = async_hooks.asyncWrapProviders;
  assert.ok(Object.isFrozen(publicCopy));
  assert.strictEqual(Object.getPrototypeOf(publicCopy), null);
  assert.deepStrictEqual({ ...publicCopy }, { ...providers });
}

// Native push and pop.
{
  const stackBefore = binding.async_ids_stack;
  assert.strictEqual(stackBefore.length, 32);
  const depth = async_hook_fields[constants.kStackLength];
  const outer = async_id_fields[constants.kExecutionAsyncId];
  // Seventeen entries on top of what is there grow the array threefold.
  for (let i = 1; i <= 17; i++) binding.pushAsyncContext(100 + i, 200 + i);
  assert.strictEqual(binding.async_ids_stack.length, 96);
  assert.strictEqual(binding.async_ids_stack[2 * depth], outer);
  for (let i = 17; i >= 1; i--) {
    assert.strictEqual(async_id_fields[constants.kExecutionAsyncId], 100 + i);
    assert.strictEqual(binding.popAsyncContext(100 + i), depth + i - 1 > 0);
  }
  assert.strictEqual(async_id_fields[constants.kExecutionAsyncId], outer);
  assert.strictEqual(binding.executionAsyncResource(100), undefined);
}

// Hook arguments.
for (const name of ['init', 'before', 'after', 'destroy', 'promiseResolve']) {
  assert.throws(() => createHook({ [name]: 1 }), {
    code: 'ERR_ASYNC_CALLBACK',
    name: 'TypeError',
    message: `hook.${name} must be a function`,
  });
}

// Counters: a hook counts once however often it is enabled.
{
  const hook = createHook({ init() {}, destroy() {} });
  const totals = async_hook_fields[constants.kTotals];
  const check = async_hook_fields[constants.kCheck];
  hook.enable();
  hook.enable();
  assert.strictEqual(async_hook_fields[constants.kInit], 1);
  assert.strictEqual(async_hook_fields[constants.kDestroy], 1);
  assert.strictEqual(async_hook_fields[constants.kTotals], totals + 2);
  assert.strictEqual(async_hook_fields[constants.kCheck], check + 1);
  assert.strictEqual(hook.disable(), hook);
  assert.strictEqual(hook.disable(), hook);
  assert.strictEqual(async_hook_fields[constants.kTotals], totals);
  assert.strictEqual(async_hook_fields[constants.kCheck], check);
}

// AsyncResource construction.
{
  const cases = [
    [() => new AsyncResource(1), 'ERR_INVALID_ARG_TYPE'],
    [() => new AsyncResource('x', { triggerAsyncId: -2 }),
     'ERR_INVALID_ASYNC_ID'],
    [() => new AsyncResource('x', 1.5), 'ERR_INVALID_ASYNC_ID'],
  ];
  for (const [make, code] of cases) assert.throws(make, { code });
  assert.strictEqual(new AsyncResource('x', -1).triggerAsyncId(), -1);
  assert.strictEqual(new AsyncResource('x', 7).triggerAsyncId(), 7);

  // An empty type with init hooks throws after using up an id.
  const hook = createHook({ init() {} }).enable();
  const counter = async_id_fields[constants.kAsyncIdCounter];
  assert.throws(() => new AsyncResource(''), { code: 'ERR_ASYNC_TYPE' });
  assert.strictEqual(async_id_fields[constants.kAsyncIdCounter], counter + 1);
  hook.disable();

  internal.defaultTriggerAsyncIdScope(9, () => {
    assert.strictEqual(new AsyncResource('x').triggerAsyncId(), 9);
  });
  assert.throws(() => internal.defaultTriggerAsyncIdScope(9, () => {
    throw new Error('boom');
  }), /boom/);
  assert.strictEqual(async_id_fields[constants.kDefaultTriggerAsyncId], -1);
}

// runInAsyncScope and bind.
{
  const resource = new AsyncResource('scope');
  const result = resource.runInAsyncScope(function(a, b) {
    assert.strictEqual(async_hooks.executionAsyncId(), resource.asyncId());
    assert.strictEqual(async_hooks.triggerAsyncId(),
                       resource.triggerAsyncId());
    assert.strictEqual(executionAsyncResource(), resource);
    return [this, a + b];
  }, 'self', 1, 2);
  assert.deepStrictEqual(result, ['self', 3]);

  function twoArgs(a, b) { return this; }
  const bound = resource.bind(twoArgs);
  assert.strictEqual(bound.length, 2);
  assert.strictEqual(bound.asyncResource, resource);
  const receiver = {};
  assert.strictEqual(bound.call(receiver), receiver);
  assert.strictEqual(resource.bind(twoArgs, 'fixed').call(receiver), 'fixed');
  assert.throws(() => resource.bind(1), { code: 'ERR_INVALID_ARG_TYPE' });

  const types = [];
  const hook = createHook({ init(id, type) { types.push(type); } }).enable();
  AsyncResource.bind(() => {});
  AsyncResource.bind(function named() {});
  AsyncResource.bind(() => {}, 'given');
  hook.disable();
  assert.deepStrictEqual(types, ['bound-anonymous-fn', 'named', 'given']);
}

// The top-level resource is one object.
assert.strictEqual(executionAsyncResource(), executionAsyncResource());
assert.strictEqual(async_hook_fields[constants.kUsesExecutionAsyncResource],
                   1);

// A hook enabled from another hook's init misses that init only.
{
  const late = [];
  const lateHook = createHook({ init(id, type) { late.push(type); } });
  const first = createHook({
    init(id, type) { if (type === 'first') lateHook.enable(); },
  }).enable();
  new AsyncResource('first');
  new AsyncResource('second');
  first.disable();
  lateHook.disable();
  assert.deepStrictEqual(late, ['second']);
}

// Destroy hooks: explicit emitDestroy, then collection, reports once; a
// resource collected without emitDestroy is reported by collection.
{
  const destroyed = [];
  const hook = createHook({ destroy(id) { destroyed.push(id); } }).enable();
  let explicit = new AsyncResource('explicit');
  const explicitId = explicit.asyncId();
  explicit.emitDestroy();
  explicit = null;
  let collected = new AsyncResource('collected');
  const collectedId = collected.asyncId();
  collected = null;
  let manual = new AsyncResource('manual', { requireManualDestroy: true });
  const manualId = manual.asyncId();
  manual = null;
  const watched = new Set([explicitId, collectedId, manualId]);
  globalThis.gc();
  setTimeout(() => {
    globalThis.gc();
    setTimeout(() => {
      hook.disable();
      assert.deepStrictEqual(destroyed.filter((id) => watched.has(id)),
                             [explicitId, collectedId]);
    }, 10);
  }, 10);
}

// Promise hook lists: one throwing function does not stop the next; its
// exception is reported afterwards as uncaught.
{
  const promiseHooks = require('internal/promise_hooks');
  const ran = [];
  const caught = [];
  process.on('uncaughtException', (err) => caught.push(err.message));
  const stopFirst = promiseHooks.onInit(() => {
    ran.push('first');
    throw new Error('first failed');
  });
  const stopSecond = promiseHooks.onInit(() => ran.push('second'));
  Promise.resolve();
  stopFirst();
  stopSecond();
  Promise.resolve();
  assert.deepStrictEqual(ran, ['first', 'second']);
  assert.throws(() => promiseHooks.onBefore(1), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /"beforeHook"/,
  });
  process.on('exit', () => {
    assert.deepStrictEqual(caught, ['first failed']);
  });
}
