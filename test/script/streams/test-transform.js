'use strict';
// Duplex, Transform and PassThrough.

const assert = require('assert');
const { Duplex, Transform, PassThrough, Readable } = require('stream');
const { mustCall } = require('../common.js');

// Transform outputs in order, including what _flush adds before the end.
for (const [options, input, expected] of [
  [{ transform(c, e, cb) { cb(null, String(c).toUpperCase()); } }, ['a', 'b'], ['A', 'B']],
  [{ transform(c, e, cb) { this.push(c); this.push(c); cb(); } }, ['x'], ['x', 'x']],
  [{ transform(c, e, cb) { cb(); }, flush(cb) { cb(null, 'tail'); } }, ['a', 'b'], ['tail']],
  [{ transform(c, e, cb) { cb(null, c); }, flush(cb) { this.push('p'); cb(); } }, ['q'], ['q', 'p']],
  [{ transform(c, e, cb) { setTimeout(cb, 1, null, c); } }, ['1', '2', '3'], ['1', '2', '3']],
]) {
  const t = new Transform({ ...options, objectMode: true });
  const got = [];
  t.on('data', (c) => got.push(String(c)));
  t.on('end', mustCall(() => assert.deepStrictEqual(got, expected)));
  for (const c of input) t.write(c);
  t.end();
}

// Errors from _transform (called back or thrown) and from _flush fail the
// stream once, followed by "close".
for (const [options, message] of [
  [{ transform(c, e, cb) { cb(new Error('cb error')); } }, 'cb error'],
  [{ transform() { throw new Error('thrown'); } }, 'thrown'],
  [{ transform(c, e, cb) { cb(); }, flush(cb) { cb(new Error('flush')); } }, 'flush'],
]) {
  const t = new Transform(options);
  const events = [];
  t.on('error', (err) => events.push(`error:${err.message}`));
  t.on('close', mustCall(() => {
    assert.deepStrictEqual(events, [`error:${message}`]);
    assert.strictEqual(t.destroyed, true);
  }));
  t.on('finish', () => assert.fail('finish after an error'));
  try {
    t.write('x');
  } catch (err) {
    // A synchronous throw from _transform surfaces at the write call.
    assert.strictEqual(err.message, message);
    t.destroy(err);
  }
  t.end();
}

// A full readable side holds the write callback until something reads.
{
  let transformed = 0;
  const t = new Transform({
    readableHighWaterMark: 1,
    writableHighWaterMark: 1,
    objectMode: true,
    transform(c, e, cb) { transformed++; cb(null, c); },
  });
  for (let i = 0; i < 5; i++) t.write(i);
  setImmediate(mustCall(() => {
    assert.strictEqual(transformed, 1);
    assert.strictEqual(t.read(), 0);
    setImmediate(mustCall(() => {
      assert.strictEqual(transformed, 2);
      t.resume();
      t.on('end', mustCall(() => assert.strictEqual(transformed, 5)));
      t.end();
    }));
  }));
}

// A PassThrough with a readable mark of 0 passes a chunk only when read.
{
  let writes = 0;
  const p = new PassThrough({ readableHighWaterMark: 0 });
  assert.strictEqual(p.readableHighWaterMark, 0);
  assert.strictEqual(p.writableHighWaterMark, 0);
  for (const c of ['a', 'b']) p.write(c, () => writes++);
  setImmediate(mustCall(() => {
    assert.strictEqual(writes, 0);
    assert.strictEqual(String(p.read()), 'a');
    assert.strictEqual(writes, 0);
    // The next read asks for more, which releases the held write of 'a'
    // and lets 'b' through; 'b' is held in turn.
    assert.strictEqual(String(p.read()), 'b');
    setImmediate(mustCall(() => assert.strictEqual(writes, 1)));
  }));
}

// The default _transform is not implemented.
assert.throws(() => new Transform().write('x'),
              { code: 'ERR_METHOD_NOT_IMPLEMENTED', message: /_transform\(\)/ });

// Duplex options: half-open, one-sided and per-side object modes/marks.
{
  const d = new Duplex({
    allowHalfOpen: false,
    read() {},
    write(c, e, cb) { cb(); },
  });
  d.on('finish', mustCall());
  d.on('end', mustCall());
  d.resume();
  d.push(null);
  d.on('close', mustCall(() => assert.strictEqual(d.writableEnded, true)));

  const onlyW = new Duplex({ readable: false, write(c, e, cb) { cb(); } });
  assert.strictEqual(onlyW.readable, false);
  assert.strictEqual(onlyW.writable, true);
  const onlyR = new Duplex({ writable: false, read() {} });
  assert.strictEqual(onlyR.writable, false);
  assert.strictEqual(onlyR.writableFinished, true);

  const mixed = new Duplex({ readableObjectMode: true, writableHighWaterMark: 5 });
  assert.strictEqual(mixed.readableObjectMode, true);
  assert.strictEqual(mixed.writableObjectMode, false);
  assert.strictEqual(mixed.readableHighWaterMark, 16);
  assert.strictEqual(mixed.writableHighWaterMark, 5);
  assert.throws(() => new Duplex({ readableHighWaterMark: -1 }),
                { code: 'ERR_INVALID_ARG_VALUE', message: /options\.readableHighWaterMark/ });

  // destroyed reflects both sides.
  const both = new Duplex({ read() {}, write(c, e, cb) { cb(); } });
  both._writableState.destroyed = true;
  assert.strictEqual(both.destroyed, false);
  both.destroyed = true;
  assert.strictEqual(both._readableState.destroyed, true);
}

// Duplex.from over iterables, functions and pairs.
(async () => {
  const fromGen = Duplex.from(async function*(source) {
    for await (const c of source) yield String(c).toUpperCase();
  });
  const out = [];
  fromGen.on('data', (c) => out.push(c));
  fromGen.write('a');
  fromGen.end('b');
  await new Promise((res) => fromGen.on('end', res));
  assert.deepStrictEqual(out, ['A', 'B']);

  const arr = [];
  for await (const v of Duplex.from(['x', 'y'])) arr.push(v);
  assert.deepStrictEqual(arr, ['x', 'y']);

  const r = Readable.from(['q']);
  assert.strictEqual(Duplex.from(new PassThrough()).constructor, PassThrough);
  const fromPair = Duplex.from({ readable: r });
  const pairOut = [];
  for await (const v of fromPair) pairOut.push(v);
  assert.deepStrictEqual(pairOut, ['q']);
  assert.throws(() => Duplex.from(42), { code: 'ERR_INVALID_ARG_TYPE' });
})().then(mustCall());
