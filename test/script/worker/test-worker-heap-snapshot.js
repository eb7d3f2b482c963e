'use strict';
// worker.getHeapSnapshot(): the snapshot is taken on the worker's thread and
// read here as a stream; a worker that is gone rejects, and a request that
// races the worker's end still settles.
const common = require('../common');
const assert = require('assert');
const async_hooks = require('async_hooks');
const { Worker } = require('worker_threads');

function readAll(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => resolve(Buffer.concat(chunks).toString()));
    stream.on('error', reject);
  });
}

function started(source) {
  const w = new Worker(source, { eval: true });
  return new Promise((resolve) => w.once('message', () => resolve(w)));
}

const idle = `
  const { parentPort } = require('worker_threads');
  class IdleMarker {}
  globalThis.m = new IdleMarker();
  parentPort.postMessage('up');
  parentPort.on('message', () => {});`;

(async () => {
  // Whole snapshots, several asked for at once, each of the worker's heap;
  // the taker is an async resource triggered by the worker.
  const types = [];
  const hook = async_hooks.createHook({
    init(id, type, trigger) { if (type === 'WORKERHEAPSNAPSHOT') types.push(trigger); },
  }).enable();
  const w = await started(idle);
  const texts = await Promise.all([1, 2, 3].map(async () => {
    const stream = await w.getHeapSnapshot();
    return readAll(stream);
  }));
  hook.disable();
  assert.strictEqual(types.length, 3);
  for (const text of texts) {
    const snapshot = JSON.parse(text);
    assert.strictEqual(snapshot.nodes.length,
                       snapshot.snapshot.node_count * snapshot.snapshot.meta.node_fields.length);
    assert(snapshot.strings.includes('IdleMarker'));
  }

  // Gone: after the exit, and right after a terminate().
  await w.terminate();
  await assert.rejects(w.getHeapSnapshot(), { code: 'ERR_WORKER_NOT_RUNNING' });

  // Asked for while the worker is being stopped: resolved or rejected, never
  // left pending.
  for (let i = 0; i < 5; i++) {
    const racing = await started(idle);
    const pending = racing.getHeapSnapshot();
    racing.terminate();
    try {
      await readAll(await pending);
    } catch (err) {
      assert.strictEqual(err.code, 'ERR_WORKER_NOT_RUNNING');
    }
  }
})().then(common.mustCall());
