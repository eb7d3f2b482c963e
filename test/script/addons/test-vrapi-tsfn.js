'use strict';
// Thread-safe functions: statuses of bounded queues, abort and release,
// delivery order, threads racing release and abort, the default call into
// script, unref, teardown, and the uncaught-exception policy both ways.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');

const addon = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_async.vorn'));

switch (process.argv[2]) {
  case 'unref':
    // Nothing keeps the loop alive: the process ends without the call.
    addon.tsfnUnref(() => console.log('called'));
    return;
  case 'held':
    addon.tsfnHeld();
    process.on('exit', () => {
      assert.strictEqual(addon.tsfnHeldCall(), 0);
      console.log('exit');
    });
    return;
  case 'policy':
    process.on('uncaughtException', (e) => console.log(`uncaught ${e.message}`));
    process.on('warning', (w) => console.log(`${w.code} ${w.message}`));
    addon.tsfnPlain(() => { throw new Error('from script'); });
    return;
}

function child(mode, ...flags) {
  const run = spawnSync(process.execPath, [...flags, __filename, mode],
                        { encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  return run.stdout;
}

assert.strictEqual(child('unref'), '');
assert.strictEqual(child('held'),
                   'exit\nheld finalized\nheld item handed back\n');
// Off: a deprecation warning and the exception is dropped; on: the
// 'uncaughtException' machinery.
const warning = 'DEP0168 Uncaught VR-API callback exception detected, please ' +
  'run vorn with option --force-vorn-api-uncaught-exceptions-policy=true to ' +
  'handle those exceptions properly.\n';
assert.strictEqual(child('policy'), warning + warning);
assert.strictEqual(
  child('policy', '--force-vorn-api-uncaught-exceptions-policy'),
  'uncaught from script\nuncaught from script\n');

assert.strictEqual(addon.tsfnTable(), '');

const many = {};
addon.tsfnMany(many);

const raced = {};
addon.tsfnRace(raced);

let plainCalls = 0;
addon.tsfnPlain(function() {
  assert.strictEqual(this, undefined);
  assert.strictEqual(arguments.length, 0);
  plainCalls++;
});

process.on('exit', () => {
  // The aborted function: nothing dispatched, finalizer first, then the
  // two queued items handed back.
  assert.deepStrictEqual(addon.tsfnCounts(), [0, 2, 1]);
  assert.strictEqual(many.delivered, 2500);
  assert.strictEqual(many.inOrder, 1);
  assert.strictEqual(raced.finalized, 1);
  assert.strictEqual(raced.bad, 0);
  assert.strictEqual(plainCalls, 2);
});
