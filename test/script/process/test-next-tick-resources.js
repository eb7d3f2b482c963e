'use strict';
// Each tick runs with its own tick object as the execution resource, and
// whatever runs after the ticks (promise jobs, native callbacks, later ticks)
// never sees a tick's object left behind.

const assert = require('assert');
const fs = require('fs');
const { executionAsyncResource, executionAsyncId } = require('async_hooks');

const topLevel = executionAsyncResource();
const seen = [];
const record = (where) => () => {
  seen.push({ where, resource: executionAsyncResource(), id: executionAsyncId() });
};

process.nextTick(record('tick 1'));
process.nextTick(() => {
  record('tick 2')();
  process.nextTick(record('nested tick'));
  Promise.resolve().then(record('promise after ticks'));
});
setImmediate(record('immediate'));
fs.access(__filename, record('native callback'));

process.on('exit', () => {
  const by = Object.fromEntries(seen.map((s) => [s.where, s]));
  const ticks = ['tick 1', 'tick 2', 'nested tick'].map((w) => by[w]);
  // Distinct tick objects, each with its own id.
  assert.strictEqual(new Set(ticks.map((t) => t.resource)).size, 3);
  assert.strictEqual(new Set(ticks.map((t) => t.id)).size, 3);
  for (const t of ticks) {
    assert.strictEqual(typeof t.resource.callback, 'function', t.where);
    assert.notStrictEqual(t.resource, topLevel, t.where);
  }
  // After the ticks nothing of theirs is current.
  const after = ['promise after ticks', 'immediate', 'native callback'];
  for (const where of after) {
    const { resource } = by[where];
    assert.ok(resource !== undefined, where);
    for (const t of ticks)
      assert.notStrictEqual(resource, t.resource, where);
  }
});
