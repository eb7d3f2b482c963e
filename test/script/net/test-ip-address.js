'use strict';
// Flags: --expose-internals
// The IP literal tests shared by net and dns.

const assert = require('assert');
const { isIP, isIPv4, isIPv6 } = require('internal/net');

// [text, isIP result]
const cases = [
  ['127.0.0.1', 4],
  ['0.0.0.0', 4],
  ['255.255.255.255', 4],
  ['256.0.0.1', 0],
  ['1.2.3.04', 0],          // Leading zero: refused, could mean octal.
  ['1.2.3', 0],
  ['1.2.3.4.5', 0],
  [' 1.2.3.4', 0],
  ['::', 6],
  ['::1', 6],
  ['::ffff:127.0.0.1', 6],
  ['fe80::1%eth0', 6],
  ['2001:db8:0:0:0:0:2:1', 6],
  ['2001:db8::2:1', 6],
  ['2001:DB8::2:1', 6],
  ['1:2:3:4:5:6:7:8', 6],
  ['1:2:3:4:5:6:7:8:9', 0],
  ['1::2::3', 0],
  ['12345::1', 0],
  ['::ffff:1.2.3.04', 0],
  ['fe80::1%', 0],
  ['', 0],
  ['localhost', 0],
  [undefined, 0],
  [null, 0],
  [{ toString: () => '10.0.0.1' }, 4],
];

for (const [text, family] of cases) {
  assert.strictEqual(isIP(text), family, `isIP(${String(text)})`);
  assert.strictEqual(isIPv4(text), family === 4, `isIPv4(${String(text)})`);
  assert.strictEqual(isIPv6(text), family === 6, `isIPv6(${String(text)})`);
}

// net re-exports the tests and loads the address classes on first use.
const net = require('net');
assert.strictEqual(net.isIP, isIP);
assert.strictEqual(net.isIPv4, isIPv4);
assert.strictEqual(net.isIPv6, isIPv6);
assert.strictEqual(net.BlockList, require('internal/blocklist').BlockList);
assert.strictEqual(net.SocketAddress,
                   require('internal/socketaddress').SocketAddress);
assert.strictEqual(net.Stream, net.Socket);
assert.strictEqual(net.createConnection, net.connect);
