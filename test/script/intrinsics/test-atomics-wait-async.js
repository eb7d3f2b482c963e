'use strict';

// Atomics.waitAsync: the results that come at once, promises settled by
// Atomics.notify (in waiting order, per memory cell) or by their timeout,
// notify's count across async and blocking waiters, and waiters on other
// threads, including those whose thread ends before anyone notifies.

const common = require('../common');
const assert = require('assert');
const { Worker } = require('worker_threads');

const sab = new SharedArrayBuffer(64);
const i32 = new Int32Array(sab);
const i64 = new BigInt64Array(sab, 32);

// [what, arguments, expected {async, value} or error class and message]
const immediate = [
  ['not equal', [i32, 0, 1], { async: false, value: 'not-equal' }],
  ['not equal, bigint', [i64, 0, 1n], { async: false, value: 'not-equal' }],
  ['timeout 0', [i32, 0, 0, 0], { async: false, value: 'timed-out' }],
  ['negative timeout', [i32, 0, 0, -5], { async: false, value: 'timed-out' }],
  ['-Infinity timeout', [i32, 0, 0, -Infinity], { async: false, value: 'timed-out' }],
  ['value as a string', [i32, 0, '1', 0], { async: false, value: 'not-equal' }],
  ['value wraps to int32', [i32, 0, 2 ** 32, 0], { async: false, value: 'timed-out' }],
  ['index as a string', [i32, '1', 0, 0], { async: false, value: 'timed-out' }],
  ['non-shared', [new Int32Array(4), 0, 0], [TypeError, '[object Int32Array] is not a shared typed array.']],
  ['wrong element type', [new Uint32Array(sab), 0, 0],
   [TypeError, '[object Uint32Array] is not an int32 or BigInt64 typed array.']],
  ['not a typed array', [{}, 0, 0], [TypeError, '[object Object] is not an int32 or BigInt64 typed array.']],
  ['a number', [1, 0, 0], [TypeError, '1 is not an int32 or BigInt64 typed array.']],
  ['index past the end', [i32, 16, 0], [RangeError, 'Invalid atomic access index']],
  ['negative index', [i32, -1, 0], [RangeError, 'Invalid atomic access index']],
  ['number for a bigint cell', [i64, 0, 0], [TypeError, undefined]],
];
for (const [what, args, expected] of immediate) {
  if (Array.isArray(expected)) {
    assert.throws(() => Atomics.waitAsync(...args), (e) => {
      assert.strictEqual(e.constructor, expected[0], what);
      if (expected[1] !== undefined) assert.strictEqual(e.message, expected[1], what);
      return true;
    });
  } else {
    const result = Atomics.waitAsync(...args);
    assert.deepStrictEqual(result, expected, what);
    assert.deepStrictEqual(Object.keys(result), ['async', 'value'], what);
  }
}
assert.strictEqual(Atomics.waitAsync.length, 4);
assert.strictEqual(Atomics.notify.length, 3);
// Non-shared memory still goes through the engine's notify.
assert.strictEqual(Atomics.notify(new Int32Array(4), 0), 0);
assert.throws(() => Atomics.notify(new Float64Array(4), 0), TypeError);

// Arguments are converted once each, in order: index, value, timeout.
{
  const order = [];
  const arg = (name, v) => ({ valueOf() { order.push(name); return v; } });
  Atomics.waitAsync(i32, arg('index', 0), arg('value', 0), arg('timeout', 0));
  assert.deepStrictEqual(order, ['index', 'value', 'timeout']);
  order.length = 0;
  assert.strictEqual(Atomics.notify(i32, arg('index', 0), arg('count', 1)), 0);
  assert.deepStrictEqual(order, ['index', 'count']);
}

// A conversion that collects moves a young typed array: the wait and the
// notify still reach its cell.
for (let round = 0; round < 200; round++) {
  const young = new Int32Array(sab, 48, 4);
  const collecting = (v) => ({
    valueOf() {
      for (let i = 0; i < 20000; i++) ({ i });
      return v;
    },
  });
  const { async, value } = Atomics.waitAsync(young, 1, collecting(0), collecting(100000));
  assert.strictEqual(async, true);
  assert.strictEqual(Atomics.notify(young, 1, collecting(1)), 1);
  value.then(common.mustCall((result) => assert.strictEqual(result, 'ok')));
}

const settled = (promise) => Promise.race([promise, new Promise((r) => setImmediate(r, 'pending'))]);

function inWorker(source, onMessage) {
  const worker = new Worker(`
    const { parentPort, workerData: { sab } } = require('worker_threads');
    const i32 = new Int32Array(sab);
    ${source}`, { eval: true, workerData: { sab } });
  worker.on('message', onMessage);
  worker.on('error', (e) => { throw e; });
  return new Promise((resolve) => worker.on('exit', resolve));
}

