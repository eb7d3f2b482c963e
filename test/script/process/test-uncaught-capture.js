'use strict';
// The uncaught-exception capture callback and the monitor event.

const assert = require('assert');

assert.strictEqual(process.hasUncaughtExceptionCaptureCallback(), false);
const cases = [
  [() => process.setUncaughtExceptionCaptureCallback(1),
   { code: 'ERR_INVALID_ARG_TYPE' }],
];
for (const [fn, expected] of cases) assert.throws(fn, expected);

const captured = [];
const monitored = [];
process.on('uncaughtExceptionMonitor', (err, origin) => {
  monitored.push(`${err.message}:${origin}`);
});
process.on('uncaughtException', () => assert.fail('not with a capture'));
process.setUncaughtExceptionCaptureCallback((err) => captured.push(err.message));
assert.strictEqual(process.hasUncaughtExceptionCaptureCallback(), true);
assert.throws(() => process.setUncaughtExceptionCaptureCallback(() => {}),
              { code: 'ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET' });

setTimeout(() => { throw new Error('first'); }, 1);
setTimeout(() => {
  assert.deepStrictEqual(captured, ['first']);
  assert.deepStrictEqual(monitored, ['first:uncaughtException']);
  process.setUncaughtExceptionCaptureCallback(null);
  assert.strictEqual(process.hasUncaughtExceptionCaptureCallback(), false);
  process.exitCode = 0;
}, 10);
