'use strict';
// TransformStream: transform and flush, errors from either, terminate,
// cancel of the readable side and the default identity transform.

const assert = require('assert');
const { mustCall } = require('../common.js');

async function run(transformer, chunks) {
  const ts = new TransformStream(transformer);
  const writer = ts.writable.getWriter();
  const reading = (async () => {
    const out = [];
    for await (const v of ts.readable) out.push(v);
    return out;
  })();
  for (const chunk of chunks) writer.write(chunk).catch(() => {});
  writer.close().catch(() => {});
  return reading.then((out) => out, (e) => `error: ${e.message}`);
}

async function main() {
  for (const [name, transformer, chunks, want] of [
    ['identity', undefined, [1, 2], [1, 2]],
    ['map', { transform(c, ctl) { ctl.enqueue(c * 10); } }, [1, 2], [10, 20]],
    ['split', { transform(c, ctl) { for (const ch of c) ctl.enqueue(ch); } }, ['ab', 'c'], ['a', 'b', 'c']],
    ['flush adds', { flush(ctl) { ctl.enqueue('end'); } }, [1], [1, 'end']],
    ['async transform', { async transform(c, ctl) { await null; ctl.enqueue(c + 1); } }, [1, 2], [2, 3]],
    ['transform throws', { transform() { throw new Error('t'); } }, [1], 'error: t'],
    ['flush throws', { flush() { throw new Error('f'); } }, [1], 'error: f'],
    ['error()', { transform(c, ctl) { ctl.error(new Error('e')); } }, [1], 'error: e'],
    ['terminate', { transform(c, ctl) { ctl.enqueue(c); ctl.terminate(); } }, [1, 2], [1]],
  ]) {
    assert.deepStrictEqual(await run(transformer, chunks), want, name);
  }

  // Cancelling the readable side errors the writable side and reaches the
  // transformer's cancel.
  {
    let reason;
    const ts = new TransformStream({ cancel(r) { reason = r; } });
    await ts.readable.cancel('stop');
    assert.strictEqual(reason, 'stop');
    await assert.rejects(ts.writable.getWriter().write(1), (e) => e === 'stop');
  }

  // Writes wait for a read: the readable side's mark defaults to 0.
  {
    let transformed = 0;
    const ts = new TransformStream({ transform(c, ctl) { transformed++; ctl.enqueue(c); } });
    const writer = ts.writable.getWriter();
    writer.write(1);
    writer.write(2);
    await new Promise((r) => setTimeout(r, 5));
    assert.strictEqual(transformed, 0);
    const reader = ts.readable.getReader();
    assert.deepStrictEqual(await reader.read(), { value: 1, done: false });
    await new Promise((r) => setTimeout(r, 5));
    assert.strictEqual(transformed, 1);
  }

  for (const [args, code] of [
    [[{ readableType: 'bytes' }], 'ERR_INVALID_ARG_VALUE'],
    [[{ writableType: 'bytes' }], 'ERR_INVALID_ARG_VALUE'],
    [[{ transform: 1 }], 'ERR_INVALID_ARG_TYPE'],
    [[{}, { highWaterMark: -1 }], 'ERR_INVALID_ARG_VALUE'],
  ]) {
    assert.throws(() => new TransformStream(...args), { code });
  }
}

main().then(mustCall());