async function main() {
  // Waiters of one cell wake in the order they began; a cell reached
  // through another view (offset by one element) is the same cell.
  {
    const order = [];
    const promises = ['a', 'b', 'c'].map((name) => {
      const { async, value } = Atomics.waitAsync(i32, 1, 0);
      assert.strictEqual(async, true);
      return value.then((v) => order.push(`${name}:${v}`));
    });
    const other = Atomics.waitAsync(i32, 2, 0);
    const shifted = new Int32Array(sab, 4);
    assert.strictEqual(Atomics.notify(shifted, 0, 1), 1);
    assert.strictEqual(await settled(promises[1]), 'pending');
    assert.deepStrictEqual(order, ['a:ok']);
    assert.strictEqual(Atomics.notify(i32, 1), 2);
    await Promise.all(promises);
    assert.deepStrictEqual(order, ['a:ok', 'b:ok', 'c:ok']);
    assert.strictEqual(Atomics.notify(i32, 1), 0);
    assert.strictEqual(await settled(other.value), 'pending');
    assert.strictEqual(Atomics.notify(i32, 2, 0), 0);
    assert.strictEqual(Atomics.notify(i32, 2, NaN), 0);
    assert.strictEqual(Atomics.notify(i32, 2, 1.9), 1);
    assert.strictEqual(await other.value, 'ok');
  }

  // A timeout settles with "timed-out" and the waiter is gone; one notified
  // first stays "ok" after its timeout has passed. NaN means no timeout.
  {
    const start = Date.now();
    assert.strictEqual(await Atomics.waitAsync(i32, 3, 0, 30).value, 'timed-out');
    assert.ok(Date.now() - start >= 25);
    assert.strictEqual(Atomics.notify(i32, 3), 0);
    const early = Atomics.waitAsync(i32, 3, 0, 20).value;
    const forever = Atomics.waitAsync(i32, 3, 0, NaN).value;
    assert.strictEqual(Atomics.notify(i32, 3, 1), 1);
    assert.strictEqual(await early, 'ok');
    await new Promise((r) => setTimeout(r, 40));
    assert.strictEqual(await settled(forever), 'pending');
    assert.strictEqual(Atomics.notify(i32, 3), 1);
    assert.strictEqual(await forever, 'ok');
    const big = Atomics.waitAsync(i64, 1, 0n).value;
    assert.strictEqual(Atomics.notify(i64, 1), 1);
    assert.strictEqual(await big, 'ok');
  }

  // A worker's waiter, notified from here after the worker changed the value.
  await inWorker(`
    // A pending wait does not keep the thread alive.
    const keep = setInterval(() => {}, 1000);
    Atomics.waitAsync(i32, 4, 0).value.then((v) => {
      parentPort.postMessage(['woke', v, Atomics.load(i32, 4)]);
      clearInterval(keep);
    });
    parentPort.postMessage(['waiting']);
  `, common.mustCall(([what, result, seen]) => {
    if (what === 'waiting') {
      Atomics.store(i32, 4, 7);
      assert.strictEqual(Atomics.notify(i32, 4), 1);
    } else {
      assert.deepStrictEqual([result, seen], ['ok', 7]);
    }
  }, 2));

  // Ours, notified by a worker.
  {
    const { value } = Atomics.waitAsync(i32, 5, 0);
    let count;
    await inWorker('parentPort.postMessage(Atomics.notify(i32, 5));', (n) => { count = n; });
    assert.strictEqual(count, 1);
    assert.strictEqual(await value, 'ok');
  }

  // notify's count takes in a thread blocked in Atomics.wait as well.
  {
    const ours = Atomics.waitAsync(i32, 6, 0).value;
    let total = 0;
    let workerResult;
    const exited = inWorker(`
      parentPort.postMessage('blocking');
      parentPort.postMessage(Atomics.wait(i32, 6, 0));
    `, (m) => { if (m !== 'blocking') workerResult = m; });
    // The worker may not be blocked yet: notify until it reports.
    while (workerResult === undefined) {
      total += Atomics.notify(i32, 6);
      await new Promise((r) => setTimeout(r, 5));
    }
    await exited;
    assert.strictEqual(workerResult, 'ok');
    assert.strictEqual(total, 2);
    assert.strictEqual(await ours, 'ok');
  }

  // Waiters of a thread that ended are dropped with it: nothing is woken
  // and nothing is touched.
  await inWorker(`
    Atomics.waitAsync(i32, 7, 0);
    Atomics.waitAsync(i32, 7, 0, 100000);
    parentPort.postMessage('done');
  `, () => {});
  assert.strictEqual(Atomics.notify(i32, 7), 0);
}

const keep = setInterval(() => {}, 1000);
main().then(common.mustCall(() => clearInterval(keep)));
