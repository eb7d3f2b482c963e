// Flags: --expose-internals
'use strict';
// Writes through writeGeneric/writevGeneric into a JSStream: every encoding
// reaches "onwrite" as the right bytes, and completions and failures reach
// the write's callback (or destroy the owner) exactly once.

const assert = require('assert');
const { mustCall } = require('../common.js');
const { makeOwned } = require('./common-jsstream.js');
const {
  writeGeneric, writevGeneric, kHandle,
} = require('internal/stream_base_commons');
const { internalBinding } = require('internal/test/binding');
const uv = internalBinding('uv');

// A sink that records what it was given and finishes each write later.
function recordingSink(status = 0) {
  const ctx = makeOwned();
  ctx.writes = [];
  ctx.handle.onwrite = (req, bufs) => {
    ctx.writes.push(Buffer.concat(bufs));
    setImmediate(() => ctx.handle.finishWrite(req, status));
    return 0;
  };
  return ctx;
}

// [data, encoding]: the bytes must equal Buffer.from(data, encoding).
const singleWrites = [
  ['héllo wörld €', 'utf8'],
  ['héllo wörld €', 'utf-8'],
  ['héllo wörld', 'latin1'],
  ['héllo wörld', 'binary'],
  ['plain ascii', 'ascii'],
  ['héllo wörld €', 'ucs2'],
  ['héllo wörld €', 'ucs-2'],
  ['héllo wörld €', 'utf16le'],
  ['héllo wörld €', 'utf-16le'],
  ['48656c6c6f', 'hex'],
  ['aGVsbG8gd29ybGQ=', 'base64'],
  ['aGVsbG8gd29ybGQ', 'base64url'],
  ['x'.repeat(20000), 'utf8'],  // beyond the stack area of the string writers
];

for (const [data, encoding] of singleWrites) {
  const { owner, events, writes } = recordingSink();
  const expected = Buffer.from(data, encoding);
  let req;
  req = writeGeneric(owner, data, encoding, mustCall((err) => {
    assert.strictEqual(err, null, encoding);
    assert.deepStrictEqual(events.find((e) => e[0] === 'afterWrite'),
                           ['afterWrite', req]);
  }));
  // A script stream writes nothing synchronously: the request is in flight.
  assert.strictEqual(req.async, true, encoding);
  assert.strictEqual(req.bytes, expected.length, encoding);
  assert.deepStrictEqual(writes, [expected], encoding);
  assert.strictEqual(req.handle, owner[kHandle]);
}

// Buffers are written without a copy and held by the request while in
// flight; other encodings go through a Buffer the request holds as well.
for (const [data, encoding] of [[Buffer.from([1, 2, 3]), 'buffer'],
                                 ['0a0b', 'hex']]) {
  const { owner, writes } = recordingSink();
  const req = writeGeneric(owner, data, encoding, mustCall());
  assert.ok(Buffer.isBuffer(req.buffer), encoding);
  if (encoding === 'buffer') assert.strictEqual(req.buffer, data);
  assert.deepStrictEqual(writes[0], Buffer.from(data, encoding));
}

// Vector writes: [entries as [chunk, encoding], allBuffers]. The bytes are
// those of the chunks one after another.
const vectorWrites = [
  [[[Buffer.from('ab'), 'buffer'], [Buffer.from('cd'), 'buffer']], true],
  [[['é', 'utf8'], [Buffer.from('-'), 'buffer'], ['ff', 'hex'],
    ['x', 'latin1'], ['y', 'ucs2'], ['aGk=', 'base64']], false],
  // An odd hex digit is dropped, as a single write of the string drops it.
  [[['abc', 'hex'], ['!', 'utf8']], false],
];

for (const [entries, allBuffers] of vectorWrites) {
  const { owner, writes } = recordingSink();
  const data = entries.map(([chunk, encoding]) => ({ chunk, encoding }));
  if (allBuffers) data.allBuffers = true;
  const want = Buffer.concat(entries.map(([c, e]) => Buffer.from(c, e)));
  const req = writevGeneric(owner, data, mustCall((err) => {
    assert.strictEqual(err, null);
  }));
  assert.strictEqual(req.async, true);
  assert.strictEqual(req.bytes, want.length);
  assert.ok(Array.isArray(req._chunks));
  assert.deepStrictEqual(writes, [want]);
}

// Nothing to write completes at once, before writevGeneric returns.
{
  const { owner, writes } = recordingSink();
  const data = [];
  data.allBuffers = true;
  let called = false;
  const req = writevGeneric(owner, data, mustCall(() => { called = true; }));
  assert.strictEqual(called, true);
  assert.strictEqual(req.async, false);
  assert.strictEqual(req._chunks, data);
  assert.strictEqual(writes.length, 0);
}

// Failures: [how the sink fails, callback given, expected code].
const failures = [
  ['finishWrite(-32)', true, 'EPIPE'],
  ['finishWrite(-32)', false, 'EPIPE'],
  ['onwrite returns -22', true, 'EINVAL'],
  ['onwrite throws', true, 'EPROTO'],
];

let uncaught = 0;
process.on('uncaughtException', (err) => {
  assert.strictEqual(err.message, 'onwrite failed');
  uncaught++;
});
process.on('exit', () => assert.strictEqual(uncaught, 1));

for (const [how, withCallback, code] of failures) {
  const ctx = makeOwned();
  ctx.handle.onwrite = (req) => {
    if (how === 'onwrite returns -22') return -22;
    if (how === 'onwrite throws') throw new Error('onwrite failed');
    setImmediate(() => ctx.handle.finishWrite(req, -32));
    return 0;
  };
  const check = (err) => {
    assert.strictEqual(err.code, code, how);
    assert.strictEqual(err.syscall, 'write', how);
    assert.strictEqual(err.errno, uv[`UV_${code}`]);
  };
  if (withCallback) {
    let sync = true;
    writeGeneric(ctx.owner, 'data', 'utf8', mustCall((err) => {
      check(err);
      // Failures of the native call itself are reported before the return.
      assert.strictEqual(sync, how !== 'finishWrite(-32)', how);
    }));
    sync = false;
  } else {
    ctx.owner.on('error', mustCall(check));
    writeGeneric(ctx.owner, 'data', 'utf8');
  }
}

// A failing completion on a destroyed owner calls back with null.
{
  const ctx = recordingSink(-32);
  writeGeneric(ctx.owner, 'late', 'utf8', mustCall((err) => {
    assert.strictEqual(err, null);
  }));
  ctx.owner.destroy();
}

// Without "onwrite" a write counts as started and ends with finishWrite.
{
  const ctx = makeOwned();
  const req = writeGeneric(ctx.owner, 'pending', 'latin1', mustCall((err) => {
    assert.strictEqual(err, null);
  }));
  assert.strictEqual(req.async, true);
  setTimeout(() => ctx.handle.finishWrite(req, 0), 10);
}

// bytesWritten grows by the encoded length of every write.
{
  const { owner, handle } = recordingSink();
  writeGeneric(owner, 'é', 'utf8', mustCall());
  writeGeneric(owner, 'é', 'ucs2', mustCall());
  assert.strictEqual(handle.bytesWritten, 4);
}
