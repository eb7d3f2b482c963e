'use strict';
// The messages of failed assertions, diffs included.

const assert = require('assert');

function messageOf(fn) {
  try {
    fn();
  } catch (err) {
    if (!(err instanceof assert.AssertionError)) throw err;
    return err.message;
  }
  throw new Error(`no AssertionError from ${fn}`);
}

const cases = [
  // Strict equality: short primitives on one line, objects as a diff.
  [() => assert.strictEqual(1, 2),
   'Expected values to be strictly equal:\n\n1 !== 2\n'],
  [() => assert.strictEqual('a', 'b'),
   "Expected values to be strictly equal:\n\n'a' !== 'b'\n"],
  [() => assert.strictEqual({}, {}),
   'Values have same structure but are not reference-equal:\n\n{}\n'],
  [() => assert.strictEqual({ a: 1 }, { a: 2 }),
   'Expected "actual" to be reference-equal to "expected":\n' +
   '+ actual - expected\n\n  {\n+   a: 1\n-   a: 2\n  }'],
  [() => assert.strictEqual(1, 2, 'custom'), 'custom'],
  [() => assert.notStrictEqual(1, 1),
   'Expected "actual" to be strictly unequal to: 1'],
  [() => assert.notStrictEqual('long string', 'long string'),
   "Expected \"actual\" to be strictly unequal to:\n\n'long string'"],

  // Deep equality.
  [() => assert.deepStrictEqual({ a: 1, b: [1, 2] }, { a: 2, b: [1, 2] }),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n' +
   '  {\n+   a: 1,\n-   a: 2,\n    b: [\n      1,\n      2\n    ]\n  }'],
  [() => assert.deepStrictEqual([1, 2, 3], [1, 3]),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n' +
   '  [\n    1,\n+   2,\n    3\n  ]'],
  [() => assert.deepStrictEqual(1, '1'),
   "Expected values to be strictly deep-equal:\n\n1 !== '1'\n"],
  [() => assert.deepStrictEqual(Object.create(null), {}),
   'Expected values to be strictly deep-equal:\n+ actual - expected\n\n' +
   '+ [Object: null prototype] {}\n- {}'],
  [() => assert.deepEqual({ a: 1 }, { a: 2 }),
   'Expected values to be loosely deep-equal:\n\n{\n  a: 1\n}\n\n' +
   'should loosely deep-equal\n\n{\n  a: 2\n}'],
  [() => assert.notDeepStrictEqual([1], [1]),
   'Expected "actual" not to be strictly deep-equal to:\n\n[\n  1\n]\n'],
  [() => assert.notDeepEqual({ a: 1 }, { a: 1 }),
   'Expected "actual" not to be loosely deep-equal to:\n\n{\n  a: 1\n}'],

  // Loose equality and truthiness.
  [() => assert.equal(1, 2), '1 == 2'],
  [() => assert.notEqual(1, '1'), "1 != '1'"],
  [() => assert.ok(), 'No value argument passed to `assert.ok()`'],
  [() => assert.fail(), 'Failed'],
  [() => assert.fail('boom'), 'boom'],

  // Regular expressions and ifError.
  [() => assert.match('abc', /x/),
   "The input did not match the regular expression /x/. Input:\n\n'abc'\n"],
  [() => assert.doesNotMatch('abc', /b/),
   'The input was expected to not match the regular expression /b/. ' +
   "Input:\n\n'abc'\n"],
  [() => assert.match(1, /1/),
   'The "string" argument must be of type string. Received type number (1)'],
  [() => assert.ifError(new Error('bad')),
   'ifError got unwanted exception: bad'],
  [() => assert.ifError('text'), "ifError got unwanted exception: 'text'"],
];

// A long diff keeps three lines around each change and skips the rest.
{
  const actual = Array.from({ length: 14 }, (_, i) => i);
  const expected = actual.slice();
  expected[6] = 'x';
  cases.push([() => assert.deepStrictEqual(actual, expected),
              'Expected values to be strictly deep-equal:\n' +
              '+ actual - expected ... Lines skipped\n\n' +
              '  [\n...\n    3,\n    4,\n    5,\n+   6,\n-   \'x\',\n' +
              '    7,\n    8,\n    9,\n...\n  ]']);
}

let failures = 0;
for (const [fn, expected] of cases) {
  const actual = messageOf(fn);
  if (actual !== expected) {
    failures++;
    console.error(`${fn}\n  expected: ${JSON.stringify(expected)}\n` +
                  `  actual:   ${JSON.stringify(actual)}`);
  }
}

// The error itself: name, code, the operands, and the code in the stack.
{
  let err;
  try {
    assert.strictEqual(1, 2);
  } catch (e) {
    err = e;
  }
  const checks = [
    [err.name, 'AssertionError'],
    [err.code, 'ERR_ASSERTION'],
    [err.actual, 1],
    [err.expected, 2],
    [err.operator, 'strictEqual'],
    [err.generatedMessage, true],
    [err.stack.split('\n')[0],
     'AssertionError [ERR_ASSERTION]: Expected values to be strictly equal:'],
    [String(err).split('\n')[0],
     'AssertionError [ERR_ASSERTION]: Expected values to be strictly equal:'],
  ];
  for (const [actual, expected] of checks) {
    if (actual !== expected) {
      failures++;
      console.error(`AssertionError field: ${actual} !== ${expected}`);
    }
  }
}

// An Error as the message is thrown as it is.
{
  const mine = new TypeError('mine');
  let caught;
  try {
    assert.strictEqual(1, 2, mine);
  } catch (e) {
    caught = e;
  }
  if (caught !== mine) {
    failures++;
    console.error('an Error message was not thrown as is');
  }
}

// Missing operands are an argument error, not a failed assertion.
{
  let code;
  try {
    assert.strictEqual(1);
  } catch (e) {
    code = e.code;
  }
  if (code !== 'ERR_MISSING_ARGS') {
    failures++;
    console.error(`strictEqual(1) gave ${code}`);
  }
}

// assert.strict and assert/strict use the strict comparisons.
{
  const strict = require('assert/strict');
  if (strict !== assert.strict || strict.equal !== assert.strictEqual ||
      strict.deepEqual !== assert.deepStrictEqual || strict.strict !== strict) {
    failures++;
    console.error('assert/strict is not the strict variant');
  }
}

if (failures !== 0) {
  console.error(`${failures} assertion message case(s) failed`);
  process.exit(1);
}
