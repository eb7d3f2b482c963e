'use strict';
// The async context each tick runs in, when many ticks run one after the
// other: ids, the resource object, hooks enabled or disabled between ticks,
// stores, a tick that throws and a tick that runs the queue itself.

const assert = require('assert');
const {
  AsyncLocalStorage,
  AsyncResource,
  createHook,
  executionAsyncId,
  executionAsyncResource,
  triggerAsyncId,
} = require('async_hooks');

const outerId = executionAsyncId();
const steps = [];
const check = (name, fn) => process.nextTick(function tick(...args) {
  steps.push(name);
  fn(tick, args);
});

// Each tick has an id of its own, is triggered by whoever scheduled it, and
// sees one resource object for the whole callback, holding its callback, its
// arguments and its two ids.
const ids = [];
for (const args of [[], ['a'], ['a', 2, null]]) {
  process.nextTick(function tick(...got) {
    const resource = executionAsyncResource();
    assert.strictEqual(executionAsyncResource(), resource);
    assert.strictEqual(triggerAsyncId(), outerId);
    assert.strictEqual(resource.callback, tick);
    assert.deepStrictEqual(resource.args, args.length ? args : undefined);
    assert.deepStrictEqual(got, args);
    const symbols = Object.getOwnPropertySymbols(resource);
    assert.deepStrictEqual(symbols.map((s) => resource[s]),
                           [executionAsyncId(), outerId]);
    ids.push(executionAsyncId());
  }, ...args);
}

// Ids taken by another resource between two ticks, arguments, and ticks
// scheduled by a tick: each runs with the ids it was given when scheduled.
const order = [];
const note = (name) => () => {
  order.push([name, executionAsyncId(), triggerAsyncId()]);
};
process.nextTick(note('a'));
const gap = new AsyncResource('Gap').asyncId();
process.nextTick(note('b'));
process.nextTick(note('c'), 1);
process.nextTick(() => {
  note('d')();
  process.nextTick(note('e'));
  process.nextTick(note('f'), 2, 3);
});
process.nextTick(note('g'));

// A hook enabled inside a tick sees that tick's after and the next ticks'
// before and after, until it is disabled.
const events = [];
const hook = createHook({
  before(id) { events.push(`before ${id}`); },
  after(id) { events.push(`after ${id}`); },
});
const hookIds = [];
check('enable', () => { hookIds.push(executionAsyncId()); hook.enable(); });
check('hooked', () => { hookIds.push(executionAsyncId()); });
check('disable', () => { hookIds.push(executionAsyncId()); hook.disable(); });
check('unhooked', () => { hookIds.push(executionAsyncId()); });

// A store entered in one tick stays with that tick and what it schedules.
const als = new AsyncLocalStorage();
const stores = [];
check('enter', () => {
  als.enterWith('entered');
  process.nextTick(() => stores.push(['scheduled by enter', als.getStore()]));
  stores.push(['enter', als.getStore()]);
});
check('after enter', () => stores.push(['after enter', als.getStore()]));

// A tick that runs the queue by hand gets its own context back.
check('runs the queue', (tick) => {
  const id = executionAsyncId();
  process.nextTick(() => assert.notStrictEqual(executionAsyncId(), id));
  process._tickCallback();
  assert.strictEqual(executionAsyncId(), id);
  assert.strictEqual(executionAsyncResource().callback, tick);
});

// The tick after one that threw runs in a context of its own.
let thrownId;
process.once('uncaughtException', (err) => {
  assert.strictEqual(err.message, 'tick failed');
});
check('throws', () => {
  thrownId = executionAsyncId();
  throw new Error('tick failed');
});
check('after throw', (tick) => {
  assert.notStrictEqual(executionAsyncId(), thrownId);
  assert.strictEqual(triggerAsyncId(), outerId);
  assert.strictEqual(executionAsyncResource().callback, tick);
});

process.on('exit', () => {
  assert.strictEqual(new Set(ids).size, 3);
  assert.ok(ids.every((id) => id > outerId));
  // e and f take their ids after the rest of this file's.
  const d = gap + 3;
  const e = order[5][1];
  assert.ok(e > gap + 4);
  assert.deepStrictEqual(order, [
    ['a', gap - 1, outerId], ['b', gap + 1, outerId], ['c', gap + 2, outerId],
    ['d', d, outerId], ['g', gap + 4, outerId],
    ['e', e, d], ['f', e + 1, d],
  ]);
  const [enabled, hooked, disabled] = hookIds;
  assert.deepStrictEqual(events, [
    `after ${enabled}`,
    `before ${hooked}`, `after ${hooked}`,
    `before ${disabled}`,
  ]);
  assert.deepStrictEqual(stores, [
    ['enter', 'entered'],
    ['after enter', undefined],
    ['scheduled by enter', 'entered'],
  ]);
  assert.deepStrictEqual(steps, [
    'enable', 'hooked', 'disable', 'unhooked', 'enter', 'after enter',
    'runs the queue', 'throws', 'after throw',
  ]);
});
