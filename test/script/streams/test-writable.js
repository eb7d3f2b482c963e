'use strict';
// Writable: buffering, back-pressure, batching and the finish sequence.

const assert = require('assert');
const { Writable } = require('stream');
const { Buffer } = require('buffer');
const { mustCall } = require('../common.js');

// write answers false from the mark on and "drain" follows once emptied.
{
  const pending = [];
  const w = new Writable({ highWaterMark: 3, write(c, e, cb) { pending.push(cb); } });
  const answers = ['a', 'b', 'c', 'd'].map((c) => w.write(c));
  assert.deepStrictEqual(answers, [true, true, false, false]);
  assert.strictEqual(w.writableLength, 4);
  assert.strictEqual(w.writableNeedDrain, true);
  // One write in flight; the others wait in the buffer.
  assert.strictEqual(pending.length, 1);
  assert.strictEqual(w._writableState.bufferedRequestCount, 3);
  w.on('drain', mustCall(() => assert.strictEqual(w.writableLength, 0)));
  const flush = () => { while (pending.length) pending.shift()(); };
  const timer = setInterval(() => {
    flush();
    if (w.writableLength === 0) clearInterval(timer);
  }, 1);
}

// Chunks reach _write in order with the encodings the options ask for.
for (const [options, chunk, encoding, expected] of [
  [{}, 'hi', undefined, ['buffer', 'hi']],
  [{ decodeStrings: false }, 'hi', undefined, ['utf8', 'hi']],
  [{ decodeStrings: false }, 'aGk=', 'base64', ['base64', 'aGk=']],
  [{}, 'aGk=', 'base64', ['buffer', 'hi']],
  [{}, new Uint8Array([104, 105]), undefined, ['buffer', 'hi']],
  [{ objectMode: true }, { a: 1 }, undefined, ['utf8', { a: 1 }]],
]) {
  const w = new Writable({
    ...options,
    write: mustCall((c, enc, cb) => {
      const shown = Buffer.isBuffer(c) ? c.toString() : c;
      assert.deepStrictEqual([enc, shown], expected);
      if (!options.objectMode && typeof c !== 'string')
        assert.ok(Buffer.isBuffer(c));
      cb();
    }),
  });
  w.write(chunk, encoding);
}

// Bad chunks and encodings throw synchronously.
for (const [options, args, code] of [
  [{}, [null], 'ERR_STREAM_NULL_VALUES'],
  [{ objectMode: true }, [null], 'ERR_STREAM_NULL_VALUES'],
  [{}, [42], 'ERR_INVALID_ARG_TYPE'],
  [{}, [{}], 'ERR_INVALID_ARG_TYPE'],
  [{}, ['x', 'no-such-encoding'], 'ERR_UNKNOWN_ENCODING'],
]) {
  const w = new Writable({ ...options, write(c, e, cb) { cb(); } });
  assert.throws(() => w.write(...args), { code });
}
assert.throws(() => new Writable().setDefaultEncoding('bogus'), { code: 'ERR_UNKNOWN_ENCODING' });
assert.strictEqual(new Writable()._writableState.defaultEncoding, 'utf8');

// cork/uncork batches into one _writev call with every chunk in order.
{
  const batches = [];
  const w = new Writable({
    write: mustCall((c, e, cb) => { batches.push([String(c)]); cb(); }),
    writev: mustCall((chunks, cb) => {
      batches.push(chunks.map((x) => String(x.chunk)));
      cb();
    }),
  });
  w.write('solo');
  w.cork();
  w.cork();
  w.write('a');
  w.write('b', mustCall());
  w.uncork();
  assert.strictEqual(w.writableCorked, 1);
  w.write('c');
  w.uncork();
  w.end(mustCall(() => assert.deepStrictEqual(batches, [['solo'], ['a', 'b', 'c']])));
}

// The finish sequence: _final, "prefinish", end callback, "finish", "close".
{
  const events = [];
  const w = new Writable({
    write(c, e, cb) { events.push('write'); cb(); },
    final(cb) { events.push('final'); setTimeout(cb, 1); },
  });
  w.on('prefinish', () => events.push('prefinish'));
  w.on('finish', () => events.push('finish'));
  w.on('close', mustCall(() => {
    events.push('close');
    assert.deepStrictEqual(events,
                           ['write', 'final', 'prefinish', 'end-cb', 'finish', 'close']);
    assert.strictEqual(w.writableFinished, true);
  }));
  w.end('x', () => events.push('end-cb'));
  assert.strictEqual(w.writableEnded, true);
  assert.strictEqual(w.writable, false);
}

