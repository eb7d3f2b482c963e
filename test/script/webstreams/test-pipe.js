'use strict';
// pipeTo and pipeThrough: closing, errors each way with the prevent
// options, an aborting signal, and back-pressure.

const assert = require('assert');
const { mustCall } = require('../common.js');

function source({ chunks = [1, 2], end = 'close' } = {}) {
  const log = [];
  const rs = new ReadableStream({
    start(c) {
      for (const chunk of chunks) c.enqueue(chunk);
      if (end === 'close') c.close();
      if (end === 'error') c.error(new Error('source'));
    },
    cancel(reason) { log.push(['cancel', reason?.message ?? reason]); },
  });
  return { rs, log };
}

function sink({ failAt } = {}) {
  const log = [];
  const ws = new WritableStream({
    write(chunk) {
      if (chunk === failAt) throw new Error('sink');
      log.push(chunk);
    },
    close() { log.push('close'); },
    abort(reason) { log.push(['abort', reason?.message ?? reason]); },
  });
  return { ws, log };
}

async function main() {
  for (const [name, srcOpts, sinkOpts, options, wantResult, wantSink, wantSource] of [
    ['closes', {}, {}, {}, 'ok', [1, 2, 'close'], []],
    ['preventClose', {}, {}, { preventClose: true }, 'ok', [1, 2], []],
    ['source error aborts', { chunks: [], end: 'error' }, {}, {}, 'source', [['abort', 'source']], []],
    ['preventAbort', { chunks: [], end: 'error' }, {}, { preventAbort: true }, 'source', [], []],
    ['sink error cancels', { end: 'open', chunks: [1, 2, 3] }, { failAt: 2 }, {}, 'sink', [1], [['cancel', 'sink']]],
    ['preventCancel', { end: 'open', chunks: [1, 2, 3] }, { failAt: 2 }, { preventCancel: true }, 'sink', [1], []],
  ]) {
    const src = source(srcOpts);
    const dst = sink(sinkOpts);
    const result = await src.rs.pipeTo(dst.ws, options).then(() => 'ok', (e) => e.message);
    assert.strictEqual(result, wantResult, name);
    assert.deepStrictEqual(dst.log, wantSink, name);
    assert.deepStrictEqual(src.log, wantSource, name);
    assert.strictEqual(src.rs.locked, false, name);
    assert.strictEqual(dst.ws.locked, false, name);
  }

  // An aborting signal: by default both ends hear the reason.
  for (const [options, wantSink, wantSource] of [
    [{}, [['abort', 'stop']], [['cancel', 'stop']]],
    [{ preventAbort: true }, [], [['cancel', 'stop']]],
    [{ preventCancel: true }, [['abort', 'stop']], []],
  ]) {
    const src = source({ chunks: [], end: 'open' });
    const dst = sink();
    const ac = new AbortController();
    const p = src.rs.pipeTo(dst.ws, { ...options, signal: ac.signal });
    ac.abort(new Error('stop'));
    await assert.rejects(p, /stop/);
    assert.deepStrictEqual(dst.log, wantSink);
    assert.deepStrictEqual(src.log, wantSource);
  }
  {
    const ac = new AbortController();
    ac.abort();
    await assert.rejects(source().rs.pipeTo(sink().ws, { signal: ac.signal }), { name: 'AbortError' });
  }

  // Bad arguments and locked ends.
  {
    const { rs } = source();
    await assert.rejects(rs.pipeTo({}), { code: 'ERR_INVALID_ARG_TYPE' });
    await assert.rejects(rs.pipeTo(sink().ws, { signal: {} }), { code: 'ERR_INVALID_ARG_TYPE' });
    const ws = sink().ws;
    ws.getWriter();
    await assert.rejects(rs.pipeTo(ws), { code: 'ERR_INVALID_STATE' });
    assert.throws(() => rs.pipeThrough({ readable: 1, writable: 2 }), { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // Back-pressure: a slow sink never has more than its high-water mark
  // queued, and the source is not pulled far ahead of it.
  {
    let pulled = 0;
    let maxQueued = 0;
    let queued = 0;
    const rs = new ReadableStream({
      pull(c) {
        if (pulled === 50) c.close();
        else c.enqueue(pulled++);
      },
    }, { highWaterMark: 2 });
    const got = [];
    const ws = new WritableStream({
      async write(chunk) {
        queued--;
        got.push(chunk);
        await new Promise((r) => setTimeout(r, 1));
        assert(pulled - got.length <= 2 + 3 + 1, `pulled ${pulled} written ${got.length}`);
      },
    }, { highWaterMark: 3, size() { queued++; maxQueued = Math.max(maxQueued, queued); return 1; } });
    await rs.pipeTo(ws);
    assert.deepStrictEqual(got, Array.from({ length: 50 }, (_, i) => i));
    assert(maxQueued <= 4, `max queued ${maxQueued}`);
  }
}

main().then(mustCall());
