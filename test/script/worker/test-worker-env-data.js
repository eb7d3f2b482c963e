'use strict';
// Environment data copied into new workers, worker references on the
// parent's loop, and the "worker" event.
const common = require('../common');
const assert = require('assert');
const { Worker, setEnvironmentData, getEnvironmentData } = require('worker_threads');

setEnvironmentData('shared', { n: 1 });
setEnvironmentData('dropped', 'x');
setEnvironmentData('dropped', undefined);
assert.strictEqual(getEnvironmentData('dropped'), undefined);

process.once('worker', common.mustCall((w) => assert(w instanceof Worker)));

const w = new Worker(`
  const { parentPort, getEnvironmentData, setEnvironmentData, Worker } = require('worker_threads');
  setEnvironmentData('child only', 1);
  // A nested worker starts with this thread's map.
  const nested = new Worker(\`
    const wt = require('worker_threads');
    wt.parentPort.postMessage([wt.getEnvironmentData('shared'), wt.getEnvironmentData('child only')]);
  \`, { eval: true });
  nested.once('message', (fromNested) => {
    parentPort.postMessage({ shared: getEnvironmentData('shared'), fromNested });
  });`, { eval: true });
setEnvironmentData('shared', 'changed after start');
w.once('message', common.mustCall((m) => {
  assert.deepStrictEqual(m, { shared: { n: 1 }, fromNested: [{ n: 1 }, 1] });
}));

// An unreferenced worker does not keep the parent alive; ref() undoes it.
const idle = new Worker('setInterval(() => {}, 1000)', { eval: true });
idle.unref();
idle.unref();
idle.ref();
idle.unref();
w.on('exit', common.mustCall(() => assert.strictEqual(getEnvironmentData('child only'), undefined)));
