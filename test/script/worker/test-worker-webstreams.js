'use strict';
// Web streams moved to a worker: read and written across threads, locked
// streams refused, cancel and errors reaching the other side.
const common = require('../common');
const assert = require('assert');
const { Worker } = require('worker_threads');

const worker = new Worker(`
  const { parentPort } = require('worker_threads');
  parentPort.on('message', async ({ op, readable, writable }) => {
    if (op === 'copy') {
      const writer = writable.getWriter();
      for await (const chunk of readable) await writer.write(chunk);
      await writer.close();
      parentPort.postMessage('copied');
    } else if (op === 'cancel') {
      const reader = readable.getReader();
      await reader.read();
      await reader.cancel('enough');
      parentPort.postMessage('cancelled');
    } else if (op === 'error') {
      try {
        for await (const chunk of readable) void chunk;
      } catch (err) {
        parentPort.postMessage(err.message);
      }
    }
  });`, { eval: true });

function ask(message, transfer) {
  return new Promise((resolve) => {
    worker.once('message', resolve);
    worker.postMessage(message, transfer);
  });
}

(async () => {
  // Many chunks through a readable there and a writable back, in order.
  let i = 0;
  const readable = new ReadableStream({
    pull(c) {
      if (i === 1000) return c.close();
      c.enqueue({ i: i++, bytes: new Uint8Array([i & 255]) });
    },
  });
  const seen = [];
  const writable = new WritableStream({ write(chunk) { seen.push(chunk.i); } });
  assert.strictEqual(await ask({ op: 'copy', readable, writable }, [readable, writable]), 'copied');
  assert.deepStrictEqual(seen, Array.from({ length: 1000 }, (_, n) => n));
  assert.strictEqual(readable.locked, true);

  // A cancel there reaches the source here.
  let onCancel;
  const cancelled = new Promise((resolve) => { onCancel = resolve; });
  const rs = new ReadableStream({ pull(c) { c.enqueue(1); }, cancel: onCancel });
  assert.strictEqual(await ask({ op: 'cancel', readable: rs }, [rs]), 'cancelled');
  assert.strictEqual(await cancelled, 'enough');

  // An error here reaches the reader there.
  const failing = new ReadableStream({ pull(c) { c.error(new Error('source failed')); } });
  assert.strictEqual(await ask({ op: 'error', readable: failing }, [failing]), 'source failed');

  // A locked stream or one not listed cannot travel.
  const locked = new ReadableStream();
  locked.getReader();
  assert.throws(() => worker.postMessage(locked, [locked]), { name: 'DataCloneError' });
  assert.throws(() => worker.postMessage(new WritableStream()),
                { code: 'ERR_MISSING_TRANSFERABLE_IN_TRANSFER_LIST' });

  // structuredClone moves a stream within one thread.
  const original = new ReadableStream({ start(c) { c.enqueue('y'); c.close(); } });
  const copy = structuredClone(original, { transfer: [original] });
  const chunks = [];
  for await (const chunk of copy) chunks.push(chunk);
  assert.deepStrictEqual(chunks, ['y']);

  await worker.terminate();
})().then(common.mustCall());
