'use strict';

// The event-loop-delay monitor sees a loop blocked for a known time, never
// keeps the loop alive, and refuses bad options with coded errors.

const assert = require('assert');
const { mustCall } = require('../common');
const { monitorEventLoopDelay } = require('perf_hooks');

for (const [options, code] of [
  [1, 'ERR_INVALID_ARG_TYPE'],
  [{ resolution: 'a' }, 'ERR_INVALID_ARG_TYPE'],
  [{ resolution: 0 }, 'ERR_OUT_OF_RANGE'],
  [{ resolution: 1.5 }, 'ERR_OUT_OF_RANGE'],
]) {
  assert.throws(() => monitorEventLoopDelay(options), { code });
}

// Monitors never count as handles that keep the process alive, started or
// not, also once collected.
{
  const before = process._getActiveHandles().length;
  for (let i = 0; i < 50; i++) monitorEventLoopDelay();
  monitorEventLoopDelay().enable();
  assert.strictEqual(process._getActiveHandles().length, before);
}

const h = monitorEventLoopDelay({ resolution: 10 });
assert.strictEqual(h.count, 0);
assert.throws(() => h.enable.call({}), { code: 'ERR_INVALID_THIS' });
assert.throws(() => new (Object.getPrototypeOf(Object.getPrototypeOf(h)).constructor)(),
              { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
assert.strictEqual(h.disable(), false);
assert.strictEqual(h.enable(), true);
assert.strictEqual(h.enable(), false);

// Let it tick, then block the loop for 300 ms.
setTimeout(mustCall(() => {
  const end = Date.now() + 300;
  while (Date.now() < end);
  setTimeout(mustCall(() => {
    assert.strictEqual(h.disable(), true);
    assert(h.count >= 3, `${h.count}`);
    // The longest gap between ticks covers the blocked time.
    assert(h.max >= 290e6, `${h.max}`);
    assert(h.max < 2000e6, `${h.max}`);
    assert(h.min >= 9e6, `${h.min}`);
    assert(h.percentile(50) < 100e6, `${h.percentile(50)}`);
    // Disabled: no more samples.
    const count = h.count;
    setTimeout(mustCall(() => {
      assert.strictEqual(h.count, count);
      h.reset();
      assert.strictEqual(h.count, 0);
      // Enabled again, it never keeps the process alive: exiting now
      // proves it (the test would time out otherwise).
      h.enable();
    }), 50);
  }), 50);
}), 60);
