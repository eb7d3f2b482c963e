'use strict';
// worker.performance.eventLoopUtilization(): the worker's loop measured from
// its parent, from the loop's start as the worker itself records it.
const common = require('../common');
const assert = require('assert');
const { performance } = require('perf_hooks');
const { Worker } = require('worker_threads');

const zero = { idle: 0, active: 0, utilization: 0 };

const w = new Worker(`
  const { parentPort } = require('worker_threads');
  const { performance } = require('perf_hooks');
  setImmediate(() => parentPort.postMessage(performance.vornTiming.loopStart));
  parentPort.on('message', (ms) => {
    const end = performance.now() + ms;
    while (performance.now() < end);
    parentPort.postMessage('done');
  });`, { eval: true });

// Nothing to measure before the worker is online.
assert.deepStrictEqual(w.performance.eventLoopUtilization(), zero);

function busy(ms) {
  return new Promise((resolve) => {
    w.once('message', resolve);
    w.postMessage(ms);
  });
}

w.once('message', common.mustCall(async (loopStart) => {
  assert(loopStart > 0);
  await new Promise((resolve) => setTimeout(resolve, 50));

  // The whole span since the worker's loop started is idle plus active.
  const before = performance.now();
  const first = w.performance.eventLoopUtilization();
  const after = performance.now();
  const span = first.idle + first.active;
  assert(span >= before - loopStart - 1 && span <= after - loopStart + 1,
         `${span} is not the time since ${loopStart}`);
  // It waited for messages through the parent's timer.
  assert(first.idle >= 25, `idle ${first.idle}`);
  assert(first.utilization >= 0 && first.utilization <= 1, `${first.utilization}`);

  // A busy stretch shows as active time since the earlier reading.
  await busy(100);
  const delta = w.performance.eventLoopUtilization(first);
  assert(delta.active >= 95, `active ${delta.active}`);
  assert.strictEqual(delta.utilization, delta.active / (delta.idle + delta.active));
  assert(delta.utilization > 0 && delta.utilization <= 1, `${delta.utilization}`);

  // Between two readings given.
  const second = w.performance.eventLoopUtilization();
  const between = w.performance.eventLoopUtilization(second, first);
  assert.strictEqual(between.idle, second.idle - first.idle);
  assert.strictEqual(between.active, second.active - first.active);

  await w.terminate();
  assert.deepStrictEqual(w.performance.eventLoopUtilization(), zero);
}));
