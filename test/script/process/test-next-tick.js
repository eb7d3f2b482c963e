'use strict';
// process.nextTick: argument passing, the callback check, and the exiting
// flag that stops new ticks.

const assert = require('assert');

// Each callback gets exactly the arguments given after it.
{
  const cases = [
    [],
    [1],
    [1, 'two'],
    [1, 'two', null],
    [1, 'two', null, undefined],
    [1, 'two', null, undefined, 5, 6],
  ];
  let ran = 0;
  for (const args of cases) {
    process.nextTick(function() {
      assert.deepStrictEqual([...arguments], args);
      ran++;
    }, ...args);
  }
  process.on('exit', () => assert.strictEqual(ran, cases.length));
}

// Anything but a function is refused.
for (const value of [undefined, null, 1, 'f', {}]) {
  assert.throws(() => process.nextTick(value), {
    code: 'ERR_INVALID_ARG_TYPE',
  });
}

// While process._exiting is set no tick is queued; clearing it queues again,
// whether it is set by script or by the process itself on exit.
{
  let dropped = true;
  process._exiting = true;
  process.nextTick(() => { dropped = false; });
  process._exiting = false;
  let queued = false;
  process.nextTick(() => { queued = true; });
  process.nextTick(() => {
    assert.strictEqual(dropped, true);
    assert.strictEqual(queued, true);
  });
  process.on('exit', () => {
    process.nextTick(() => assert.fail('a tick ran after exit'));
  });
}
