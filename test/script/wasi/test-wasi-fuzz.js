// Flags: --experimental-wasi-unstable-preview1 --no-warnings
'use strict';
// Every call with random numbers and BigInts against a one-page memory:
// pointers and iovecs past its end, lengths whose products overflow 32
// bits. Each call answers an errno and never reaches outside the memory
// (the sanitizer build checks the latter).

const assert = require('assert');
const fs = require('fs');
const { WASI } = require('wasi');
const { tempTree } = require('../common.js');

const { root, write } = tempTree('vorn-wasi-fuzz-');
write('a/b', 'data');
const devnull = fs.openSync('/dev/null', 'r+');
const wasi = new WASI({
  preopens: { '/box': root },
  stdin: devnull, stdout: devnull, stderr: devnull,
});
const memory = new WebAssembly.Memory({ initial: 1 });
wasi.initialize({ exports: { memory } });
const PAGE = 65536;

// xorshift32: the same calls on every run.
let seed = 0x9e3779b9;
function rand() {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed;
}
const pick = (list) => list[rand() % list.length];

const numbers = [0, 1, 2, 3, 4, 8, 24, 48, PAGE - 1, PAGE - 8, PAGE,
                 PAGE + 1, 0x1fffffff, 0x20000000, 0x7fffffff, 0xffffffff];
const bigints = [0n, 1n, 15n, 2n ** 63n, 2n ** 64n - 1n, -1n, 2n ** 64n + 5n];
function arg() {
  switch (rand() % 8) {
    case 0: return pick(bigints);
    case 1: return BigInt(rand()) << 20n;
    case 2: return rand();
    case 3: return rand() % 16;
    default: return pick(numbers);
  }
}

// Calls that would end the process, signal it, or wait on a random clock
// are left out or tamed.
const arity = {
  args_get: 2, args_sizes_get: 2, clock_res_get: 2, clock_time_get: 3,
  environ_get: 2, environ_sizes_get: 2, fd_advise: 4, fd_allocate: 3,
  fd_close: 1, fd_datasync: 1, fd_fdstat_get: 2, fd_fdstat_set_flags: 2,
  fd_fdstat_set_rights: 3, fd_filestat_get: 2, fd_filestat_set_size: 2,
  fd_filestat_set_times: 4, fd_pread: 5, fd_prestat_get: 2,
  fd_prestat_dir_name: 3, fd_pwrite: 5, fd_read: 4, fd_readdir: 5,
  fd_renumber: 2, fd_seek: 4, fd_sync: 1, fd_tell: 2, fd_write: 4,
  path_create_directory: 3, path_filestat_get: 5, path_filestat_set_times: 7,
  path_link: 7, path_open: 9, path_readlink: 6, path_remove_directory: 3,
  path_rename: 6, path_symlink: 5, path_unlink_file: 3, poll_oneoff: 4,
  random_get: 2, sched_yield: 0, sock_recv: 6, sock_send: 5,
  sock_shutdown: 2,
};
const names = Object.keys(arity);
assert.deepStrictEqual(
  Object.keys(wasi.wasiImport).filter((n) => !(n in arity)).sort(),
  ['proc_exit', 'proc_raise']);
const view = new Uint8Array(memory.buffer);
const seen = new Set();
for (let i = 0; i < 20000; i++) {
  const name = pick(names);
  const fn = wasi.wasiImport[name];
  const count = rand() % 8 === 0 ? rand() % 10 : arity[name];
  const args = [];
  for (let k = 0; k < count; k++) args.push(arg());
  // Subscriptions read from zeroed memory are clocks that are already due.
  if (name === 'poll_oneoff') view.fill(0);
  const result = fn(...args);
  assert.ok(Number.isInteger(result) && result >= 0 && result <= 76,
            `${name}(${args.join(', ')}) gave ${result}`);
  seen.add(result);
}
// Beyond refusals, the calls got through to the library.
for (const errno of [0, 8, 28, 61]) assert.ok(seen.has(errno), `${errno}`);
fs.closeSync(devnull);
