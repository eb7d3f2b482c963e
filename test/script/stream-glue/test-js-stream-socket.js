// Flags: --expose-internals
'use strict';
// JSStreamSocket: a net.Socket whose handle is a JSStream over a script
// duplex. Bytes cross in both directions unchanged, end() ends the wrapped
// stream, the wrapped stream's end and errors reach the socket, and only
// byte streams can be wrapped.

const assert = require('assert');
const { Duplex, PassThrough } = require('stream');
const { mustCall } = require('../common.js');
const JSStreamSocket = require('internal/js_stream_socket');
const { internalBinding } = require('internal/test/binding');
const { ShutdownWrap } = internalBinding('stream_wrap');
const uv = internalBinding('uv');

// The far side: what the socket writes lands in `received`; `peer.push()`
// feeds the socket.
function makePeer(options = {}) {
  const received = [];
  const peer = new Duplex({
    read() {},
    write(chunk, encoding, cb) {
      received.push(chunk);
      setImmediate(cb);
    },
    ...options,
  });
  return { peer, received };
}

// Writes of every kind arrive as the same bytes, in order.
{
  const { peer, received } = makePeer();
  const socket = new JSStreamSocket(peer);
  assert.strictEqual(socket._handle.isStreamBase, true);
  const writes = [
    ['text ', 'utf8'],
    ['é', 'latin1'],
    [Buffer.from([0, 1, 2])],
    ['ff00', 'hex'],
    ['x'.repeat(70000), 'utf8'],
  ];
  for (const [data, encoding] of writes)
    socket.write(data, encoding, mustCall((err) => assert.ifError(err)));
  socket.end();
  peer.on('finish', mustCall(() => {
    const expected = Buffer.concat(writes.map(([d, e]) =>
      (Buffer.isBuffer(d) ? d : Buffer.from(d, e))));
    assert.deepStrictEqual(Buffer.concat(received), expected);
    socket.destroy();
  }));
  socket.on('close', mustCall());
}

// Bytes pushed by the peer reach the socket, then its end.
{
  const { peer } = makePeer();
  const socket = new JSStreamSocket(peer);
  const got = [];
  socket.on('data', (chunk) => got.push(chunk));
  socket.on('end', mustCall(() => {
    assert.strictEqual(Buffer.concat(got).toString(), 'hello world');
    socket.destroy();
  }));
  peer.push(Buffer.from('hello '));
  peer.push(new Uint8Array([0x77, 0x6f, 0x72, 0x6c, 0x64]));
  peer.push(null);
}

// An error of the wrapped stream reaches the socket, once.
{
  const { peer } = makePeer();
  const socket = new JSStreamSocket(peer);
  socket.on('error', mustCall((err) => {
    assert.strictEqual(err.message, 'peer broke');
  }));
  peer.destroy(new Error('peer broke'));
}

// A string-producing stream cannot be wrapped: the first chunk fails.
for (const options of [{ encoding: 'utf8' }, { objectMode: true }]) {
  const peer = new PassThrough(options);
  const socket = new JSStreamSocket(peer);
  socket.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_STREAM_WRAP');
    socket.destroy();
  }));
  socket.resume();
  peer.write(options.objectMode ? { not: 'bytes' } : 'text');
}

// Closing with a write the peer never finishes and a native shutdown
// waiting behind it cancels both, and the socket still closes.
{
  const peer = new Duplex({ read() {}, write() {} });
  const socket = new JSStreamSocket(peer);
  socket.on('error', () => {});
  socket.write('stuck');
  const req = new ShutdownWrap();
  req.oncomplete = mustCall((status) => {
    assert.strictEqual(status, uv.UV_ECANCELED);
  });
  assert.strictEqual(socket._handle.shutdown(req), 0);
  setImmediate(mustCall(() => {
    socket.destroy();
    socket.on('close', mustCall(() => {
      assert.strictEqual(peer.destroyed, true);
    }));
  }));
}
