'use strict';
// WritableStream and its writer: back-pressure, close, abort and errors in
// each state, the controller's signal, and a throwing sink.

const assert = require('assert');
const { mustCall } = require('../common.js');

const tick = () => new Promise((r) => setTimeout(r, 1));

async function main() {
  // desiredSize and ready follow the queue; a slow sink holds at most the
  // high-water mark queued behind the write in progress.
  {
    const finishes = [];
    const ws = new WritableStream({
      write() { return new Promise((r) => finishes.push(r)); },
    }, { highWaterMark: 2 });
    const writer = ws.getWriter();
    assert.strictEqual(writer.desiredSize, 2);
    writer.write('a');
    writer.write('b');
    assert.strictEqual(writer.desiredSize, 0);
    let ready = false;
    writer.ready.then(() => { ready = true; });
    await tick();
    assert.strictEqual(ready, false);
    finishes.shift()();
    await tick();
    assert.strictEqual(writer.desiredSize, 1);
    assert.strictEqual(ready, true);
  }

  // write/close/abort in each state of the stream.
  const setups = {
    writable: async () => {},
    closing: async (w) => { w.close(); },
    closed: async (w) => { await w.close(); },
    erroring: async (w, c) => { w.write('x'); c.error(new Error('e')); },
    errored: async (w, c) => { c.error(new Error('e')); await tick(); },
  };
  const want = {
    writable: { write: 'ok', close: 'ok', abort: 'ok' },
    closing: { write: 'ERR_INVALID_STATE', close: 'ERR_INVALID_STATE', abort: 'ok' },
    closed: { write: 'ERR_INVALID_STATE', close: 'ERR_INVALID_STATE', abort: 'ok' },
    erroring: { write: 'e', close: 'e', abort: 'e' },
    errored: { write: 'e', close: 'ERR_INVALID_STATE', abort: 'ok' },
  };
  for (const [state, setup] of Object.entries(setups)) {
    for (const op of ['write', 'close', 'abort']) {
      let controller;
      const ws = new WritableStream({
        start(c) { controller = c; },
        write() { return new Promise((r) => setTimeout(r, 5)); },
      });
      const writer = ws.getWriter();
      await tick();
      await setup(writer, controller);
      const result = await writer[op]('v').then(() => 'ok', (e) => e.code || e.message);
      assert.strictEqual(result, want[state][op], `${op} while ${state}`);
    }
  }

  // abort reaches the sink and the controller's signal once.
  {
    let reason;
    let signal;
    const ws = new WritableStream({
      start(c) { signal = c.signal; },
      abort(r) { reason = r; },
    });
    let aborts = 0;
    signal.addEventListener('abort', () => aborts++);
    await ws.abort('why');
    assert.strictEqual(reason, 'why');
    assert.strictEqual(signal.aborted, true);
    assert.strictEqual(signal.reason, 'why');
    await ws.abort('again');
    assert.strictEqual(aborts, 1);
  }

  // A throwing sink errors the stream once, with its error.
  for (const sink of [
    { write() { throw new Error('sink'); } },
    { write() { return Promise.reject(new Error('sink')); } },
  ]) {
    let writes = 0;
    const ws = new WritableStream({ write(...a) { writes++; return sink.write(...a); } });
    const writer = ws.getWriter();
    await assert.rejects(writer.write(1), /sink/);
    await assert.rejects(writer.write(2), /sink/);
    await assert.rejects(writer.closed, /sink/);
    assert.strictEqual(writes, 1);
  }
  {
    const ws = new WritableStream({ close() { throw new Error('close'); } });
    await assert.rejects(ws.close(), /close/);
  }

  // Writer lock and release.
  {
    const ws = new WritableStream();
    const writer = ws.getWriter();
    assert.throws(() => ws.getWriter(), { code: 'ERR_INVALID_STATE' });
    await assert.rejects(ws.close(), { code: 'ERR_INVALID_STATE' });
    await assert.rejects(ws.abort(), { code: 'ERR_INVALID_STATE' });
    writer.releaseLock();
    await assert.rejects(writer.closed, { code: 'ERR_INVALID_STATE' });
    await assert.rejects(writer.write(1), { code: 'ERR_INVALID_STATE' });
    assert.throws(() => writer.desiredSize, { code: 'ERR_INVALID_STATE' });
    assert.strictEqual(ws.locked, false);
  }

  for (const [args, code] of [
    [[{ type: 'bytes' }], 'ERR_INVALID_ARG_VALUE'],
    [[{ write: 1 }], 'ERR_INVALID_ARG_TYPE'],
    [[{}, { highWaterMark: -1 }], 'ERR_INVALID_ARG_VALUE'],
  ]) {
    assert.throws(() => new WritableStream(...args), { code });
  }
}

main().then(mustCall());
