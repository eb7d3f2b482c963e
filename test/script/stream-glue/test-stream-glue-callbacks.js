// Flags: --expose-internals
'use strict';
// The script callbacks of a JSStream as the native methods see them: their
// results become the methods' results, a missing callback counts as
// success, a throwing one answers -71 (EPROTO) and reaches the process's
// uncaught-exception handling; finishWrite/finishShutdown complete the
// requests with the given status.

const assert = require('assert');
const { mustCall, mustNotCall } = require('../common.js');
const { internalBinding } = require('internal/test/binding');
const { JSStream } = internalBinding('js_stream');
const { WriteWrap, ShutdownWrap } = internalBinding('stream_wrap');
const uv = internalBinding('uv');

const thrown = [];
process.on('uncaughtException', (err) => thrown.push(err.message));

// [callback or undefined, expected result, throws].
const outcomes = [
  [() => 0, 0],
  [() => uv.UV_EINVAL, uv.UV_EINVAL],
  [() => undefined, 0],
  [undefined, 0],
  [() => { throw new Error('callback failed'); }, uv.UV_EPROTO, true],
];

// [native method, callback name, how to call it].
const calls = [
  ['readStart', 'onreadstart', (h) => h.readStart()],
  ['readStop', 'onreadstop', (h) => h.readStop()],
  ['shutdown', 'onshutdown', (h) => h.shutdown(new ShutdownWrap())],
  ['writeBuffer', 'onwrite',
   (h) => h.writeBuffer(new WriteWrap(), Buffer.from('x'))],
  ['writeLatin1String', 'onwrite',
   (h) => h.writeLatin1String(new WriteWrap(), 'x')],
];

for (const [method, callbackName, call] of calls) {
  for (const [callback, expected, throws] of outcomes) {
    const handle = new JSStream();
    if (callback !== undefined) handle[callbackName] = callback;
    const before = thrown.length;
    assert.strictEqual(call(handle), expected, `${method} ${callback}`);
    assert.strictEqual(thrown.length - before, throws ? 1 : 0, method);
  }
}

// The callbacks receive the request object (and, for writes, copies of the
// bytes); completions carry the status the script gives.
const completions = [0, uv.UV_EPIPE, uv.UV_ECANCELED];
for (const status of completions) {
  const handle = new JSStream();
  const shutdownReq = new ShutdownWrap();
  shutdownReq.oncomplete = mustCall(function(st, h, error) {
    assert.strictEqual(this, shutdownReq);
    assert.strictEqual(st, status);
    assert.strictEqual(h, handle);
    assert.strictEqual(error, undefined);
  });
  handle.onshutdown = mustCall((req) => {
    assert.strictEqual(req, shutdownReq);
    setImmediate(() => handle.finishShutdown(req, status));
    return 0;
  });
  assert.strictEqual(handle.shutdown(shutdownReq), 0);

  const writeReq = new WriteWrap();
  const data = Buffer.from('bytes');
  writeReq.oncomplete = mustCall((st, h) => {
    assert.strictEqual(st, status);
    assert.strictEqual(h, handle);
  });
  handle.onwrite = mustCall((req, bufs) => {
    assert.strictEqual(req, writeReq);
    assert.strictEqual(bufs.length, 1);
    assert.deepStrictEqual(bufs[0], data);
    // A copy: changing it leaves the caller's bytes alone.
    bufs[0][0] = 0;
    assert.strictEqual(data[0], 0x62);
    setImmediate(() => handle.finishWrite(req, status));
    return 0;
  });
  assert.strictEqual(handle.writeBuffer(writeReq, data), 0);
}

// A request without "oncomplete" completes quietly.
{
  const handle = new JSStream();
  handle.onwrite = (req) => {
    setImmediate(() => handle.finishWrite(req, 0));
    return 0;
  };
  assert.strictEqual(handle.writeUtf8String(new WriteWrap(), 'quiet'), 0);
}

// emitEOF reaches "onread" with UV_EOF and no buffer; bytesRead is unchanged.
{
  const handle = new JSStream();
  const { streamBaseState, kReadBytesOrError } = internalBinding('stream_wrap');
  handle.onread = mustCall((buf) => {
    assert.strictEqual(buf, undefined);
    assert.strictEqual(streamBaseState[kReadBytesOrError], uv.UV_EOF);
  });
  handle.emitEOF();
  assert.strictEqual(handle.bytesRead, 0);
  assert.strictEqual(handle.isStreamBase, true);
  assert.strictEqual(handle.fd, -1);
}

// A zero-byte chunk reaches no listener.
{
  const handle = new JSStream();
  handle.onread = mustNotCall();
  handle.readBuffer(new Uint8Array(0));
}

process.on('exit', () => {
  assert.strictEqual(thrown.length, calls.length);
});

// Async resources: the stream, its requests and a pipe report their types.
{
  const async_hooks = require('async_hooks');
  const { StreamPipe } = internalBinding('stream_pipe');
  const types = [];
  const hook = async_hooks.createHook({
    init(id, type) { types.push(type); },
  }).enable();
  const a = new JSStream();
  const b = new JSStream();
  a.onwrite = () => 0;
  a.writeUtf8String(new WriteWrap(), 'x');
  a.shutdown(new ShutdownWrap());
  new StreamPipe(a, b);
  hook.disable();
  assert.deepStrictEqual(types, [
    'JSSTREAM', 'JSSTREAM', 'WRITEWRAP', 'SHUTDOWNWRAP', 'STREAMPIPE',
  ]);
  assert.strictEqual(typeof a.getAsyncId(), 'number');
}
