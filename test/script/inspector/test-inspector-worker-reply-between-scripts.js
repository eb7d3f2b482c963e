// Flags: --expose-internals
'use strict';
// A reply from a worker's session reaches the front end's callback between
// two pieces of script, never in the middle of the one that runs when it
// arrives: a callback run there would see (and miss) half-done state.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { Worker } = require('worker_threads');
const { mustCall } = require('../common');

const { Connection } = internalBinding('inspector');

// Set by the worker while it evaluates, just before it answers.
const answered = new Int32Array(new SharedArrayBuffer(4));
const worker = new Worker(`
  const { parentPort, workerData } = require('worker_threads');
  globalThis.answered = workerData;
  parentPort.postMessage('ready');
  parentPort.on('message', () => {});  // stays until terminated
`, { eval: true, workerData: answered });

let running = false;
let onReply = null;
const replies = [];
const connection = new Connection((text) => {
  const { method, params } = JSON.parse(text);
  if (method !== 'VornWorker.receivedMessageFromWorker') return;
  replies.push({ reply: JSON.parse(params.message), running });
  if (onReply) onReply();
});

function busyFor(ms) {
  const until = Date.now() + ms;
  while (Date.now() < until);
}

worker.once('message', mustCall(async () => {
  connection.dispatch(JSON.stringify({
    id: 1, method: 'VornWorker.enable',
    params: { waitForDebuggerOnStart: false },
  }));
  const rounds = 3;
  for (let i = 0; i < rounds; i++) {
    const arrived = new Promise((resolve) => { onReply = resolve; });
    Atomics.store(answered, 0, 0);
    running = true;
    connection.dispatch(JSON.stringify({
      id: 2 + i, method: 'VornWorker.sendMessageToWorker',
      params: {
        sessionId: '1',
        message: JSON.stringify({
          id: 100 + i, method: 'Runtime.evaluate',
          params: { expression: `Atomics.store(answered, 0, 1), ${i}` },
        }),
      },
    }));
    // The reply is on its way once the flag is set; this script goes on
    // long enough for it to arrive meanwhile.
    while (Atomics.load(answered, 0) === 0);
    busyFor(100);
    running = false;
    await arrived;
  }
  assert.deepStrictEqual(
    replies.map(({ reply, running }) =>
      ({ id: reply.id, value: reply.result.result.value, running })),
    Array.from({ length: rounds },
               (_, i) => ({ id: 100 + i, value: i, running: false })));
  connection.disconnect();
  await worker.terminate();
}));
