'use strict';
// Values sent to a worker and back: every cloneable kind, moved buffers,
// shared memory and ports handed over (order among many workers:
// test-worker-message-order.js).
const common = require('../common');
const assert = require('assert');
const { Worker, MessageChannel } = require('worker_threads');

const echo = `
  const { parentPort } = require('worker_threads');
  parentPort.on('message', (m) => {
    if (m && m.port) { m.port.postMessage('via port'); m.port.close(); return; }
    if (m && m.sab) { Atomics.store(new Int32Array(m.sab), 0, 99); parentPort.postMessage('stored'); return; }
    parentPort.postMessage(m);
  });`;

const cycle = { n: 1 };
cycle.self = cycle;
const values = [
  ['cycle', cycle, (c) => assert.strictEqual(c.self, c)],
  ['holes', [1, , 3], (c) => assert(!(1 in c) && c.length === 3)], // eslint-disable-line no-sparse-arrays
  ['bigint', 2n ** 70n, (c) => assert.strictEqual(c, 2n ** 70n)],
  ['date', new Date(5), (c) => assert.strictEqual(+c, 5)],
  ['regexp', /x/y, (c) => assert.strictEqual(String(c), '/x/y')],
  ['map and set', [new Map([['k', 1]]), new Set([2])], (c) => {
    assert.strictEqual(c[0].get('k'), 1);
    assert(c[1].has(2));
  }],
  ['typed arrays', [new Float64Array([1.5]), new BigInt64Array([-1n]), new Uint8ClampedArray([300])],
   (c) => assert.deepStrictEqual(c.map((a) => a[0]), [1.5, -1n, 255])],
  ['errors', [new Error('e'), new SyntaxError('s')], (c) => {
    assert(c[1] instanceof SyntaxError);
    assert.strictEqual(c[0].message, 'e');
  }],
  ['wasm module', new WebAssembly.Module(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])),
   (c) => assert(c instanceof WebAssembly.Module)],
  ['process.env', process.env, (c) => assert.strictEqual(c.PATH, process.env.PATH)],
];

function roundTrip(w, value, transfer) {
  return new Promise((resolve) => {
    w.once('message', resolve);
    w.postMessage(value, transfer);
  });
}

(async () => {
  const w = new Worker(echo, { eval: true });
  for (const [name, value, check] of values) {
    try {
      check(await roundTrip(w, value));
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }

  // A moved buffer leaves the sender and arrives whole.
  const ab = new Uint8Array([1, 2, 3]).buffer;
  const back = await roundTrip(w, ab, [ab]);
  assert.strictEqual(ab.byteLength, 0);
  assert.deepStrictEqual([...new Uint8Array(back)], [1, 2, 3]);

  // Shared memory is the same memory on both sides.
  const sab = new SharedArrayBuffer(4);
  assert.strictEqual(await roundTrip(w, { sab }), 'stored');
  assert.strictEqual(new Int32Array(sab)[0], 99);

  // A port handed to the worker works there, and closing it reaches here.
  const { port1, port2 } = new MessageChannel();
  const got = new Promise((resolve) => port1.once('message', resolve));
  const closed = new Promise((resolve) => port1.once('close', resolve));
  w.postMessage({ port: port2 }, [port2]);
  assert.strictEqual(await got, 'via port');
  await closed;
  await w.terminate();
})().then(common.mustCall());
