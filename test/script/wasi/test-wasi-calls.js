// Flags: --experimental-wasi-unstable-preview1 --no-warnings
'use strict';
// The call protocol of the wasi binding: argument counts and kinds, the
// started check, guest ranges against the current memory, outputs written
// only on success.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { WASI } = require('wasi');
const { memoryModule } = require('../../fixtures/wasi/wat.js');
const { tempTree, exitingChildEnv } = require('../common.js');

const { root, write } = tempTree('vorn-wasi-calls-');
write('dir/file', 'hello world');

// Before start: refused arguments still give 28, the rest throw.
{
  const { wasiImport } = new WASI();
  assert.strictEqual(wasiImport.fd_close(1, 2), 28);
  assert.strictEqual(wasiImport.fd_close(), 28);
  assert.strictEqual(wasiImport.fd_close(-1), 28);
  for (const call of [() => wasiImport.fd_close(5),
                      () => wasiImport.sched_yield()]) {
    assert.throws(call, {
      name: 'Error',
      code: 'ERR_WASI_NOT_STARTED',
      message: 'wasi.start() has not been called',
    });
  }
}

const wasi = new WASI({ preopens: { '/sandbox': root } });
const instance = new WebAssembly.Instance(memoryModule(1));
wasi.initialize(instance);
const w = wasi.wasiImport;
const mem = () => new DataView(instance.exports.memory.buffer);
const bytes = () => new Uint8Array(instance.exports.memory.buffer);
const PAGE = 65536;

function putString(offset, text) {
  bytes().set(Buffer.from(text), offset);
  return [offset, Buffer.byteLength(text)];
}

// Argument kinds: numbers must be unsigned 32-bit integers, 64-bit
// values BigInts.
for (const [name, args] of [
  ['fd_close', [1.5]],
  ['fd_close', [4294967296]],
  ['fd_close', [1n]],
  ['fd_close', ['1']],
  ['fd_filestat_set_size', [3, 5]],
  ['clock_time_get', [0, 0, 0n]],
  ['sched_yield', [1]],
]) {
  assert.strictEqual(w[name](...args), 28, `${name}(${args})`);
}

// Ranges: the last byte of memory passes, one more does not; an offset at
// the end fails even for length 0.
assert.strictEqual(w.random_get(PAGE - 4, 4), 0);
assert.strictEqual(w.random_get(PAGE - 4, 5), 61);
assert.strictEqual(w.random_get(PAGE, 0), 61);
assert.strictEqual(w.clock_time_get(0, 0n, PAGE - 8), 0);
assert.strictEqual(w.clock_time_get(0, 0n, PAGE - 7), 61);
// fd_read with no buffers still needs its array inside memory.
assert.strictEqual(w.fd_read(0, PAGE, 0, 0), 61);
assert.strictEqual(w.fd_write(1, 0, 0, 8), 0);
assert.strictEqual(mem().getUint32(8, true), 0);
// Lengths that overflow 32 bits once multiplied.
assert.strictEqual(w.fd_write(1, 0, 0x20000000, 8), 61);
assert.strictEqual(w.poll_oneoff(0, 0, 0x40000000, 0), 61);
// An iovec whose buffer leaves memory.
mem().setUint32(0, PAGE - 2, true);
mem().setUint32(4, 3, true);
assert.strictEqual(w.fd_write(1, 0, 1, 8), 61);
// After the guest grows its memory, the new pages count.
instance.exports.grow(1);
assert.strictEqual(w.random_get(PAGE, 16), 0);

// BigInts act modulo 2^64; fd_seek's offset is signed.
const [p, plen] = putString(100, 'dir/file');
mem().setUint32(200, 0xdeadbeef, true);
// FD_READ, FD_SEEK, FD_TELL and FD_FILESTAT_GET: a read-only open.
const rights = (1n << 1n) | (1n << 2n) | (1n << 5n) | (1n << 21n);
assert.strictEqual(w.path_open(3, 0, p, plen, 0, rights, 0n, 0, 200), 0);
const fd = mem().getUint32(200, true);
assert.strictEqual(fd, 4);
assert.strictEqual(w.fd_seek(fd, (1n << 64n) + 6n, 256, 208), 0);  // whence 0
assert.strictEqual(mem().getBigUint64(208, true), 6n);
assert.strictEqual(w.fd_seek(fd, -1n, 1, 208), 0);
assert.strictEqual(mem().getBigUint64(208, true), 5n);
assert.strictEqual(w.fd_tell(fd, 216), 0);
assert.strictEqual(mem().getBigUint64(216, true), 5n);
// A failed call leaves its output alone.
mem().setBigUint64(208, 77n, true);
assert.strictEqual(w.fd_seek(fd, 0n, 3, 208), 28);
assert.strictEqual(mem().getBigUint64(208, true), 77n);
// Reading through two iovecs.
mem().setUint32(300, 400, true);
mem().setUint32(304, 3, true);
mem().setUint32(308, 500, true);
mem().setUint32(312, 100, true);
assert.strictEqual(w.fd_read(fd, 300, 2, 320), 0);
assert.strictEqual(mem().getUint32(320, true), 6);
assert.strictEqual(Buffer.from(bytes().subarray(400, 403)).toString(), ' wo');
assert.strictEqual(Buffer.from(bytes().subarray(500, 503)).toString(), 'rld');
assert.strictEqual(w.fd_pread(fd, 300, 1, 0n, 320), 0);
assert.strictEqual(Buffer.from(bytes().subarray(400, 403)).toString(), 'hel');
// fdstat, filestat and prestat records.
assert.strictEqual(w.fd_fdstat_get(fd, 600), 0);
assert.strictEqual(bytes()[600], 4);
assert.strictEqual(mem().getBigUint64(608, true), rights);
assert.strictEqual(w.fd_filestat_get(fd, 700), 0);
assert.strictEqual(mem().getBigUint64(700 + 32, true), 11n);
assert.strictEqual(w.fd_prestat_get(3, 800), 0);
assert.strictEqual(mem().getUint32(804, true), 9);
assert.strictEqual(w.fd_prestat_dir_name(3, 900, 9), 0);
assert.strictEqual(Buffer.from(bytes().subarray(900, 908)).toString(),
                   '/sandbox');
