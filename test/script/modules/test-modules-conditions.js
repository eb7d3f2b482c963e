'use strict';
// Flags: --expose-internals --conditions=development --no-addons
// User conditions join the set; --no-addons drops "vorn-addons".

const assert = require('assert');
const path = require('path');
const { cjsConditions } = require('internal/modules/cjs/helpers');

assert.deepStrictEqual([...cjsConditions], ['require', 'vorn', 'development']);

const vm = path.resolve(__dirname, '../../fixtures/modules/vorn_modules');
const req = require('module').createRequire(path.join(vm, '..') + '/');
for (const [request, file] of [
  ['pkg-exports/dev', 'dev.js'],
  ['pkg-exports/cond', 'plain.js'],
  ['pkg-exports', 'req.js'],
]) {
  assert.strictEqual(req.resolve(request), path.join(vm, 'pkg-exports', file), request);
}
