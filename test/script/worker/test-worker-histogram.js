'use strict';
// Histograms in messages: a clone shares the native histogram, so values
// recorded on either side (or on either thread) are seen by both.
const common = require('../common');
const assert = require('assert');
const { createHistogram, monitorEventLoopDelay } = require('perf_hooks');
const { BroadcastChannel, MessageChannel, Worker,
        receiveMessageOnPort } = require('worker_threads');

const RecordableHistogram = Object.getPrototypeOf(createHistogram().constructor.prototype).constructor;
const Histogram = Object.getPrototypeOf(RecordableHistogram.prototype).constructor;

function viaPort(value) {
  const { port1, port2 } = new MessageChannel();
  port1.postMessage(value);
  const { message } = receiveMessageOnPort(port2);
  port1.close();
  return message;
}

// Values still waiting in the sender's batch are part of what is shared.
for (const [name, clone] of [['structuredClone', structuredClone], ['port', viaPort]]) {
  const h = createHistogram();
  for (let i = 1; i <= 10; i++) h.record(i);
  const { a, b } = clone({ a: h, b: h });
  assert.strictEqual(a, b, name);
  assert(a instanceof RecordableHistogram, name);
  assert.strictEqual(a.count, 10, name);
  a.record(100);
  h.record(200);
  assert.deepStrictEqual([h.count, h.max, a.count, a.max], [12, 200, 12, 200], name);
  a.add(createHistogram());
  a.reset();
  assert.strictEqual(h.count, 0, name);
}

// A monitor arrives as a plain histogram over the same data, without its
// timer or the means to start one.
{
  const monitor = monitorEventLoopDelay({ resolution: 1 });
  const copy = structuredClone(monitor);
  assert(copy instanceof Histogram);
  assert.strictEqual(copy.enable, undefined);
  assert.throws(() => copy.record(1), TypeError);
  monitor.enable();
  const done = common.mustCall(() => {
    monitor.disable();
    assert.strictEqual(copy.count, monitor.count);
    assert.strictEqual(copy.max, monitor.max);
  });
  // Ticks until the monitor has recorded something.
  (function wait() {
    if (monitor.count > 0) return done();
    setTimeout(wait, 5);
  })();
}

// A broadcast reaches a single other member; with more than one the native
// part could not be given to each, and nothing is sent.
{
  const three = [1, 2, 3].map(() => new BroadcastChannel('three'));
  const h = createHistogram();
  assert.throws(() => three[0].postMessage(h), { message: 'Message could not be posted.' });
  for (const member of three) member.close();
  const [a, b] = [1, 2].map(() => new BroadcastChannel('two'));
  b.onmessage = common.mustCall(({ data }) => {
    data.record(9);
    assert.strictEqual(h.max, 9);
    a.close();
    b.close();
  });
  a.postMessage(h);
}

// Across threads, both ways, while both keep recording.
{
  const h = createHistogram();
  for (let i = 0; i < 1500; i++) h.record(1);
  const w = new Worker(`
    const { parentPort, workerData: { h } } = require('worker_threads');
    parentPort.postMessage(h.count);
    for (let i = 0; i < 1000; i++) h.record(2);
    parentPort.once('message', () => parentPort.postMessage([h.count, h.max]));
    parentPort.postMessage('recorded');`, { eval: true, workerData: { h } });
  const messages = [];
  w.on('message', (m) => {
    messages.push(m);
    if (m === 'recorded') {
      assert.strictEqual(h.count, 2500);
      h.record(3);
      w.postMessage('read');
    } else if (Array.isArray(m)) {
      w.terminate();
    }
  });
  w.on('exit', common.mustCall(() => {
    assert.deepStrictEqual(messages, [1500, 'recorded', [2501, 3]]);
  }));
}
