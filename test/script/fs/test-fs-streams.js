'use strict';
// Flags: --expose-internals

// File streams: ranges, positions, descriptors given by the caller, custom
// operations, failures part-way through, and the synchronous write stream.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { once } = require('events');
const { finished, pipeline } = require('stream/promises');
const { fresh, noLeak } = require('./tmpdir');
const { mustCall } = require('../common');

const dir = fresh('streams');
const digits = path.join(dir, 'digits');
const content = Buffer.from('0123456789'.repeat(10000));
fs.writeFileSync(digits, content);

async function collect(stream) {
  const chunks = [];
  for await (const chunk of stream) chunks.push(chunk);
  return Buffer.concat(chunks);
}

(async () => {
  await noLeak('read ranges', async () => {
    // [options, expected bytes]
    const cases = [
      [{}, content],
      [{ start: 10, end: 19 }, content.subarray(10, 20)],
      [{ start: 99999 }, content.subarray(99999)],
      [{ end: 0 }, content.subarray(0, 1)],
      [{ start: 5, end: 5 }, content.subarray(5, 6)],
      [{ start: 200000 }, Buffer.alloc(0)],
      [{ highWaterMark: 7, start: 3, end: 30 }, content.subarray(3, 31)],
    ];
    for (const [options, expected] of cases) {
      const stream = fs.createReadStream(digits, options);
      assert.deepStrictEqual(await collect(stream), expected, JSON.stringify(options));
      assert.strictEqual(stream.bytesRead, expected.length);
    }
    // Chunks are the high-water mark, short reads exact-size copies.
    const stream = fs.createReadStream(digits, { highWaterMark: 30000 });
    const sizes = [];
    for await (const chunk of stream) sizes.push(chunk.length);
    assert.deepStrictEqual(sizes, [30000, 30000, 30000, 10000]);
  });

  await noLeak('descriptors', async () => {
    // A caller's descriptor: read from its position; autoClose false keeps it.
    const fd = fs.openSync(digits, 'r');
    fs.readSync(fd, Buffer.alloc(99990), 0, 99990, null);
    const stream = fs.createReadStream(null, { fd, autoClose: false });
    assert.strictEqual(stream.pending, false);
    assert.strictEqual((await collect(stream)).toString(), '0123456789');
    fs.fstatSync(fd);
    fs.closeSync(fd);

    // Descriptor 0 is never closed by a stream, even an auto-closing one.
    const stdin = fs.createReadStream(null, { fd: 0 });
    stdin.destroy();
    await new Promise((resolve) => stdin.on('close', resolve));
    fs.fstatSync(0);

    // Opened by the stream: 'open' and 'ready', then closed at the end.
    const own = fs.createReadStream(digits);
    assert.strictEqual(own.pending, true);
    const [opened] = await once(own, 'open');
    assert.strictEqual(typeof opened, 'number');
    own.resume();
    await once(own, 'close');
    assert.throws(() => fs.fstatSync(opened), { code: 'EBADF' });

    // A missing file fails construction: 'error', then 'close'.
    const missing = fs.createReadStream(path.join(dir, 'missing'));
    const events = [];
    missing.on('error', (err) => events.push(err.code));
    await new Promise((resolve) => missing.on('close', () => {
      events.push('close');
      resolve();
    }));
    assert.deepStrictEqual(events, ['ENOENT', 'close']);
  });

  await noLeak('destroy during a read', async () => {
    // The descriptor is closed only after the read in flight returned.
    const calls = [];
    const ops = {
      ...fs,
      read(...args) { calls.push('read'); fs.read(...args); },
      close(fd, cb) { calls.push('close'); fs.close(fd, cb); },
    };
    const stream = fs.createReadStream(digits, { fs: ops });
    await once(stream, 'open');
    stream.read(0);
    stream.destroy();
    await once(stream, 'close');
    assert.deepStrictEqual(calls, ['read', 'close']);
  });

  await noLeak('writes', async () => {
    const file = path.join(dir, 'written');
    fs.writeFileSync(file, 'abcdefghij');
    // [options, chunks, resulting content]
    const cases = [
      [{ flags: 'r+', start: 2 }, ['XY', 'Z'], 'abXYZfghij'],
      [{ flags: 'r+' }, ['12'], '12XYZfghij'],
      [{ flags: 'a' }, ['+'], '12XYZfghij+'],
      [{}, ['new'], 'new'],
      [{ encoding: 'hex' }, ['6869'], 'hi'],
    ];
    for (const [options, chunks, expected] of cases) {
      const stream = fs.createWriteStream(file, options);
      for (const chunk of chunks) stream.write(chunk);
      stream.end();
      await finished(stream);
      assert.strictEqual(fs.readFileSync(file, 'utf8'), expected, JSON.stringify(options));
      const bytes = chunks.map((c) => Buffer.from(c, options.encoding));
      assert.strictEqual(stream.bytesWritten, Buffer.concat(bytes).length);
    }

    // Operations with only writev: every chunk goes through it.
    const vectored = [];
    const writevOnly = {
      open: fs.open,
      close: fs.close,
      writev(fd, buffers, pos, cb) {
        vectored.push(buffers.length);
        fs.writev(fd, buffers, pos, cb);
      },
    };
    const stream = fs.createWriteStream(file, { fs: writevOnly });
    stream.cork();
    stream.write('a');
    stream.write('b');
    stream.uncork();
    stream.end('c');
    await finished(stream);
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'abc');
    assert(vectored.length >= 1 && vectored.reduce((a, b) => a + b) === 3);
  });

  await noLeak('failing part-way', async () => {
    // The third write fails: the stream errors, the bytes acknowledged
    // before stay in the file and in bytesWritten, the descriptor closes.
    const file = path.join(dir, 'partial');
    let writes = 0;
    const ops = {
      ...fs,
      write(fd, buf, off, len, pos, cb) {
        if (++writes === 3)
          return process.nextTick(cb, Object.assign(new Error('disk full'), { code: 'ENOSPC' }));
        fs.write(fd, buf, off, len, pos, cb);
      },
    };
    const stream = fs.createWriteStream(file, { fs: ops });
    const acknowledged = [];
    for (const chunk of ['one', 'two', 'three', 'four'])
      stream.write(chunk, (err) => { if (!err) acknowledged.push(chunk); });
    const closed = new Promise((resolve) => stream.on('close', resolve));
    const [err] = await once(stream, 'error');
    assert.strictEqual(err.code, 'ENOSPC');
    await closed;
    assert.deepStrictEqual(acknowledged, ['one', 'two']);
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'onetwo');
    assert.strictEqual(stream.bytesWritten, 6);
    assert.strictEqual(stream.fd, null);
  });

  await noLeak('pipe', async () => {
    const copy = path.join(dir, 'copy');
    await pipeline(fs.createReadStream(digits, { highWaterMark: 4096 }),
                   fs.createWriteStream(copy));
    assert.deepStrictEqual(fs.readFileSync(copy), content);
  });

  // Classes are exposed under both names, and work without new.
  assert.strictEqual(fs.ReadStream, fs.FileReadStream);
  assert(fs.ReadStream(digits).destroy() instanceof fs.ReadStream);

  // The synchronous stream writes at once and leaves its descriptor open
  // without autoClose.
  const SyncWriteStream = require('internal/fs/sync_write_stream');
  const syncFile = path.join(dir, 'sync');
  const fd = fs.openSync(syncFile, 'w');
  const sync = new SyncWriteStream(fd, { autoClose: false });
  sync.write('now');
  assert.strictEqual(fs.readFileSync(syncFile, 'utf8'), 'now');
  sync.destroy();
  await once(sync, 'close');
  assert.strictEqual(sync.fd, null);
  fs.closeSync(fd);
  const closing = new SyncWriteStream(fs.openSync(syncFile, 'r+'));
  const closingFd = closing.fd;
  closing.end('!', mustCall());
  await once(closing, 'close');
  assert.throws(() => fs.fstatSync(closingFd), { code: 'EBADF' });
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
