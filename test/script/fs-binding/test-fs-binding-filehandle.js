// Flags: --expose-internals --expose-gc
'use strict';
// File handles: opening in every form, close() and its one promise, closing
// a descriptor that is already gone, releaseFD, and the close with warnings
// of a handle that was dropped open.

const {
  assert, binding, constants, syncCall, callbackCall, promiseCall,
  scratchDir, writeFile, E,
} = require('./harness');
const { mustCall } = require('../common');

const dir = scratchDir();
const file = `${dir}/file`;
writeFile(file, 'file handle data');

const { FileHandle } = binding;
const isOpen = (fd) => {
  const ctx = {};
  binding.fstat(fd, false, undefined, ctx);
  return ctx.errno === undefined;
};

const warnings = [];
process.on('warning', (w) => warnings.push(w));

(async () => {
  // openFileHandle in all forms gives a FileHandle over a live descriptor.
  const args = [file, constants.O_RDONLY, 0];
  const handles = [syncCall('openFileHandle', args).result,
                   (await callbackCall('openFileHandle', args)).result,
                   (await promiseCall('openFileHandle', args)).result];
  for (const handle of handles) {
    assert(handle instanceof FileHandle);
    assert(isOpen(handle.fd));
    const fd = handle.fd;
    // Every close() after the first returns the first one's promise.
    const first = handle.close();
    assert.strictEqual(handle.close(), first);
    assert.strictEqual(await first, undefined);
    assert.strictEqual(handle.close(), first);
    assert(!isOpen(fd));
  }

  // A failed synchronous open: undefined and the context.
  const failed = syncCall('openFileHandle', [`${dir}/missing`,
                                             constants.O_RDONLY, 0]);
  assert.deepStrictEqual(
    failed, { errno: E.ENOENT, syscall: 'open', result: undefined });
  const failedAsync = await promiseCall(
    'openFileHandle', [`${dir}/missing`, constants.O_RDONLY, 0]);
  assert.strictEqual(failedAsync.code, 'ENOENT');

  // A descriptor closed behind the handle's back: EBADF from close().
  const fd = binding.open(file, constants.O_RDONLY, 0, undefined, {});
  const stale = new FileHandle(fd);
  binding.close(fd, undefined, {});
  await assert.rejects(stale.close(), { code: 'EBADF', syscall: 'close' });

  // releaseFD leaves the descriptor to the caller, also on collection.
  const kept = binding.open(file, constants.O_RDONLY, 0, undefined, {});
  new FileHandle(kept).releaseFD();

  // Handles dropped open are closed on collection, with a warning each and
  // the deprecation once.
  const dropped = [];
  for (let i = 0; i < 2; i++)
    dropped.push(binding.open(file, constants.O_RDONLY, 0, undefined, {}));
  (() => { for (const d of dropped) new FileHandle(d); })();
  globalThis.gc();
  globalThis.gc();
  await new Promise((resolve) => setTimeout(resolve, 10));

  assert(isOpen(kept));
  binding.close(kept, undefined, {});
  for (const d of dropped) assert(!isOpen(d), `${d} still open`);
  const texts = warnings.map((w) => w.message);
  for (const d of dropped) {
    assert(texts.includes(`Closing file descriptor ${d} on garbage collection`),
           texts.join('\n'));
  }
  assert.strictEqual(warnings.filter((w) => w.code === 'DEP0137').length, 1);
})().then(mustCall(), (err) => { process.exitCode = 1; console.error(err); });
