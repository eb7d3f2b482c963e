'use strict';
// Family auto-selection: the addresses of one lookup are tried one at a
// time, alternating families, until one connects; when none does, all
// errors come together.

const assert = require('assert');
const net = require('net');
const { mustCall } = require('../common.js');

function lookupAnswering(addresses) {
  return mustCall((host, options, callback) => {
    assert.strictEqual(options.all, true);
    // Answers later, as a real resolver does.
    setImmediate(callback, null, addresses);
  });
}

const server = net.createServer((socket) => socket.end('hello'));
server.listen(0, '127.0.0.1', mustCall(() => {
  const { port } = server.address();
  // A port nobody listens on: another server's, closed right away.
  const closed = net.createServer().listen(0, '127.0.0.1', mustCall(() => {
    const refusedPort = closed.address().port;
    closed.close(mustCall(() => run(port, refusedPort)));
  }));
}));

function run(port, refusedPort) {
  // Two IPv6 and one IPv4 address, none answering: IPv6, IPv4, IPv6.
  const lookups = [];
  const none = net.connect({
    host: 'multi.example', port: refusedPort, autoSelectFamily: true,
    // Long enough for every refusal to arrive before its timer.
    autoSelectFamilyAttemptTimeout: 5000,
    lookup: lookupAnswering([
      { address: '::1', family: 6 },
      { address: '::1', family: 6 },
      { address: '127.0.0.1', family: 4 },
    ]),
  });
  none.on('lookup', (err, address, family) => lookups.push(family));
  none.on('error', mustCall((err) => {
    assert.deepStrictEqual(lookups, [6, 6, 4]);
    assert(err instanceof AggregateError, err);
    assert.deepStrictEqual(err.errors.map((e) => e.address),
                           ['::1', '127.0.0.1', '::1']);
    for (const e of err.errors) {
      assert.strictEqual(e.syscall, 'connect');
      assert.strictEqual(e.code, 'ECONNREFUSED');
    }
    assert.strictEqual(err.code, 'ECONNREFUSED');
  }));

  // An attempt that outlives its timer is dropped with a timeout and the
  // next address is tried. Blocking the loop right after the first attempt
  // starts makes its timer fire before its refusal is read.
  const slow = net.connect({
    host: 'slow.example', port: refusedPort, autoSelectFamily: true,
    autoSelectFamilyAttemptTimeout: 10,
    lookup: mustCall((host, options, callback) => {
      setImmediate(() => {
        callback(null, [{ address: '::1', family: 6 },
                        { address: '127.0.0.1', family: 4 }]);
        const until = Date.now() + 50;
        while (Date.now() < until);
      });
    }),
  });
  slow.on('error', mustCall((err) => {
    assert.deepStrictEqual(err.errors.map((e) => [e.address, e.code]),
                           [['::1', 'ETIMEDOUT'],
                            ['127.0.0.1', 'ECONNREFUSED']]);
  }));

  // The IPv6 address is refused; the IPv4 one carries the connection.
  const some = net.connect({
    host: 'mixed.example', port, autoSelectFamily: true,
    autoSelectFamilyAttemptTimeout: 1,
    lookup: lookupAnswering([
      { address: '::1', family: 6 },
      { address: '127.0.0.1', family: 4 },
    ]),
  }, mustCall(() => {
    assert.strictEqual(some.remoteAddress, '127.0.0.1');
    assert.strictEqual(some.connecting, false);
  }));
  let text = '';
  some.setEncoding('utf8');
  some.on('data', (d) => { text += d; });
  some.on('end', mustCall(() => {
    assert.strictEqual(text, 'hello');
    server.close();
  }));

  // A socket destroyed during the attempts neither connects nor errors.
  const dropped = net.connect({
    host: 'mixed.example', port, autoSelectFamily: true,
    lookup: lookupAnswering([
      { address: '::1', family: 6 },
      { address: '127.0.0.1', family: 4 },
    ]),
  });
  dropped.on('connect', assert.fail);
  dropped.on('error', assert.fail);
  dropped.on('lookup', mustCall(() => dropped.destroy(), 2));
  dropped.on('close', mustCall());
}