// Write after end and write after destroy fail through the callback and
// "error", and answer false.
for (const [prepare, code] of [
  [(w) => w.end(), 'ERR_STREAM_WRITE_AFTER_END'],
  [(w) => w.destroy(), 'ERR_STREAM_DESTROYED'],
]) {
  const w = new Writable({ write(c, e, cb) { cb(); } });
  prepare(w);
  if (code === 'ERR_STREAM_WRITE_AFTER_END')
    w.on('error', mustCall((err) => assert.strictEqual(err.code, code)));
  assert.strictEqual(w.write('x', mustCall((err) => assert.strictEqual(err.code, code))), false);
}

// Destroy during a write: the write in flight and every queued write and
// end callback report once; nothing reaches _write afterwards.
{
  let inFlight;
  let writes = 0;
  const w = new Writable({ write(c, e, cb) { writes++; inFlight = cb; } });
  const results = [];
  w.write('a', (err) => results.push(['a', err?.code]));
  w.write('b', (err) => results.push(['b', err?.code]));
  w.write('c', (err) => results.push(['c', err?.code]));
  w.end((err) => results.push(['end', err?.code]));
  w.destroy();
  inFlight();
  w.on('close', mustCall(() => {
    setImmediate(mustCall(() => {
      assert.strictEqual(writes, 1);
      assert.deepStrictEqual(results.sort(), [
        ['a', undefined],
        ['b', 'ERR_STREAM_DESTROYED'],
        ['c', 'ERR_STREAM_DESTROYED'],
        ['end', 'ERR_STREAM_DESTROYED'],
      ]);
    }));
  }));
}

// A failed write: callback, then "error", then "close"; later writes refused.
{
  const events = [];
  const w = new Writable({ write(c, e, cb) { cb(new Error('disk full')); } });
  w.write('x', (err) => events.push(`cb:${err.message}`));
  w.on('error', (err) => events.push(`error:${err.message}`));
  w.on('close', mustCall(() => {
    events.push('close');
    assert.deepStrictEqual(events, ['cb:disk full', 'error:disk full', 'close']);
    assert.strictEqual(w.errored.message, 'disk full');
    assert.strictEqual(w.writableAborted, true);
  }));
}

// Calling the write callback twice is an error.
{
  const w = new Writable({ write(c, e, cb) { cb(); cb(); } });
  w.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_MULTIPLE_CALLBACK')));
  w.write('x');
}

// A failing _final fails the end callback and the stream.
{
  const w = new Writable({ write(c, e, cb) { cb(); }, final(cb) { cb(new Error('nope')); } });
  w.on('error', mustCall((err) => assert.strictEqual(err.message, 'nope')));
  w.on('finish', () => assert.fail('finish after a failed final'));
  w.end(mustCall((err) => assert.strictEqual(err.message, 'nope')));
}

// end() twice: the second callback is told the stream already finished.
{
  const w = new Writable({ write(c, e, cb) { cb(); } });
  w.end(mustCall((err) => {
    assert.strictEqual(err, undefined);
    w.end(mustCall((err2) => assert.strictEqual(err2.code, 'ERR_STREAM_ALREADY_FINISHED')));
  }));
}

// A stream without _write and _writev fails on the first write.
{
  const w = new Writable();
  assert.throws(() => w.write('x'), { code: 'ERR_METHOD_NOT_IMPLEMENTED', message: /_write\(\)/ });
}

// pipe() on a writable is an error; instanceof works for duplexes.
{
  const w = new Writable({ write(c, e, cb) { cb(); } });
  w.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_STREAM_CANNOT_PIPE')));
  w.pipe();
  const { Duplex, Readable } = require('stream');
  assert.ok(new Duplex() instanceof Writable);
  assert.ok(!(new Readable() instanceof Writable));
}

// Synchronous completions keep callback order and fire after write returns.
{
  const order = [];
  const w = new Writable({ write(c, e, cb) { cb(); } });
  for (let i = 0; i < 5; i++) w.write(String(i), () => order.push(i));
  order.push('returned');
  w.end(mustCall(() => assert.deepStrictEqual(order, ['returned', 0, 1, 2, 3, 4])));
}

// The default mark: 16383 bytes are welcome, 16384 are not.
for (const [size, expected] of [[16383, true], [16384, false], [1, true]]) {
  const w = new Writable({ write(c, e, cb) { setImmediate(cb); } });
  assert.strictEqual(w.write(Buffer.alloc(size)), expected, String(size));
  if (!expected) w.on('drain', mustCall());
}

// Corked writes without _writev reach _write one by one, in order.
{
  const got = [];
  const w = new Writable({ write(c, e, cb) { got.push(String(c)); cb(); } });
  w.cork();
  for (const c of ['1', '2', '3']) w.write(c);
  assert.deepStrictEqual(got, []);
  assert.strictEqual(w.writableBuffer.length, 3);
  w.uncork();
  assert.deepStrictEqual(got, ['1', '2', '3']);
}
