// Flags: --expose-internals
'use strict';
// Pipe handles through the pipe_wrap binding: a local-socket server in a
// temporary path, data both ways, permissions, kinds and connect failures.

const assert = require('assert');
const { mustCall } = require('../common');
const { internalBinding } = require('internal/test/binding');
const { Pipe, PipeConnectWrap, constants } = internalBinding('pipe_wrap');
const {
  WriteWrap, ShutdownWrap, streamBaseState, kReadBytesOrError, kArrayBufferOffset,
} = internalBinding('stream_wrap');
const { Providers } = internalBinding('async_wrap');
const { UV_EOF, UV_ENOENT } = internalBinding('uv');

const tmp = process.env.TMPDIR || '/tmp';
const socketPath = `${tmp}/vorn-pipe-test-${process.pid}.sock`;

function readAll(handle, onEnd) {
  const chunks = [];
  handle.onread = function(arrayBuffer) {
    const nread = streamBaseState[kReadBytesOrError];
    if (nread > 0) {
      chunks.push(Buffer.from(arrayBuffer, streamBaseState[kArrayBufferOffset], nread));
    } else {
      assert.strictEqual(nread, UV_EOF);
      onEnd(Buffer.concat(chunks));
    }
  };
  assert.strictEqual(handle.readStart(), 0);
}

function writeAndEnd(handle, data) {
  const req = new WriteWrap();
  req.handle = handle;
  req.oncomplete = (status) => assert.strictEqual(status, 0);
  assert.strictEqual(handle.writeBuffer(req, Buffer.from(data)), 0);
  const shutdown = new ShutdownWrap();
  shutdown.handle = handle;
  shutdown.oncomplete = mustCall((status) => assert.strictEqual(status, 0));
  assert.strictEqual(handle.shutdown(shutdown), 0);
}

assert.deepStrictEqual({ ...constants },
                       { SOCKET: 0, SERVER: 1, IPC: 2, UV_READABLE: 1, UV_WRITABLE: 2 });
assert.throws(() => { constants.IPC = 0; }, TypeError);

// [kind, provider]
for (const [kind, provider] of [
  [constants.SOCKET, Providers.PIPEWRAP],
  [constants.SERVER, Providers.PIPESERVERWRAP],
  [constants.IPC, Providers.PIPEWRAP],
]) {
  const pipe = new Pipe(kind);
  assert.strictEqual(pipe.getProviderType(), provider);
  assert.strictEqual(pipe.reading, undefined);
  pipe.close();
}

// open of a descriptor that is no pipe throws with the libuv call's name.
{
  const pipe = new Pipe(constants.SOCKET);
  assert.throws(() => pipe.open(-1), { syscall: 'uv_pipe_open' });
  pipe.close();
}

// Binding a path in a directory that does not exist fails with an errno.
{
  const pipe = new Pipe(constants.SERVER);
  assert.ok(pipe.bind(`${tmp}/no-such-dir-${process.pid}/x.sock`) < 0);
  pipe.close();
}

// A connect to a missing path answers 0 and fails through oncomplete.
{
  const pipe = new Pipe(constants.SOCKET);
  const req = new PipeConnectWrap();
  req.oncomplete = mustCall((status, handle, request, readable, writable) => {
    assert.strictEqual(status, UV_ENOENT);
    assert.strictEqual(handle, pipe);
    assert.strictEqual(request, req);
    assert.strictEqual(readable, false);
    assert.strictEqual(writable, false);
    pipe.close();
  });
  assert.strictEqual(pipe.connect(req, `${socketPath}.missing`), 0);
}

// A server echoes what a client sends, reversed.
{
  const server = new Pipe(constants.SERVER);
  assert.strictEqual(server.bind(socketPath), 0);
  assert.strictEqual(server.fchmod(constants.UV_READABLE | constants.UV_WRITABLE), 0);
  assert.strictEqual(server.listen(511), 0);
  server.onconnection = mustCall((status, accepted) => {
    assert.strictEqual(status, 0);
    assert.ok(accepted instanceof Pipe);
    assert.strictEqual(accepted.getProviderType(), Providers.PIPEWRAP);
    readAll(accepted, mustCall((data) => {
      writeAndEnd(accepted, data.reverse());
      server.close();
    }));
  });

  const client = new Pipe(constants.SOCKET);
  const req = new PipeConnectWrap();
  req.oncomplete = mustCall((status, handle, request, readable, writable) => {
    assert.strictEqual(status, 0);
    assert.strictEqual(handle, client);
    assert.deepStrictEqual([readable, writable], [true, true]);
    readAll(client, mustCall((data) => {
      assert.strictEqual(data.toString(), 'olleh');
      client.close(mustCall());
    }));
    writeAndEnd(client, 'hello');
  });
  assert.strictEqual(client.connect(req, socketPath), 0);
}
