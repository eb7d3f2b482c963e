'use strict';
// A peer that never reads: writes queue up (write() says false, bufferSize
// grows), the idle timer does not fire while the queue still drains, and
// destroying the writer with writes pending ends cleanly.

const assert = require('assert');
const net = require('net');
const { mustCall, mustNotCall } = require('../common.js');

const server = net.createServer(mustCall((socket) => {
  // More than the kernel buffers hold: the rest waits in the handle.
  const accepted = socket.write(Buffer.alloc(32 * 1024 * 1024));
  assert.strictEqual(accepted, false);
  assert(socket.bufferSize > 0);
  assert(socket._handle.writeQueueSize > 0);
  socket.on('drain', mustNotCall('drain without a reader'));
  socket.on('error', mustNotCall());

  // The queue does not move: "timeout" comes after all.
  socket.setTimeout(100, mustCall(() => {
    const pending = socket.writableLength;
    assert(pending > 0);
    socket.destroy();
    assert.strictEqual(socket.destroyed, true);
  }));
  socket.on('close', mustCall((hadError) => {
    assert.strictEqual(hadError, false);
    client.destroy();
    server.close();
  }));
}));

let client;
server.listen(0, '127.0.0.1', mustCall(() => {
  client = net.connect(server.address().port, '127.0.0.1');
  client.pause();
  client.on('error', () => {});
}));
