'use strict';
// A datagram socket sent to a child over its IPC channel: the child gets a
// socket bound to the same port, and datagrams sent there reach it once the
// parent has closed its own.

const assert = require('assert');
const cp = require('child_process');
const dgram = require('dgram');
const { mustCall } = require('../common.js');

if (process.argv[2] === 'child') {
  process.on('message', (message, socket) => {
    if (message.type === 'native') {
      // A bare handle comes as it is.
      process.send({ native: typeof socket.recvStart, fd: socket.fd > 2 });
      socket.close();
      return;
    }
    assert.ok(socket instanceof dgram.Socket);
    socket.on('message', (msg, rinfo) => {
      process.send({ got: msg.toString(), size: rinfo.size });
      socket.close();
    });
    process.send({ port: socket.address().port, type: socket.type });
  });
  return;
}

for (const [type, host] of [['udp4', '127.0.0.1'], ['udp6', '::1']]) {
  const socket = dgram.createSocket(type);
  socket.bind(0, host, mustCall(() => {
    const { port } = socket.address();
    const child = cp.fork(__filename, ['child']);
    child.on('message', mustCall((message) => {
      if (message.port !== undefined) {
        assert.deepStrictEqual(message, { port, type });
        socket.close();
        const sender = dgram.createSocket(type);
        sender.send('to the child', port, host, () => sender.close());
      } else {
        assert.deepStrictEqual(message, { got: 'to the child', size: 12 });
        child.disconnect();
      }
    }, 2));
    child.send({ type: 'socket' }, socket);
    child.on('exit', mustCall((code) => assert.strictEqual(code, 0)));
  }));
}

// A UDP handle of the binding travels too.
{
  const { UDP } = process.binding('udp_wrap');
  const handle = new UDP();
  assert.strictEqual(handle.bind('127.0.0.1', 0, 0), 0);
  const child = cp.fork(__filename, ['child']);
  child.on('message', mustCall((message) => {
    assert.deepStrictEqual(message, { native: 'function', fd: true });
    handle.close();
    child.disconnect();
  }));
  child.send({ type: 'native' }, handle);
}
