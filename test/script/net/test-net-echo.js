'use strict';
// An echo server on 127.0.0.1: one mebibyte each way arrives whole and in
// order, over TCP and over a local socket, with the byte counts and
// addresses of both ends.

const assert = require('assert');
const net = require('net');
const os = require('os');
const path = require('path');
const { mustCall } = require('../common.js');

const kSize = 1024 * 1024;
const payload = Buffer.alloc(kSize);
for (let i = 0; i < kSize; i++) payload[i] = (i * 7 + (i >> 10)) & 0xff;

function echoOnce(listenArgs, connectArgs, check) {
  const server = net.createServer(mustCall((socket) => {
    socket.pipe(socket);
  }));
  server.listen(...listenArgs, mustCall(() => {
    const client = net.connect(connectArgs(server), mustCall(() => {
      check(client);
      // Written in uneven chunks so that writes and reads do not line up.
      let offset = 0;
      for (let n = 1; offset < kSize; n = (n * 3) % 65521 + 1) {
        client.write(payload.subarray(offset, offset + n));
        offset += n;
      }
      client.end();
    }));
    const chunks = [];
    client.on('data', (chunk) => chunks.push(chunk));
    client.on('end', mustCall(() => {
      const received = Buffer.concat(chunks);
      assert.strictEqual(received.length, kSize);
      assert(received.equals(payload), 'echoed bytes differ');
      assert.strictEqual(client.bytesRead, kSize);
      assert.strictEqual(client.bytesWritten, kSize);
    }));
    client.on('close', mustCall((hadError) => {
      assert.strictEqual(hadError, false);
      // The counts stay after the handle is gone.
      assert.strictEqual(client.bytesRead, kSize);
      assert.strictEqual(client.bytesWritten, kSize);
      server.close();
    }));
  }));
}

echoOnce([0, '127.0.0.1'], (server) => ({ port: server.address().port,
                                          host: '127.0.0.1' }),
         (client) => {
           assert.strictEqual(client.remoteAddress, '127.0.0.1');
           assert.strictEqual(client.remoteFamily, 'IPv4');
           assert.strictEqual(client.localAddress, '127.0.0.1');
           assert.strictEqual(typeof client.localPort, 'number');
         });

const socketPath = path.join(os.tmpdir(), `vorn-net-echo-${process.pid}.sock`);
echoOnce([socketPath], () => socketPath, (client) => {
  assert.strictEqual(client.remoteAddress, undefined);
});
