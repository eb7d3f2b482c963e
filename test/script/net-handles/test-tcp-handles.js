// Flags: --expose-internals
'use strict';
// TCP handles through the tcp_wrap binding: listen, connect and accept on the
// loopback, data both ways through the stream methods, socket names, reset,
// refused connects and bad addresses.

const assert = require('assert');
const { mustCall, mustNotCall } = require('../common');
const { internalBinding } = require('internal/test/binding');
const { TCP, TCPConnectWrap, constants } = internalBinding('tcp_wrap');
const {
  WriteWrap, ShutdownWrap, streamBaseState, kReadBytesOrError, kArrayBufferOffset,
} = internalBinding('stream_wrap');
const { Providers } = internalBinding('async_wrap');
const uv = internalBinding('uv');
const { UV_EOF, UV_EINVAL, UV_EBADF, UV_ECONNREFUSED } = uv;

// Collects what a handle reads and calls onEnd(buffer) at end of stream.
function readAll(handle, onEnd) {
  const chunks = [];
  handle.onread = function(arrayBuffer) {
    const nread = streamBaseState[kReadBytesOrError];
    if (nread > 0) {
      const offset = streamBaseState[kArrayBufferOffset];
      chunks.push(Buffer.from(arrayBuffer, offset, nread));
    } else if (nread === UV_EOF) {
      onEnd(Buffer.concat(chunks));
    } else {
      assert.fail(`read error ${uv.errname(nread)}`);
    }
  };
  assert.strictEqual(handle.readStart(), 0);
}

function writeAndEnd(handle, text, onShutdown) {
  const req = new WriteWrap();
  req.handle = handle;
  req.oncomplete = (status) => assert.strictEqual(status, 0);
  assert.strictEqual(handle.writeUtf8String(req, text), 0);
  const shutdown = new ShutdownWrap();
  shutdown.handle = handle;
  shutdown.oncomplete = mustCall((status) => {
    assert.strictEqual(status, 0);
    if (onShutdown) onShutdown();
  });
  assert.strictEqual(handle.shutdown(shutdown), 0);
}

// Instances start with their defaults and the provider of their kind.
{
  const socket = new TCP(constants.SOCKET);
  const server = new TCP(constants.SERVER);
  assert.strictEqual(socket.reading, false);
  assert.strictEqual(socket.onconnection, null);
  assert.strictEqual(socket.getProviderType(), Providers.TCPWRAP);
  assert.strictEqual(server.getProviderType(), Providers.TCPSERVERWRAP);
  socket.close();
  server.close();
}

// The constants are fixed.
assert.deepStrictEqual({ ...constants }, { SOCKET: 0, SERVER: 1, UV_TCP_IPV6ONLY: 1 });
assert.throws(() => { constants.SOCKET = 5; }, TypeError);
assert.strictEqual(constants.SOCKET, 0);

// A client sends "ping", the server answers with it upper-cased; both sides
// see each other's addresses.
{
  const server = new TCP(constants.SERVER);
  assert.strictEqual(server.bind('127.0.0.1', 0), 0);
  assert.strictEqual(server.listen(511), 0);
  const serverName = {};
  assert.strictEqual(server.getsockname(serverName), 0);
  assert.strictEqual(serverName.address, '127.0.0.1');
  assert.strictEqual(serverName.family, 'IPv4');
  assert.ok(serverName.port > 0);

  const client = new TCP(constants.SOCKET);
  const untouched = {};
  assert.ok(client.getpeername(untouched) < 0);
  assert.deepStrictEqual(untouched, {});

  server.onconnection = mustCall((status, accepted) => {
    assert.strictEqual(status, 0);
    assert.ok(accepted instanceof TCP);
    assert.strictEqual(accepted.getProviderType(), Providers.TCPWRAP);
    const peer = {};
    assert.strictEqual(accepted.getpeername(peer), 0);
    assert.strictEqual(peer.address, '127.0.0.1');
    const local = {};
    assert.strictEqual(accepted.getsockname(local), 0);
    assert.strictEqual(local.port, serverName.port);
    readAll(accepted, mustCall((data) => {
      writeAndEnd(accepted, data.toString().toUpperCase(), () => accepted.close());
    }));
  });

  const req = new TCPConnectWrap();
  req.oncomplete = mustCall((status, handle, request, readable, writable) => {
    assert.strictEqual(status, 0);
    assert.strictEqual(handle, client);
    assert.strictEqual(request, req);
    assert.strictEqual(readable, true);
    assert.strictEqual(writable, true);
    assert.strictEqual(client.setNoDelay(true), 0);
    assert.strictEqual(client.setKeepAlive(1, 10), 0);
    const peer = {};
    assert.strictEqual(client.getpeername(peer), 0);
    assert.deepStrictEqual(peer, serverName);
    readAll(client, mustCall((data) => {
      assert.strictEqual(data.toString(), 'PING');
      client.close(mustCall());
      server.close(mustCall());
    }));
    writeAndEnd(client, 'ping');
  });
  assert.strictEqual(client.connect(req, '127.0.0.1', serverName.port), 0);
}

