'use strict';
// The UDP handle's return values, as the dgram module relies on them.

const assert = require('assert');
const { mustCall } = require('../common.js');

const { UDP, SendWrap, constants } = process.binding('udp_wrap');
const { UV_EBADF, UV_EINVAL } = process.binding('uv');

assert.deepStrictEqual({ ...constants }, { UV_UDP_IPV6ONLY: 1, UV_UDP_REUSEADDR: 4 });
assert.throws(() => { 'use strict'; constants.UV_UDP_REUSEADDR = 0; }, TypeError);

const receiver = new UDP();
assert.strictEqual(receiver.fd, UV_EBADF);  // neither bound nor opened
assert.strictEqual(receiver.bind('127.0.0.1', 0, 0), 0);
assert.ok(receiver.fd > 2);
const name = {};
assert.strictEqual(receiver.getsockname(name), 0);
assert.deepStrictEqual(Object.keys(name), ['address', 'family', 'port']);
assert.strictEqual(name.family, 'IPv4');
assert.strictEqual(receiver.recvStart(), 0);
assert.strictEqual(receiver.recvStart(), 0);  // already receiving is fine

const sender = new UDP();
const send = (list, address = '127.0.0.1', cb = false) =>
  sender.send(new SendWrap(), list, list.length, name.port, address, cb);
const cases = [
  ['empty datagram sent at once', [], 1],
  ['one buffer', [Buffer.from('abc')], 4],
  ['several pieces', [Buffer.from('ab'), new Uint8Array([99]), Buffer.alloc(0)], 4],
  ['address of the other family', [Buffer.from('x')], UV_EINVAL, '::1'],
  ['not an address', [Buffer.from('x')], UV_EINVAL, 'localhost'],
];
for (const [label, list, expected, address] of cases)
  assert.strictEqual(send(list, address), expected, label);

// Everything that went out arrives once, in order, with its size.
const expected = ['', 'abc', 'abc'];
receiver.onmessage = mustCall((nread, handle, buf, rinfo) => {
  assert.strictEqual(handle, receiver);
  assert.strictEqual(nread, buf.length);
  assert.strictEqual(buf.toString(), expected.shift());
  assert.strictEqual(rinfo.address, '127.0.0.1');
  if (expected.length === 0) {
    receiver.close();
    sender.close();
    // A closed handle refuses to send or receive.
    assert.strictEqual(receiver.recvStart(), UV_EBADF);
    assert.strictEqual(send([Buffer.from('late')]), UV_EBADF);
  }
}, 4);

// Buffer sizes: the large value fails with its details on ctx, 0 reads.
{
  const ctx = {};
  assert.strictEqual(receiver.bufferSize(2147483648, true, ctx), undefined);
  assert.strictEqual(ctx.errno, UV_EINVAL);
  assert.strictEqual(ctx.code, 'EINVAL');
  assert.strictEqual(ctx.syscall, 'uv_recv_buffer_size');
  const sendCtx = {};
  assert.ok(receiver.bufferSize(0, false, sendCtx) > 0);
  assert.deepStrictEqual(sendCtx, {});
}

// Connected sockets.
{
  const u = new UDP();
  assert.strictEqual(u.connect('127.0.0.1', name.port), 0);
  const peer = {};
  assert.strictEqual(u.getpeername(peer), 0);
  assert.strictEqual(peer.port, name.port);
  assert.strictEqual(u.send(new SendWrap(), [Buffer.from('abc')], 1, false), 4);
  assert.strictEqual(u.disconnect(), 0);
  assert.ok(u.getpeername({}) < 0);
  assert.strictEqual(u.setTTL(5), 0);
  assert.strictEqual(u.setBroadcast(1), 0);
  assert.ok(u.getSendQueueSize() >= 0 && u.getSendQueueCount() >= 0);
  u.close();
}
expected.push('abc');

// An address whose conversion throws leaves that error to the caller; the
// handle never passes libuv a string it failed to make.
{
  const handle = new UDP();
  const bad = { toString() { throw new Error('no address'); } };
  const calls = [
    ['addMembership', () => handle.addMembership(bad, undefined)],
    ['dropMembership', () => handle.dropMembership('224.0.0.114', bad)],
    ['addSourceSpecificMembership',
     () => handle.addSourceSpecificMembership(bad, '232.1.1.1', undefined)],
    ['bind', () => handle.bind(bad, 0, 0)],
    ['connect', () => handle.connect(bad, 9)],
  ];
  for (const [label, fn] of calls)
    assert.throws(fn, { message: 'no address' }, label);
  handle.close();
}
