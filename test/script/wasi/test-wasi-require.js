'use strict';
// "wasi" is loadable only under --experimental-wasi-unstable-preview1, and
// says once that it is experimental.

const assert = require('assert');
const { spawnSync } = require('child_process');

assert.throws(() => require('wasi'), { code: 'MODULE_NOT_FOUND' });
assert.throws(() => require('node:wasi'.replace('node', 'vorn')),
              { code: 'ERR_UNKNOWN_BUILTIN_MODULE' });

const child = spawnSync(process.execPath, [
  '--experimental-wasi-unstable-preview1', '-e',
  `require('wasi'); require('wasi');
   const { WASI } = require('wasi');
   console.log(typeof WASI, Object.keys(require('wasi')).join());`,
], { encoding: 'utf8' });
assert.strictEqual(child.status, 0, child.stderr);
assert.strictEqual(child.stdout, 'function WASI\n');
const warnings = child.stderr.match(/ExperimentalWarning/g) || [];
assert.strictEqual(warnings.length, 1);
assert.match(child.stderr,
             /WASI is an experimental feature and might change at any time/);