assert.strictEqual(w.fd_prestat_get(fd, 800), 28);
assert.strictEqual(w.fd_prestat_dir_name(fd, 900, 9), 8);
// Rights: a read-only descriptor cannot write.
assert.strictEqual(w.fd_write(fd, 300, 1, 320), 76);
assert.strictEqual(w.fd_close(fd), 0);
assert.strictEqual(w.fd_close(fd), 8);

// Sockets are refused once their ranges pass.
assert.strictEqual(w.sock_recv(0, 0, 0, 0, 0, 2 * PAGE), 61);
assert.strictEqual(w.sock_recv(0, 0, 0, 0, 0, 4), 58);
assert.strictEqual(w.sock_send(0, 0, 0, 0, 0), 58);
assert.strictEqual(w.sock_shutdown(0, 0), 58);

// poll_oneoff: the whole out array is written, past the count with zeros.
{
  const base = 1000;
  for (let i = 0; i < 3; i++) {
    const s = base + i * 48;
    mem().setBigUint64(s, BigInt(i + 1), true);
    bytes()[s + 8] = 0;  // clock
    mem().setBigUint64(s + 24, BigInt((i + 1) * 1000000), true);
  }
  bytes().fill(0xff, 2000, 2000 + 96);
  assert.strictEqual(w.poll_oneoff(base, 2000, 3, 1900), 0);
  assert.strictEqual(mem().getUint32(1900, true), 1);
  assert.strictEqual(mem().getBigUint64(2000, true), 1n);
  // A clock event has 11 bytes of fields; those of the two unused records
  // are zeroed.
  for (const at of [2032, 2064])
    assert.ok(bytes().subarray(at, at + 11).every((b) => b === 0));
}

// A path through a link out of the preopen, made by the guest, is refused.
{
  const [t, tlen] = putString(3000, '/');
  const [l, llen] = putString(3100, 'out');
  assert.strictEqual(w.path_symlink(t, tlen, 3, l, llen), 0);
  const [q, qlen] = putString(3200, 'out/etc/passwd');
  assert.strictEqual(w.path_open(3, 1, q, qlen, 0, 2n, 0n, 0, 200), 76);
  const [e, elen] = putString(3300, '/sandboxes');
  assert.strictEqual(w.path_create_directory(3, e, elen), 76);
}

// proc_exit ends the process with its status; the debug category names
// each call before it runs, and nothing for a refused one.
{
  const child = spawnSync(process.execPath, [
    '--experimental-wasi-unstable-preview1', '--no-warnings', '-e', `
      const { WASI } = require('wasi');
      const wasi = new WASI();
      wasi.initialize({ exports: { memory: new WebAssembly.Memory({ initial: 1 }) } });
      wasi.wasiImport.fd_close(1, 2);
      wasi.wasiImport.fd_close(5);
      wasi.wasiImport.fd_seek(5, -2n, 1, 0);
      wasi.wasiImport.path_filestat_get(3, 1, 10, 20, 40);
      wasi.wasiImport.fd_pread(3, 0, 0, 0n, 0);
      wasi.wasiImport.sched_yield();
      wasi.wasiImport.proc_exit(3);
      console.log('not reached');
    `], { env: { ...exitingChildEnv(), VORN_DEBUG_NATIVE: 'WASI' },
          encoding: 'utf8' });
  assert.strictEqual(child.status, 3);
  assert.strictEqual(child.stdout, '');
  const lines = child.stderr.split('\n').filter((l) => /\(/.test(l));
  assert.deepStrictEqual(lines, [
    'fd_close(5)',
    'fd_seek(5, -2, 1, 0)',
    'path_filestat_get(3, 10, 20)',
    'sylk_fd_pread(3, 0, 0, 0, 0)',
    'sched_yield()',
    'proc_exit(3)',
  ]);
}

// In a worker, proc_exit ends that worker only.
{
  const { Worker } = require('worker_threads');
  const { mustCall } = require('../common.js');
  new Worker(`
    const { WASI } = require('wasi');
    const wasi = new WASI();
    wasi.initialize({ exports: { memory: new WebAssembly.Memory({ initial: 1 }) } });
    wasi.wasiImport.proc_exit(9);
    throw new Error('not reached');
  `, { eval: true }).on('exit', mustCall((code) => {
    assert.strictEqual(code, 9);
  }));
}
