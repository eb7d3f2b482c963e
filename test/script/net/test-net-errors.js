'use strict';
// Argument errors of connect, Socket, Server and listen, thrown at once,
// and the system errors that arrive as "error" events.

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { mustCall } = require('../common.js');

// [description, call, expected error]
const throwing = [
  ['connect without port or path', () => net.connect(),
   { code: 'ERR_MISSING_ARGS' }],
  ['connect with an empty options object', () => net.connect({}),
   { code: 'ERR_MISSING_ARGS' }],
  ['port above 65535', () => net.connect(65536, '127.0.0.1'),
   { code: 'ERR_SOCKET_BAD_PORT' }],
  ['negative port', () => net.connect({ port: -1, host: '127.0.0.1' }),
   { code: 'ERR_SOCKET_BAD_PORT' }],
  ['fractional port', () => net.connect({ port: 1.5, host: '127.0.0.1' }),
   { code: 'ERR_SOCKET_BAD_PORT' }],
  ['port of the wrong type', () => net.connect({ port: true }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['localAddress not an IP',
   () => net.connect({ port: 80, host: '127.0.0.1', localAddress: 'abc' }),
   { code: 'ERR_INVALID_IP_ADDRESS', message: 'Invalid IP address: abc' }],
  ['localPort of the wrong type',
   () => net.connect({ port: 80, host: '127.0.0.1', localPort: '80' }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['autoSelectFamily not a boolean',
   () => net.connect({ port: 80, host: '127.0.0.1', autoSelectFamily: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['attempt timeout below 1',
   () => net.connect({ port: 80, host: '127.0.0.1',
                       autoSelectFamilyAttemptTimeout: 0 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['lookup not a function',
   () => net.connect({ port: 80, host: 'example', lookup: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['host not a string', () => net.connect({ port: 80, host: 123 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['path not a string', () => net.connect({ path: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['objectMode socket', () => new net.Socket({ objectMode: true }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['readableObjectMode socket',
   () => new net.Socket({ readableObjectMode: true }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['keepAliveInitialDelay not a number',
   () => new net.Socket({ keepAliveInitialDelay: '1' }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['fd of the wrong kind', () => new net.Socket({ fd: -1 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['server options a string', () => net.createServer('x'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['listen on a bad port', () => net.createServer().listen(65536),
   { code: 'ERR_SOCKET_BAD_PORT' }],
  ['listen with neither port nor path',
   () => net.createServer().listen({ host: '127.0.0.1' }),
   { code: 'ERR_INVALID_ARG_VALUE',
     message: /must have the property "port" or "path"/ }],
  ['listen with a port of the wrong type',
   () => net.createServer().listen({ port: true }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
];

// A descriptor that is neither a pipe nor a TCP socket.
const file = path.join(os.tmpdir(), `vorn-net-errors-${process.pid}`);
const fileFd = fs.openSync(file, 'w');
throwing.push(['fd of a regular file', () => new net.Socket({ fd: fileFd }),
               { code: 'ERR_INVALID_FD_TYPE',
                 message: 'Unsupported fd type: FILE' }]);

for (const [description, call, expected] of throwing) {
  assert.throws(call, expected, description);
}
fs.closeSync(fileFd);
fs.unlinkSync(file);

// _setSimultaneousAccepts only warns, once.
let deprecations = 0;
process.on('warning', (w) => {
  if (w.code === 'DEP0121') deprecations++;
});
net._setSimultaneousAccepts();
net._setSimultaneousAccepts();
setImmediate(() => assert.strictEqual(deprecations, 1));

// _normalizeArgs: [options, callback].
const cb = () => {};
const normalized = [
  [[], {}, null],
  [[80], { port: 80 }, null],
  [['80', 'example.org', cb], { port: '80', host: 'example.org' }, cb],
  [['/tmp/s'], { path: '/tmp/s' }, null],
  [[{ port: 1 }, cb], { port: 1 }, cb],
];
for (const [args, options, callback] of normalized) {
  const [o, c] = net._normalizeArgs(args);
  assert.deepStrictEqual(o, options);
  assert.strictEqual(c, callback);
}

// A host name that does not resolve: "lookup" and "error" for a client,
// "error" for a server.
const unresolved = net.connect(80, 'no-such-host.invalid');
unresolved.on('lookup', mustCall((err, address, family, host) => {
  assert.strictEqual(err.code, 'ENOTFOUND');
  assert.strictEqual(host, 'no-such-host.invalid');
}));
unresolved.on('error', mustCall((err) => {
  assert.strictEqual(err.code, 'ENOTFOUND');
  assert.strictEqual(err.hostname, 'no-such-host.invalid');
}));
const unresolvedServer = net.createServer();
unresolvedServer.on('error', mustCall((err) => {
  assert.strictEqual(err.code, 'ENOTFOUND');
  assert.strictEqual(unresolvedServer.listening, false);
}));
unresolvedServer.listen(0, 'no-such-host.invalid');

// System errors arrive as events with the syscall and the address.
const holder = net.createServer();
holder.listen(0, '127.0.0.1', mustCall(() => {
  const { port } = holder.address();

  const second = net.createServer();
  second.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'EADDRINUSE');
    assert.strictEqual(err.syscall, 'listen');
    assert.strictEqual(err.port, port);

    holder.close(mustCall(() => {
      // Nothing listens there now.
      const refused = net.connect(port, '127.0.0.1');
      refused.on('lookup', assert.fail);
      refused.on('error', mustCall((err) => {
        assert.strictEqual(err.code, 'ECONNREFUSED');
        assert.strictEqual(err.syscall, 'connect');
        assert.strictEqual(err.address, '127.0.0.1');
        assert.strictEqual(err.port, port);
        assert.strictEqual(err.message,
                           `connect ECONNREFUSED 127.0.0.1:${port}`);
      }));
      refused.on('close', mustCall((hadError) => assert(hadError)));
    }));
  }));
  second.listen(port, '127.0.0.1');

  // A lookup that answers with something that is not an address.
  const badLookup = net.connect({
    port, host: 'example.invalid',
    family: 4,
    lookup: (host, opts, callback) => setImmediate(callback, null, 'not-an-ip', 4),
  });
  badLookup.on('lookup', mustCall((err, ip, family, host) => {
    assert.strictEqual(err, null);
    assert.strictEqual(host, 'example.invalid');
  }));
  badLookup.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_INVALID_IP_ADDRESS');
  }));

  const badFamily = net.connect({
    port, host: 'example.invalid',
    family: 4,
    lookup: (host, opts, callback) => setImmediate(callback, null, '127.0.0.1', 5),
  });
  badFamily.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ERR_INVALID_ADDRESS_FAMILY');
  }));

  // Lookup errors pass through.
  const failed = net.connect({
    port, host: 'example.invalid',
    lookup: (host, opts, callback) => {
      assert.strictEqual(opts.family, 4);
      const err = new Error('getaddrinfo ENOTFOUND example.invalid');
      err.code = 'ENOTFOUND';
      callback(err);
    },
    family: 'IPv4',
  });
  failed.on('error', mustCall((err) => assert.strictEqual(err.code, 'ENOTFOUND')));
}));
