'use strict';
// How a worker ends, as its parent sees it: exit codes, errors, terminate().
const common = require('../common');
const assert = require('assert');
const { Worker } = require('worker_threads');

function run(source, options = {}, act = () => {}) {
  return new Promise((resolve) => {
    const w = new Worker(source, { eval: true, ...options });
    const events = [];
    w.on('error', (err) => events.push(['error', err]));
    w.on('message', (m) => events.push(['message', m]));
    w.on('exit', (code) => { events.push(['exit', code]); resolve({ w, events }); });
    act(w);
  });
}

const wakeBuffer = new SharedArrayBuffer(4);
const cases = [
  ['process.exit(n)', 'process.exit(7)', {}, null, (ev) => assert.deepStrictEqual(ev, [['exit', 7]])],
  ['process.exitCode', 'process.exitCode = 3', {}, null, (ev) => assert.deepStrictEqual(ev, [['exit', 3]])],
  ['end of script', 'let x = 1', {}, null, (ev) => assert.deepStrictEqual(ev, [['exit', 0]])],
  ['terminate before start', 'for (;;);', {}, (w) => w.terminate(),
   (ev) => assert.deepStrictEqual(ev, [['exit', 0]])],
  ['terminate while running', `
    require('worker_threads').parentPort.postMessage('running');
    for (;;);`, {}, (w) => w.once('message', () => w.terminate()),
   (ev) => assert.deepStrictEqual(ev, [['message', 'running'], ['exit', 1]])],
  ['terminate while in Atomics.wait', `
    require('worker_threads').parentPort.postMessage('waiting');
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);`, {},
   (w) => w.once('message', () => w.terminate()),
   (ev) => assert.deepStrictEqual(ev, [['message', 'waiting'], ['exit', 1]])],
  ['woken from Atomics.wait', `
    const { parentPort, workerData } = require('worker_threads');
    parentPort.postMessage(Atomics.wait(new Int32Array(workerData), 0, 0, 10));
    parentPort.postMessage(Atomics.wait(new Int32Array(workerData), 0, 0));`,
   { workerData: wakeBuffer },
   (w) => w.once('message', () => setTimeout(() => {
     Atomics.store(new Int32Array(wakeBuffer), 0, 1);
     Atomics.notify(new Int32Array(wakeBuffer), 0);
   }, 20)),
   (ev) => assert.deepStrictEqual(ev.map((e) => e[1]), ['timed-out', 'ok', 0])],
  ['uncaught error', 'const e = new TypeError("bad"); e.extra = 42; throw e', {}, null, (ev) => {
    assert.strictEqual(ev.length, 2);
    const err = ev[0][1];
    assert(err instanceof TypeError);
    assert.strictEqual(err.message, 'bad');
    assert.strictEqual(err.extra, 42);
    assert.deepStrictEqual(ev[1], ['exit', 1]);
  }],
  ['thrown plain object', 'throw { plain: true }', {}, null,
   (ev) => assert.deepStrictEqual(ev, [['error', { plain: true }], ['exit', 1]])],
  ['thrown function', 'throw function f() {}', {}, null, (ev) => {
    assert.strictEqual(typeof ev[0][1], 'string');
    assert.deepStrictEqual(ev[1], ['exit', 1]);
  }],
  ['uncaught rejection', 'Promise.reject(new RangeError("r"))', {}, null, (ev) => {
    assert(ev[0][1] instanceof RangeError);
    assert.deepStrictEqual(ev[1], ['exit', 1]);
  }],
  ['handled uncaught exception', `
    process.on('uncaughtException', () => {
      require('worker_threads').parentPort.postMessage('handled');
    });
    throw new Error('x')`, {}, null,
   (ev) => assert.deepStrictEqual(ev, [['message', 'handled'], ['exit', 0]])],
  ['out of memory', 'const a = []; for (;;) a.push(new Array(1000).fill({}))',
   { resourceLimits: { maxOldGenerationSizeMb: 8 } }, null, (ev) => {
     assert.strictEqual(ev[0][1].code, 'ERR_WORKER_OUT_OF_MEMORY');
     assert.strictEqual(ev[0][1].message,
                        'Worker terminated due to reaching memory limit: JS heap out of memory');
     assert.deepStrictEqual(ev[1], ['exit', 1]);
   }],
  ['messages before exit', `
    const { parentPort } = require('worker_threads');
    for (let i = 0; i < 1000; i++) parentPort.postMessage(i);
    process.exit(0)`, {}, null, (ev) => {
     assert.strictEqual(ev.length, 1001);
     ev.slice(0, 1000).forEach(([kind, m], i) => assert.deepStrictEqual([kind, m], ['message', i]));
   }],
];

(async () => {
  for (const [name, source, options, act, check] of cases) {
    const { events } = await run(source, options, act ?? undefined);
    try {
      check(events);
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }

  // terminate() resolves with the exit code, and at once once the worker is gone.
  const w = new Worker('setInterval(() => {}, 1000)', { eval: true });
  await new Promise((resolve) => w.once('online', resolve));
  assert.strictEqual(await w.terminate(), 1);
  assert.strictEqual(await w.terminate(), undefined);
  assert.strictEqual(w.threadId, -1);
  assert.deepStrictEqual(w.resourceLimits, {});
})().then(common.mustCall());
