'use strict';
// pipe/unpipe with back-pressure.

const assert = require('assert');
const { Readable, Writable, PassThrough } = require('stream');
const { mustCall } = require('../common.js');

// A fast source behind a slow sink: the sink never holds more than its mark
// (plus the chunk that crossed it), and every chunk arrives once, in order.
for (const [objectMode, srcHwm, dstHwm, count] of [
  [true, 4, 2, 50],
  [true, 1, 1, 20],
  [false, 8, 16, 40],
  [true, 16, 0, 10],
]) {
  let next = 0;
  const src = new Readable({
    objectMode,
    highWaterMark: srcHwm,
    read() {
      if (next === count) this.push(null);
      else this.push(objectMode ? next++ : String(next++ % 10));
    },
  });
  const got = [];
  let maxLength = 0;
  const unit = 1;
  const dst = new Writable({
    objectMode,
    highWaterMark: dstHwm,
    write(chunk, enc, cb) {
      maxLength = Math.max(maxLength, this.writableLength);
      got.push(objectMode ? chunk : String(chunk));
      setTimeout(cb, 1);
    },
  });
  dst.on('finish', mustCall(() => {
    const expected = [];
    for (let i = 0; i < count; i++) expected.push(objectMode ? i : String(i % 10));
    assert.deepStrictEqual(objectMode ? got : got.join('').split(''), expected);
    assert.ok(maxLength <= Math.max(dstHwm, 1) + unit,
              `buffered ${maxLength} with a mark of ${dstHwm}`);
  }));
  src.pipe(dst);
}

// Two destinations: one answering false pauses the source until it drains;
// both receive everything.
{
  const src = new Readable({ objectMode: true, read() {} });
  const fastGot = [];
  const slowGot = [];
  let slowCb;
  const fast = new Writable({ objectMode: true, write(c, e, cb) { fastGot.push(c); cb(); } });
  const slow = new Writable({
    objectMode: true,
    highWaterMark: 1,
    write(c, e, cb) { slowGot.push(c); slowCb = cb; },
  });
  src.pipe(fast);
  src.pipe(slow);
  src.push(1);
  src.push(2);
  src.push(3);
  src.push(null);
  setTimeout(mustCall(() => {
    assert.strictEqual(src.isPaused(), true);
    assert.deepStrictEqual(fastGot, [1]);
    const release = () => {
      if (slowCb) { const cb = slowCb; slowCb = null; cb(); }
    };
    const timer = setInterval(release, 1);
    slow.on('finish', mustCall(() => {
      clearInterval(timer);
      assert.deepStrictEqual(fastGot, [1, 2, 3]);
      assert.deepStrictEqual(slowGot, [1, 2, 3]);
    }));
  }), 10);
}

// pipe returns the destination and emits "pipe"; unpipe emits "unpipe",
// pauses the source and stops the flow to that destination.
{
  const src = new Readable({ read() {} });
  const got = [];
  const dst = new Writable({ write(c, e, cb) { got.push(String(c)); cb(); } });
  dst.on('pipe', mustCall((s) => assert.strictEqual(s, src)));
  dst.on('unpipe', mustCall((s) => assert.strictEqual(s, src)));
  assert.strictEqual(src.pipe(dst), dst);
  assert.strictEqual(src._readableState.pipesCount, 1);
  src.push('a');
  setImmediate(mustCall(() => {
    src.unpipe(dst);
    assert.strictEqual(src._readableState.pipesCount, 0);
    assert.strictEqual(src.isPaused(), true);
    src.push('b');
    setImmediate(mustCall(() => {
      assert.deepStrictEqual(got, ['a']);
      assert.strictEqual(dst.writableEnded, false);
    }));
  }));
}

// { end: false } leaves the destination open after the source ends.
{
  const src = Readable.from(['x']);
  const dst = new PassThrough({ objectMode: true });
  src.pipe(dst, { end: false });
  src.on('end', mustCall(() => setImmediate(mustCall(() => {
    assert.strictEqual(dst.writableEnded, false);
    dst.end();
  }))));
  dst.resume();
}

// An error on the destination unpipes it and reaches its own listener.
{
  const src = new Readable({ read() {} });
  const dst = new Writable({ write(c, e, cb) { cb(new Error('sink broke')); } });
  dst.on('error', mustCall((err) => {
    assert.strictEqual(err.message, 'sink broke');
    assert.strictEqual(src._readableState.pipesCount, 0);
  }));
  src.pipe(dst);
  src.push('a');
}
