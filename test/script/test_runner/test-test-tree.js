'use strict';

// Test trees and their exact TAP reports (timings masked, stack frames
// dropped), each run as a script in its own process.

const assert = require('assert');
const { tempTree } = require('../common');
const { runVorn } = require('./report');

const cases = [
  {
    name: "reports in declaration order though the second test ends first",
    flags: [],
    source: `
const test = require('vorn:test');
test('slow', () => new Promise((r) => setTimeout(r, 30)));
test('fast', () => {});
`,
    status: 0,
    report: `
TAP version 13
# Subtest: slow
ok 1 - slow
  ---
  duration_ms: *
  ...
# Subtest: fast
ok 2 - fast
  ---
  duration_ms: *
  ...
1..2
# tests 2
# pass 2
# fail 0
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "a failing subtest fails its parent; skip and todo directives",
    flags: [],
    source: `
const test = require('vorn:test');
test('parent # 1', async (t) => {
  await t.test('passes', () => {});
  await t.test('fails', () => { throw new Error('boom'); });
  await t.test('skipped', { skip: 'not now' }, () => { throw new Error('never'); });
});
test('no reason', { skip: true }, () => {});
test('todo with reason', { todo: 'later' }, () => {});
`,
    status: 1,
    report: `
TAP version 13
# Subtest: parent \\# 1
    # Subtest: passes
    ok 1 - passes
      ---
      duration_ms: *
      ...
    # Subtest: fails
    not ok 2 - fails
      ---
      duration_ms: *
      failureType: 'testCodeFailure'
      error: 'boom'
      code: 'ERR_TEST_FAILURE'
      ...
    # Subtest: skipped
    ok 3 - skipped # SKIP not now
      ---
      duration_ms: *
      ...
    1..3
not ok 1 - parent \\# 1
  ---
  duration_ms: *
  failureType: 'subtestsFailed'
  error: '1 subtest failed'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: no reason
ok 2 - no reason # SKIP
  ---
  duration_ms: *
  ...
# Subtest: todo with reason
ok 3 - todo with reason # TODO later
  ---
  duration_ms: *
  ...
1..3
# tests 3
# pass 0
# fail 1
# cancelled 0
# skipped 1
# todo 1
# duration_ms *
`,
  },
  {
    name: "a failing todo subtest does not fail its parent, and counts as todo",
    flags: [],
    source: `
const test = require('vorn:test');
test('parent', async (t) => {
  await t.test('broken', { todo: true }, () => { throw new Error('known'); });
});
test('top todo', { todo: 'soon' }, () => { throw new Error('known too'); });
`,
    status: 0,
    report: `
TAP version 13
# Subtest: parent
    # Subtest: broken
    not ok 1 - broken # TODO
      ---
      duration_ms: *
      failureType: 'testCodeFailure'
      error: 'known'
      code: 'ERR_TEST_FAILURE'
      ...
    1..1
ok 1 - parent
  ---
  duration_ms: *
  ...
# Subtest: top todo
not ok 2 - top todo # TODO soon
  ---
  duration_ms: *
  failureType: 'testCodeFailure'
  error: 'known too'
  code: 'ERR_TEST_FAILURE'
  ...
1..2
# tests 2
# pass 1
# fail 0
# cancelled 0
# skipped 0
# todo 1
# duration_ms *
`,
  },
  {
    name: "describe and it, with hooks and a done callback",
    flags: [],
    source: `
const { describe, it, beforeEach, afterEach } = require('vorn:test');
describe('suite', () => {
  beforeEach(function() { console.log('# before ' + this.name); });
  it('sync', () => {});
  it('callback', (done) => { setTimeout(done, 5); });
  describe('inner', () => { it('deep', () => {}); });
  it.skip('skipped');
  it.todo('todo');
});
`,
    status: 0,
    report: `
TAP version 13
# before sync
# Subtest: suite
    # Subtest: sync
    ok 1 - sync
      ---
      duration_ms: *
      ...
# before callback
    # Subtest: callback
    ok 2 - callback
      ---
      duration_ms: *
      ...
# before inner
    # Subtest: inner
        # Subtest: deep
        ok 1 - deep
          ---
          duration_ms: *
          ...
        1..1
    ok 3 - inner
      ---
      duration_ms: *
      ...
# before skipped
    # Subtest: skipped
    ok 4 - skipped # SKIP
      ---
      duration_ms: *
      ...
# before todo
    # Subtest: todo
    ok 5 - todo # TODO
      ---
      duration_ms: *
      ...
    1..5
ok 1 - suite
  ---
  duration_ms: *
  ...
1..1
# tests 1
# pass 1
# fail 0
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "a describe that throws fails with the thrown error and runs nothing",
    flags: [],
    source: `
const { describe, it } = require('vorn:test');
describe('broken', () => {
  it('declared', () => { console.log('ran'); });
  throw new Error('declaration failed');
});
`,
    status: 1,
    report: `
TAP version 13
# Subtest: broken
    # Subtest: declared
    not ok 1 - declared
      ---
      duration_ms: *
      failureType: 'cancelledByParent'
      error: 'test did not finish before its parent and was cancelled'
      code: 'ERR_TEST_FAILURE'
      ...
    1..1
not ok 1 - broken
  ---
  duration_ms: *
  failureType: 'testCodeFailure'
  error: 'declaration failed'
  code: 'ERR_TEST_FAILURE'
  ...
1..1
# tests 1
# pass 0
# fail 1
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "callback misuse, timeouts and cancelled subtests",
    flags: [],
    source: `
const test = require('vorn:test');
test('callback and promise', async (t, done) => {});
test('done three times', (t, done) => { done(); done(); done(); });
test('done with an error', (t, done) => { done(new Error('via done')); });
test('times out', { timeout: 10 }, async (t) => {
  t.test('never ends', () => new Promise(() => {}));
  await new Promise((r) => setTimeout(r, 1000));
});
`,
    status: 1,
    report: `
TAP version 13
# Subtest: callback and promise
not ok 1 - callback and promise
  ---
  duration_ms: *
  failureType: 'callbackAndPromisePresent'
  error: 'passed a callback but also returned a Promise'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: done three times
not ok 2 - done three times
  ---
  duration_ms: *
  failureType: 'multipleCallbackInvocations'
  error: 'callback invoked multiple times'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: done with an error
not ok 3 - done with an error
  ---
  duration_ms: *
  failureType: 'testCodeFailure'
  error: 'via done'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: times out
    # Subtest: never ends
    not ok 1 - never ends
      ---
      duration_ms: *
      failureType: 'cancelledByParent'
      error: 'test did not finish before its parent and was cancelled'
      code: 'ERR_TEST_FAILURE'
      ...
    1..1
not ok 4 - times out
  ---
  duration_ms: *
  failureType: 'testTimeoutFailure'
  error: 'test timed out after 10ms'
  code: 'ERR_TEST_FAILURE'
  ...
1..4
# tests 4
# pass 0
# fail 3
# cancelled 1
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "a failing hook fails the test with its cause",
    flags: [],
    source: `
const { describe, it, before } = require('vorn:test');
describe('hooked', () => {
  before(() => { throw new Error('setup broke'); });
  it('never runs', () => {});
});
`,
    status: 1,
    report: `
TAP version 13
# Subtest: hooked
    # Subtest: never runs
    not ok 1 - never runs
      ---
      duration_ms: *
      failureType: 'cancelledByParent'
      error: 'test did not finish before its parent and was cancelled'
      code: 'ERR_TEST_FAILURE'
      ...
    1..1
not ok 1 - hooked
  ---
  duration_ms: *
  failureType: 'hookFailed'
  error: 'failed running before hook'
  code: 'ERR_TEST_FAILURE'
  ...
1..1
# tests 1
# pass 0
# fail 1
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "asynchronous errors are charged to their test or reported as a warning",
    flags: [],
    source: `
const test = require('vorn:test');
test('throws later', async () => {
  setTimeout(() => { throw new Error('async boom'); }, 1);
  await new Promise((r) => setTimeout(r, 100));
});
test('rejects after the end', () => {
  setTimeout(() => { Promise.reject(new Error('too late')); }, 10);
});
test('keeps the loop busy', () => new Promise((r) => setTimeout(r, 50)));
`,
    status: 1,
    report: `
TAP version 13
# Subtest: throws later
not ok 1 - throws later
  ---
  duration_ms: *
  failureType: 'uncaughtException'
  error: 'async boom'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: rejects after the end
ok 2 - rejects after the end
  ---
  duration_ms: *
  ...
# Subtest: keeps the loop busy
ok 3 - keeps the loop busy
  ---
  duration_ms: *
  ...
1..3
# Warning: Test "rejects after the end" generated asynchronous activity after the test ended. This activity created the error "Error: too late" and would have caused the test to fail, but instead triggered an unhandledRejection event.
# tests 3
# pass 2
# fail 1
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "a test made after its parent finished is attached to the root",
    flags: [],
    source: `
const test = require('vorn:test');
test('parent', (t) => {
  setTimeout(() => t.test('orphan', () => {}), 10);
});
test('waits', () => new Promise((r) => setTimeout(r, 40)));
`,
    status: 1,
    report: `
TAP version 13
# Subtest: parent
ok 1 - parent
  ---
  duration_ms: *
  ...
# Subtest: waits
ok 2 - waits
  ---
  duration_ms: *
  ...
# Subtest: orphan
not ok 3 - orphan
  ---
  duration_ms: *
  failureType: 'parentAlreadyFinished'
  error: 'test could not be started because its parent finished'
  code: 'ERR_TEST_FAILURE'
  ...
1..3
# tests 3
# pass 2
# fail 1
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "diagnostics, context names and escaped names",
    flags: [],
    source: `
const test = require('vorn:test');
test('tab\\tand\\\\backslash', (t) => {
  t.diagnostic('line one\\nline two # hash');
  t.diagnostic(t.name);
});
test('skips itself', (t) => { t.skip('found out'); });
test('todo itself', (t) => { t.todo(); });
`,
    status: 0,
    report: `
TAP version 13
# Subtest: tab\\tand\\\\backslash
ok 1 - tab\\tand\\\\backslash
  ---
  duration_ms: *
  ...
# line one\\nline two \\# hash
# tab\\tand\\\\backslash
# Subtest: skips itself
ok 2 - skips itself # SKIP found out
  ---
  duration_ms: *
  ...
# Subtest: todo itself
ok 3 - todo itself # TODO
  ---
  duration_ms: *
  ...
1..3
# tests 3
# pass 1
# fail 0
# cancelled 0
# skipped 1
# todo 1
# duration_ms *
`,
  },
  {
    name: "--test-only runs only tests marked only",
    flags: ["--test-only"],
    source: `
const test = require('vorn:test');
test('plain', () => { throw new Error('ran'); });
test('marked', { only: true }, async (t) => {
  t.runOnly(true);
  await t.test('not marked', () => { throw new Error('ran'); });
  await t.test('marked too', { only: true }, () => {});
});
`,
    status: 0,
    report: `
TAP version 13
# Subtest: plain
ok 1 - plain # SKIP 'only' option not set
  ---
  duration_ms: *
  ...
# Subtest: marked
    # Subtest: not marked
    ok 1 - not marked # SKIP 'only' option not set
      ---
      duration_ms: *
      ...
    # Subtest: marked too
    ok 2 - marked too
      ---
      duration_ms: *
      ...
    1..2
ok 2 - marked
  ---
  duration_ms: *
  ...
1..2
# tests 2
# pass 1
# fail 0
# cancelled 0
# skipped 1
# todo 0
# duration_ms *
`,
  },
  {
    name: "--test-name-pattern skips names that do not match",
    flags: ["--test-name-pattern=/^a/i"],
    source: `
const { test, beforeEach } = require('vorn:test');
beforeEach(() => console.log('# hook ran'));
test('Apple', () => {});
test('banana', () => { throw new Error('ran'); });
test('avocado', () => {});
`,
    status: 0,
    report: `
TAP version 13
# hook ran
# Subtest: Apple
ok 1 - Apple
  ---
  duration_ms: *
  ...
# hook ran
# Subtest: banana
ok 2 - banana # SKIP test name does not match pattern
  ---
  duration_ms: *
  ...
# hook ran
# Subtest: avocado
ok 3 - avocado
  ---
  duration_ms: *
  ...
1..3
# tests 3
# pass 2
# fail 0
# cancelled 0
# skipped 1
# todo 0
# duration_ms *
`,
  },
  {
    name: "expected and actual objects, and a multi-line message",
    flags: [],
    source: `
const test = require('vorn:test');
const assert = require('assert');
test('deep', () => { assert.deepStrictEqual({ a: 1, b: 'x' }, { a: 2 }); });
test('not an error', () => { throw 'plain string'; });
`,
    status: 1,
    report: `
TAP version 13
# Subtest: deep
not ok 1 - deep
  ---
  duration_ms: *
  failureType: 'testCodeFailure'
  error: |
    Expected values to be strictly deep-equal:
    + actual - expected
    
      {
    +   a: 1,
    +   b: 'x'
    -   a: 2
      }
  code: 'ERR_ASSERTION'
  a: 2
  a: 1
  b: 'x'
  operator: 'deepStrictEqual'
  ...
# Subtest: not an error
not ok 2 - not an error
  ---
  duration_ms: *
  failureType: 'testCodeFailure'
  error: 'plain string'
  code: 'ERR_TEST_FAILURE'
  ...
1..2
# tests 2
# pass 0
# fail 2
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "an aborted signal cancels its test",
    flags: [],
    source: `
const test = require('vorn:test');
const controller = new AbortController();
test('aborted', { signal: controller.signal }, async (t) => {
  setTimeout(() => controller.abort(new Error('stop now')), 10);
  await new Promise((r) => setTimeout(r, 1000));
});
test('aborted before it starts', { signal: AbortSignal.abort() }, () => { throw new Error('ran'); });
`,
    status: 1,
    report: `
TAP version 13
# Subtest: aborted
not ok 1 - aborted
  ---
  duration_ms: *
  error: 'stop now'
  ...
# Subtest: aborted before it starts
not ok 2 - aborted before it starts
  ---
  duration_ms: *
  error: 'This operation was aborted'
  code: 20
  ...
1..2
# tests 2
# pass 0
# fail 0
# cancelled 2
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "a suite with concurrency runs its tests together, reported in order",
    flags: [],
    source: `
const { describe, it } = require('vorn:test');
const order = [];
describe('together', { concurrency: 3 }, () => {
  it('slow', () => new Promise((r) => setTimeout(() => { order.push('slow'); r(); }, 40)));
  it('fast', () => { order.push('fast'); });
  it('sees both', async () => {
    await new Promise((r) => setTimeout(r, 80));
    if (order.join() !== 'fast,slow') throw new Error(order.join());
  });
});
`,
    status: 0,
    report: `
TAP version 13
# Subtest: together
    # Subtest: slow
    ok 1 - slow
      ---
      duration_ms: *
      ...
    # Subtest: fast
    ok 2 - fast
      ---
      duration_ms: *
      ...
    # Subtest: sees both
    ok 3 - sees both
      ---
      duration_ms: *
      ...
    1..3
ok 1 - together
  ---
  duration_ms: *
  ...
1..1
# tests 1
# pass 1
# fail 0
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "a test that ends the process: what is unfinished is cancelled and reported",
    flags: [],
    source: `
const test = require('vorn:test');
test('passes', () => {});
test('exits', () => { process.exit(0); });
test('never runs', () => {});
`,
    status: 1,
    report: `
TAP version 13
# Subtest: passes
ok 1 - passes
  ---
  duration_ms: *
  ...
# Subtest: exits
not ok 2 - exits
  ---
  duration_ms: *
  failureType: 'cancelledByParent'
  error: 'test did not finish before the process exited'
  code: 'ERR_TEST_FAILURE'
  ...
# Subtest: never runs
not ok 3 - never runs
  ---
  duration_ms: *
  failureType: 'cancelledByParent'
  error: 'test did not finish before the process exited'
  code: 'ERR_TEST_FAILURE'
  ...
1..3
# tests 3
# pass 1
# fail 0
# cancelled 2
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "top-level before and after hooks run once around the tests",
    flags: [],
    source: `
const { test, before, after, describe, it } = require('vorn:test');
before(() => console.log('# root before'));
after(async () => { await new Promise((r) => setTimeout(r, 10)); console.log('# root after'); });
test('one', () => {});
describe('suite', () => { it('two', () => {}); });
`,
    status: 0,
    report: `
TAP version 13
# root before
# Subtest: one
ok 1 - one
  ---
  duration_ms: *
  ...
# Subtest: suite
    # Subtest: two
    ok 1 - two
      ---
      duration_ms: *
      ...
    1..1
ok 2 - suite
  ---
  duration_ms: *
  ...
# root after
1..2
# tests 2
# pass 2
# fail 0
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
  {
    name: "failing top-level hooks fail the tests and the run",
    flags: [],
    source: `
const { test, before, after } = require('vorn:test');
before(() => { throw new Error('setup broke'); });
after(() => { throw new Error('teardown broke'); });
test('one', () => {});
`,
    status: 1,
    report: `
TAP version 13
# Subtest: one
not ok 1 - one
  ---
  duration_ms: *
  failureType: 'hookFailed'
  error: 'failed running before hook'
  code: 'ERR_TEST_FAILURE'
  ...
1..1
# failed running after hook: Error: teardown broke
# tests 1
# pass 0
# fail 1
# cancelled 0
# skipped 0
# todo 0
# duration_ms *
`,
  },
];

const { write } = tempTree('vorn-test-tree-');
for (const { name, flags, source, status, report } of cases) {
  const file = write(`${cases.findIndex((c) => c.name === name)}.js`, source);
  const child = runVorn([...flags, file]);
  assert.strictEqual(child.stdout, report.slice(1), name);
  assert.strictEqual(child.status, status, name);
}
