// Flags: --expose-internals
'use strict';
// SocketAddress of "internal/socketaddress" over the block_list binding:
// defaults, families, flow labels and the errors of bad options.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { SocketAddress, InternalSocketAddress } = require('internal/socketaddress');
const binding = internalBinding('block_list');

// options -> [address, port, family, flowlabel]
for (const [options, expected] of [
  [undefined, ['127.0.0.1', 0, 'ipv4', 0]],
  [{ family: 'ipv6' }, ['::', 0, 'ipv6', 0]],
  [{ family: 'IPv6', address: '::1', port: 443, flowlabel: 7 }, ['::1', 443, 'ipv6', 7]],
  [{ family: 'ipv6', address: '::1', flowlabel: 0xFFFFF }, ['::1', 0, 'ipv6', 0xFFFFF]],
  [{ address: '10.0.0.1', port: '8080', flowlabel: 99 }, ['10.0.0.1', 8080, 'ipv4', 0]],
  [{ family: 'ipv6', address: 'fe80::1%lo' }, ['fe80::1', 0, 'ipv6', 0]],
  [{ family: 'ipv6', address: '::ffff:10.0.0.1', port: 65535 }, ['::ffff:10.0.0.1', 65535, 'ipv6', 0]],
]) {
  const sa = new SocketAddress(options);
  assert.deepStrictEqual([sa.address, sa.port, sa.family, sa.flowlabel], expected,
                         JSON.stringify(options));
  assert.deepStrictEqual(sa.toJSON(), {
    address: expected[0], port: expected[1], family: expected[2], flowlabel: expected[3],
  });
  assert.strictEqual(SocketAddress.isSocketAddress(sa), true);
}
assert.strictEqual(SocketAddress.isSocketAddress({}), false);

// options -> error code
for (const [options, code] of [
  [{ family: 'ipx' }, 'ERR_INVALID_ARG_VALUE'],
  [{ family: 4 }, 'ERR_INVALID_ARG_VALUE'],
  [{ address: 1 }, 'ERR_INVALID_ARG_TYPE'],
  [{ address: '::1' }, 'ERR_INVALID_ADDRESS'],
  [{ family: 'ipv6', address: '10.0.0.1' }, 'ERR_INVALID_ADDRESS'],
  [{ address: '300.1.1.1' }, 'ERR_INVALID_ADDRESS'],
  [{ port: 65536 }, 'ERR_SOCKET_BAD_PORT'],
  [{ port: -1 }, 'ERR_SOCKET_BAD_PORT'],
  [{ flowlabel: -1 }, 'ERR_OUT_OF_RANGE'],
  [{ flowlabel: '1' }, 'ERR_INVALID_ARG_TYPE'],
  [{ family: 'ipv6', flowlabel: 0x100000 }, 'ERR_OUT_OF_RANGE'],
  [{ family: 'ipv6', flowlabel: 0xFFFFFFFF }, 'ERR_OUT_OF_RANGE'],
  ['not an object', 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => new SocketAddress(options), { code }, JSON.stringify(options));
}
assert.throws(() => new SocketAddress({ address: 'x' }),
              { code: 'ERR_INVALID_ADDRESS', message: 'Invalid socket address' });

// The binding itself refuses a wide flow label without ending the process.
assert.throws(() => new binding.SocketAddress('::1', 0, binding.AF_INET6, 0x100000),
              { code: 'ERR_OUT_OF_RANGE', name: 'RangeError' });

// detail fills the given object in order; legacyDetail uses the address
// object of socket names.
const handle = new binding.SocketAddress('::1', 80, binding.AF_INET6, 5);
const target = {};
assert.strictEqual(handle.detail(target), target);
assert.deepStrictEqual(Object.entries(target),
                       [['address', '::1'], ['port', 80], ['family', 10], ['flowlabel', 5]]);
assert.deepStrictEqual(handle.legacyDetail(), { address: '::1', family: 'IPv6', port: 80 });
assert.strictEqual(handle.flowlabel(), 5);
const four = new binding.SocketAddress('1.2.3.4', 9, binding.AF_INET, 5);
assert.deepStrictEqual(four.legacyDetail(), { address: '1.2.3.4', family: 'IPv4', port: 9 });
assert.strictEqual(four.flowlabel(), 0);

// A native handle made elsewhere is wrapped as a SocketAddress.
{
  const wrapped = new InternalSocketAddress(handle);
  assert.ok(wrapped instanceof SocketAddress);
  assert.deepStrictEqual(wrapped.toJSON(),
                         { address: '::1', port: 80, family: 'ipv6', flowlabel: 5 });
}

// Link-local addresses with a scope name their interface in the address
// object; without a scope, or off link-local, there is no suffix.
for (const [text, expected] of [
  ['fe80::1%lo', 'fe80::1%lo'],
  ['fe80::1', 'fe80::1'],
  ['2001:db8::1%lo', '2001:db8::1'],
]) {
  const sa = new binding.SocketAddress(text, 0, binding.AF_INET6, 0);
  assert.strictEqual(sa.legacyDetail().address, expected, text);
}

// The family constants cannot be changed.
assert.throws(() => { binding.AF_INET = 99; }, TypeError);
assert.throws(() => { delete binding.AF_INET6; }, TypeError);
assert.strictEqual(binding.AF_INET, 2);
assert.strictEqual(binding.AF_INET6, 10);
