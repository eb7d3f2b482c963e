// Flags: --expose-internals
'use strict';
// BlockList of "internal/blocklist": rules by address, range and subnet,
// IPv4-mapped addresses, rule texts, and argument errors.

const assert = require('assert');
const { BlockList } = require('internal/blocklist');
const { SocketAddress } = require('internal/socketaddress');

const empty = new BlockList();
assert.deepStrictEqual(empty.rules, []);
assert.strictEqual(empty.check('10.0.0.1'), false);
assert.strictEqual(BlockList.isBlockList(empty), true);
assert.strictEqual(BlockList.isBlockList({}), false);

const list = new BlockList();
list.addAddress('10.0.0.1');
list.addSubnet('192.168.0.0', 16);
list.addRange('172.16.0.1', '172.16.0.10');
list.addAddress('::ffff:10.0.0.7', 'ipv6');
list.addSubnet(new SocketAddress({ family: 'ipv6', address: '2001:db8::' }), 32);
list.addRange('10.1.0.5', '10.1.0.5');
assert.deepStrictEqual(list.rules, [
  'Range: IPv4 10.1.0.5-10.1.0.5',
  'Subnet: IPv6 2001:db8::/32',
  'Address: IPv6 ::ffff:10.0.0.7',
  'Range: IPv4 172.16.0.1-172.16.0.10',
  'Subnet: IPv4 192.168.0.0/16',
  'Address: IPv4 10.0.0.1',
]);

// [address, family, blocked]
for (const [address, family, blocked] of [
  ['10.0.0.1', 'ipv4', true],
  ['::ffff:10.0.0.1', 'ipv6', true],
  ['10.0.0.7', 'ipv4', true],
  ['10.0.0.2', 'ipv4', false],
  ['192.168.200.3', 'ipv4', true],
  ['192.169.0.1', 'ipv4', false],
  ['172.16.0.1', 'ipv4', true],
  ['172.16.0.5', 'ipv4', true],
  ['172.16.0.10', 'ipv4', true],
  ['172.16.0.11', 'ipv4', false],
  ['10.1.0.5', 'ipv4', true],
  ['10.1.0.6', 'ipv4', false],
  ['2001:db8:ffff::1', 'ipv6', true],
  ['2001:db9::1', 'ipv6', false],
  ['::1', 'ipv6', false],
  // Texts that are no address of the family are simply not blocked.
  ['10.0.0.1', 'ipv6', false],
  ['not-an-address', 'ipv4', false],
  ['10.0.0.1', 'ipx', false],
]) {
  assert.strictEqual(list.check(address, family), blocked, `${address} (${family})`);
}
assert.strictEqual(list.check(new SocketAddress({ address: '10.0.0.1', port: 99 })), true);

// Prefix 0 of an IPv6 network covers every IPv4 address too.
const all = new BlockList();
all.addSubnet('::', 0, 'ipv6');
assert.strictEqual(all.check('8.8.8.8'), true);
assert.strictEqual(all.check('ffff::1', 'ipv6'), true);

// [call, error]
const bad = new BlockList();
for (const [call, error] of [
  [() => bad.addRange('10.0.0.10', '10.0.0.1'),
   { code: 'ERR_INVALID_ARG_VALUE', message: /must come before end/ }],
  [() => bad.addSubnet('10.0.0.0', 33), { code: 'ERR_OUT_OF_RANGE' }],
  [() => bad.addSubnet('10.0.0.0', -1), { code: 'ERR_OUT_OF_RANGE' }],
  [() => bad.addSubnet('::', 129, 'ipv6'), { code: 'ERR_OUT_OF_RANGE' }],
  [() => bad.addSubnet('10.0.0.0', '8'), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => bad.addAddress(1), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => bad.addAddress('10.0.0.1', 4), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => bad.addAddress('nope'), { code: 'ERR_INVALID_ADDRESS' }],
  [() => bad.check(1), { code: 'ERR_INVALID_ARG_TYPE' }],
]) {
  assert.throws(call, error);
}
assert.deepStrictEqual(bad.rules, []);
// Ends of different families are accepted and block nothing.
bad.addRange(new SocketAddress({ address: '10.0.0.1' }),
             new SocketAddress({ family: 'ipv6', address: '::5' }));
assert.strictEqual(bad.check('10.0.0.1'), false);