// A connect to a port nobody listens on is refused through oncomplete.
{
  const probe = new TCP(constants.SERVER);
  assert.strictEqual(probe.bind('127.0.0.1', 0), 0);
  const name = {};
  assert.strictEqual(probe.getsockname(name), 0);
  probe.close(mustCall(() => {
    const client = new TCP(constants.SOCKET);
    const req = new TCPConnectWrap();
    req.oncomplete = mustCall((status, handle, request, readable, writable) => {
      assert.strictEqual(status, UV_ECONNREFUSED);
      assert.strictEqual(handle, client);
      assert.strictEqual(readable, false);
      assert.strictEqual(writable, false);
      client.close();
    });
    assert.strictEqual(client.connect(req, '127.0.0.1', name.port), 0);
  }));
}

// Addresses that are no literal of the family fail at once, with no
// completion to follow.
{
  const handle = new TCP(constants.SOCKET);
  for (const [call, expected] of [
    [() => handle.connect(Object.assign(new TCPConnectWrap(), { oncomplete: mustNotCall() }),
                          'localhost', 80), UV_EINVAL],
    [() => handle.connect(Object.assign(new TCPConnectWrap(), { oncomplete: mustNotCall() }),
                          '::1', 80), UV_EINVAL],
    [() => handle.connect6(Object.assign(new TCPConnectWrap(), { oncomplete: mustNotCall() }),
                           '127.0.0.1', 80), UV_EINVAL],
    [() => handle.bind('256.1.1.1', 0), UV_EINVAL],
    [() => handle.bind6('not:an:address', 0, 0), UV_EINVAL],
  ]) {
    assert.strictEqual(call(), expected, call.toString());
  }
  // A throwing conversion propagates.
  assert.throws(() => handle.bind(Symbol('x'), 0), TypeError);
  // Once the native part is gone (after the close callback) every method
  // answers UV_EBADF.
  handle.close(mustCall(() => setImmediate(mustCall(() => {
    for (const method of ['listen', 'setNoDelay', 'reset', 'getsockname']) {
      assert.strictEqual(handle[method]({}), UV_EBADF, method);
    }
    assert.strictEqual(handle.bind('127.0.0.1', 0), UV_EBADF);
  }))));
}

// reset closes with a callback; it is refused while a shutdown is pending,
// and a second reset of a closing handle does nothing.
{
  const server = new TCP(constants.SERVER);
  assert.strictEqual(server.bind('127.0.0.1', 0), 0);
  assert.strictEqual(server.listen(1), 0);
  const name = {};
  server.getsockname(name);
  server.onconnection = mustCall((status, accepted) => {
    assert.strictEqual(status, 0);
    accepted.onread = () => {
      // End of stream from the shutdown, then the reset: close once.
      assert.ok(streamBaseState[kReadBytesOrError] < 0);
      if (server.closing) return;
      server.closing = true;
      accepted.close();
      server.close(mustCall());
    };
    accepted.readStart();
  });
  const client = new TCP(constants.SOCKET);
  const req = new TCPConnectWrap();
  req.oncomplete = mustCall((status) => {
    assert.strictEqual(status, 0);
    const shutdown = new ShutdownWrap();
    shutdown.handle = client;
    shutdown.oncomplete = mustCall((status) => {
      assert.strictEqual(status, 0);
      assert.strictEqual(client.reset(mustCall()), 0);
      assert.strictEqual(client.reset(mustNotCall()), 0);
    });
    assert.strictEqual(client.shutdown(shutdown), 0);
    assert.strictEqual(client.reset(mustNotCall()), UV_EINVAL);
  });
  assert.strictEqual(client.connect(req, '127.0.0.1', name.port), 0);
}

// A server bound with bind6(...bindArgs) accepts a client that connects with
// `connect` to `host`; skipped where the host has no such IPv6 address.
function acceptOverIPv6(bindArgs, connect, host, onAccepted) {
  const server = new TCP(constants.SERVER);
  if (server.bind6(...bindArgs) !== 0) {
    server.close();
    return;
  }
  assert.strictEqual(server.listen(511), 0);
  const name = {};
  assert.strictEqual(server.getsockname(name), 0);
  server.onconnection = mustCall((status, accepted) => {
    assert.strictEqual(status, 0);
    onAccepted(accepted, name);
    accepted.close();
    server.close();
  });
  const client = new TCP(constants.SOCKET);
  const req = new TCPConnectWrap();
  req.oncomplete = mustCall((status) => {
    assert.strictEqual(status, 0);
    client.close();
  });
  assert.strictEqual(client[connect](req, host, name.port), 0);
}

// IPv6 loopback, where the host has it.
acceptOverIPv6(['::1', 0, constants.UV_TCP_IPV6ONLY], 'connect6', '::1',
               (accepted, name) => {
                 assert.strictEqual(name.family, 'IPv6');
                 assert.strictEqual(name.address, '::1');
               });

// A dual-stack server sees an IPv4 peer in its IPv4-mapped IPv6 form.
acceptOverIPv6(['::', 0, 0], 'connect', '127.0.0.1', (accepted) => {
  const peer = {};
  assert.strictEqual(accepted.getpeername(peer), 0);
  assert.strictEqual(peer.address, '::ffff:127.0.0.1');
  assert.strictEqual(peer.family, 'IPv6');
});
