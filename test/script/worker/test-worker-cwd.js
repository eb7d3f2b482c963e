'use strict';
// A worker's cached working directory follows the main thread's chdir,
// never caching the old directory under the new count.
const common = require('../common');
const assert = require('assert');
const { Worker } = require('worker_threads');

const { root } = common.tempTree('worker-cwd-');
const start = process.cwd();
const w = new Worker(`
  const { parentPort } = require('worker_threads');
  parentPort.on('message', (m) => {
    if (m === 'done') return parentPort.close();
    parentPort.postMessage(process.cwd());
  });
  parentPort.postMessage(process.cwd());`, { eval: true });

const seen = [];
w.on('message', (cwd) => {
  seen.push(cwd);
  if (seen.length === 1) {
    process.chdir(root);
    w.postMessage('again');
  } else {
    process.chdir(start);
    w.postMessage('done');
  }
});
w.on('exit', common.mustCall(() => {
  assert.deepStrictEqual(seen, [start, root]);
}));
