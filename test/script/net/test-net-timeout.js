'use strict';
// Idle timeouts: "timeout" fires on a quiet socket and not on one that is
// busy, setTimeout(0) removes the timer, and connect's timeout option
// arms one.

const assert = require('assert');
const net = require('net');
const { mustCall, mustNotCall } = require('../common.js');

const server = net.createServer((socket) => {
  socket.on('data', () => {});
  socket.on('error', () => {});
});

server.listen(0, '127.0.0.1', mustCall(() => {
  const { port } = server.address();
  let open = 3;
  const done = () => { if (--open === 0) server.close(); };

  // A quiet socket times out; the socket stays open until destroyed.
  const quiet = net.connect({ port, host: '127.0.0.1', timeout: 50 });
  assert.strictEqual(quiet.timeout, 50);
  const started = Date.now();
  quiet.on('timeout', mustCall(() => {
    assert(Date.now() - started >= 40);
    assert.strictEqual(quiet.destroyed, false);
    quiet.destroy();
  }));
  quiet.on('close', done);

  // Writing more often than the timeout keeps the socket from idling.
  const busy = net.connect(port, '127.0.0.1');
  busy.setTimeout(400, mustNotCall('busy socket timed out'));
  let writes = 0;
  const writer = setInterval(() => {
    busy.write('x');
    if (++writes === 25) {
      clearInterval(writer);
      busy.setTimeout(0);
      busy.end();
    }
  }, 20);
  busy.on('close', done);

  // setTimeout(0, fn) takes fn off and leaves no timer.
  const cleared = net.connect(port, '127.0.0.1');
  const listener = mustNotCall('cleared timeout fired');
  cleared.setTimeout(30, listener);
  cleared.setTimeout(0, listener);
  assert.strictEqual(cleared.listenerCount('timeout'), 0);
  setTimeout(() => cleared.destroy(), 80);
  cleared.on('close', done);

  assert.throws(() => cleared.setTimeout(-1), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => cleared.setTimeout(10, 'no'),
                { code: 'ERR_INVALID_ARG_TYPE' });
}));
