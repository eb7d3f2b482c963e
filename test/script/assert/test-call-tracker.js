'use strict';

// assert.CallTracker: counting wrappers, reports, verify, reset.

const assert = require('assert');

const tracker = new assert.CallTracker();
function double(x) { return x * 2; }
const twice = tracker.calls(double, 2);
const never = tracker.calls(0);
const once = tracker.calls();

// A wrapper behaves like what it wraps.
assert.strictEqual(twice.name, 'double');
assert.strictEqual(twice.length, 1);
assert.strictEqual(twice(3), 6);
const receiver = { twice };
receiver.twice(4);
assert.deepStrictEqual(tracker.getCalls(twice),
                       [{ thisArg: undefined, arguments: [3] },
                        { thisArg: receiver, arguments: [4] }]);
assert.ok(Object.isFrozen(tracker.getCalls(twice)[0]));

// One check left: `once` was never called.
let report = tracker.report();
assert.strictEqual(report.length, 1);
assert.deepStrictEqual(
  { ...report[0], stack: undefined },
  { message: 'Expected the calls function to be executed 1 time(s) but was executed 0 time(s).',
    actual: 0, expected: 1, operator: 'calls', stack: undefined });
// Its stack points at the calls() line of this file.
assert.match(report[0].stack.stack.split('\n')[1], /test-call-tracker\.js:11:/);
assert.throws(() => tracker.verify(), {
  code: 'ERR_ASSERTION',
  message: 'Expected the calls function to be executed 1 time(s) but was executed 0 time(s).',
});

// Two failing checks: one summary message, each detail kept.
never();
assert.throws(() => tracker.verify(), (err) => {
  assert.strictEqual(err.message, 'Functions were not called the expected number of times');
  assert.match(err['message 0'], /executed 0 time\(s\) but was executed 1 time\(s\)|executed 1 time\(s\) but was executed 0 time\(s\)/);
  return true;
});

// reset of one wrapper, then of all.
once();
tracker.reset(never);
tracker.verify();
tracker.reset();
assert.strictEqual(tracker.report().length, 2);
assert.deepStrictEqual(tracker.getCalls(twice), []);

for (const [fn, code] of [
  [() => tracker.getCalls(double), 'ERR_INVALID_ARG_VALUE'],
  [() => tracker.reset(() => {}), 'ERR_INVALID_ARG_VALUE'],
  [() => tracker.calls(double, -1), 'ERR_OUT_OF_RANGE'],
  [() => tracker.calls(double, 1.5), 'ERR_OUT_OF_RANGE'],
  [() => tracker.calls(double, '1'), 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(fn, { code });
}
