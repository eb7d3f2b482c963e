'use strict';
// The forms of listen and connect: port with host and backlog, options,
// a local socket path with its access modes, and a handle taken over from
// another server.

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { mustCall } = require('../common.js');

const tmp = os.tmpdir();

function roundTrip(server, connectArgs, done) {
  const client = net.connect(...connectArgs);
  client.on('connect', mustCall(() => client.end('ping')));
  client.on('close', mustCall(() => done()));
  client.resume();
}

function echoServer() {
  return net.createServer((socket) => socket.pipe(socket));
}

// [description, listen arguments, address check, connect arguments]
const forms = [
  ['port and host', (cb) => [0, '127.0.0.1', cb],
   (a) => assert.strictEqual(a.address, '127.0.0.1'),
   (s) => [s.address().port, '127.0.0.1']],
  ['port, host and backlog', (cb) => [0, '127.0.0.1', 5, cb],
   (a) => assert.strictEqual(a.family, 'IPv4'),
   (s) => [{ port: s.address().port, host: '127.0.0.1' }]],
  ['options with IPv6 only', (cb) => [{ port: 0, host: '::1', ipv6Only: true }, cb],
   (a) => assert.deepStrictEqual([a.address, a.family], ['::1', 'IPv6']),
   (s) => [{ port: s.address().port, host: '::1' }]],
  ['options with a string port', (cb) => [{ port: '0', host: '127.0.0.1' }, cb],
   (a) => assert(a.port > 0),
   (s) => [String(s.address().port), '127.0.0.1']],
  ['a local socket path', (cb) => [path.join(tmp, `vorn-listen-${process.pid}-a.sock`), cb],
   (a) => assert.strictEqual(a, path.join(tmp, `vorn-listen-${process.pid}-a.sock`)),
   (s) => [s.address()]],
  ['a path in options, with modes', (cb) => [{
    path: path.join(tmp, `vorn-listen-${process.pid}-b.sock`),
    readableAll: true, writableAll: true }, cb],
   (a) => {
     const mode = fs.statSync(a).mode & 0o777;
     assert.strictEqual(mode & 0o006, 0o006, mode.toString(8));
   },
   (s) => [{ path: s.address() }]],
];

let index = 0;
function next() {
  if (index === forms.length) return takeOverHandle();
  const [description, listenArgs, check, connectArgs] = forms[index++];
  const server = echoServer();
  server.listen(...listenArgs(mustCall(() => {
    check(server.address(), description);
    roundTrip(server, connectArgs(server), () => server.close(next));
  })));
}
next();

// listen({ handle }) adopts the handle of a listening server.
function takeOverHandle() {
  const first = echoServer();
  first.listen(0, '127.0.0.1', mustCall(() => {
    const { port } = first.address();
    const handle = first._handle;
    first._handle = null;
    const second = echoServer();
    second.listen({ handle }, mustCall(() => {
      assert.strictEqual(second.address().port, port);
      roundTrip(second, [port, '127.0.0.1'], () => second.close(portAlone));
    }));
  }));
}

// connect(port) alone looks up "localhost"; the server on all interfaces
// takes whichever family the lookup gives.
function portAlone() {
  const server = echoServer();
  server.listen(0, mustCall(() => {
    const client = net.connect(server.address().port);
    client.on('lookup', mustCall((err, address, family, host) => {
      assert.ifError(err);
      assert.strictEqual(host, 'localhost');
      assert(net.isIP(address) === family, `${address} ${family}`);
    }));
    client.on('connect', mustCall(() => client.end()));
    client.resume();
    client.on('close', mustCall(() => server.close()));
  }));
}
