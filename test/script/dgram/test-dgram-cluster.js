'use strict';
// Cluster workers binding the same datagram port share the primary's
// socket: every datagram sent to the port reaches one of them.

const assert = require('assert');
const cluster = require('cluster');
const dgram = require('dgram');
const { mustCall } = require('../common.js');

if (cluster.isWorker) {
  const socket = dgram.createSocket('udp4');
  socket.on('message', (msg) => process.send({ got: msg.toString() }));
  socket.bind(+process.env.PORT, '127.0.0.1', () => {
    process.send({ listening: socket.address().port });
  });
  return;
}

const probe = dgram.createSocket('udp4');
probe.bind(0, '127.0.0.1', mustCall(() => {
  const port = probe.address().port;
  probe.close();
  const workers = [cluster.fork({ PORT: port }), cluster.fork({ PORT: port })];
  const got = [];
  let listening = 0;
  for (const worker of workers) {
    worker.on('message', (message) => {
      if (message.listening !== undefined) {
        assert.strictEqual(message.listening, port);
        if (++listening === workers.length) sendAll();
        return;
      }
      got.push(message.got);
      if (got.length === 20) {
        assert.deepStrictEqual(got.sort(), Array.from({ length: 20 }, (_, i) => `d${i}`).sort());
        for (const w of workers) w.disconnect();
      }
    });
    worker.on('exit', mustCall((code) => assert.strictEqual(code, 0)));
  }
  function sendAll() {
    const sender = dgram.createSocket('udp4');
    let i = 0;
    (function next() {
      if (i === 20) return sender.close();
      sender.send(`d${i++}`, port, '127.0.0.1', next);
    })();
  }
}));
