// Flags: --expose-gc
'use strict';
// Cleanup hooks, async contexts, callback scopes, make_callback and
// vrapi_fatal_exception of the stable C interface.

const assert = require('assert');
const path = require('path');
const asyncHooks = require('async_hooks');
const { spawnSync } = require('child_process');

const addon = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_async.vorn'));

if (process.argv[2] === 'teardown') {
  assert.strictEqual(addon.hooksTable(), '');
  process.on('exit', () => console.log('exit'));
  return;
}

// Newest first: the asynchronous hooks, then B before A; teardown waits for
// the hook that finishes in a later loop turn before it ends. Removed hooks
// never run.
{
  const child = spawnSync(process.execPath, [__filename, 'teardown'],
                          { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stdout, [
    'exit',
    'async hook removes itself',
    'async hook started',
    'hook B',
    'hook A',
    'async hook done later',
    '',
  ].join('\n'));
}

// Async hooks see the context's init, before and after around each
// callback made with it or inside its scope, none for a make_callback
// without a context, and one destroy.
const events = [];
let contextId;
const hook = asyncHooks.createHook({
  init(id, type) {
    if (type === 'vrapi.Context') {
      contextId = id;
      events.push('init');
    }
  },
  before(id) { if (id === contextId) events.push('before'); },
  after(id) { if (id === contextId) events.push('after'); },
  destroy(id) { if (id === contextId) events.push('destroy'); },
}).enable();

let calls = 0;
const seen = [];
function callback() {
  calls++;
  seen.push(asyncHooks.executionAsyncId());
}
(function makeContext() {
  assert.strictEqual(addon.contextTable(callback, { resource: true }), '');
})();
assert.strictEqual(calls, 3);
// The throwing call gets no after hook: its scope failed.
assert.deepStrictEqual(events, ['init', 'before', 'after', 'before',
                                'before', 'after']);
assert.strictEqual(seen[0], contextId);
assert.strictEqual(seen[1], 0);

// The resource object was the add-on's and may be gone: a fresh one takes
// its place, with the same ids.
globalThis.gc();
assert.strictEqual(addon.callInContext(callback), 0);
assert.strictEqual(seen[3], contextId);
assert.strictEqual(addon.destroyContext(), 0);

setImmediate(() => {
  assert.deepStrictEqual(events.slice(-3), ['before', 'after', 'destroy']);
  hook.disable();

  // vrapi_fatal_exception goes to 'uncaughtException'.
  const error = new Error('fatal');
  process.once('uncaughtException', (e) => assert.strictEqual(e, error));
  assert.strictEqual(addon.fatalException(error), '');
});
