// Flags: --expose-internals
'use strict';

// The reporter's lines for each call, its events, and the order of lines
// written while the reader is paused.

const assert = require('assert');
const { TapStream } = require('internal/test_runner/tap_stream');
const { codes: { ERR_TEST_FAILURE } } = require('internal/errors');

function linesOf(calls) {
  const stream = new TapStream();
  const events = [];
  for (const name of ['test:pass', 'test:fail', 'test:diagnostic'])
    stream.on(name, (data) => events.push([name, { ...data }]));
  calls(stream);
  stream.end();
  let text = '';
  let chunk;
  while ((chunk = stream.read()) !== null) text += chunk;
  return { text, events };
}

const assertion = new assert.AssertionError({ message: 'not equal', actual: 1, expected: { a: 2 }, operator: 'strictEqual' });
const wrapped = new ERR_TEST_FAILURE(assertion, 'testCodeFailure');

const cases = [
  ['version and plan', (s) => { s.version(); s.plan('  ', 3, 'three # of them'); },
   'TAP version 13\n  1..3 # three \\# of them\n'],
  ['passed test with a hash in its name',
   (s) => s.ok('', 1, 'a#b', { duration_ms: 1.5 }),
   'ok 1 - a\\#b\n  ---\n  duration_ms: 1.5\n  ...\n'],
  ['skip with and without a reason, todo',
   (s) => {
     s.ok('', 1, 'x', {}, s.getSkip('no time'));
     s.ok('', 2, 'y', undefined, s.getSkip());
     s.fail('    ', 3, '', {}, s.getTodo('later'));
   },
   'ok 1 - x # SKIP no time\n  ---\n  ...\n' +
   'ok 2 - y # SKIP\n  ---\n  ...\n' +
   '    not ok 3 # TODO later\n      ---\n      ...\n'],
  ['diagnostic with control characters and a subtest line',
   (s) => { s.diagnostic('', 'a\nb\tc\\d'); s.subtest('    ', 'sub\r'); s.bail('stop #1'); },
   '# a\\nb\\tc\\\\d\n    # Subtest: sub\\r\nBail out! stop \\#1\n'],
  ['a multi-line error message as a block',
   (s) => s.fail('', 1, 'm', { duration_ms: 2, error: new Error('one\ntwo') }),
   'not ok 1 - m\n  ---\n  duration_ms: 2\n  error: |\n    one\n    two\n'],
  ['an assertion inside a test failure is unwrapped',
   (s) => s.fail('', 1, 'eq', { error: wrapped }),
   "not ok 1 - eq\n  ---\n  failureType: 'testCodeFailure'\n" +
   "  error: 'not equal'\n" +
   "  code: 'ERR_ASSERTION'\n  a: 2\n  actual: 1\n  operator: 'strictEqual'\n"],
  ['yaml given by the file runner comes first',
   (s) => s.ok('    ', 2, 'child', { yaml: '      key: value\n' }),
   '    ok 2 - child\n      ---\n      key: value\n      ...\n'],
];

for (const [name, calls, expected] of cases) {
  const { text } = linesOf(calls);
  assert(text.startsWith(expected), `${name}:\n${text}`);
}

// Stack frames of the unwrapped error, not of the wrapper.
{
  const { text } = linesOf((s) => s.fail('', 1, 'eq', { error: wrapped }));
  const frames = text.slice(text.indexOf('  stack: |\n') + 11).split('\n');
  assert.strictEqual(frames[0].trim(), assertion.stack.split('\n').find((l) => l.startsWith('    at ')).slice(7));
}

// Events carry the name, number, details and directive.
{
  const { events } = linesOf((s) => {
    s.ok('', 1, 'p', { duration_ms: 1 }, s.getSkip('r'));
    s.fail('', 2, 'f', {});
    s.diagnostic('', 'd');
  });
  assert.deepStrictEqual(events, [
    ['test:pass', { name: 'p', testNumber: 1, details: { duration_ms: 1 }, skip: 'r' }],
    ['test:fail', { name: 'f', testNumber: 2, details: {} }],
    ['test:diagnostic', { 0: 'd' }],
  ]);
}

// A paused reader gets every line, in order, when it resumes; the end of the
// report does not overtake buffered lines.
{
  const stream = new TapStream();
  stream._readableState.highWaterMark = 8;
  const expected = [];
  stream.version();
  expected.push('TAP version 13\n');
  for (let i = 1; i <= 50; i++) {
    stream.diagnostic('', `line ${i}`);
    expected.push(`# line ${i}\n`);
  }
  stream.end();
  let text = '';
  stream.setEncoding('utf8');
  setTimeout(() => {
    stream.on('data', (chunk) => { text += chunk; });
    stream.on('end', () => assert.strictEqual(text, expected.join('')));
  }, 10);
}
