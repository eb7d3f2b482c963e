'use strict';
// assert.throws / doesNotThrow / rejects / doesNotReject with each kind of
// expectation: class, regular expression, validation function and object.

const assert = require('assert');

class CustomError extends Error {}

function thrower(err) {
  return () => { throw err; };
}

function outcome(fn) {
  try {
    fn();
  } catch (err) {
    return err;
  }
  return undefined;
}

let failures = 0;
function check(label, actual, expected) {
  if (actual !== expected) {
    failures++;
    console.error(`${label}\n  expected: ${JSON.stringify(expected)}\n` +
                  `  actual:   ${JSON.stringify(actual)}`);
  }
}

// Expectations that are met: no error escapes.
const passing = [
  [thrower(new TypeError('x')), TypeError],
  [thrower(new TypeError('x')), Error],
  [thrower(new TypeError('wrong value')), /wrong/],
  [thrower(new TypeError('x')), (err) => err instanceof TypeError],
  [thrower(new TypeError('x')), { name: 'TypeError', message: 'x' }],
  [thrower(new TypeError('message 12')), { message: /\d+/ }],
  [thrower(Object.assign(new Error('x'), { code: 'E1', info: { a: [1] } })),
   { code: 'E1', info: { a: [1] } }],
  [thrower(new TypeError('x')), new TypeError('x')],
  [thrower('plain string'), /plain/],
];
for (const [fn, expected] of passing) {
  const err = outcome(() => assert.throws(fn, expected));
  check(`throws(${fn}, ${expected})`, err && err.message, undefined);
}

// Expectations that are not met, and the messages they give.
const failing = [
  [() => assert.throws(() => {}),
   'Missing expected exception.'],
  [() => assert.throws(() => {}, TypeError),
   'Missing expected exception (TypeError).'],
  [() => assert.throws(() => {}, TypeError, 'should throw'),
   'Missing expected exception (TypeError): should throw'],
  [() => assert.throws(() => {}, 'should throw'),
   'Missing expected exception: should throw'],
  [() => assert.throws(thrower(new TypeError('x')), RangeError),
   'The error is expected to be an instance of "RangeError". ' +
   'Received "TypeError"\n\nError message:\n\nx'],
  [() => assert.throws(thrower(new TypeError('x')), /nomatch/),
   "The input did not match the regular expression /nomatch/. Input:\n\n'TypeError: x'\n"],
  [() => assert.throws(thrower(new TypeError('x')), function check() { return false; }),
   'The "check" validation function is expected to return "true". ' +
   'Received false\n\nCaught error:\n\nTypeError: x'],
  [() => assert.throws(thrower(new TypeError('x')), { message: 'y' }),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n' +
   "  Comparison {\n+   message: 'x'\n-   message: 'y'\n  }"],
  [() => assert.throws(thrower(new TypeError('x')), { message: 'y' }, 'mine'),
   'mine'],
  [() => assert.doesNotThrow(thrower(new TypeError('x'))),
   'Got unwanted exception.\nActual message: "x"'],
  [() => assert.doesNotThrow(thrower(new TypeError('x')), 'note'),
   'Got unwanted exception: note\nActual message: "x"'],
];
for (const [fn, expected] of failing) {
  const err = outcome(fn);
  check(String(fn), err instanceof assert.AssertionError ? err.message : err,
        expected);
}

// doesNotThrow rethrows an error that does not match its expectation.
{
  const original = new TypeError('x');
  const err = outcome(() => assert.doesNotThrow(thrower(original), RangeError));
  check('doesNotThrow rethrows', err === original, true);
}

// Wrong arguments are argument errors.
const argumentErrors = [
  [() => assert.throws('not a function'), 'ERR_INVALID_ARG_TYPE'],
  [() => assert.throws(thrower(new Error('x')), 5), 'ERR_INVALID_ARG_TYPE'],
  [() => assert.throws(thrower(new Error('x')), {}), 'ERR_INVALID_ARG_VALUE'],
  [() => assert.throws(thrower(new Error('same')), 'same'),
   'ERR_AMBIGUOUS_ARGUMENT'],
];
for (const [fn, code] of argumentErrors) {
  const err = outcome(fn);
  check(String(fn), err && err.code, code);
}

// The asynchronous forms.
(async () => {
  await assert.rejects(Promise.reject(new CustomError('r')), CustomError);
  await assert.rejects(async () => { throw new TypeError('t'); }, { name: 'TypeError' });
  await assert.doesNotReject(Promise.resolve(1));

  const cases = [
    [assert.rejects(Promise.resolve(1)), 'Missing expected rejection.'],
    [assert.rejects(async () => {}, TypeError),
     'Missing expected rejection (TypeError).'],
    [assert.doesNotReject(Promise.reject(new Error('no'))),
     'Got unwanted rejection.\nActual message: "no"'],
  ];
  for (const [promise, expected] of cases) {
    let message;
    try {
      await promise;
    } catch (err) {
      message = err.message;
    }
    check('async assertion', message, expected);
  }

  let code;
  try {
    await assert.rejects(() => 5);
  } catch (err) {
    code = err.code;
  }
  check('rejects with a non-promise result', code, 'ERR_INVALID_RETURN_VALUE');

  if (failures !== 0) {
    console.error(`${failures} throws case(s) failed`);
    process.exit(1);
  }
})();
