'use strict';

// `vorn --test` and `run()`: which files run, how a child's report is
// re-emitted inside its file's subtest, and how a file fails.

const assert = require('assert');
const path = require('path');
const { run } = require('vorn:test');
const { mustCall, tempTree } = require('../common');
const { runVorn } = require('./report');

const discovery = path.join(__dirname, '..', '..', 'fixtures', 'test-runner', 'discovery');

function subtestsOf(stdout, root) {
  return stdout.split('\n')
    .filter((line) => line.startsWith('# Subtest: '))
    .map((line) => line.slice(11).replace(root, '.'));
}

// Discovery: test-file names and files under "test", sorted; vorn_modules
// skipped unless named; a named file runs whatever its name.
const discoveries = [
  [[], ['./b.test.mjs', './lib/d_test.cjs', './test/a.js'], 0],
  [['test'], ['./test/a.js'], 0],
  [['vorn_modules', 'c.js'], ['./c.js', './vorn_modules/x.test.js'], 1],
  [['lib/d_test.cjs', 'lib/d_test.cjs'], ['./lib/d_test.cjs'], 0],
];
for (const [args, files, status] of discoveries) {
  const child = runVorn(['--test', ...args], { cwd: discovery });
  assert.deepStrictEqual(subtestsOf(child.stdout, discovery), files, args.join(' '));
  assert.strictEqual(child.status, status, args.join(' '));
}
{
  const child = runVorn(['--test', 'missing.js'], { cwd: discovery });
  assert.strictEqual(child.status, 1);
  assert.strictEqual(child.stderr, `Could not find '${path.join(discovery, 'missing.js')}'\n`);
  assert.strictEqual(child.stdout, '');
}

// A whole run, exactly: stderr lines as diagnostics, a child that exits
// without a report, non-ASCII names, and a failing todo test that fails
// neither its parent nor its file.
const { root, write } = tempTree('vorn-test-files-');
write('test/exits.js', "console.error('to stderr'); process.exit(3);\n");
write('test/noisy.js', `
const test = require('vorn:test');
test('café', async (t) => {
  await t.test('naïve', () => {});
  t.diagnostic('ünïcode # note');
});
`);
write('test/todo.js', `
const test = require('vorn:test');
test('parent', async (t) => {
  await t.test('known', { todo: 'later' }, () => { throw new Error('expected'); });
});
`);
{
  const child = runVorn(['--test'], { cwd: root });
  assert.strictEqual(child.stdout.replaceAll(root, '.'), `TAP version 13
# Subtest: ./test/exits.js
    # to stderr
not ok 1 - ./test/exits.js
  ---
  duration_ms: *
  failureType: 'subtestsFailed'
  exitCode: 3
  error: 'test failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: ./test/noisy.js
    # Subtest: café
        # Subtest: naïve
        ok 1 - naïve
          ---
          duration_ms: *
          ...
        1..1
    ok 1 - café
      ---
      duration_ms: *
      ...
    # ünïcode \\# note
    1..1
ok 2 - ./test/noisy.js
  ---
  duration_ms: *
  ...
# Subtest: ./test/todo.js
    # Subtest: parent
        # Subtest: known
        not ok 1 - known # TODO later
          ---
          duration_ms: *
          failureType: 'testCodeFailure'
          error: 'expected'
          code: 'ERR_TEST_FAILURE'
          ...
        1..1
    ok 1 - parent
      ---
      duration_ms: *
      ...
    1..1
ok 3 - ./test/todo.js
  ---
  duration_ms: *
  ...
1..3
# tests 3
# pass 2
# fail 1
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`);
  assert.strictEqual(child.status, 1);
}
{
  // Only the failing todo: the run passes.
  const child = runVorn(['--test', 'test/todo.js'], { cwd: root });
  assert.strictEqual(child.status, 0, child.stdout);
}

