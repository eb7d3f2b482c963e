'use strict';
// What a socket reports through its life: pending, connecting, readyState
// and the addresses, and a destroyed socket connecting again.

const assert = require('assert');
const net = require('net');
const { mustCall } = require('../common.js');

function state(s) {
  return [s.pending, s.connecting, s.readyState];
}

const server = net.createServer((socket) => socket.end('bye'));
server.listen(0, '127.0.0.1', mustCall(() => {
  const { port } = server.address();
  const socket = new net.Socket();
  // [moment, pending, connecting, readyState]
  const seen = [['new', ...state(socket)]];
  assert.deepStrictEqual(socket.address(), {});
  assert.strictEqual(socket.remoteAddress, undefined);
  assert.strictEqual(socket.bytesWritten, 0);

  socket.connect(port, '127.0.0.1');
  seen.push(['connecting', ...state(socket)]);
  // A write while connecting waits and counts.
  socket.write('abc');
  assert.strictEqual(socket.bytesWritten, 3);

  socket.once('connect', mustCall(() => {
    seen.push(['connected', ...state(socket)]);
    assert.strictEqual(socket.remotePort, port);
    assert.strictEqual(socket.address().port, socket.localPort);
  }));
  socket.resume();
  socket.once('close', mustCall(() => {
    seen.push(['closed', ...state(socket)]);
    assert.deepStrictEqual(seen, [
      ['new', true, false, 'open'],
      ['connecting', true, true, 'opening'],
      ['connected', false, false, 'open'],
      ['closed', true, false, 'closed'],
    ]);
    assert.strictEqual(socket.bytesWritten, 3);
    assert.strictEqual(socket.bytesRead, 3);

    // The same socket connects again with a new handle.
    socket.connect(port, '127.0.0.1', mustCall(() => {
      assert.strictEqual(socket.readyState, 'open');
    }));
    socket.once('close', mustCall(() => server.close()));
  }));
}));
