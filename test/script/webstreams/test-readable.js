'use strict';
// ReadableStream with a default source: controller operations per state,
// desiredSize, strategies, readers, async iteration, tee and brand checks.

const assert = require('assert');
const { inspect } = require('util');
const { mustCall } = require('../common.js');

async function main() {
  // enqueue/close/error in each state of the stream.
  const states = {
    readable: () => {},
    closeRequested: (c) => { c.enqueue('x'); c.close(); },
    closed: (c) => c.close(),
    errored: (c) => c.error(new Error('boom')),
  };
  const expected = {
    readable: { enqueue: 'ok', close: 'ok', error: 'ok' },
    closeRequested: { enqueue: 'ERR_INVALID_STATE', close: 'ERR_INVALID_STATE', error: 'ok' },
    closed: { enqueue: 'ERR_INVALID_STATE', close: 'ERR_INVALID_STATE', error: 'ok' },
    errored: { enqueue: 'ERR_INVALID_STATE', close: 'ERR_INVALID_STATE', error: 'ok' },
  };
  for (const [name, setup] of Object.entries(states)) {
    for (const op of ['enqueue', 'close', 'error']) {
      let controller;
      new ReadableStream({ start(c) { controller = c; setup(c); } });
      let result = 'ok';
      try { controller[op]('v'); } catch (e) { result = e.code; assert(e instanceof TypeError); }
      assert.strictEqual(result, expected[name][op], `${op} in ${name}`);
    }
  }

  // desiredSize follows the strategy; null once errored, 0 once closed.
  for (const [strategy, chunks, want] of [
    [undefined, ['a'], 0],
    [{ highWaterMark: 3 }, ['a', 'b'], 1],
    [new CountQueuingStrategy({ highWaterMark: 2 }), ['a', 'b', 'c'], -1],
    [new ByteLengthQueuingStrategy({ highWaterMark: 10 }), [new Uint8Array(4)], 6],
    [{ highWaterMark: 10, size: (c) => c.length }, ['abc', 'de'], 5],
  ]) {
    let controller;
    new ReadableStream({ start(c) { controller = c; } }, strategy);
    for (const chunk of chunks) controller.enqueue(chunk);
    assert.strictEqual(controller.desiredSize, want);
  }
  {
    let c1, c2;
    new ReadableStream({ start(c) { c1 = c; } }).getReader();
    c1.close();
    assert.strictEqual(c1.desiredSize, 0);
    new ReadableStream({ start(c) { c2 = c; } });
    c2.error();
    assert.strictEqual(c2.desiredSize, null);
  }

  // Bad strategies and sources.
  for (const [args, code, type] of [
    [[{}, { highWaterMark: -1 }], 'ERR_INVALID_ARG_VALUE', RangeError],
    [[{}, { highWaterMark: NaN }], 'ERR_INVALID_ARG_VALUE', RangeError],
    [[{}, { size: 1 }], 'ERR_INVALID_ARG_TYPE', TypeError],
    [[{ pull: 'x' }], 'ERR_INVALID_ARG_TYPE', TypeError],
    [[{ type: 'other' }], 'ERR_INVALID_ARG_VALUE', TypeError],
    [[{ type: 'bytes' }, { size() {} }], 'ERR_INVALID_ARG_VALUE', RangeError],
    [[{ type: 'bytes', autoAllocateChunkSize: 0 }], 'ERR_INVALID_ARG_VALUE', TypeError],
    [[1], 'ERR_INVALID_ARG_TYPE', TypeError],
  ]) {
    assert.throws(() => new ReadableStream(...args), (e) => e.code === code && e instanceof type,
                  inspect(args));
  }
  assert.throws(() => new ByteLengthQueuingStrategy({}), { code: 'ERR_MISSING_OPTION' });
  assert.strictEqual(new CountQueuingStrategy({ highWaterMark: 1 }).size,
                     new CountQueuingStrategy({ highWaterMark: 5 }).size);

  // A size function that throws errors the stream once, with its error.
  {
    const boom = new Error('size');
    let controller;
    const rs = new ReadableStream({ start(c) { controller = c; } }, { size() { throw boom; } });
    assert.throws(() => controller.enqueue('a'), boom);
    await assert.rejects(rs.getReader().read(), boom);
  }

  // A throwing start or pull errors the stream.
  for (const source of [
    { start() { throw new Error('start'); } },
    { pull() { throw new Error('pull'); } },
    { pull() { return Promise.reject(new Error('pull')); } },
  ]) {
    if (source.start) {
      assert.throws(() => new ReadableStream(source), /start/);
      continue;
    }
    await assert.rejects(new ReadableStream(source).getReader().read(), /pull/);
  }

  // Pull is called up to the high-water mark and once per read after that.
  {
    let pulls = 0;
    const rs = new ReadableStream({ pull(c) { c.enqueue(pulls++); } }, { highWaterMark: 2 });
    await new Promise((r) => setTimeout(r, 5));
    assert.strictEqual(pulls, 2);
    const reader = rs.getReader();
    assert.deepStrictEqual(await reader.read(), { value: 0, done: false });
    await new Promise((r) => setTimeout(r, 5));
    assert.strictEqual(pulls, 3);
  }

  // Locking, releasing and reading after release.
  {
    const rs = new ReadableStream();
    const reader = rs.getReader();
    assert.strictEqual(rs.locked, true);
    assert.throws(() => rs.getReader(), { code: 'ERR_INVALID_STATE' });
    await assert.rejects(rs.cancel(), { code: 'ERR_INVALID_STATE' });
    const pending = reader.read();
    reader.releaseLock();
    await assert.rejects(pending, { code: 'ERR_INVALID_STATE' });
    await assert.rejects(reader.read(), { code: 'ERR_INVALID_STATE' });
    await assert.rejects(reader.closed, { code: 'ERR_INVALID_STATE' });
    assert.strictEqual(rs.locked, false);
    assert.throws(() => rs.getReader({ mode: 'byob' }), { code: 'ERR_INVALID_ARG_VALUE' });
    assert.throws(() => rs.getReader({ mode: 'x' }), { code: 'ERR_INVALID_ARG_VALUE' });
  }

  // Cancel reaches the source with its reason and settles pending reads.
  {
    let reason;
    const rs = new ReadableStream({ cancel(r) { reason = r; } });
    const reader = rs.getReader();
    const pending = reader.read();
    await reader.cancel('why');
    assert.strictEqual(reason, 'why');
    assert.deepStrictEqual(await pending, { value: undefined, done: true });
  }

  // Async iteration: values in order; break cancels unless preventCancel.
  for (const preventCancel of [false, true]) {
    let cancelled = false;
    let n = 0;
    const rs = new ReadableStream({
      pull(c) { c.enqueue(n++); },
      cancel() { cancelled = true; },
    });
    const got = [];
    for await (const v of rs.values({ preventCancel })) {
      got.push(v);
      if (got.length === 3) break;
    }
    assert.deepStrictEqual(got, [0, 1, 2]);
    assert.strictEqual(cancelled, !preventCancel);
    assert.strictEqual(rs.locked, false);
  }
  {
    const rs = new ReadableStream({ start(c) { c.error(new Error('it')); } });
    await assert.rejects((async () => { for await (const v of rs) assert.fail(v); })(), /it/);
  }
  {
    const out = [];
    for await (const v of ReadableStream.from((function*() { yield 1; yield Promise.resolve(2); })()))
      out.push(v);
    assert.deepStrictEqual(out, [1, 2]);
  }

  // tee: both branches see every chunk; cancelling one leaves the other
  // running; the source is cancelled with both reasons once both cancel.
  {
    let reason;
    let n = 0;
    const rs = new ReadableStream({
      pull(c) { if (n === 5) c.close(); else c.enqueue(n++); },
      cancel(r) { reason = r; },
    });
    const [a, b] = rs.tee();
    const readAll = async (s) => { const r = []; for await (const v of s) r.push(v); return r; };
    const [ra, rb] = await Promise.all([readAll(a), readAll(b)]);
    assert.deepStrictEqual(ra, [0, 1, 2, 3, 4]);
    assert.deepStrictEqual(rb, ra);
    assert.strictEqual(reason, undefined);

    const [c, d] = new ReadableStream({ pull(ctl) { ctl.enqueue(1); }, cancel(r) { reason = r; } }).tee();
    // A branch's cancel settles only when the source is cancelled.
    const cancelC = c.cancel('c');
    const readerD = d.getReader();
    assert.deepStrictEqual((await readerD.read()).value, 1);
    assert.strictEqual(reason, undefined);
    await Promise.all([cancelC, readerD.cancel('d')]);
    assert.deepStrictEqual(reason, ['c', 'd']);

    const [e, f] = new ReadableStream({ start(ctl) { ctl.error(new Error('src')); } }).tee();
    await assert.rejects(e.getReader().read(), /src/);
    await assert.rejects(f.getReader().read(), /src/);
  }

  // Brand checks and illegal constructors.
  for (const name of ['ReadableStreamDefaultController', 'ReadableByteStreamController',
                      'ReadableStreamBYOBRequest', 'WritableStreamDefaultController',
                      'TransformStreamDefaultController']) {
    assert.throws(() => new globalThis[name](), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
  }
  assert.throws(() => ReadableStream.prototype.getReader.call({}), { code: 'ERR_INVALID_THIS' });
  assert.throws(() => Object.getOwnPropertyDescriptor(ReadableStream.prototype, 'locked').get.call({}),
                { code: 'ERR_INVALID_THIS' });
  await assert.rejects(ReadableStream.prototype.cancel.call({}), { code: 'ERR_INVALID_THIS' });
  await assert.rejects(ReadableStreamDefaultReader.prototype.read.call({}), { code: 'ERR_INVALID_THIS' });
  assert.throws(() => new ReadableStreamDefaultReader({}), { code: 'ERR_INVALID_ARG_TYPE' });

  assert.strictEqual(inspect(new ReadableStream()),
                     "ReadableStream { locked: false, state: 'readable', supportsBYOB: false }");
  assert.strictEqual(Object.prototype.toString.call(new ReadableStream()), '[object ReadableStream]');
}

main().then(mustCall());