// Options of the test runner reach the children.
{
  write('only.test.js', `
const test = require('vorn:test');
test('plain', () => { throw new Error('should be skipped'); });
test('chosen', { only: true }, () => {});
`);
  const child = runVorn(['--test', '--test-only', 'only.test.js'], { cwd: root });
  assert.match(child.stdout, /ok 1 - plain # SKIP 'only' option not set/);
  assert.strictEqual(child.status, 0);
}

// run(): its arguments, its stream, and a script that calls it without
// files never runs itself again.
assert.throws(() => run({ files: 'a.js' }), { code: 'ERR_INVALID_ARG_TYPE', message: /options\.files/ });
assert.throws(() => run({ watch: 'yes' }), { code: 'ERR_INVALID_ARG_TYPE', message: /options\.watch/ });
{
  const stream = run({ files: [path.join(discovery, 'test', 'a.js'), path.join(root, 'test', 'exits.js')] });
  const failed = [];
  let text = '';
  stream.on('test:fail', (data) => failed.push(data.name));
  stream.on('data', (chunk) => { text += chunk; });
  stream.on('end', mustCall(() => {
    assert.deepStrictEqual(failed, [path.join(root, 'test', 'exits.js')]);
    assert.match(text, /^# tests 2$/m);
  }));
}
{
  write('self/runs.test.js', `
const { run } = require('vorn:test');
run().on('data', (chunk) => process.stdout.write(chunk));
`);
  write('self/other.test.js', "require('vorn:test')('other', () => {});\n");
  const child = runVorn([path.join(root, 'self', 'runs.test.js')], { cwd: path.join(root, 'self') });
  assert.deepStrictEqual(subtestsOf(child.stdout, path.join(root, 'self')), ['./other.test.js']);
  assert.strictEqual(child.status, 0);
}

// With the inspector the files run one at a time, each on a port of its own.
{
  const child = runVorn(['--test', '--inspect', 'test/noisy.js'], { cwd: root });
  assert.match(child.stderr, /Warning: Using the inspector with --test forces running at a concurrency of 1\. Use the inspectPort option to run with concurrency/);
  assert.match(child.stdout, /^ok 1 - .*noisy\.js$/m);
}

// A file that reported part of its tests while an earlier file ran keeps
// their order once its turn comes.
{
  const slow = write('order/a.test.js',
                     "require('vorn:test')('slow', () => new Promise((r) => setTimeout(r, 300)));\n");
  const split = write('order/b.test.js', `
const test = require('vorn:test');
test('early', () => {});
test('late', () => new Promise((r) => setTimeout(r, 900)));
`);
  const stream = run({ files: [slow, split], concurrency: 2 });
  let text = '';
  stream.on('data', (chunk) => { text += chunk; });
  stream.on('end', mustCall(() => {
    const names = text.split('\n').filter((line) => /^ *# Subtest: /.test(line))
      .map((line) => line.trim().slice(11).replace(root, '.'));
    assert.deepStrictEqual(names, ['./order/a.test.js', 'slow', './order/b.test.js', 'early', 'late']);
  }));
}

// Aborting the run's signal ends the children still running.
{
  const endless = write('abort/endless.test.js',
                        "require('vorn:test')('endless', () => new Promise((r) => setTimeout(r, 60000)));\n");
  const started = Date.now();
  const stream = run({ files: [endless], signal: AbortSignal.timeout(300) });
  let text = '';
  stream.on('data', (chunk) => { text += chunk; });
  stream.on('end', mustCall(() => {
    assert(Date.now() - started < 20000, 'the child was not ended');
    assert.match(text, /^not ok 1 - .*endless\.test\.js$/m);
    assert.match(text, /^# cancelled 1$/m);
  }));
}

// Many files: one listener each on the run's signal, and no warning.
{
  for (let i = 0; i < 12; i++) write(`many/test-${i}.js`, "require('vorn:test')('t', () => {});\n");
  const child = runVorn(['--test', 'many'], { cwd: root });
  assert.strictEqual(child.stderr, '');
  assert.match(child.stdout, /^# pass 12$/m);
}
