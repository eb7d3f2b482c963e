'use strict';
// Add-ons in worker threads: one add-on environment per Environment, with
// its own instance data; thread-safe functions dispatch on the worker's
// loop; the worker's teardown finalizes what it still holds; an exception
// from an async completion reaches the worker's error event.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

const dir = process.env.VORN_TEST_ADDONS;
const data = require(path.join(dir, 'vrapi_data.vorn'));
const async = require(path.join(dir, 'vrapi_async.vorn'));

if (!isMainThread) {
  if (workerData === 'throws') {
    async.workThrows();
    return;
  }
  const out = {};
  assert.strictEqual(data.bufferTable(out), '');
  assert.strictEqual(data.miscTable(out), '');
  out.rejected.catch(() => {});
  globalThis.kept = data.external();
  let calls = 0;
  async.tsfnPlain(() => {
    if (++calls === 2) parentPort.postMessage('tsfn done');
  });
  return;
}

if (process.argv[2] === 'child') {
  // The worker's instance data and external Buffer go with the worker;
  // the main thread's own instance data goes at the end of the process.
  const misc = {};
  data.miscTable(misc);
  misc.rejected.catch(() => {});
  // Printed once the worker is gone, so that its lines, written from C
  // during its teardown, cannot interleave with this one.
  const messages = [];
  const worker = new Worker(__filename);
  worker.on('message', (m) => messages.push(m));
  worker.on('exit', (code) => console.log(`worker exit ${code}: ${messages}`));
  return;
}

const child = spawnSync(process.execPath, [__filename, 'child'],
                        { encoding: 'utf8' });
assert.strictEqual(child.status, 0, child.stderr);
assert.deepStrictEqual(child.stdout.split('\n'), [
  'external freed',
  'instance data finalized: 1 (objects finalized: 0)',
  'worker exit 0: tsfn done',
  'instance data finalized: 2 (objects finalized: 0)',
  '',
]);

const thrower = new Worker(__filename, { workerData: 'throws' });
thrower.on('error', (e) => assert.strictEqual(e.code, 'E_COMPLETE'));
thrower.on('exit', (code) => assert.strictEqual(code, 1));
