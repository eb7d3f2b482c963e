'use strict';
// Flags: --expose-gc

// The heap limit counts what arrays and strings keep outside the engine's
// cells (elements, characters): the statistics show it, a process over
// the limit ends out of memory and a worker over its own is stopped with
// ERR_WORKER_OUT_OF_MEMORY.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { Worker } = require('worker_threads');
const v8 = require('v8');
const { exitingChildEnv } = require('../common');

// 80 MB of elements are used heap, in the old generation's spaces too,
// once the array left the nursery.
{
  globalThis.gc();
  const before = v8.getHeapStatistics().used_heap_size;
  const big = new Array(1e7).fill(0.5);
  globalThis.gc();
  const after = v8.getHeapStatistics();
  assert.ok(after.used_heap_size - before >= 70e6,
            `used grew by ${after.used_heap_size - before}`);
  assert.ok(after.used_heap_size <= after.total_heap_size);
  const spaces = v8.getHeapSpaceStatistics();
  const used = spaces.reduce((sum, s) => sum + s.space_used_size, 0);
  assert.ok(used >= 70e6, `spaces hold ${used}`);
  assert.strictEqual(big.length, 1e7);
}

// Filling arrays past --max-old-space-size ends the process the way the
// engine reports running out of heap, well before it holds gigabytes.
const fill = `
  const kept = [];
  for (;;) kept.push(new Array(1e6).fill(1.5));
`;
for (const script of [fill, `const a = []; for (let i = 0; ; i++) a.push(i + 0.5);`]) {
  const child = spawnSync(process.execPath,
                          ['--max-old-space-size=64', '-e', script],
                          { encoding: 'utf8', env: exitingChildEnv() });
  assert.notStrictEqual(child.status, 0, child.stderr);
  assert.match(child.stderr,
               /FATAL ERROR: Reached heap limit Allocation failed - JavaScript heap out of memory/);
}

function runWorker(source, resourceLimits) {
  return new Promise((resolve) => {
    const w = new Worker(source, { eval: true, resourceLimits });
    let message;
    w.on('message', (m) => { message = m; });
    w.on('error', (error) => resolve({ error }));
    w.on('exit', (code) => resolve({ code, message }));
  });
}

(async () => {
  // A worker filling arrays past its limit is stopped, the process lives.
  const over = await runWorker(fill, { maxOldGenerationSizeMb: 16 });
  assert.ok(over.error, `worker ended with ${over.code}`);
  assert.strictEqual(over.error.code, 'ERR_WORKER_OUT_OF_MEMORY');

})().then(() => {}, (error) => { console.error(error); process.exit(1); });
