'use strict';
// Flags: --expose-internals --no-warnings
// The stream_wrap and tty_wrap bindings as scripts load them: their exports,
// the request constructors, and a terminal over a descriptor that is none.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { createHook } = require('async_hooks');

const sw = internalBinding('stream_wrap');
assert.deepStrictEqual(Object.keys(sw), [
  'ShutdownWrap', 'WriteWrap', 'kReadBytesOrError', 'kArrayBufferOffset',
  'kBytesWritten', 'kLastWriteWasAsync', 'streamBaseState', 'streamReadBlock',
  'copyReadBlock',
]);
assert.ok(sw.streamBaseState instanceof Int32Array);
assert.strictEqual(sw.streamBaseState.length, 4);
assert.ok(sw.streamReadBlock instanceof ArrayBuffer);
assert.strictEqual(sw.streamReadBlock.byteLength, 64 * 1024);

// copyReadBlock fills a view from the block's start, as much as the view
// holds, into the view's own bytes: small views whose bytes live inside the
// view, large ones, views at an offset, and views longer than the block.
{
  const block = new Uint8Array(sw.streamReadBlock);
  for (let i = 0; i < block.length; i++) block[i] = (i * 7 + 3) & 0xff;
  const cases = [
    () => new Uint8Array(5),
    () => new Uint8Array(100),
    () => new Uint8Array(4096),
    () => new Uint8Array(new ArrayBuffer(300), 16, 200),
    () => new Uint8Array(block.length + 10),
    () => new DataView(new ArrayBuffer(64)),
    () => new Uint16Array(40),
  ];
  for (const make of cases) {
    const view = make();
    sw.copyReadBlock(view);
    const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    const copied = Math.min(bytes.length, block.length);
    assert.deepStrictEqual(bytes.subarray(0, copied), block.subarray(0, copied));
    assert.ok(bytes.subarray(copied).every((b) => b === 0));
  }
  for (const bad of [undefined, 1, 'x', {}, new ArrayBuffer(4)]) {
    assert.throws(() => sw.copyReadBlock(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
}

// Request objects carry no native request until a write or shutdown takes
// them, and inherit the async resource methods.
const shutdown = new sw.ShutdownWrap();
assert.deepStrictEqual(
  [shutdown.oncomplete, shutdown.callback, shutdown.handle], [null, null, null]);
assert.strictEqual(typeof new sw.WriteWrap().getAsyncId, 'function');
assert.ok(!('oncomplete' in new sw.WriteWrap()));

const tty = internalBinding('tty_wrap');
assert.deepStrictEqual(Object.keys(tty).sort(), ['TTY', 'isTTY']);
const { TTY, isTTY } = tty;
const kNoSuchFd = 987;
assert.strictEqual(isTTY(kNoSuchFd), false);

// A failed initialisation is described on ctx, never thrown, and the
// object is a stream that is not alive.
const types = [];
const hook = createHook({ init(id, type) { types.push(type); } }).enable();
const ctx = {};
const handle = new TTY(kNoSuchFd, ctx);
hook.disable();
assert.deepStrictEqual(types, ['TTYWRAP']);
assert.strictEqual(ctx.syscall, 'uv_tty_init');
assert.strictEqual(typeof ctx.code, 'string');
assert.ok(ctx.errno < 0);
assert.strictEqual(typeof ctx.message, 'string');
assert.strictEqual(handle.isStreamBase, true);
assert.strictEqual(handle.fd, -22);
assert.strictEqual(handle.readStart(), -22);
assert.strictEqual(handle.writeQueueSize, 0);
assert.strictEqual(handle.bytesRead, 0);

// The window size and mode methods belong to terminals only.
const size = [];
assert.throws(() => TTY.prototype.getWindowSize.call({}, size));
assert.strictEqual(size.length, 0);
