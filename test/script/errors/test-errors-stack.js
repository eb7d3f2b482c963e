// Flags: --expose-internals
'use strict';

// Stacks of coded errors: the header carries the code, the frames of hidden
// helpers (validators) are cut, and internal code can override the format
// of one error once.

const assert = require('assert');
const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_OUT_OF_RANGE },
  hideStackFrames,
  kNoOverride,
  maybeOverridePrepareStackTrace,
  overrideStackTrace,
  prepareStackTrace,
} = require('internal/errors');
const { validateString } = require('internal/validators');

// Runs `make` and returns the error it throws with the call sites the engine
// recorded for it.
function withCallSites(make) {
  const saved = Error.prepareStackTrace;
  let sites;
  Error.prepareStackTrace = (err, trace) => {
    sites = trace;
    return 'captured';
  };
  let error;
  try {
    make();
  } catch (err) {
    error = err;
    err.stack;
  } finally {
    Error.prepareStackTrace = saved;
  }
  return { error, sites };
}

function frameLines(stack) {
  return stack.split('\n').filter((line) => line.startsWith('    at '));
}

function publicApi(value) {
  validateString(value, 'value');
}

// The standard format: header with the code, then the frames from the caller
// of the hidden validator on.
{
  const { error, sites } = withCallSites(() => publicApi(1));
  const text = prepareStackTrace(globalThis, error, sites);
  const lines = text.split('\n');
  assert.strictEqual(lines[0], 'TypeError [ERR_INVALID_ARG_TYPE]: The ' +
    '"value" argument must be of type string. Received type number (1)');
  const frames = frameLines(text);
  assert.ok(frames[0].includes('publicApi'), frames[0]);
  assert.ok(!text.includes('validateString'), text);
  assert.ok(!text.includes('__vorn_internal_'), text);
}

// The user's limit counts frames after the hidden ones.
{
  const limit = Error.stackTraceLimit;
  Error.stackTraceLimit = 1;
  const { error, sites } = withCallSites(() => publicApi(1));
  Error.stackTraceLimit = limit;
  const frames = frameLines(prepareStackTrace(globalThis, error, sites));
  assert.strictEqual(frames.length, 1);
  assert.ok(frames[0].includes('publicApi'), frames[0]);
}

// A helper of the caller's own that is hidden disappears with its callees.
{
  const check = hideStackFrames(function checkPositive(n) {
    if (n <= 0) throw new ERR_OUT_OF_RANGE('n', '> 0', n);
  });
  assert.strictEqual(check.length, 1);
  function caller() { check(-1); }
  const { error, sites } = withCallSites(caller);
  const text = prepareStackTrace(globalThis, error, sites);
  assert.ok(!text.includes('checkPositive'), text);
  assert.ok(frameLines(text)[0].includes('caller'), text);
}

// Errors without a code keep the plain header; an empty trace is the header.
{
  const { error, sites } = withCallSites(() => { throw new RangeError('r'); });
  assert.ok(prepareStackTrace(globalThis, error, sites)
    .startsWith('RangeError: r\n    at '));
  assert.strictEqual(prepareStackTrace(globalThis, error, []), 'RangeError: r');
}

// A one-time override wins once and is then forgotten.
{
  const { error, sites } = withCallSites(() => { throw new Error('o'); });
  overrideStackTrace.set(error, (err, trace) => `custom ${trace.length}`);
  assert.strictEqual(prepareStackTrace(globalThis, error, sites),
                     `custom ${sites.length}`);
  assert.ok(prepareStackTrace(globalThis, error, sites).startsWith('Error: o'));
}

// The user's own Error.prepareStackTrace of the error's context applies.
{
  const err = new Error('u');
  assert.strictEqual(maybeOverridePrepareStackTrace(globalThis, err, []),
                     kNoOverride);
  const fakeGlobal = { Error: { prepareStackTrace: (e, t) => `user ${e.message}` } };
  assert.strictEqual(maybeOverridePrepareStackTrace(fakeGlobal, err, []),
                     'user u');
  assert.strictEqual(prepareStackTrace(fakeGlobal, err, []), 'user u');
}

// Read through the runtime's own stack formatting (installed at start-up).
{
  let error;
  try {
    publicApi(1);
  } catch (err) {
    error = err;
  }
  const lines = error.stack.split('\n');
  assert.ok(lines[0].startsWith('TypeError [ERR_INVALID_ARG_TYPE]: '),
            lines[0]);
  assert.ok(lines[1].includes('publicApi'), error.stack);
}
