// Flags: --expose-internals
'use strict';
// A session asking for async call stacks switches the inspector's async
// hook on, and asking for none switches it off; the hook's module is loaded
// on that first request, not at start-up.
const assert = require('assert');
const inspector = require('inspector');
const { internalBinding } = require('internal/test/binding');

const { async_hook_fields, constants: { kInit, kBefore } } =
  internalBinding('async_wrap');
const loaded = () =>
  process.moduleLoadList.includes('NativeModule internal/inspector_async_hook');

assert.strictEqual(loaded(), false);
assert.strictEqual(async_hook_fields[kInit], 0);

const session = new inspector.Session();
session.connect();
session.post('Debugger.enable');
for (const [depth, hooks] of [[16, 1], [0, 0], [8, 1], [0, 0]]) {
  session.post('Debugger.setAsyncCallStackDepth', { maxDepth: depth });
  assert.strictEqual(async_hook_fields[kInit], hooks, `depth ${depth}`);
  assert.strictEqual(async_hook_fields[kBefore], hooks, `depth ${depth}`);
}
assert.strictEqual(loaded(), true);
session.disconnect();
