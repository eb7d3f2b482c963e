// Flags: --expose-internals --no-warnings
'use strict';
// A file handle read as a native stream: ranges, the size of one read, the
// end of the data, and the stream operations a file cannot do.

const {
  assert, binding, constants, scratchDir, writeFile,
} = require('./harness');
const { internalBinding } = require('internal/test/binding');
const { mustCall } = require('../common');
const {
  streamBaseState, kReadBytesOrError, kArrayBufferOffset, WriteWrap,
  ShutdownWrap,
} = internalBinding('stream_wrap');
const { UV_EOF, UV_ENOSYS } = internalBinding('uv');

const dir = scratchDir();
const small = `${dir}/small`;
const large = `${dir}/large`;
writeFile(small, 'file handle data');
writeFile(large, 'x'.repeat(200000));

const { FileHandle } = binding;
const openFd = (path) =>
  binding.open(path, constants.O_RDONLY, 0, undefined, {});

// Reads until the stream reports its end: the chunks and the final code.
function readAll(handle) {
  return new Promise((resolve) => {
    const chunks = [];
    handle.onread = (ab) => {
      const n = streamBaseState[kReadBytesOrError];
      if (n < 0) {
        handle.readStop();
        resolve({ chunks, end: n });
        return;
      }
      const offset = streamBaseState[kArrayBufferOffset];
      chunks.push(Buffer.from(ab, offset, n).toString('latin1'));
    };
    assert.strictEqual(handle.readStart(), 0);
  });
}

// [file, offset, length, expected text, largest single read]
const ranges = [
  [small, 10, 5, 'e dat', 5],
  [small, 0, 0, '', 0],
  [small, undefined, undefined, 'file handle data', 16],
  [small, 12, undefined, 'data', 4],
  [small, 3, 100, 'e handle data', 13],
  [large, undefined, undefined, 'x'.repeat(200000), 65536],
];

(async () => {
  for (const [path, offset, length, text, largest] of ranges) {
    const handle = new FileHandle(openFd(path), offset, length);
    const { chunks, end } = await readAll(handle);
    const label = `${path} ${offset} ${length}`;
    assert.strictEqual(end, UV_EOF, label);
    assert.strictEqual(chunks.join(''), text, label);
    assert.strictEqual(Math.max(0, ...chunks.map((c) => c.length)), largest,
                       label);
    assert.strictEqual(handle.bytesRead, text.length, label);
    await handle.close();
    // Refused by the stream layer (the handle is no longer alive).
    assert(handle.readStart() < 0, label);
  }

  // Writes through the stream interface are refused.
  const handle = new FileHandle(openFd(small));
  const req = new WriteWrap();
  assert.strictEqual(handle.writeUtf8String(req, 'x'), UV_ENOSYS);

  // A shutdown closes the descriptor; the closed stream refuses another.
  const fd = handle.fd;
  const first = new ShutdownWrap();
  await new Promise((resolve) => {
    first.oncomplete = mustCall((status) => {
      assert.strictEqual(status, 0);
      resolve();
    });
    assert.strictEqual(handle.shutdown(first), 0);
  });
  const ctx = {};
  binding.fstat(fd, false, undefined, ctx);
  assert.strictEqual(ctx.errno, -9);
  assert(handle.shutdown(new ShutdownWrap()) < 0);
})().then(mustCall(), (err) => { process.exitCode = 1; console.error(err); });
