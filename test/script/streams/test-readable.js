'use strict';
// Readable: marks, buffering, modes, encodings and Readable.from.

const assert = require('assert');
const { Readable } = require('stream');
const { Buffer } = require('buffer');
const { mustCall } = require('../common.js');

// Water marks by options.
for (const [options, expected] of [
  [undefined, 16384],
  [{}, 16384],
  [{ objectMode: true }, 16],
  [{ highWaterMark: 0 }, 0],
  [{ highWaterMark: 3, objectMode: true }, 3],
  [{ highWaterMark: null }, 16384],
]) {
  assert.strictEqual(new Readable(options).readableHighWaterMark, expected,
                     JSON.stringify(options));
}
for (const hwm of [1.5, -1, NaN, '16', {}]) {
  assert.throws(() => new Readable({ highWaterMark: hwm }),
                { code: 'ERR_INVALID_ARG_VALUE', message: /options\.highWaterMark/ });
}

// push answers false from the mark on, and always ends at push(null).
{
  const r = new Readable({ read() {}, highWaterMark: 4 });
  const answers = ['ab', 'c', 'd', 'e'].map((c) => r.push(c));
  assert.deepStrictEqual(answers, [true, true, false, false]);
  assert.strictEqual(r.readableLength, 5);
  assert.strictEqual(r.push(null), false);
}

// push('') queues nothing, answers true and reads ahead.
{
  let reads = 0;
  const r = new Readable({ read() { reads++; } });
  assert.strictEqual(r.push(''), true);
  assert.strictEqual(r.readableLength, 0);
  process.nextTick(mustCall(() => assert.strictEqual(reads, 1)));
}

// A large read raises the mark to the next power of two; above 1 GiB throws.
{
  const r = new Readable({ read() {} });
  assert.strictEqual(r.read(100000), null);
  assert.strictEqual(r.readableHighWaterMark, 131072);
  assert.throws(() => r.read(0x40000001), { code: 'ERR_OUT_OF_RANGE' });
}

// read(n) slices across chunks without losing or duplicating bytes.
for (const [chunks, reads, expected] of [
  [['abc', 'def'], [2, 2, 2], ['ab', 'cd', 'ef']],
  [['a', 'b', 'c', 'd'], [3, 1], ['abc', 'd']],
  [['abcdef'], [1, 5], ['a', 'bcdef']],
  [['ab', 'cd'], [undefined], ['abcd']],
]) {
  const r = new Readable({ read() {} });
  for (const c of chunks) r.push(c);
  const got = reads.map((n) => String(r.read(n)));
  assert.deepStrictEqual(got, expected);
}

// String mode keeps strings when consuming several queued pieces.
{
  const r = new Readable({ read() {}, encoding: 'utf8' });
  r.push('ab'); r.push('cd'); r.push('ef');
  assert.strictEqual(r.read(3), 'abc');
  assert.strictEqual(r.read(3), 'def');
}

// read(0) on an ended empty stream emits "end" once and returns null.
{
  const r = new Readable({ read() {} });
  r.push(null);
  r.on('end', mustCall());
  assert.strictEqual(r.read(0), null);
  assert.strictEqual(r.read(0), null);
  r.resume();
}

// read(0) takes nothing: it calls _read when below the mark and no read is
// outstanding, schedules "readable" when it was wanted and enough is
// queued, and leaves the queue as it was.
// [name, setup, _read calls, needReadable, emittedReadable, length]
for (const [name, setup, reads, needReadable, emitted, length] of [
  ['empty', () => {}, 1, true, false, 0],
  ['read outstanding', (r) => { r._readableState.reading = true; },
   0, true, false, 0],
  ['below the mark', (r) => r.push('ab'), 1, true, false, 2],
  ['at the mark, readable wanted',
   (r) => { r.push('abcd'); r._readableState.needReadable = true; },
   0, false, true, 4],
  ['at the mark', (r) => r.push('abcd'), 0, true, false, 4],
  ['ended with data', (r) => { r.push('ab'); r.push(null); },
   0, false, true, 2],
  ['mark 0', (r) => { r._readableState.highWaterMark = 0; },
   1, true, false, 0],
  ['destroyed', (r) => r.destroy(), 0, true, false, 0],
]) {
  let calls = 0;
  const r = new Readable({ highWaterMark: 4, read() { calls++; } });
  setup(r);
  assert.strictEqual(r.read(0), null, name);
  const state = r._readableState;
  assert.deepStrictEqual(
    [calls, state.needReadable, state.emittedReadable, state.length],
    [reads, needReadable, emitted, length], name);
}

// Flowing delivers in order; "end" after the last chunk, then "close".
{
  const src = ['a', 'b', 'c', 'd'];
  const r = new Readable({
    read() { this.push(src.length ? src.shift() : null); },
  });
  const events = [];
  r.on('data', (c) => events.push(String(c)));
  r.on('end', () => events.push('end'));
  r.on('close', mustCall(() => {
    events.push('close');
    assert.deepStrictEqual(events, ['a', 'b', 'c', 'd', 'end', 'close']);
    assert.strictEqual(r.readableDidRead, true);
    assert.strictEqual(r.readableEnded, true);
    assert.strictEqual(r.readableAborted, false);
    assert.strictEqual(r.destroyed, true);
  }));
  assert.strictEqual(r.readableDidRead, false);
}

