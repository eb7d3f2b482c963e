'use strict';
// Flags: --expose-internals
// Console output as text: streams, grouping, counters, timers, tables.

const assert = require('assert');
const { Console } = require('console');
const { formatTime } = require('internal/console/constructor');

function capture() {
  const out = [];
  const err = [];
  const stdout = { write(s) { out.push(s); return true; } };
  const stderr = { write(s) { err.push(s); return true; } };
  return { out, err, console: new Console({ stdout, stderr }) };
}

// Which stream each method writes to, and the text.
{
  const { out, err, console } = capture();
  const rows = [
    ['log', ['a', 1], out, 'a 1\n'],
    ['info', ['%s=%d', 'x', 42], out, 'x=42\n'],
    ['debug', ['d'], out, 'd\n'],
    ['dirxml', ['x'], out, 'x\n'],
    ['warn', ['w'], err, 'w\n'],
    ['error', ['e', 'f'], err, 'e f\n'],
  ];
  for (const [method, args, stream, text] of rows) {
    const before = stream.length;
    console[method](...args);
    assert.deepStrictEqual(stream.slice(before), [text], method);
  }
  // Methods are bound to their console.
  const { log } = console;
  log('bound');
  assert.strictEqual(out[out.length - 1], 'bound\n');
  // Console works without new, and with positional streams.
  const legacy = Console({ write(s) { out.push(`legacy:${s}`); } });
  legacy.error('to stdout too');
  assert.strictEqual(out[out.length - 1], 'legacy:to stdout too\n');
}

// Groups indent every line by two spaces per level (or the given width).
{
  const { out, console } = capture();
  console.group('outer');
  console.log('one\ntwo');
  console.groupCollapsed();
  console.log('deep');
  console.groupEnd();
  console.groupEnd();
  console.groupEnd();
  console.log('back');
  assert.deepStrictEqual(out, ['outer\n', '  one\n  two\n', '    deep\n', 'back\n']);

  const lines = [];
  const narrow = new Console({
    stdout: { write(s) { lines.push(s); } },
    groupIndentation: 1,
  });
  narrow.group();
  narrow.log('x');
  assert.deepStrictEqual(lines, [' x\n']);
}

// count / countReset, and assert.
{
  const { out, err, console } = capture();
  console.count();
  console.count();
  console.count('x');
  console.count(1);
  console.countReset();
  console.count();
  console.countReset(1);
  console.count('1');
  assert.deepStrictEqual(out, [
    'default: 1\n', 'default: 2\n', 'x: 1\n', '1: 1\n', 'default: 1\n', '1: 1\n',
  ]);
  console.assert(true, 'not printed');
  console.assert(false, 'printed %s', 'here');
  console.assert(0);
  assert.deepStrictEqual(err, ['Assertion failed: printed here\n', 'Assertion failed\n']);
}

// Warnings for unknown labels, and the timer line.
{
  const warnings = [];
  const onWarning = (w) => warnings.push(w.message);
  process.on('warning', onWarning);
  const { out, console } = capture();
  console.countReset('nope');
  console.timeEnd('nope');
  console.timeLog('nope');
  console.time('t');
  console.time('t');
  console.timeLog('t', 'extra');
  console.timeEnd('t');
  console.timeEnd('t');
  assert.strictEqual(out.length, 2);
  assert.match(out[0], /^t: \d+(\.\d+)?ms extra\n$/);
  assert.match(out[1], /^t: \d+(\.\d+)?ms\n$/);
  setImmediate(() => {
    process.removeListener('warning', onWarning);
    assert.deepStrictEqual(warnings, [
      "Count for 'nope' does not exist",
      "No such label 'nope' for console.timeEnd()",
      "No such label 'nope' for console.timeLog()",
      "Label 't' already exists for console.time()",
      "No such label 't' for console.timeEnd()",
    ]);
  });
}

// Duration texts.
for (const [ms, text] of [
  [0, '0ms'],
  [1.2346, '1.235ms'],
  [999, '999ms'],
  [1000, '1.000s'],
  [59999, '59.999s'],
  [60000, '1:00.000 (m:ss.mmm)'],
  [61234.6, '1:01.235 (m:ss.mmm)'],
  [3600000, '1:00:00.000 (h:mm:ss.mmm)'],
  [3723004, '1:02:03.004 (h:mm:ss.mmm)'],
]) {
  assert.strictEqual(formatTime(ms), text, `${ms}`);
}

// Tables.
{
  const { out, console } = capture();
  console.table([{ a: 1, b: 'Y' }, { a: 'Z', b: 2 }]);
  console.table([1, 2]);
  console.table({ x: { c: 1 } }, ['c', 'd']);
  console.table('not tabular');
  assert.deepStrictEqual(out.join('').split('\n'), [
    '┌─────────┬─────┬─────┐',
    '│ (index) │  a  │  b  │',
    '├─────────┼─────┼─────┤',
    "│    0    │  1  │ 'Y' │",
    "│    1    │ 'Z' │  2  │",
    '└─────────┴─────┴─────┘',
    '┌─────────┬────────┐',
    '│ (index) │ Values │',
    '├─────────┼────────┤',
    '│    0    │   1    │',
    '│    1    │   2    │',
    '└─────────┴────────┘',
    '┌─────────┬───┬───┐',
    '│ (index) │ c │ d │',
    '├─────────┼───┼───┤',
    '│    x    │ 1 │   │',
    '└─────────┴───┴───┘',
    'not tabular',
    '',
  ]);
  assert.throws(() => console.table([], 'a'), { code: 'ERR_INVALID_ARG_TYPE' });
}

// trace prints a stack headed "Trace: <message>" on stderr.
{
  const { err, console } = capture();
  console.trace('here %d', 1);
  assert.match(err[0], /^Trace: here 1\n/);
}

// Option checks.
{
  const stream = { write() {} };
  for (const [options, code] of [
    [{}, 'ERR_CONSOLE_WRITABLE_STREAM'],
    [{ stdout: stream, stderr: {} }, 'ERR_CONSOLE_WRITABLE_STREAM'],
    [{ stdout: stream, colorMode: 'yes' }, 'ERR_INVALID_ARG_VALUE'],
    [{ stdout: stream, groupIndentation: 1001 }, 'ERR_OUT_OF_RANGE'],
    [{ stdout: stream, colorMode: true, inspectOptions: { colors: true } },
     'ERR_INCOMPATIBLE_OPTION_PAIR'],
  ]) {
    assert.throws(() => new Console(options), { code });
  }
}

// A stream that throws does not break the caller unless asked to.
{
  const broken = { write() { throw new Error('EPIPE'); } };
  new Console({ stdout: broken }).log('ignored');
  assert.throws(() => new Console({ stdout: broken, ignoreErrors: false }).log('x'),
                { message: 'EPIPE' });
}

// The global console is a Console by instanceof and has bound methods.
assert.ok(console instanceof Console);
assert.strictEqual(typeof console.log, 'function');
assert.strictEqual(console.log.name, 'log');
