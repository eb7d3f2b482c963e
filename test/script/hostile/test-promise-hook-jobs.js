'use strict';

// Jobs that promise hooks queue run later, after the jobs queued before
// them, instead of ending the process from inside the hook.

const assert = require('assert');
const { createHook } = require('async_hooks');
const { mustCall, exitingChildEnv } = require('../common');

const order = [];
const queuers = [
  ['queueMicrotask', (name) => queueMicrotask(() => order.push(name))],
  ['then', (name) => Promise.resolve().then(() => order.push(name))],
  ['nextTick', (name) => process.nextTick(() => order.push(name))],
];
let pending = [];
const hook = createHook({
  init(id, type) {
    if (type !== 'PROMISE' || pending.length === 0) return;
    const [name, queue] = pending.shift();
    queue(name);
  },
}).enable();

Promise.resolve().then(() => order.push('queued first'));
for (const entry of queuers) {
  pending = [entry];
  Promise.resolve(1);
}
pending = [];
Promise.resolve().then(() => order.push('queued last'));
hook.disable();

setTimeout(mustCall(() => {
  assert.deepStrictEqual(order, ['nextTick', 'queued first', 'queueMicrotask',
                                 'then', 'queued last']);
}), 10);

// Hooks that recurse through the promises they make, or change the hooks
// as they recurse, run out of stack wherever the recursion started: that
// ends in a reported exception, never in a signal, a native abort or
// silence.
const { spawnSync } = require('child_process');
const recursing = [
  'createHook({ init(id, type) { if (type === "PROMISE") Promise.resolve(); } }).enable();',
  'const h = createHook({ init(id, type) { if (type === "PROMISE") {' +
    ' h.disable(); createHook({ init() {} }).enable(); Promise.resolve(); } } }).enable();',
];
for (const body of recursing) {
  for (let depth = 0; depth < 40; depth += 4) {
    const child = spawnSync(process.execPath, ['-e', `
      const { createHook } = require('async_hooks');
      ${body}
      function nest(n) { return n ? nest(n - 1) + 0 : Promise.resolve(1); }
      nest(${depth});`], { encoding: 'utf8', env: exitingChildEnv() });
    const what = `${body} at depth ${depth}\n${child.stderr}`;
    assert.strictEqual(child.signal, null, what);
    assert.notStrictEqual(child.status, 0, what);
    assert.match(child.stderr, /too much recursion/, what);
  }
}
