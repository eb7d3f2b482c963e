'use strict';
// Byte streams: BYOB reads against queued chunks, respond and
// respondWithNewView with their errors, auto-allocation and the min option.

const assert = require('assert');
const { mustCall } = require('../common.js');

function byteSource(chunks, extra = {}) {
  let controller;
  const rs = new ReadableStream({
    type: 'bytes',
    start(c) {
      controller = c;
      for (const chunk of chunks) c.enqueue(new Uint8Array(chunk));
    },
    ...extra,
  });
  return { rs, controller: () => controller };
}

async function main() {
  // Views smaller and larger than the queued chunk, of several element sizes.
  for (const [chunks, View, length, want] of [
    [[[1, 2, 3, 4, 5]], Uint8Array, 2, [1, 2]],
    [[[1, 2]], Uint8Array, 8, [1, 2]],
    [[[1, 2], [3, 4]], Uint8Array, 3, [1, 2, 3]],
    [[[1, 0, 2, 0]], Uint16Array, 4, [1, 2]],
    [[[1, 0, 2]], Uint16Array, 4, [1]],
    [[[1, 2, 3]], DataView, 2, [1, 2]],
  ]) {
    const { rs } = byteSource(chunks);
    const reader = rs.getReader({ mode: 'byob' });
    const { value, done } = await reader.read(new View(new ArrayBuffer(length * (View.BYTES_PER_ELEMENT || 1))));
    assert.strictEqual(done, false);
    assert(value instanceof View);
    const got = View === DataView ? [...new Uint8Array(value.buffer, value.byteOffset, value.byteLength)] : [...value];
    assert.deepStrictEqual(got, want, `${View.name} ${length} of ${chunks}`);
  }

  // The view passed in is detached; the result reuses its memory.
  {
    const { rs } = byteSource([[9, 8]]);
    const view = new Uint8Array(4);
    const { value } = await rs.getReader({ mode: 'byob' }).read(view);
    assert.strictEqual(view.byteLength, 0);
    assert.strictEqual(value.buffer.byteLength, 4);
  }

  // A source that fills the request itself.
  {
    let n = 0;
    const rs = new ReadableStream({
      type: 'bytes',
      pull(c) {
        const req = c.byobRequest;
        req.view[0] = ++n;
        req.respond(1);
        if (n === 2) c.close();
      },
    });
    const reader = rs.getReader({ mode: 'byob' });
    assert.deepStrictEqual([...(await reader.read(new Uint8Array(4))).value], [1]);
    assert.deepStrictEqual([...(await reader.read(new Uint8Array(4))).value], [2]);
    const last = await reader.read(new Uint8Array(4));
    assert.strictEqual(last.done, true);
    assert.strictEqual(last.value.byteLength, 0);
  }

  // respond and respondWithNewView refuse what does not fit the request.
  for (const [name, act, code] of [
    ['too many bytes', (req) => req.respond(5), 'ERR_INVALID_ARG_VALUE'],
    ['zero bytes while readable', (req) => req.respond(0), 'ERR_INVALID_ARG_VALUE'],
    ['negative', (req) => req.respond(-1), 'ERR_INVALID_ARG_VALUE'],
    ['not a view', (req) => req.respondWithNewView({}), 'ERR_INVALID_ARG_TYPE'],
    ['other offset', (req) => req.respondWithNewView(new Uint8Array(req.view.buffer, 1, 1)), 'ERR_INVALID_ARG_VALUE'],
    ['other buffer length', (req) => req.respondWithNewView(new Uint8Array(8)), 'ERR_INVALID_ARG_VALUE'],
    ['empty view', (req) => req.respondWithNewView(new Uint8Array(req.view.buffer, 0, 0)), 'ERR_INVALID_STATE'],
  ]) {
    const caught = [];
    const rs = new ReadableStream({
      type: 'bytes',
      pull(c) {
        const req = c.byobRequest;
        try { act(req); } catch (e) { caught.push(e); }
        req.respond(1);
      },
    });
    await rs.getReader({ mode: 'byob' }).read(new Uint8Array(4));
    assert.strictEqual(caught.length, 1, name);
    assert.strictEqual(caught[0].code, code, name);
  }
  {
    // After respond the request is spent.
    const rs = new ReadableStream({
      type: 'bytes',
      pull(c) {
        const req = c.byobRequest;
        req.respondWithNewView(new Uint8Array(req.view.buffer, 0, 2));
        assert.throws(() => req.respond(1), { code: 'ERR_INVALID_STATE' });
        assert.strictEqual(req.view, null);
      },
    });
    const { value } = await rs.getReader({ mode: 'byob' }).read(new Uint8Array(4));
    assert.strictEqual(value.byteLength, 2);
  }

  // Bad read arguments reject.
  {
    const { rs } = byteSource([]);
    const reader = rs.getReader({ mode: 'byob' });
    const detached = new Uint8Array(2);
    byteSource([]).controller().enqueue(detached);
    for (const [args, code] of [
      [[{}], 'ERR_INVALID_ARG_TYPE'],
      [[new Uint8Array(0)], 'ERR_INVALID_STATE'],
      [[detached], 'ERR_INVALID_STATE'],
      [[new Uint8Array(2), { min: 0 }], 'ERR_INVALID_ARG_VALUE'],
      [[new Uint8Array(2), { min: 3 }], 'ERR_OUT_OF_RANGE'],
    ]) {
      await assert.rejects(reader.read(...args), { code });
    }
  }

  // min waits for that many elements.
  {
    const { rs, controller } = byteSource([[1]]);
    const reader = rs.getReader({ mode: 'byob' });
    const p = reader.read(new Uint8Array(4), { min: 3 });
    setTimeout(() => controller().enqueue(new Uint8Array([2, 3])), 1);
    assert.deepStrictEqual([...(await p).value], [1, 2, 3]);
  }

  // Closing with half an element pending errors the stream.
  {
    const { rs, controller } = byteSource([]);
    const reader = rs.getReader({ mode: 'byob' });
    const p = reader.read(new Uint16Array(2));
    controller().enqueue(new Uint8Array([1]));
    assert.throws(() => controller().close(), { code: 'ERR_INVALID_STATE' });
    await assert.rejects(p, { code: 'ERR_INVALID_STATE' });
  }

  // Default reads of a byte stream: queued chunks, then auto-allocation.
  {
    const { rs } = byteSource([[1, 2]]);
    const { value } = await rs.getReader().read();
    assert.deepStrictEqual([...value], [1, 2]);
    const auto = new ReadableStream({
      type: 'bytes',
      autoAllocateChunkSize: 16,
      pull(c) {
        assert.strictEqual(c.byobRequest.view.byteLength, 16);
        c.byobRequest.view[0] = 7;
        c.byobRequest.respond(1);
      },
    });
    assert.deepStrictEqual([...(await auto.getReader().read()).value], [7]);
  }

  // enqueue detaches the chunk's buffer and refuses empty or detached ones.
  {
    const { rs, controller } = byteSource([]);
    const chunk = new Uint8Array([1, 2]);
    controller().enqueue(chunk);
    assert.strictEqual(chunk.byteLength, 0);
    assert.throws(() => controller().enqueue(chunk), { code: 'ERR_INVALID_STATE' });
    assert.throws(() => controller().enqueue(new Uint8Array(0)), { code: 'ERR_INVALID_STATE' });
    assert.throws(() => controller().enqueue('x'), { code: 'ERR_INVALID_ARG_TYPE' });
    controller().close();
    assert.throws(() => controller().close(), { code: 'ERR_INVALID_STATE' });
    assert.deepStrictEqual([...(await rs.getReader().read()).value], [1, 2]);
  }

  // A byte stream's tee gives two byte streams with the same bytes.
  {
    const { rs, controller } = byteSource([[1, 2, 3]]);
    controller().close();
    const [a, b] = rs.tee();
    const ra = await a.getReader({ mode: 'byob' }).read(new Uint8Array(8));
    const rb = await b.getReader().read();
    assert.deepStrictEqual([...ra.value], [1, 2, 3]);
    assert.deepStrictEqual([...rb.value], [1, 2, 3]);
  }
}

main().then(mustCall());
