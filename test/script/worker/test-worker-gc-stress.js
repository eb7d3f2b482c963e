'use strict';
// Flags: --gc-stress
// Messages, ports and workers while collections run at every chance: the
// native halves (port data, transfer data, the worker) must outlive every
// collection that happens while they are in flight.
const common = require('../common');
const assert = require('assert');
const { Worker, MessageChannel, receiveMessageOnPort } = require('worker_threads');

(async () => {
  // Within one thread: clones, moved buffers and a moved port.
  for (let i = 0; i < 20; i++) {
    const ab = new ArrayBuffer(64);
    const copy = structuredClone({ ab, m: new Map([[i, [i]]]) }, { transfer: [ab] });
    assert.strictEqual(copy.ab.byteLength, 64);
    const { port1, port2 } = new MessageChannel();
    const inner = new MessageChannel();
    port1.postMessage({ port: inner.port1 }, [inner.port1]);
    const { port } = receiveMessageOnPort(port2).message;
    inner.port2.postMessage(i);
    assert.strictEqual(receiveMessageOnPort(port).message, i);
    port.close();
    port1.close();
  }

  // Across threads, with a worker that is then terminated.
  const w = new Worker(`
    const { parentPort } = require('worker_threads');
    parentPort.on('message', (m) => parentPort.postMessage(m));`, { eval: true });
  for (let i = 0; i < 20; i++) {
    const back = await new Promise((resolve) => {
      w.once('message', resolve);
      w.postMessage({ i, s: 'x'.repeat(i * 100), d: new Date(i) });
    });
    assert.strictEqual(back.i, i);
    assert.strictEqual(back.s.length, i * 100);
  }
  assert.strictEqual(await w.terminate(), 1);

  // Workers started and dropped without waiting for them.
  for (let i = 0; i < 3; i++) new Worker('1', { eval: true }).unref();
})().then(common.mustCall());
