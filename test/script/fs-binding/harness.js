'use strict';
// Shared by the fs binding tests: the binding, a scratch directory made and
// removed through the binding itself, descriptor counts, and one caller that
// runs an operation in each of its three forms.

const assert = require('assert');
const os = require('os');
const { internalBinding } = require('internal/test/binding');

const binding = internalBinding('fs');
const { fs: constants } = internalBinding('constants');
const { FSReqCallback, kUsePromises } = binding;

function syncCall(name, args) {
  const ctx = {};
  const result = binding[name](...args, undefined, ctx);
  return ctx.errno === undefined ?
    { result } : { errno: ctx.errno, syscall: ctx.syscall, result };
}

// Descriptors of this process open on files, so that tests can show none
// leaked; what stdio opens lazily (pipes, /dev/null) does not count, nor
// does the listing's own descriptor (already closed when names are read).
function openFds() {
  const ctx = {};
  const names = binding.readdir('/proc/self/fd', 'utf8', false, undefined, ctx);
  assert.strictEqual(ctx.errno, undefined);
  return names.filter((name) => {
    const target = binding.readlink(`/proc/self/fd/${name}`, 'utf8',
                                    undefined, {});
    return typeof target === 'string' && target.startsWith('/') &&
      !target.startsWith('/proc/') &&
      (!target.startsWith('/dev/') || target === '/dev/full');
  }).length;
}

// The outcome in one shape for every form: { result } or the error's fields.
function fromError(err) {
  return { errno: err.errno, code: err.code, syscall: err.syscall,
           path: err.path, dest: err.dest, message: err.message };
}

function callbackCall(name, args, bigint = false) {
  return new Promise((resolve) => {
    const req = new FSReqCallback(bigint);
    req.oncomplete = function(err, result) {
      resolve(err ? fromError(err) : { result, argc: arguments.length });
    };
    const returned = binding[name](...args, req);
    assert.strictEqual(returned, undefined);
  });
}

async function promiseCall(name, args) {
  const promise = binding[name](...args, kUsePromises);
  if (promise === undefined) return { refused: true };
  try {
    return { result: await promise };
  } catch (err) {
    return fromError(err);
  }
}

// Runs `name` three times, once per form, after `prepare()` each time.
async function allForms(name, args, prepare = () => {}) {
  prepare();
  const sync = syncCall(name, args);
  prepare();
  const callback = await callbackCall(name, args);
  prepare();
  const promise = await promiseCall(name, args);
  return { sync, callback, promise };
}

function removeTree(path) {
  const ctx = {};
  const stats = binding.lstat(path, false, undefined, ctx);
  if (ctx.errno !== undefined) return;
  const isDir = (stats[1] & constants.S_IFMT) === constants.S_IFDIR;
  if (isDir) {
    binding.chmod(path, 0o700, undefined, {});
    for (const name of binding.readdir(path, 'utf8', false, undefined, {}))
      removeTree(`${path}/${name}`);
    binding.rmdir(path, undefined, {});
  } else {
    binding.unlink(path, undefined, {});
  }
}

// A fresh scratch directory, removed when the process exits; checks at exit
// that the test left no descriptor open.
function scratchDir() {
  const ctx = {};
  const dir = binding.mkdtemp(`${os.tmpdir()}/vorn-fs-binding-XXXXXX`,
                              'utf8', undefined, ctx);
  assert.strictEqual(ctx.errno, undefined);
  const fdsBefore = openFds();
  process.on('exit', () => {
    removeTree(dir);
    assert.strictEqual(openFds(), fdsBefore, 'descriptors leaked');
  });
  return dir;
}

function writeFile(path, text) {
  const fd = binding.open(path, constants.O_WRONLY | constants.O_CREAT |
                          constants.O_TRUNC, 0o644, undefined, {});
  assert(fd >= 0, `open ${path}`);
  binding.writeString(fd, text, null, 'utf8', undefined, {});
  binding.close(fd, undefined, {});
}

function readFile(path) {
  const fd = binding.open(path, constants.O_RDONLY, 0, undefined, {});
  assert(fd >= 0, `open ${path}`);
  const buf = Buffer.alloc(4096);
  const n = binding.read(fd, buf, 0, buf.length, -1, undefined, {});
  binding.close(fd, undefined, {});
  return buf.toString('utf8', 0, n);
}

// libuv's numbers on Linux.
const E = { EPERM: -1, ENOENT: -2, EBADF: -9, EACCES: -13, EEXIST: -17,
            ENOTDIR: -20, EISDIR: -21, EINVAL: -22, ENOSPC: -28 };

const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

module.exports = {
  assert, binding, constants, syncCall, callbackCall, promiseCall, allForms,
  scratchDir, openFds, writeFile, readFile, isRoot, E,
};
