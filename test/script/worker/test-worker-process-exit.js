'use strict';
// process.exit() on the main thread while workers still run: they are
// stopped before the process tears the engine down, so the exit keeps its
// code and never crashes; a worker that cannot be stopped (blocked outside
// script) does not keep the process from ending.
const common = require('../common');
const assert = require('assert');
const { spawn } = require('child_process');

const workers = (body, count = 4) => `
  const { Worker } = require('worker_threads');
  let up = 0;
  const started = [];
  for (let i = 0; i < ${count}; i++) {
    const w = new Worker(${JSON.stringify(`require('worker_threads').parentPort.postMessage(1); ${body}`)}, { eval: true });
    started.push(w);
    w.once('message', () => {
      if (++up === ${count}) onUp(started);
    });
  }`;

const cases = [
  ['spinning', workers('for (;;);') + 'function onUp() { process.exit(3); }', 3],
  ['allocating', workers('const a = []; for (;;) { a.push({}); if (a.length > 1e5) a.length = 0; }') +
    'function onUp() { setTimeout(() => process.exit(4), 5); }', 4],
  ['walking their heaps', workers('setInterval(() => {}, 1000);') +
    'function onUp(ws) { for (const w of ws) w.getHeapSnapshot(); setTimeout(() => process.exit(5), 1); }', 5],
  ['in Atomics.wait', workers('Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0);') +
    'function onUp() { setTimeout(() => process.exit(7), 5); }', 7],
  ['blocked in a read', workers("require('fs').readSync(0, Buffer.alloc(1));", 1) +
    'function onUp() { setTimeout(() => process.exit(6), 20); }', 6],
];

function run(source) {
  return new Promise((resolve) => {
    // stdin stays an open, silent pipe for the blocked reader.
    const child = spawn(process.execPath, ['-e', source], { env: common.exitingChildEnv() });
    let stderr = '';
    child.stderr.on('data', (d) => stderr += d);
    const started = Date.now();
    child.on('close', (status, signal) => resolve({ status, signal, stderr, ms: Date.now() - started }));
  });
}

(async () => {
  for (const [name, source, code] of cases) {
    for (let i = 0; i < 3; i++) {
      const { status, signal, stderr, ms } = await run(source);
      assert.strictEqual(signal, null, `${name}: ${signal} ${stderr}`);
      assert.strictEqual(status, code, `${name}: ${status} ${stderr}`);
      // The bound on the wait for workers is two seconds.
      assert(ms < 15000, `${name}: ${ms} ms`);
    }
  }
})().then(common.mustCall());
