'use strict';
// A failed assert.ok without a message quotes the failing call's source.

const assert = require('assert');

function messageOf(fn) {
  try {
    fn();
  } catch (err) {
    return err.message;
  }
  return 'no error';
}

const cases = [
  [messageOf(() => assert.ok(1 === 2)),
   'The expression evaluated to a falsy value:\n\n  assert.ok(1 === 2)\n'],
  [messageOf(() => assert(typeof 1 === 'string')),
   "The expression evaluated to a falsy value:\n\n  assert(typeof 1 === 'string')\n"],
  [messageOf(() => assert.ok(
    [1, 2].includes(3),
  )),
   'The expression evaluated to a falsy value:\n\n' +
   '  assert.ok(\n  [1, 2].includes(3),\n  )\n'],
  [messageOf(() => assert.ok(null, 'given')), 'given'],
  [messageOf(() => assert.strict.ok(0)),
   'The expression evaluated to a falsy value:\n\n  assert.strict.ok(0)\n'],
];

let failures = 0;
for (const [actual, expected] of cases) {
  if (actual !== expected) {
    failures++;
    console.error(`expected: ${JSON.stringify(expected)}\n` +
                  `actual:   ${JSON.stringify(actual)}`);
  }
}

// The message is generated, and the error keeps the falsy value.
try {
  assert.ok(0);
} catch (err) {
  if (err.generatedMessage !== true || err.actual !== 0 ||
      err.expected !== true || err.operator !== '==') {
    failures++;
    console.error(`assert.ok(0) error fields: ${err.generatedMessage} ${err.actual} ${err.operator}`);
  }
}

if (failures !== 0) {
  console.error(`${failures} assert.ok case(s) failed`);
  process.exit(1);
}
