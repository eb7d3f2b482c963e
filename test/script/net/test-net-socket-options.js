'use strict';
// Socket options reach the handle once and only when they change: before
// connecting they are remembered, a server applies its own to accepted
// sockets, and a user read buffer takes the data in place of the stream.

const assert = require('assert');
const net = require('net');
const { mustCall } = require('../common.js');

// Counts the calls a handle gets for the option setters.
function spyOn(handle) {
  const calls = [];
  for (const name of ['setNoDelay', 'setKeepAlive']) {
    const original = handle[name];
    handle[name] = function(...args) {
      calls.push([name, ...args]);
      return original.apply(this, args);
    };
  }
  return calls;
}

// [description, steps on the connected socket, handle calls expected]
const cases = [
  ['setNoDelay() means true', (s) => s.setNoDelay(), [['setNoDelay', true]]],
  ['same value twice calls once',
   (s) => { s.setNoDelay(true); s.setNoDelay(true); }, [['setNoDelay', true]]],
  ['false when already off', (s) => s.setNoDelay(false), []],
  ['on and off', (s) => { s.setNoDelay(1); s.setNoDelay(0); },
   [['setNoDelay', true], ['setNoDelay', false]]],
  ['keep-alive delay in whole seconds', (s) => s.setKeepAlive(true, 2500),
   [['setKeepAlive', true, 2]]],
  ['keep-alive delay change while on',
   (s) => { s.setKeepAlive(true, 1000); s.setKeepAlive(true, 1000);
            s.setKeepAlive(true, 3000); },
   [['setKeepAlive', true, 1], ['setKeepAlive', true, 3]]],
  ['keep-alive off when off', (s) => s.setKeepAlive(false, 5000), []],
];

const server = net.createServer({ noDelay: true, keepAlive: true,
                                  keepAliveInitialDelay: 4000 },
                                (socket) => {
                                  socket.resume();
                                  socket.on('error', () => {});
                                });
server.listen(0, '127.0.0.1', mustCall(() => {
  const { port } = server.address();
  let open = cases.length + 2;
  const closed = () => { if (--open === 0) server.close(); };

  for (const [description, steps, expected] of cases) {
    const socket = net.connect(port, '127.0.0.1', mustCall(() => {
      const calls = spyOn(socket._handle);
      steps(socket);
      assert.deepStrictEqual(calls, expected, description);
      socket.destroy();
    }));
    socket.on('close', closed);
  }

  // Asked for before the connection exists: applied once it does, and
  // remembered so that asking again changes nothing.
  const early = net.connect({ port, host: '127.0.0.1', noDelay: false });
  early.setNoDelay(true);
  early.setKeepAlive(true, 1500);
  early.on('connect', mustCall(() => {
    const calls = spyOn(early._handle);
    early.setNoDelay(true);
    early.setKeepAlive(true, 1500);
    assert.deepStrictEqual(calls, []);
    early.destroy();
  }));
  early.on('close', closed);

  // The server's options are on the accepted socket.
  server.once('connection', mustCall((accepted) => {
    const calls = spyOn(accepted._handle);
    accepted.setNoDelay(true);
    accepted.setKeepAlive(true, 4000);
    assert.deepStrictEqual(calls, []);
  }));

  // A user read buffer: the callback gets the bytes, "data" never fires.
  // Three reads of at most 16 bytes: 16, 16 and 8.
  const talker = net.createServer((accepted) => accepted.end('x'.repeat(40)));
  talker.listen(0, '127.0.0.1', mustCall(() => {
    const buffer = Buffer.alloc(16);
    let text = '';
    const reader = net.connect({
      port: talker.address().port, host: '127.0.0.1',
      onread: {
        buffer,
        callback: mustCall((nread, buf) => {
          assert.strictEqual(buf, buffer);
          text += buf.toString('latin1', 0, nread);
        }, 3),
      },
    });
    reader.on('data', assert.fail);
    reader.on('end', mustCall(() => {
      assert.strictEqual(text, 'x'.repeat(40));
    }));
    reader.on('close', () => {
      talker.close();
      closed();
    });
  }));
}));
