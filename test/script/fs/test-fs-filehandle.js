'use strict';
// Flags: --expose-internals

// The promise API's FileHandle: concurrent operations on one handle, close
// while operations run, operations after close, whole-file reads in steps,
// vectored I/O and streams over a handle.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const fsp = fs.promises;
const { fresh, noLeak } = require('./tmpdir');
const common = require('../common');
const { mustCall } = common;

const dir = fresh('filehandle');
const file = path.join(dir, 'data');
const size = 1024 * 1024 + 3;
const content = Buffer.alloc(size, 'abcdefghijklmnopqrstuvwxyz');
fs.writeFileSync(file, content);

(async () => {
  await noLeak('concurrent operations', async () => {
    const handle = await fsp.open(file, 'r+');
    // Positional reads and writes at once on one handle.
    const reads = [];
    for (let i = 0; i < 64; i++) {
      reads.push(handle.read(Buffer.alloc(100), 0, 100, i * 1000)
        .then(({ bytesRead, buffer }) => {
          assert.strictEqual(bytesRead, 100);
          assert.deepStrictEqual(buffer, content.subarray(i * 1000, i * 1000 + 100));
        }));
    }
    const writes = [];
    for (let i = 0; i < 16; i++)
      writes.push(handle.write(Buffer.from(`${i}`.padStart(4, '0')), 0, 4, size + i * 4));
    await Promise.all([...reads, ...writes, handle.stat(), handle.datasync()]);
    const tail = Buffer.alloc(64);
    await handle.read(tail, 0, 64, size);
    assert.strictEqual(tail.toString(), Array.from({ length: 16 },
                                                   (_, i) => `${i}`.padStart(4, '0')).join(''));
    await handle.truncate(size);
    assert.strictEqual((await handle.stat()).size, size);
    await handle.close();
  });

  await noLeak('close while busy', async () => {
    const handle = await fsp.open(file);
    const fd = handle.fd;
    const order = [];
    handle.on('close', mustCall(() => order.push('close event')));
    const reading = handle.read(Buffer.alloc(10), 0, 10, 0)
      .then(() => order.push('read done'));
    const closing = handle.close().then(() => order.push('closed'));
    // The same promise while the close waits for the read.
    assert.strictEqual(handle.close(), handle.close());
    // The descriptor stays until the native close starts.
    assert.strictEqual(handle.fd, fd);
    await Promise.all([reading, closing]);
    assert.deepStrictEqual(order, ['close event', 'read done', 'closed']);
    assert.strictEqual(handle.fd, -1);
    // Closing again resolves at once; operations reject before the binding.
    await handle.close();
    // [operation, arguments, syscall named]
    const ops = [
      ['read', [Buffer.alloc(1)], 'read'],
      ['write', [Buffer.from('x')], 'write'],
      ['stat', [], 'fstat'],
      ['truncate', [], 'ftruncate'],
      ['readFile', [], 'readFile'],
      ['writev', [[Buffer.from('x')]], 'writev'],
      ['sync', [], 'fsync'],
    ];
    for (const [op, args, syscall] of ops) {
      await assert.rejects(handle[op](...args), {
        message: 'file closed', code: 'EBADF', syscall,
      }, op);
    }
  });

  await noLeak('whole-file reads and writes', async () => {
    const handle = await fsp.open(file, 'r');
    assert.deepStrictEqual(await handle.readFile(), content);
    await handle.close();
    // [options, expected]
    const cases = [
      [undefined, content],
      ['latin1', content.toString('latin1')],
      [{ encoding: 'utf8' }, content.toString()],
    ];
    for (const [options, expected] of cases)
      assert.deepStrictEqual(await fsp.readFile(file, options), expected);
    // A virtual file of stat size 0 is read until a short read.
    assert.match(await fsp.readFile('/proc/self/status', 'utf8'), /\nPid:\s+\d+\n/);

    const out = path.join(dir, 'out');
    // [data, content afterwards]
    const writes = [
      ['text', 'text'],
      [Buffer.from('buffer'), 'buffer'],
      [['it', 'er', Buffer.from('able')], 'iterable'],
      [(async function* () { yield 'as'; yield 'ync'; })(), 'async'],
      [new Uint8Array(0), ''],
    ];
    for (const [data, expected] of writes) {
      await fsp.writeFile(out, data);
      assert.strictEqual(fs.readFileSync(out, 'utf8'), expected);
    }
    await fsp.appendFile(out, 'more');
    const appender = await fsp.open(out, 'a');
    await appender.appendFile('!');
    await appender.close();
    assert.strictEqual(fs.readFileSync(out, 'utf8'), 'more!');

    const controller = new AbortController();
    controller.abort();
    await assert.rejects(fsp.readFile(file, { signal: controller.signal }),
                         { name: 'AbortError' });
    await assert.rejects(fsp.writeFile(out, 'x', { signal: controller.signal }),
                         { name: 'AbortError' });
  });

  await noLeak('vectored and edge cases', async () => {
    const handle = await fsp.open(path.join(dir, 'vec'), 'w+');
    assert.deepStrictEqual(await handle.writev([]), { bytesWritten: 0, buffers: [] });
    assert.deepStrictEqual(await handle.readv([]), { bytesRead: 0, buffers: [] });
    const { bytesWritten } = await handle.writev([Buffer.from('ab'), Buffer.from('cd')], 0);
    assert.strictEqual(bytesWritten, 4);
    const parts = [Buffer.alloc(1), Buffer.alloc(3)];
    assert.strictEqual((await handle.readv(parts, 0)).bytesRead, 4);
    assert.deepStrictEqual(parts.map(String), ['a', 'bcd']);
    // Read with a parameter object, and with length 0.
    const { bytesRead, buffer } = await handle.read({ position: 1 });
    assert.strictEqual(bytesRead, 3);
    assert.strictEqual(buffer.length, 16384);
    assert.strictEqual((await handle.read(Buffer.alloc(4), 0, 0, 0)).bytesRead, 0);
    await assert.rejects(handle.read(Buffer.alloc(0), 0, 1, 0),
                         { code: 'ERR_INVALID_ARG_VALUE' });
    await assert.rejects(handle.write(Buffer.alloc(2), 3),
                         { code: 'ERR_OUT_OF_RANGE' });
    await handle.chmod(0o600);
    assert.strictEqual((await handle.stat()).mode & 0o777, 0o600);
    await handle.utimes(1000, 2000);
    assert.strictEqual((await handle.stat({ bigint: true })).mtimeNs, 2000n * 10n ** 9n);
    await handle.close();
    await assert.rejects(fsp.lchmod(path.join(dir, 'vec'), 0o600),
                         { code: 'ERR_METHOD_NOT_IMPLEMENTED' });
  });

  await noLeak('transfer', async () => {
    const { kTransfer, kTransferList, kDeserialize, FileHandle } =
      require('internal/fs/promises');
    const handle = await fsp.open(file);
    const fd = handle.fd;
    // Not while an operation holds the handle.
    const reading = handle.stat();
    assert.throws(() => handle[kTransfer](), {
      name: 'DataCloneError', message: 'Cannot transfer FileHandle while in use',
    });
    await reading;
    const [native] = handle[kTransferList]();
    const { data, deserializeInfo } = handle[kTransfer]();
    assert.strictEqual(deserializeInfo, 'internal/fs/promises:FileHandle');
    assert.strictEqual(data.handle, native);
    assert.strictEqual(handle.fd, -1);
    await assert.rejects(handle.stat(), { message: 'file closed', code: 'EBADF' });
    // Moved once, it has nothing left to send: a second transfer is refused
    // at the sender, and no unreadable message reaches the other side.
    assert.throws(() => handle[kTransfer](), {
      name: 'DataCloneError',
      message: 'Cannot transfer FileHandle that was already transferred',
    });
    await handle.close();
    // The receiving side takes over the native handle and its descriptor.
    const received = new FileHandle();
    assert.strictEqual(received.fd, -1);
    received[kDeserialize](data);
    assert.strictEqual(received.fd, fd);
    assert.strictEqual((await received.stat()).size, size);
    await received.close();

    const { MessageChannel } = require('worker_threads');
    const { port1, port2 } = new MessageChannel();
    const sent = await fsp.open(file);
    port1.postMessage(sent, [sent]);
    assert.throws(() => port1.postMessage(sent, [sent]), { name: 'DataCloneError' });
    port2.on('messageerror', common.mustNotCall());
    const got = await new Promise((resolve) => port2.once('message', resolve));
    assert.strictEqual((await got.stat()).size, size);
    await got.close();
    port1.close();
  });

  await noLeak('streams over a handle', async () => {
    const handle = await fsp.open(file);
    const stream = handle.createReadStream({ start: 2, end: 5 });
    const chunks = [];
    for await (const chunk of stream) chunks.push(chunk);
    assert.strictEqual(Buffer.concat(chunks).toString(), 'cdef');
    // The stream's end closed the handle it used.
    assert.strictEqual(handle.fd, -1);

    const writer = await fsp.open(path.join(dir, 'via-handle'), 'w');
    const ws = writer.createWriteStream();
    ws.end('through the handle');
    await new Promise((resolve) => ws.on('close', resolve));
    assert.strictEqual(fs.readFileSync(path.join(dir, 'via-handle'), 'utf8'),
                       'through the handle');

    const other = await fsp.open(file);
    assert.throws(() => fs.createReadStream(null, { fd: other, fs: {} }),
                  { code: 'ERR_METHOD_NOT_IMPLEMENTED' });
    await other.close();
  });
})().then(mustCall(), (err) => { process.exitCode = 1; console.error(err); });
