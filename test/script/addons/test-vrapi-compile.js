'use strict';
// Add-ons compiled now by the system's cc and c++ against include/ alone,
// without linking the runtime library: C with the stable interface, C++
// with the stable interface, and C++ over the engine layer's v8.h.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const root = path.resolve(__dirname, '..', '..', '..');
const fixtures = path.join(root, 'test', 'fixtures', 'vrapi');
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vrapi-compile-'));
process.on('exit', () => fs.rmSync(scratch, { recursive: true, force: true }));

function build(compiler, source, flags) {
  const out = path.join(scratch, path.basename(source).replace(/\.\w+$/, '.vorn'));
  const run = spawnSync(compiler, [
    '-shared', '-fPIC', '-Wall', '-Werror', ...flags,
    '-I', path.join(root, 'include'), '-o', out, path.join(fixtures, source),
  ], { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, `${compiler} ${source}: ${run.stderr}`);
  return require(out);
}

const Counter = build('cc', 'counter.c', ['-std=c11', '-pedantic', '-Wextra']);
const counter = new Counter(41);
assert.strictEqual(counter.increment(), 42n);
assert.strictEqual(counter.value, 42);
assert.deepStrictEqual(Object.keys(Counter.prototype), ['value']);

const greet = build('c++', 'greet.cc', ['-std=c++17', '-Wextra']);
assert.strictEqual(greet('vorn'), 'hello vorn');
assert.throws(() => greet(1), { name: 'TypeError', code: 'E_NAME' });

const { add } = build('c++', 'engine_add.cc',
                      ['-std=c++17', '-I', path.join(root, 'engine', 'include')]);
assert.strictEqual(add(2, 3.5), 5.5);
