'use strict';
// The least a server on the http2 binding does: every request gets status
// 200 and the 2-byte body "ok". Prints its port.
// Usage: vorn --expose-internals responder.js

const net = require('net');
const path = require('path');
const h2 = require(path.join(__dirname, '../../test/fixtures/http2/h2-binding.js'));
const { internalBinding } = require('internal/test/binding');
const { WriteWrap, ShutdownWrap } = internalBinding('stream_wrap');

const body = Buffer.from('ok');
const headers = h2.packHeaders([[':status', 200], ['content-length', 2]]);
const streamEvents = { streamClose() { this.destroy(); return true; } };
const noop = () => {};
// A stream's shutdown finishes at once and keeps no request: one will do.
const shutdownReq = new ShutdownWrap();
shutdownReq.oncomplete = noop;

const server = net.createServer((socket) => {
  const session = h2.createSession(h2.SERVER, socket._handle, {
    headers(stream) {
      stream.events = streamEvents;
      stream.respond(headers, 0);
      // No "oncomplete": nothing waits for the write.
      const req = new WriteWrap();
      req.handle = stream;
      req.buffer = body;
      stream.writeBuffer(req, body);
      stream.shutdown(shutdownReq);
    },
    error() { this.destroy(1, false); },
    done() { socket.destroy(); },
  }, { settings: { 4: 1000 } });
  socket.on('error', () => {});
  socket.on('close', () => session.destroy(0, true));
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
