'use strict';

// Timers and immediates whose callbacks throw, with an uncaughtException handler keeping
// the process alive: the bookkeeping after a callback (an interval put back,
// a timeout done) happens once the exception has been handled, and must
// leave every timer as if the callback had returned.

const assert = require('assert');

const thrown = [];
process.on('uncaughtException', (value) => {
  // Only the cases' own throws are expected here.
  if (typeof value !== 'string') throw value;
  thrown.push(value);
  if (value === 'stop interval') clearInterval(stopped);
});

// Each case runs its timers and checks them once everything has settled.
const checks = [];

{
  // An interval that throws every time still runs until it is cleared.
  let runs = 0;
  const iv = setInterval(() => {
    if (++runs === 3) clearInterval(iv);
    throw `interval ${runs}`;
  }, 1);
  checks.push(() => assert.strictEqual(runs, 3));
}

{
  // A timeout that throws runs once and is done.
  let runs = 0;
  const t = setTimeout(() => {
    runs++;
    throw 'timeout';
  }, 1);
  checks.push(() => {
    assert.strictEqual(runs, 1);
    assert.strictEqual(t._destroyed, true);
  });
}

{
  // Restarted from its own callback before throwing: it runs again.
  let runs = 0;
  const t = setTimeout(() => {
    if (++runs === 1) {
      t.refresh();
      throw 'refreshed';
    }
  }, 1);
  checks.push(() => assert.strictEqual(runs, 2));
}

// Cleared by the handler of its own exception: it stops.
let stoppedRuns = 0;
const stopped = setInterval(() => {
  stoppedRuns++;
  throw 'stop interval';
}, 1);
checks.push(() => assert.strictEqual(stoppedRuns, 1));

{
  // Timers due together run in order past the one that threw.
  const order = [];
  setTimeout(() => order.push('a'), 2);
  setTimeout(() => { order.push('b'); throw 'between'; }, 2);
  setTimeout(() => order.push('c'), 2);
  checks.push(() => assert.deepStrictEqual(order, ['a', 'b', 'c']));
}

{
  // Immediates queued together run in order past the one that threw, and
  // the handler of that throw can still clear the next one.
  const order = [];
  setImmediate(() => order.push('a'));
  setImmediate(() => { order.push('b'); throw 'immediate'; });
  setImmediate(() => { order.push('c'); throw 'clear next'; });
  const next = setImmediate(() => order.push('d'));
  setImmediate(() => order.push('e'));
  process.on('uncaughtException', (value) => {
    if (value === 'clear next') clearImmediate(next);
  });
  checks.push(() => assert.deepStrictEqual(order, ['a', 'b', 'c', 'e']));
}

// Nothing keeps the loop alive once the timers are done.
process.on('exit', () => {
  for (const check of checks) check();
  assert.deepStrictEqual(thrown.filter((v) => v.startsWith('interval')),
                         ['interval 1', 'interval 2', 'interval 3']);
  for (const value of ['timeout', 'refreshed', 'stop interval', 'between',
                       'immediate', 'clear next']) {
    assert.ok(thrown.includes(value), value);
  }
});
