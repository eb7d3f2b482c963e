'use strict';

// Old entry points that stay public: bad arguments get coded errors, and
// running the tick queue by hand survives a throwing tick.

const assert = require('assert');
const Module = require('module');
const { createHook, executionAsyncId } = require('async_hooks');
const { mustCall } = require('../common');

const module_ = new Module('/tmp/x.js');
for (const [content, filename] of [[1, '/tmp/x.js'], ['0', 1], [undefined, undefined], [Symbol('s'), '']]) {
  assert.throws(() => module_._compile(content, filename), { code: 'ERR_INVALID_ARG_TYPE' });
}

for (const [pid, code] of [['1', 'ERR_INVALID_ARG_TYPE'], [{}, 'ERR_INVALID_ARG_TYPE'],
                           [0, 'ERR_INVALID_ARG_VALUE'], [-1, 'ERR_INVALID_ARG_VALUE'],
                           [1.5, 'ERR_INVALID_ARG_VALUE'], [2 ** 40, 'ERR_INVALID_ARG_VALUE']]) {
  assert.throws(() => process._debugProcess(pid), { code }, String(pid));
}

createHook({ before() {}, after() {} }).enable();
const outer = executionAsyncId();
process.nextTick(() => { throw new Error('tick'); });
process.nextTick(mustCall());
assert.throws(() => process._tickCallback(), /tick/);
assert.strictEqual(executionAsyncId(), outer);
setTimeout(mustCall(() => assert.ok(executionAsyncId() > 0)), 1);
