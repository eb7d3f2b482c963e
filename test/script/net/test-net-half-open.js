'use strict';
// Half-open sockets: with allowHalfOpen the side that got the peer's FIN
// can still write; without it the socket ends too, and a later write says
// why it fails.

const assert = require('assert');
const net = require('net');
const { mustCall, mustNotCall } = require('../common.js');

{
  const server = net.createServer({ allowHalfOpen: true }, mustCall((socket) => {
    let request = '';
    socket.setEncoding('utf8');
    socket.on('data', (d) => { request += d; });
    socket.on('end', mustCall(() => {
      // The client has finished writing; the answer still goes through.
      assert.strictEqual(socket.writable, true);
      assert.strictEqual(socket.readyState, 'writeOnly');
      socket.end(`answer to ${request}`);
    }));
  }));
  server.listen(0, '127.0.0.1', mustCall(() => {
    const client = net.connect({ port: server.address().port,
                                 host: '127.0.0.1',
                                 allowHalfOpen: true });
    client.end('question');
    assert.strictEqual(client.readyState, 'opening');
    let answer = '';
    client.setEncoding('utf8');
    client.on('data', (d) => { answer += d; });
    client.on('end', mustCall(() => {
      assert.strictEqual(answer, 'answer to question');
    }));
    client.on('close', mustCall(() => server.close()));
  }));
}

{
  const server = net.createServer(mustCall((socket) => {
    socket.resume();
    socket.on('end', mustCall(() => {
      // Not half-open: the socket ends its side too, right after "end";
      // from then on a write fails and says why.
      setImmediate(() => {
        assert.strictEqual(socket.writableEnded, true);
        socket.write('late', mustCall((err) => {
          assert.strictEqual(err.code, 'EPIPE');
          assert.strictEqual(err.message,
                             'This socket has been ended by the other party');
        }));
      });
    }));
    // By then the socket has also finished and closed, so only the write's
    // callback hears of the failure.
    socket.on('error', mustNotCall());
    socket.on('close', mustCall(() => server.close()));
  }));
  server.listen(0, '127.0.0.1', mustCall(() => {
    const client = net.connect(server.address().port, '127.0.0.1');
    client.on('data', mustNotCall());
    client.resume();
    client.end();
  }));
}