// Object mode counts items and passes values through unchanged.
{
  const values = [0, false, 'x', { a: 1 }, [1]];
  const r = new Readable({ objectMode: true, read() {} });
  for (const v of values) r.push(v);
  r.push(null);
  assert.strictEqual(r.readableLength, values.length);
  const got = [];
  r.on('data', (v) => got.push(v));
  r.on('end', mustCall(() => assert.deepStrictEqual(got, values)));
}

// Paused mode: "readable" then read() until null.
{
  const r = new Readable({ read() {} });
  r.push('x'); r.push('y'); r.push(null);
  const got = [];
  r.on('readable', () => {
    let c;
    while ((c = r.read()) !== null) got.push(String(c));
  });
  r.on('end', mustCall(() => assert.deepStrictEqual(got, ['xy'])));
}

// A "readable" listener keeps a stream with "data" listeners paused until
// it is removed.
{
  const r = new Readable({ read() {} });
  const onReadable = () => {};
  r.on('readable', onReadable);
  r.on('data', () => {});
  assert.strictEqual(r.readableFlowing, false);
  r.removeListener('readable', onReadable);
  process.nextTick(mustCall(() => assert.strictEqual(r.readableFlowing, true)));
}

// pause()/resume() and isPaused.
{
  const r = new Readable({ read() {} });
  assert.strictEqual(r.isPaused(), false);
  r.pause();
  assert.strictEqual(r.isPaused(), true);
  assert.strictEqual(r.readableFlowing, false);
  r.resume();
  assert.strictEqual(r.isPaused(), false);
  assert.strictEqual(r.readableFlowing, true);
}

// Chunk and order errors go through destroy with the coded error.
for (const [act, code] of [
  [(r) => r.push(42), 'ERR_INVALID_ARG_TYPE'],
  [(r) => { r.push(null); r.push('x'); }, 'ERR_STREAM_PUSH_AFTER_EOF'],
  [(r) => { r.read = Readable.prototype.read; r._read = () => { throw new Error('boom'); }; r.read(); }, undefined],
]) {
  const r = new Readable({ read() {} });
  r.on('error', mustCall((err) => {
    if (code) assert.strictEqual(err.code, code);
    else assert.strictEqual(err.message, 'boom');
  }));
  r.on('close', mustCall(() => assert.strictEqual(r.destroyed, true)));
  act(r);
}

// unshift after "end" destroys the stream.
{
  const r = new Readable({ read() {} });
  r.push(null);
  r.resume();
  r.on('end', mustCall(() => {
    r.unshift('late');
  }));
  r.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_STREAM_UNSHIFT_AFTER_END_EVENT');
  }));
}

// unshift puts data back in front.
{
  const r = new Readable({ read() {} });
  r.push('world');
  r.unshift('hello ');
  assert.strictEqual(String(r.read()), 'hello world');
}

// setEncoding keeps a split multi-byte character in the decoder.
{
  const euro = Buffer.from('€');
  const r = new Readable({ read() {} });
  r.push(Buffer.from([0x61, euro[0]]));
  r.setEncoding('utf8');
  assert.strictEqual(r.readableEncoding, 'utf8');
  assert.strictEqual(r.read(), 'a');
  r.push(euro.subarray(1));
  r.push(null);
  assert.strictEqual(r.read(), '€');
}

// Default _read throws ERR_METHOD_NOT_IMPLEMENTED through destroy.
{
  const r = new Readable();
  r.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_METHOD_NOT_IMPLEMENTED');
    assert.match(err.message, /_read\(\)/);
  }));
  r.read();
}

// Readable.from.
(async () => {
  for (const [input, expected] of [
    [['a', 'b'], ['a', 'b']],
    ['ab', ['ab']],
    [Buffer.from('xy'), [Buffer.from('xy')]],
    [(function* () { yield 1; yield 2; })(), [1, 2]],
    [(async function* () { yield 'p'; yield 'q'; })(), ['p', 'q']],
    [[Promise.resolve(7), 8], [7, 8]],
  ]) {
    const got = [];
    for await (const v of Readable.from(input)) got.push(v);
    assert.deepStrictEqual(got, expected);
  }
  for (const bad of [42, null, undefined, {}]) {
    assert.throws(() => Readable.from(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
  // A null value ends the stream with an error.
  await assert.rejects(async () => {
    // eslint-disable-next-line no-unused-vars
    for await (const v of Readable.from([1, null, 2]));
  }, { code: 'ERR_STREAM_NULL_VALUES' });

  // Destroying closes the underlying iterator.
  let returned = false;
  const it = (function* () { try { yield 1; yield 2; } finally { returned = true; } })();
  const r = Readable.from(it);
  r.once('data', () => r.destroy());
  await new Promise((res) => r.on('close', res));
  assert.strictEqual(returned, true);
})().then(mustCall());
