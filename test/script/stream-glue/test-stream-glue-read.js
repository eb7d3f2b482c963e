// Flags: --expose-internals
'use strict';
// Reads pushed into a JSStream reach the owner through onStreamRead: chunks
// in order and sized by the listener's buffers, end of stream before
// "close", errors as destruction, back-pressure as readStop, and reads into
// a user buffer.

const assert = require('assert');
const { mustCall, mustNotCall } = require('../common.js');
const { makeOwned } = require('./common-jsstream.js');
const {
  onStreamRead, kMaybeDestroy, kBuffer, kBufferCb, kBufferGen,
} = require('internal/stream_base_commons');
const { internalBinding } = require('internal/test/binding');
const { streamBaseState, kReadBytesOrError } = internalBinding('stream_wrap');
const uv = internalBinding('uv');

// Chunks of every accepted kind arrive as Buffers with the same bytes, in
// order; a 0-byte chunk delivers nothing; the default listener takes a
// large chunk in one read (smaller user buffers split it: see below).
{
  const { handle, owner } = makeOwned();
  const big = Buffer.alloc(100000, 7);
  const chunks = [
    [Buffer.from('buf'), ['buf']],
    [new Uint8Array([0x75, 0x38]), ['u8']],
    [new Uint8Array([0x61, 0x62, 0x63]).buffer, ['abc']],
    [new DataView(new Uint8Array([0x78, 0x64, 0x76]).buffer, 1), ['dv']],
    [new Uint16Array([0x6968]), ['hi']],
    [Buffer.alloc(0), []],
    [big, [big]],
  ];
  const got = [];
  const events = [];
  const reads = [];
  handle.onread = function(arrayBuffer) {
    reads.push(streamBaseState[kReadBytesOrError]);
    return onStreamRead.call(this, arrayBuffer);
  };
  owner.on('data', (chunk) => got.push(chunk));
  owner.on('end', mustCall(() => events.push('end')));
  owner.on('close', mustCall(() => {
    // kMaybeDestroy waits for "end", and "close" comes after both.
    assert.deepStrictEqual(events, ['end', 'maybeDestroy']);
  }));
  owner[kMaybeDestroy] = mustCall(() => {
    events.push('maybeDestroy');
    owner.destroy();
  });
  const expected = [];
  for (const [chunk, parts] of chunks) {
    handle.readBuffer(chunk);
    for (const p of parts) expected.push(Buffer.from(p));
  }
  handle.emitEOF();
  owner.on('end', mustCall(() => {
    assert.deepStrictEqual(reads, [...expected.map((b) => b.length), uv.UV_EOF]);
    assert.deepStrictEqual(Buffer.concat(got), Buffer.concat(expected));
    assert.strictEqual(handle.bytesRead, Buffer.concat(expected).length);
  }));
}

// End of stream on an owner whose readable side already ended runs only
// kMaybeDestroy.
{
  const { handle, owner } = makeOwned();
  owner.push(null);
  owner.resume();
  owner.on('end', mustCall(() => {
    owner.push = mustNotCall('push after end');
    owner[kMaybeDestroy] = mustCall();
    handle.emitEOF();
  }));
}

// Read results the native side can report: [nread, what the owner sees].
const readResults = [
  [0, 'nothing'],
  [uv.UV_ECONNRESET, 'ECONNRESET'],
  [uv.UV_EPIPE, 'EPIPE'],
];
for (const [nread, expected] of readResults) {
  const { handle, owner, events } = makeOwned();
  owner.on('data', mustNotCall());
  if (expected === 'nothing') {
    owner.on('error', mustNotCall());
  } else {
    owner.on('error', mustCall((err) => {
      assert.strictEqual(err.code, expected);
      assert.strictEqual(err.syscall, 'read');
      assert.strictEqual(err.errno, nread);
    }));
  }
  streamBaseState[kReadBytesOrError] = nread;
  assert.strictEqual(onStreamRead.call(handle), undefined);
  // Every read refreshes the owner's idle timer.
  assert.deepStrictEqual(events, ['timer']);
  assert.strictEqual(owner.destroyed, expected !== 'nothing');
}

// Back-pressure: a push past the high-water mark stops reading, and a
// failing readStop destroys the owner.
for (const [readStopResult, destroyed] of [[0, false], [uv.UV_EINVAL, true]]) {
  const { handle, owner } = makeOwned({ highWaterMark: 4 });
  handle.onreadstop = mustCall(() => readStopResult);
  handle.reading = true;
  handle.readBuffer(Buffer.from('12345678'));
  assert.strictEqual(handle.reading, false);
  assert.strictEqual(owner.destroyed, destroyed);
  if (destroyed) {
    owner.on('error', mustCall((err) => {
      assert.strictEqual(err.code, 'EINVAL');
      assert.strictEqual(err.syscall, 'read');
    }));
  }
}

// A user buffer: the callback sees each read; the generator's Uint8Array
// becomes the next buffer, anything else leaves the old one in place; a
// callback answering false stops reading.
{
  const { handle, owner } = makeOwned();
  const first = Buffer.alloc(4);
  const second = Buffer.alloc(8);
  const generated = [second, 'not a buffer', undefined];
  const seen = [];
  owner[kBuffer] = first;
  owner[kBufferGen] = () => generated.shift();
  owner[kBufferCb] = (nread, buf) => {
    seen.push([nread, buf, buf.toString('latin1', 0, nread)]);
    return seen.length < 4;
  };
  handle.onreadstop = mustCall(() => 0);
  handle.useUserBuffer(first);
  handle.readBuffer(Buffer.from('abcdef'));   // 4 into first, 2 into second
  handle.readBuffer(Buffer.from('ghijklmnop'));  // 8 into second, 2 more
  assert.deepStrictEqual(seen, [
    [4, first, 'abcd'],
    [2, second, 'ef'],
    [8, second, 'ghijklmn'],
    [2, second, 'op'],
  ]);
  assert.strictEqual(owner[kBuffer], second);
  assert.strictEqual(handle.reading, false);
}

// Reads on a destroyed owner are dropped.
{
  const { handle, owner } = makeOwned();
  owner.destroy();
  owner.on('data', mustNotCall());
  handle.readBuffer(Buffer.from('late'));
}
