'use strict';
// Async iteration, compose, addAbortSignal, operators and the module's shape.

const assert = require('assert');
const stream = require('stream');
const { Readable, Writable, PassThrough, Transform, addAbortSignal, compose } = stream;
const { mustCall } = require('../common.js');

function counter(n, extra = {}) {
  let i = 0;
  return new Readable({
    objectMode: true,
    read() { this.push(i < n ? i++ : null); },
    ...extra,
  });
}

(async () => {
  // Every chunk once, in order, then the stream is closed.
  {
    const r = counter(100);
    const got = [];
    for await (const v of r) got.push(v);
    assert.deepStrictEqual(got, Array.from({ length: 100 }, (_, i) => i));
    assert.strictEqual(r.destroyed, true);
  }

  // break destroys the stream unless destroyOnReturn is false.
  for (const [iterate, destroyed] of [
    [(r) => r, true],
    [(r) => r.iterator(), true],
    [(r) => r.iterator({ destroyOnReturn: true }), true],
    [(r) => r.iterator({ destroyOnReturn: false }), false],
  ]) {
    const r = counter(10);
    for await (const v of iterate(r)) {
      if (v === 2) break;
    }
    assert.strictEqual(r.destroyed, destroyed);
    if (!destroyed) {
      // The rest is still there to read, nothing lost.
      const rest = [];
      for await (const v of r) rest.push(v);
      assert.deepStrictEqual(rest, [3, 4, 5, 6, 7, 8, 9]);
    }
  }
  assert.throws(() => counter(1).iterator(42), { code: 'ERR_INVALID_ARG_TYPE' });

  // A stream error is thrown by the loop; a consumer's throw destroys it.
  {
    const r = new Readable({ objectMode: true, read() {} });
    r.push('a');
    setImmediate(() => r.destroy(new Error('broken')));
    const got = [];
    await assert.rejects(async () => {
      for await (const v of r) got.push(v);
    }, { message: 'broken' });
    assert.deepStrictEqual(got, ['a']);

    const r2 = counter(5);
    await assert.rejects(async () => {
      // eslint-disable-next-line no-unused-vars
      for await (const v of r2) throw new Error('consumer');
    }, { message: 'consumer' });
    assert.strictEqual(r2.destroyed, true);
  }

  // Byte streams yield Buffers, strings with an encoding.
  {
    const r = new Readable({ read() {} });
    r.setEncoding('utf8');
    r.push('he');
    r.push('llo');
    r.push(null);
    let all = '';
    for await (const s of r) { assert.strictEqual(typeof s, 'string'); all += s; }
    assert.strictEqual(all, 'hello');
  }

  // compose chains transforms into one duplex.
  {
    const composed = compose(
      new Transform({ objectMode: true, transform(c, e, cb) { cb(null, c * 2); } }),
      async function*(source) { for await (const c of source) yield c + 1; },
    );
    const out = [];
    composed.on('data', (c) => out.push(c));
    composed.write(1);
    composed.end(2);
    await new Promise((res) => composed.on('end', res));
    assert.deepStrictEqual(out, [3, 5]);
    assert.throws(() => compose(), { code: 'ERR_MISSING_ARGS' });
  }

  // addAbortSignal destroys with an AbortError carrying the reason.
  {
    const pre = new AbortController();
    pre.abort('why');
    const r = new Readable({ read() {} });
    r.on('error', mustCall((err) => {
      assert.strictEqual(err.name, 'AbortError');
      assert.strictEqual(err.cause, 'why');
    }));
    assert.strictEqual(addAbortSignal(pre.signal, r), r);
    assert.strictEqual(r.destroyed, true);

    const ac = new AbortController();
    const w = new Writable({ write(c, e, cb) { cb(); }, signal: ac.signal });
    w.on('error', mustCall((err) => assert.strictEqual(err.name, 'AbortError')));
    ac.abort();
    assert.strictEqual(w.destroyed, true);

    for (const [args, name] of [
      [[{}, r], /"signal"/],
      [[ac.signal, {}], /"stream"/],
    ]) {
      assert.throws(() => addAbortSignal(...args), { code: 'ERR_INVALID_ARG_TYPE', message: name });
    }
  }

  // Operators on Readable.prototype.
  {
    const cases = [
      [() => counter(5).map((x) => x * 2).toArray(), [0, 2, 4, 6, 8]],
      [() => counter(5).map(async (x) => x, { concurrency: 3 }).toArray(), [0, 1, 2, 3, 4]],
      [() => counter(6).filter((x) => x % 2).toArray(), [1, 3, 5]],
      [() => counter(5).take(2).toArray(), [0, 1]],
      [() => counter(5).drop(3).toArray(), [3, 4]],
      [() => counter(3).flatMap((x) => [x, x]).toArray(), [0, 0, 1, 1, 2, 2]],
      [() => counter(3).asIndexedPairs().toArray(), [[0, 0], [1, 1], [2, 2]]],
      [() => counter(5).reduce((a, b) => a + b, 0), 10],
      [() => counter(5).some((x) => x > 3), true],
      [() => counter(5).every((x) => x < 3), false],
      [() => counter(5).find((x) => x > 1), 2],
    ];
    for (const [run, expected] of cases) {
      assert.deepStrictEqual(await run(), expected);
    }
    const seen = [];
    await counter(3).forEach((x) => seen.push(x));
    assert.deepStrictEqual(seen, [0, 1, 2]);
    await assert.rejects(counter(0).reduce((a, b) => a + b), { code: 'ERR_MISSING_ARGS' });
    assert.throws(() => counter(1).map(42), { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => new (counter(1).map)(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
    const desc = Object.getOwnPropertyDescriptor(Readable.prototype, 'map');
    assert.strictEqual(desc.enumerable, false);
  }
})().then(mustCall());

// The module's exports.
{
  for (const name of ['Readable', 'Writable', 'Duplex', 'Transform', 'PassThrough',
                      'pipeline', 'finished', 'addAbortSignal', 'destroy', 'compose',
                      'isDisturbed', 'isErrored', 'isReadable',
                      '_isUint8Array', '_uint8ArrayToBuffer']) {
    assert.strictEqual(typeof stream[name], 'function', name);
  }
  assert.strictEqual(stream.Stream, stream);
  assert.ok(new stream.Readable() instanceof stream);
  const u8 = new Uint8Array([1, 2, 3]);
  const buf = stream._uint8ArrayToBuffer(u8);
  assert.ok(Buffer.isBuffer(buf));
  buf[0] = 9;
  assert.strictEqual(u8[0], 9);

  const r = new Readable({ read() {} });
  assert.strictEqual(stream.isDisturbed(r), false);
  r.push('x');
  r.read();
  assert.strictEqual(stream.isDisturbed(r), true);
  assert.strictEqual(stream.isReadable(r), true);
  const e = new PassThrough();
  e.on('error', () => {});
  e.destroy(new Error('x'));
  assert.strictEqual(stream.isErrored(e), true);
}
