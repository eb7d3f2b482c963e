// Flags: --experimental-wasi-unstable-preview1 --no-warnings
'use strict';
// The wasi module: options, start and initialize, returnOnExit.

const assert = require('assert');
const { WASI } = require('wasi');
const { wat, memoryModule } = require('../../fixtures/wasi/wat.js');
const { tempTree } = require('../common.js');

const exitWith = (code) => wat(`(module
  (import "wasi_snapshot_preview1" "proc_exit" (func $exit (param i32)))
  (memory (export "memory") 1)
  (func (export "_start") (call $exit (i32.const ${code}))))`);
const returns = wat(`(module
  (memory (export "memory") 1)
  (func (export "_start")))`);
const both = wat(`(module
  (memory (export "memory") 1)
  (func (export "_start") unreachable)
  (func (export "_initialize") unreachable))`);
const noMemory = wat(`(module (func (export "_start")))`);
const reactor = wat(`(module
  (global $g (mut i32) (i32.const 0))
  (memory (export "memory") 1)
  (func (export "_initialize") (global.set $g (i32.const 1)))
  (func (export "ready") (result i32) (global.get $g)))`);

function instance(module, wasi) {
  return new WebAssembly.Instance(module,
                                  { wasi_snapshot_preview1: wasi.wasiImport });
}

// Option validation: each refused value with its code.
for (const [options, code] of [
  [null, 'ERR_INVALID_ARG_TYPE'],
  [[], 'ERR_INVALID_ARG_TYPE'],
  ['x', 'ERR_INVALID_ARG_TYPE'],
  [{ args: 'a' }, 'ERR_INVALID_ARG_TYPE'],
  // A hole never reaches the native constructor.
  [{ args: [1, , 3] }, 'ERR_INVALID_ARG_TYPE'],  // eslint-disable-line no-sparse-arrays
  [{ env: [] }, 'ERR_INVALID_ARG_TYPE'],
  [{ env: null }, 'ERR_INVALID_ARG_TYPE'],
  [{ preopens: 'x' }, 'ERR_INVALID_ARG_TYPE'],
  [{ stdin: '0' }, 'ERR_INVALID_ARG_TYPE'],
  [{ stdin: -1 }, 'ERR_OUT_OF_RANGE'],
  [{ stdout: 1.5 }, 'ERR_OUT_OF_RANGE'],
  [{ stderr: 2 ** 31 }, 'ERR_OUT_OF_RANGE'],
  [{ returnOnExit: 1 }, 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => new WASI(options), { code }, JSON.stringify(options));
}

// What the guest is given: strings from any values, undefined env values
// dropped.
{
  const wasi = new WASI({
    args: ['a', 1, true],
    env: { A: 'x', B: undefined, Z: 2 },
  });
  const memory = new WebAssembly.Memory({ initial: 1 });
  wasi.initialize({ exports: { memory } });
  const view = new DataView(memory.buffer);
  assert.strictEqual(wasi.wasiImport.args_sizes_get(0, 4), 0);
  assert.strictEqual(view.getUint32(0, true), 3);
  assert.strictEqual(view.getUint32(4, true), 9);
  assert.strictEqual(wasi.wasiImport.args_get(16, 64), 0);
  assert.strictEqual(view.getUint32(20, true), 66);
  assert.strictEqual(Buffer.from(memory.buffer, 64, 9).toString(),
                     'a\u00001\u0000true\u0000');
  assert.strictEqual(wasi.wasiImport.environ_sizes_get(0, 4), 0);
  assert.strictEqual(view.getUint32(0, true), 2);
  assert.strictEqual(wasi.wasiImport.environ_get(16, 64), 0);
  assert.strictEqual(Buffer.from(memory.buffer, 64, 8).toString(),
                     'A=x\u0000Z=2\u0000');
  // Without arguments the list calls succeed and write nothing.
  const empty = new WASI();
  empty.initialize({ exports: { memory } });
  assert.strictEqual(empty.wasiImport.args_get(65532, 65535), 0);
  assert.strictEqual(empty.wasiImport.environ_get(65532, 65535), 0);
  assert.strictEqual(empty.wasiImport.args_get(65536, 0), 61);
}

// The import object: bound functions, no _setMemory.
{
  const wasi = new WASI();
  assert.strictEqual(Object.hasOwn(wasi.wasiImport, '_setMemory'), false);
  const { sched_yield } = wasi.wasiImport;
  assert.throws(() => sched_yield(), { code: 'ERR_WASI_NOT_STARTED' });
  wasi.initialize(instance(memoryModule(), wasi));
  assert.strictEqual(sched_yield(), 0);
}

// start: exit codes with returnOnExit, and the checks.
for (const [module, expected] of [[exitWith(7), 7], [exitWith(0), 0],
                                  [returns, 0]]) {
  const wasi = new WASI({ returnOnExit: true });
  assert.strictEqual(wasi.start(instance(module, wasi)), expected);
  assert.throws(() => wasi.start(instance(module, wasi)),
                { code: 'ERR_WASI_ALREADY_STARTED',
                  message: 'WASI instance has already started' });
}
{
  const wasi = new WASI();
  assert.throws(() => wasi.start(instance(both, wasi)),
                { code: 'ERR_INVALID_ARG_TYPE',
                  message: /instance\.exports\._initialize/ });
  // A failed start still counts.
  assert.throws(() => wasi.start(instance(returns, wasi)),
                { code: 'ERR_WASI_ALREADY_STARTED' });

  const bare = new WASI();
  assert.throws(() => bare.start(instance(noMemory, bare)), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: '"instance.exports.memory" property must be a ' +
             'WebAssembly.Memory object',
  });
  assert.throws(() => bare.initialize(instance(reactor, bare)),
                { code: 'ERR_WASI_ALREADY_STARTED' });

  for (const bad of [null, 1, { exports: null }]) {
    assert.throws(() => new WASI().start(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
}

// initialize: runs _initialize, refuses _start, and is a start too.
{
  const wasi = new WASI();
  const inst = instance(reactor, wasi);
  assert.strictEqual(wasi.initialize(inst), undefined);
  assert.strictEqual(inst.exports.ready(), 1);
  assert.throws(() => wasi.start(inst), { code: 'ERR_WASI_ALREADY_STARTED' });
  const other = new WASI();
  assert.throws(() => other.initialize(instance(returns, other)),
                { code: 'ERR_INVALID_ARG_TYPE', message: /_start/ });
  // Under returnOnExit an exit in a later export reaches its caller.
  const exiting = new WASI({ returnOnExit: true });
  const inst2 = instance(wat(`(module
    (import "wasi_snapshot_preview1" "proc_exit" (func $exit (param i32)))
    (memory (export "memory") 1)
    (func (export "quit") (call $exit (i32.const 4))))`), exiting);
  exiting.initialize(inst2);
  assert.throws(() => inst2.exports.quit(), (e) => typeof e === 'symbol');
}

// A preopen that cannot be used throws the library's error.
{
  const { root, write } = tempTree('vorn-wasi-');
  const file = write('file', 'x');
  for (const [host, code, errno] of [[file, 'SYLK_ENOTDIR', 54],
                                     [root + '/none', 'SYLK_ENOENT', 44]]) {
    assert.throws(() => new WASI({ preopens: { '/x': host } }), {
      name: 'Error',
      message: `${code}, sylk_init`,
      code,
      errno,
      syscall: 'sylk_init',
    });
  }
}
