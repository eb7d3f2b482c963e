'use strict';
// Worker construction: entry forms, workerData, argv, env forms, execArgv,
// resource limits read back, and the coded errors of bad options.
const common = require('../common');
const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');
const { Worker, SHARE_ENV, isMainThread, threadId, resourceLimits } =
  require('worker_threads');

assert.strictEqual(isMainThread, true);
assert.strictEqual(threadId, 0);
assert.deepStrictEqual(resourceLimits, {});

const { root, write } = common.tempTree('worker-options-');
const file = write('entry.js', `
  const { parentPort, workerData } = require('worker_threads');
  parentPort.postMessage({ workerData, argv: process.argv.slice(2), file: __filename });
`);

function firstMessage(entry, options) {
  return new Promise((resolve, reject) => {
    const w = new Worker(entry, options);
    w.once('message', resolve);
    w.on('error', reject);
  });
}

const report = `
  const wt = require('worker_threads');
  wt.parentPort.postMessage({
    workerData: wt.workerData, isMainThread: wt.isMainThread,
    threadId: wt.threadId, limits: wt.resourceLimits,
    env: process.env.WORKER_TEST_VAR, argv: process.argv.slice(2),
    execArgv: process.execArgv,
  });`;

(async () => {
  // Entry forms.
  for (const entry of [file, pathToFileURL(file), './' + path.relative(process.cwd(), file)]) {
    if (typeof entry === 'string' && !entry.startsWith('/') && !entry.startsWith('./')) continue;
    const m = await firstMessage(entry, { workerData: { n: 1 }, argv: ['a', 2] });
    assert.deepStrictEqual(m, { workerData: { n: 1 }, argv: ['a', '2'], file });
  }
  assert.strictEqual(
    await firstMessage(new URL('data:text/javascript,import { parentPort } from "worker_threads"; parentPort.postMessage(42)')),
    42);

  // Values seen inside.
  process.env.WORKER_TEST_VAR = 'parent';
  const inside = await firstMessage(report, { eval: true, workerData: [1, 2] });
  assert.deepStrictEqual(inside.workerData, [1, 2]);
  assert.strictEqual(inside.isMainThread, false);
  assert(inside.threadId > 0);
  assert.strictEqual(inside.env, 'parent');
  assert.strictEqual(inside.limits.stackSizeMb, 4);
  assert(inside.limits.maxOldGenerationSizeMb > 0);
  assert(inside.limits.maxYoungGenerationSizeMb > 0);

  // Resource limits as given, the smallest stack raised to 192 KiB.
  const limited = await firstMessage(report, {
    eval: true,
    resourceLimits: { stackSizeMb: 0.1, maxOldGenerationSizeMb: 1, maxYoungGenerationSizeMb: 2 },
  });
  assert.strictEqual(limited.limits.stackSizeMb, 0.1875);
  assert.strictEqual(limited.limits.maxOldGenerationSizeMb, 2);
  assert.strictEqual(limited.limits.maxYoungGenerationSizeMb, 2);

  // The smallest stack still runs real script (recursion included).
  assert.strictEqual(await firstMessage(`
    function depth(n) { return n === 0 ? 0 : 1 + depth(n - 1); }
    require('worker_threads').parentPort.postMessage(depth(200) + JSON.parse('[1]')[0]);
  `, { eval: true, resourceLimits: { stackSizeMb: 0.01 } }), 201);

  // A stack overflow in a worker is an error there, not a crash.
  await new Promise((resolve) => {
    const w = new Worker('function f() { f(); } f()', { eval: true, resourceLimits: { stackSizeMb: 0.25 } });
    w.on("error", common.mustCall((err) => assert(err instanceof Error)));
    w.on('exit', common.mustCall((code) => { assert.strictEqual(code, 1); resolve(); }));
  });

  // Environment forms: copy, explicit object, shared store.
  const copy = await firstMessage(
    report + 'process.env.WORKER_TEST_VAR = "changed";', { eval: true });
  assert.strictEqual(copy.env, 'parent');
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.strictEqual(process.env.WORKER_TEST_VAR, 'parent');
  assert.strictEqual(
    (await firstMessage(report, { eval: true, env: { WORKER_TEST_VAR: 5 } })).env, '5');
  await new Promise((resolve) => {
    const w = new Worker('process.env.WORKER_TEST_VAR = "shared"', { eval: true, env: SHARE_ENV });
    w.on('exit', resolve);
  });
  assert.strictEqual(process.env.WORKER_TEST_VAR, 'shared');

  // execArgv is the worker's own.
  assert.deepStrictEqual(
    (await firstMessage(report, { eval: true, execArgv: ['--no-warnings'] })).execArgv,
    ['--no-warnings']);

  // Bad options.
  const bad = [
    [() => new Worker('x.js'), { code: 'ERR_WORKER_PATH' }],
    [() => new Worker(5), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => new Worker(new URL('http://example.com/')), { code: 'ERR_INVALID_URL_SCHEME' }],
    [() => new Worker({}, { eval: true }), { code: 'ERR_INVALID_ARG_VALUE' }],
    [() => new Worker('1', { eval: true, env: 5 }), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => new Worker('1', { eval: true, execArgv: 'x' }), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => new Worker('1', { eval: true, execArgv: ['--no-such-option'] }), {
      code: 'ERR_WORKER_INVALID_EXEC_ARGV',
      message: 'Initiated Worker with invalid execArgv flags: --no-such-option',
    }],
    [() => new Worker('1', { eval: true, env: { VORN_OPTIONS: '--no-such-option' } }), {
      code: 'ERR_WORKER_INVALID_EXEC_ARGV',
      message: /^Initiated Worker with invalid VORN_OPTIONS env variable: /,
    }],
    [() => new Worker('1', { eval: true, argv: 'x' }), { code: 'ERR_INVALID_ARG_TYPE' }],
  ];
  for (const [fn, expected] of bad) assert.throws(fn, expected);
  void root;
})().then(common.mustCall());
