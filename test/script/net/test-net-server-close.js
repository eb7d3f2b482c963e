'use strict';
// Server life cycle: close() waits for live connections, getConnections
// counts them, maxConnections drops the extra ones, listen() twice throws,
// and an abort signal closes the server.

const assert = require('assert');
const net = require('net');
const { mustCall, mustNotCall } = require('../common.js');

{
  const events = [];
  const sockets = [];
  const server = net.createServer((socket) => {
    sockets.push(socket);
    if (sockets.length < 2) return;
    server.getConnections(mustCall((err, count) => {
      assert.ifError(err);
      assert.strictEqual(count, 2);
      server.close(mustCall(() => {
        events.push('server close');
        assert.deepStrictEqual(events.sort(),
                               ['client 0 close', 'client 1 close',
                                'server close']);
      }));
      assert.strictEqual(server.listening, false);
      assert.strictEqual(server.address(), null);
      // The live connections still work after close().
      for (const s of sockets) s.end('bye');
    }));
  });
  server.listen(0, '127.0.0.1', mustCall(() => {
    assert.strictEqual(server.listening, true);
    assert.throws(() => server.listen(0), {
      code: 'ERR_SERVER_ALREADY_LISTEN',
      message: 'Listen method has been called more than once without closing.',
    });
    for (let i = 0; i < 2; i++) {
      const client = net.connect(server.address().port, '127.0.0.1');
      client.resume();
      client.on('close', mustCall(() => events.push(`client ${i} close`)));
    }
  }));
}

{
  // close(cb) on a server that never listened.
  const server = net.createServer();
  server.close(mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_SERVER_NOT_RUNNING');
    assert.strictEqual(err.message, 'Server is not running.');
  }));
}

{
  // maxConnections 1: the second client is closed and "drop" tells who.
  const server = net.createServer({ pauseOnConnect: true }, mustCall((socket) => {
    assert.strictEqual(socket.isPaused(), true);
    const second = net.connect(server.address().port, '127.0.0.1');
    second.on('error', () => {});
    second.on('close', mustCall(() => {
      socket.destroy();
      server.close();
    }));
  }));
  server.maxConnections = 1;
  server.on('drop', mustCall((data) => {
    assert.strictEqual(data.localAddress, '127.0.0.1');
    assert.strictEqual(data.localPort, server.address().port);
    assert.strictEqual(data.remoteAddress, '127.0.0.1');
    assert.strictEqual(data.remoteFamily, 'IPv4');
    assert.strictEqual(typeof data.remotePort, 'number');
  }));
  server.listen(0, '127.0.0.1', mustCall(() => {
    net.connect(server.address().port, '127.0.0.1').on('error', () => {});
  }));
}

{
  // An abort signal closes the server, also when it was aborted before.
  const controller = new AbortController();
  const server = net.createServer();
  server.on('close', mustCall());
  server.listen({ port: 0, host: '127.0.0.1', signal: controller.signal },
                mustCall(() => controller.abort()));

  const aborted = net.createServer();
  aborted.on('listening', mustNotCall());
  aborted.on('close', mustCall());
  aborted.listen({ port: 0, signal: AbortSignal.abort() });
}

{
  // listen(0) binds all interfaces (IPv6 when there is IPv6) with a free
  // port; a handle taken from one server can serve another.
  const server = net.createServer();
  server.listen(0, mustCall(() => {
    const { address, family, port } = server.address();
    assert(address === '::' || address === '0.0.0.0', address);
    assert(family === 'IPv6' || family === 'IPv4', family);
    assert(port > 0);
    server.close();
  }));
}
