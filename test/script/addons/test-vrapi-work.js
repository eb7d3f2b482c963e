'use strict';
// Async work on the thread pool: completions, cancellation before and after
// a pool thread took the item, and an exception from a completion.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');
const { exitingChildEnv } = require('../common');

const addon = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_async.vorn'));

if (process.argv[2] === 'throws') {
  // Uncaught even without the option that forces the policy.
  process.on('uncaughtException', (e) => {
    console.log(`uncaught ${e.code}`);
  });
  addon.workThrows();
  return;
}

if (process.env.UV_THREADPOOL_SIZE !== '1') {
  // One pool thread, so that an item can wait in the queue.
  const child = spawnSync(process.execPath, [__filename], {
    encoding: 'utf8', env: { ...process.env, UV_THREADPOOL_SIZE: '1' },
  });
  assert.strictEqual(child.status, 0, child.stderr + child.stdout);
  const thrown = spawnSync(process.execPath, [__filename, 'throws'],
                           { encoding: 'utf8', env: exitingChildEnv() });
  assert.strictEqual(thrown.stdout, 'uncaught E_COMPLETE\n', thrown.stderr);
  return;
}

const out = {};
assert.strictEqual(addon.workTable(out), '');
process.on('exit', () => {
  assert.strictEqual(addon.deleteQuiet(), 0);
  // The cancelled item completes with 11 without executing; the running one
  // refused the cancel and completes with 0.
  assert.deepStrictEqual(out.statuses, ['other skipped', 11, 'blocker ran', 0]);
});
