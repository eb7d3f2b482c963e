'use strict';

// A client that gives up after the handler ran: the server's request reports
// it ('aborted', then 'close'), the response closes, and the socket closes
// without an 'error', as code waiting for a response to finish expects.

const assert = require('assert');
const http = require('http');
const { mustCall } = require('../common');

const events = [];
const server = http.createServer(mustCall((req, res) => {
  req.on('aborted', () => events.push('req aborted'));
  req.on('close', () => events.push('req close'));
  res.on('close', () => events.push('res close'));
  res.on('finish', () => events.push('res finish'));
  req.socket.on('error', (e) => events.push(`socket error ${e.message}`));
  req.socket.on('close', mustCall(() => {
    events.push('socket close');
    setImmediate(mustCall(() => {
      assert.deepStrictEqual(events.sort(), [
        'req aborted', 'req close', 'res close', 'socket close',
      ]);
      assert.strictEqual(req.aborted, true);
      assert.strictEqual(res.writableFinished, false);
      server.close();
    }));
  }));
  handlerRan();
}));

let handlerRan;
server.listen(0, mustCall(() => {
  const req = http.get(`http://127.0.0.1:${server.address().port}/`);
  req.on('error', mustCall((e) => assert.strictEqual(e.code, 'ECONNRESET')));
  handlerRan = () => setTimeout(() => req.destroy(), 20);
}));
