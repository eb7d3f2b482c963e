'use strict';
// The dgram module's argument and state errors, row by row.

const assert = require('assert');
const dgram = require('dgram');
const { mustCall } = require('../common.js');

// Sockets of the rows that bind, closed once the rows have run.
const made = [];
const socket = () => {
  const s = dgram.createSocket('udp4');
  made.push(s);
  return s;
};
const closed = () => {
  const s = dgram.createSocket('udp4');
  s.close();
  return s;
};
const bound = (fn) => {
  const s = dgram.createSocket('udp4');
  s.bind(0, '127.0.0.1', mustCall(() => { fn(s); s.close(); }));
};

const notRunning = { code: 'ERR_SOCKET_DGRAM_NOT_RUNNING', message: 'Not running' };
const rows = [
  ['bad type', () => dgram.createSocket('udp5'),
   { code: 'ERR_SOCKET_BAD_TYPE', name: 'TypeError',
     message: 'Bad socket type specified. Valid types are: udp4, udp6' }],
  ['no type', () => dgram.createSocket({}), { code: 'ERR_SOCKET_BAD_TYPE' }],
  ['bad lookup', () => dgram.createSocket({ type: 'udp4', lookup: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['bad signal', () => dgram.createSocket({ type: 'udp4', signal: {} }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['bind twice', () => { const s = socket(); s.bind(0); s.bind(0); },
   { code: 'ERR_SOCKET_ALREADY_BOUND', message: 'Socket is already bound' }],
  ['bind after close', () => closed().bind(0), notRunning],
  ['send after close', () => closed().send('x', 9, '127.0.0.1'), notRunning],
  ['close twice', () => closed().close(), notRunning],
  ['address after close', () => closed().address(), notRunning],
  ['address unbound', () => socket().address(), { code: 'EBADF', syscall: 'getsockname' }],
  ['remoteAddress unconnected', () => socket().remoteAddress(),
   { code: 'ERR_SOCKET_DGRAM_NOT_CONNECTED', message: 'Not connected' }],
  ['disconnect unconnected', () => socket().disconnect(),
   { code: 'ERR_SOCKET_DGRAM_NOT_CONNECTED' }],
  ['connect port 0', () => socket().connect(0),
   { code: 'ERR_SOCKET_BAD_PORT', message: 'Port should be > 0 and < 65536. Received type number (0).' }],
  ['connect port 65536', () => socket().connect(65536), { code: 'ERR_SOCKET_BAD_PORT' }],
  ['connect bad address', () => socket().connect(9, 1), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['connect twice', () => { const s = socket(); s.connect(9); s.connect(9); },
   { code: 'ERR_SOCKET_DGRAM_IS_CONNECTED', message: 'Already connected' }],
  ['send port 0', () => socket().send('x', 0, '127.0.0.1'), { code: 'ERR_SOCKET_BAD_PORT' }],
  ['send no port', () => socket().send('x'), { code: 'ERR_SOCKET_BAD_PORT' }],
  ['send number', () => socket().send(5, 9), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /^The "buffer" argument must be of type string or an instance of Buffer, TypedArray, or DataView\./,
  }],
  ['send bad list', () => socket().send(['a', 5], 9),
   { code: 'ERR_INVALID_ARG_TYPE', message: /^The "buffer list arguments" argument/ }],
  ['send bad address', () => socket().send('x', 9, 5), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['offset beyond', () => socket().send(Buffer.alloc(4), 5, 0, 9, '127.0.0.1'),
   { code: 'ERR_BUFFER_OUT_OF_BOUNDS', message: '"offset" is outside of buffer bounds' }],
  ['length beyond', () => socket().send(Buffer.alloc(4), 2, 3, 9, '127.0.0.1'),
   { code: 'ERR_BUFFER_OUT_OF_BOUNDS', message: '"length" is outside of buffer bounds' }],
  ['sendto bad offset', () => socket().sendto('x', '0', 1, 9, '127.0.0.1'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['sendto bad address', () => socket().sendto('x', 0, 1, 9),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['negative buffer size', () => socket().setRecvBufferSize(-1),
   { code: 'ERR_SOCKET_BAD_BUFFER_SIZE', name: 'TypeError',
     message: 'Buffer size must be a positive integer' }],
  ['fractional buffer size', () => socket().setSendBufferSize(1.5),
   { code: 'ERR_SOCKET_BAD_BUFFER_SIZE' }],
  ['buffer size unbound', () => socket().getRecvBufferSize(), {
    code: 'ERR_SOCKET_BUFFER_SIZE',
    message: /^Could not get or set buffer size: uv_recv_buffer_size returned EBADF/,
  }],
  ['too large buffer size', () => socket().setSendBufferSize(2 ** 31), {
    code: 'ERR_SOCKET_BUFFER_SIZE',
    message: /uv_send_buffer_size returned EINVAL/,
  }],
  ['membership without address', () => socket().addMembership(),
   { code: 'ERR_MISSING_ARGS', message: 'The "multicastAddress" argument must be specified' }],
  ['drop membership without address', () => socket().dropMembership(''),
   { code: 'ERR_MISSING_ARGS' }],
  // Addresses that are not strings never reach the handle's conversion.
  ['membership address throwing toString',
   () => socket().addMembership({ toString() { throw new Error('no'); } }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['membership address not a Buffer', () => socket().dropMembership(Object.create(Buffer.prototype)),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['membership interface not a string', () => socket().addMembership('224.0.0.114', 5),
   { code: 'ERR_INVALID_ARG_TYPE', message: /^The "interfaceAddress" argument must be of type string/ }],
  ['source membership bad source', () => socket().addSourceSpecificMembership(1, '232.1.1.1'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['source membership bad group', () => socket().dropSourceSpecificMembership('1.2.3.4', 1),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['multicast interface not a string', () => socket().setMulticastInterface(1),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['ttl not a number', () => socket().setTTL('1'), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['multicast ttl not a number', () => socket().setMulticastTTL('1'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['bind fd not udp', () => socket().bind({ fd: 1 }),
   { code: 'ERR_INVALID_FD_TYPE', message: /^Unsupported fd type: / }],
];
for (const [label, fn, expected] of rows)
  assert.throws(fn, expected, label);
setImmediate(() => {
  for (const s of made) {
    try { s.close(); } catch { /* already closed */ }
  }
});

// A handle put in through the deprecated `_handle` setter may answer with
// anything; a non-error number still gives an error, not a native check.
{
  process.noDeprecation = true;
  const s = dgram.createSocket('udp4');
  const real = s._handle;
  s._handle = new Proxy(real, {
    get: (target, key) => {
      const value = Reflect.get(target, key);
      return typeof value === 'function' ? () => 7 : value;
    },
  });
  for (const [call, syscall] of [
    [() => s.setTTL(5), 'setTTL'],
    [() => s.addMembership('224.0.0.114'), 'addMembership'],
    [() => s.setMulticastInterface('127.0.0.1'), 'setMulticastInterface'],
  ]) {
    assert.throws(call, { errno: 7, code: 'Unknown system error 7', syscall }, syscall);
  }
  s._handle = real;
  s.close();
}

// Rows that need a bound or connected socket.
bound((s) => {
  assert.throws(() => s.setTTL(0), { code: 'EINVAL', syscall: 'setTTL' });
  assert.throws(() => s.setMulticastInterface('not an address'),
                { code: 'EINVAL', syscall: 'setMulticastInterface' });
  assert.throws(() => s.addMembership('1.2.3.4'),
                { code: 'EINVAL', syscall: 'addMembership' });
  assert.throws(() => s.dropMembership('224.0.0.114'), { syscall: 'dropMembership' });
});
{
  const s = dgram.createSocket('udp4');
  s.connect(9, '127.0.0.1', mustCall(() => {
    assert.throws(() => s.send('x', 0, 1, 9), { code: 'ERR_SOCKET_DGRAM_IS_CONNECTED' });
    assert.throws(() => s.send('x', 0, 1, 9, '127.0.0.1'), { code: 'ERR_SOCKET_DGRAM_IS_CONNECTED' });
    s.close();
  }));
}

// A failing lookup or system call reaches the callback, or "error".
{
  const lookup = (address, family, cb) => cb(new Error(`no ${address}`));
  const s = dgram.createSocket({ type: 'udp4', lookup });
  s.on('error', mustCall((err) => {
    assert.strictEqual(err.message, 'no 0.0.0.0');
    // The failed implicit bind dropped the queued send (and close runs now).
    s.close(mustCall());
  }));
  s.send('never sent', 9, 'somewhere', () => assert.fail('queued send ran'));
}
{
  const s = dgram.createSocket('udp4');
  s.bind(0, '192.0.2.1');  // not an address of this host
  s.on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'EADDRNOTAVAIL');
    assert.strictEqual(err.syscall, 'bind');
    assert.strictEqual(err.address, '192.0.2.1');
    s.close();
  }));
}
{
  const s = dgram.createSocket('udp4');
  s.connect(9, '::1', mustCall((err) => {
    assert.strictEqual(err.code, 'EINVAL');
    assert.strictEqual(err.syscall, 'connect');
    s.close();
  }));
}
