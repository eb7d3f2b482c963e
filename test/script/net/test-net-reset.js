'use strict';
// resetAndDestroy: a reset in the middle of a large write cuts the peer's
// data short with ECONNRESET; a local socket cannot be reset.

const assert = require('assert');
const net = require('net');
const os = require('os');
const path = require('path');
const { mustCall, mustNotCall } = require('../common.js');

{
  let serverSide;
  const server = net.createServer(mustCall((socket) => {
    serverSide = socket;
    socket.write(Buffer.alloc(64 * 1024 * 1024));
    socket.on('error', mustNotCall());
    socket.on('close', mustCall((hadError) => {
      assert.strictEqual(hadError, false);
      server.close();
    }));
  }));
  server.listen(0, '127.0.0.1', mustCall(() => {
    const client = net.connect(server.address().port, '127.0.0.1');
    let received = 0;
    client.on('data', (chunk) => {
      received += chunk.length;
      if (received > 1024 * 1024 && !serverSide.destroyed) {
        // The server is in the middle of its write.
        assert(serverSide.writableLength > 0);
        serverSide.resetAndDestroy();
        assert.strictEqual(serverSide.destroyed, true);
      }
    });
    // The peer mostly sees ECONNRESET; when the reset arrives together with
    // the last readable bytes, libuv reports it as an end of data instead.
    // Either way the data is cut short.
    let failure = null;
    client.on('error', (err) => { failure = err; });
    client.on('close', mustCall((hadError) => {
      assert(received < 64 * 1024 * 1024, `${received} bytes arrived`);
      assert.strictEqual(hadError, failure !== null);
      if (failure !== null) {
        assert.strictEqual(failure.code, 'ECONNRESET');
        assert.strictEqual(failure.syscall, 'read');
      }
    }));
  }));
}

{
  const socketPath = path.join(os.tmpdir(), `vorn-net-reset-${process.pid}.sock`);
  const server = net.createServer((socket) => socket.destroy());
  server.listen(socketPath, mustCall(() => {
    const client = net.connect(socketPath);
    assert.throws(() => client.resetAndDestroy(),
                  { code: 'ERR_INVALID_HANDLE_TYPE' });
    client.on('close', mustCall(() => server.close()));
    client.destroy();
  }));

  // Without a handle there is nothing to reset.
  const bare = new net.Socket();
  bare.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_SOCKET_CLOSED');
  }));
  bare.resetAndDestroy();
}
