'use strict';
// Nothing lost, order kept per port: four workers, a million messages in
// all, each posted by a worker that ends right after its last post.
//
// Under --gc-stress every few handles cost a full collection, and a million
// messages would take the better part of an hour; there the same paths run
// with fewer messages, still several wake-ups' worth per worker (one
// wake-up delivers at most max(queue, 1000)).
const common = require('../common');
const assert = require('assert');
const { Worker } = require('worker_threads');

const gcStress = process.execArgv.includes('--gc-stress');
const perWorker = gcStress ? 2500 : 250000;
const counter = `
  const { parentPort } = require('worker_threads');
  for (let i = 0; i < ${perWorker}; i++) parentPort.postMessage(i);`;

Promise.all([0, 1, 2, 3].map(() => new Promise((resolve) => {
  const wk = new Worker(counter, { eval: true });
  let next = 0;
  wk.on('message', (i) => { assert.strictEqual(i, next); next++; });
  wk.on('exit', (code) => {
    assert.strictEqual(code, 0);
    assert.strictEqual(next, perWorker);
    resolve();
  });
}))).then(common.mustCall());
