'use strict';

// Closing a standard descriptor leaves /dev/null in its place, so that no
// socket takes the number: libuv refuses to close sockets numbered below 3.

const assert = require('assert');
const dgram = require('dgram');
const fs = require('fs');
const net = require('net');
const { mustCall } = require('../common');

fs.closeSync(0);
assert.ok(fs.fstatSync(0).isCharacterDevice());
assert.strictEqual(fs.readFileSync(0, 'utf8'), '');

// A socket made now never gets a standard number (closing one that did
// would abort).
const udp = dgram.createSocket('udp4');
udp.bind(0, '127.0.0.1', mustCall(() => {
  udp.close(mustCall());
}));
const server = net.createServer().listen(0, '127.0.0.1', mustCall(() => server.close()));

// Closing it again goes the same way; a number that is not open stays EBADF.
fs.close(0, mustCall((err) => assert.ifError(err)));
assert.throws(() => fs.closeSync(7777), { code: 'EBADF' });
