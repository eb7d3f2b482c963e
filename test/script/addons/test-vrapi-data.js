// Flags: --expose-gc
'use strict';
// Binary data, promises, dates, scripts, finalizers, instance data and the
// version record of the stable C interface.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');

const data = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_data.vorn'));

if (process.argv[2] === 'dropped') {
  // Collected in the last turn: their finalizer tasks never get a loop
  // turn, yet they run at teardown, before the environment goes.
  const misc = {};
  data.miscTable(misc);
  misc.rejected.catch(() => {});
  process.on('exit', () => {
    data.finalize();
    globalThis.gc();
    globalThis.gc();
  });
  return;
}

if (process.argv[2] === 'teardown') {
  // Instance data is finalized once, at the Environment's end; an external
  // Buffer still alive then is released too.
  const misc = {};
  data.miscTable(misc);
  misc.rejected.catch(() => {});
  globalThis.kept = data.external();
  process.on('exit', () => console.log('exit'));
  return;
}

const out = {};
assert.strictEqual(data.bufferTable(out), '');
assert.ok(out.view instanceof DataView);
// Its buffer was detached.
assert.throws(() => out.view.byteLength, TypeError);

const external = data.external();
assert.ok(Buffer.isBuffer(external));
assert.strictEqual(external.toString(), 'abcdefg');
assert.ok(data.externalArrayBuffer() instanceof ArrayBuffer);
// A memory's buffer belongs to the memory.
const memory = new WebAssembly.Memory({ initial: 1 });
assert.strictEqual(data.notDetachable(memory.buffer), 20);
assert.strictEqual(data.notDetachable(new Uint8Array(2)), 19);

const misc = {};
assert.strictEqual(data.miscTable(misc), '');
assert.ok(misc.date instanceof Date);
assert.strictEqual(misc.date.getTime(), 86400000);
assert.ok(misc.syntax instanceof SyntaxError);
assert.deepStrictEqual([misc.major, misc.minor, misc.patch].join('.'),
                       process.version.slice(1));

(function fill() {
  data.finalize();
  data.external();
})();

Promise.all([
  misc.resolved.then((v) => assert.strictEqual(v, 4)),
  misc.rejected.then(assert.fail, (e) => assert.strictEqual(e, 'no')),
]).then(() => {
  globalThis.gc();
  globalThis.gc();
  // Finalizers wait for a later loop turn.
  const [freedNow, finalizedNow] = data.counts();
  assert.strictEqual(finalizedNow, 0);
  setImmediate(() => setImmediate(() => {
    const [freed, finalized, instance] = data.counts();
    // One of the two external Buffers made by `fill` and the array buffer.
    assert.ok(freed >= 1 && freed >= freedNow, `freed ${freed}`);
    assert.strictEqual(finalized, 2);
    assert.strictEqual(instance, 0);
    assert.strictEqual(data.deleteOwned(), 0);

    const child = spawnSync(process.execPath, ['--expose-gc', __filename, 'teardown'],
                            { encoding: 'utf8' });
    assert.strictEqual(child.status, 0, child.stderr);
    assert.strictEqual(child.stdout, 'exit\nexternal freed\n' +
                       'instance data finalized: 1 (objects finalized: 0)\n');
    const dropped = spawnSync(process.execPath,
                              ['--expose-gc', __filename, 'dropped'],
                              { encoding: 'utf8' });
    assert.strictEqual(dropped.status, 0, dropped.stderr);
    assert.strictEqual(dropped.stdout,
                       'instance data finalized: 1 (objects finalized: 2)\n');
  }));
});
