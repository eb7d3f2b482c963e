'use strict';
// The VornTracing domain over an in-process session: the category list,
// refused configurations, batches of recorded events that all arrive
// before tracingComplete, and the refusal in a worker's session.
const { mustCall } = require('../common');
const assert = require('assert');
const fs = require('fs');
const inspector = require('inspector');
const { getEnabledCategories } = require('trace_events');
const { Worker } = require('worker_threads');

function post(session, method, params) {
  let reply;
  session.post(method, params, (error, result) => { reply = { error, result }; });
  assert.ok(reply, `${method} answered before post() returned`);
  return reply;
}

const session = new inspector.Session();
session.connect();

assert.deepStrictEqual(post(session, 'VornTracing.getCategories').result, {
  categories: [
    'vorn', 'vorn.async_hooks', 'vorn.bootstrap', 'vorn.console',
    'vorn.dns.native', 'vorn.environment', 'vorn.fs.async', 'vorn.fs.sync',
    'vorn.fs_dir.async', 'vorn.fs_dir.sync', 'vorn.http', 'vorn.net.native',
    'vorn.perf', 'vorn.perf.timerify', 'vorn.perf.usertiming',
    'vorn.promises.rejections', 'vorn.threadpoolwork.async',
    'vorn.threadpoolwork.sync', 'vorn.vm.script', 'v8',
  ],
});

// Configurations that start nothing: [params, error message].
const invalid = /^Inspector error -32602: Invalid parameters/;
for (const [params, message] of [
  [{ traceConfig: { includedCategories: [] } },
   'Inspector error -32000: At least one category should be enabled'],
  [undefined, invalid],
  [{}, invalid],
  [{ traceConfig: 'vorn' }, invalid],
  [{ traceConfig: { recordMode: 1, includedCategories: ['vorn'] } }, invalid],
  [{ traceConfig: { includedCategories: 'vorn' } }, invalid],
  [{ traceConfig: { includedCategories: ['vorn', 2] } }, invalid],
]) {
  const { error } = post(session, 'VornTracing.start', params);
  assert.ok(error, JSON.stringify(params));
  assert.match(error.message, typeof message === 'string' ?
    new RegExp(`^${message.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`) : message);
  assert.strictEqual(getEnabledCategories(), undefined);
}

// Stopping without a recording still ends the trace.
{
  const seen = [];
  const listener = (m) => seen.push(m.method);
  session.on('inspectorNotification', listener);
  assert.strictEqual(post(session, 'VornTracing.stop').error, null);
  assert.deepStrictEqual(seen, ['VornTracing.tracingComplete']);
  session.off('inspectorNotification', listener);
}

// A recording: duplicates collapse, the record mode is not looked at, a
// second start is refused, and every batch comes before tracingComplete.
{
  const seen = [];
  session.on('inspectorNotification', (m) => {
    if (m.method.startsWith('VornTracing.')) seen.push(m);
  });
  assert.strictEqual(post(session, 'VornTracing.start', {
    traceConfig: {
      recordMode: 'no such mode',
      includedCategories: ['vorn.fs.sync', 'vorn.fs.sync'],
    },
  }).error, null);
  assert.strictEqual(getEnabledCategories(), 'vorn.fs.sync');
  assert.strictEqual(
    post(session, 'VornTracing.start',
         { traceConfig: { includedCategories: ['vorn'] } }).error.message,
    'Inspector error -32000: Call VornTracing::end to stop tracing before ' +
    'updating the config');

  for (let i = 0; i < 3; i++) fs.statSync(__filename);
  assert.strictEqual(post(session, 'VornTracing.stop').error, null);
  assert.strictEqual(getEnabledCategories(), undefined);

  const methods = seen.map((m) => m.method);
  assert.strictEqual(methods.at(-1), 'VornTracing.tracingComplete');
  assert.ok(methods.length >= 2);
  assert.ok(methods.slice(0, -1).every((m) => m === 'VornTracing.dataCollected'),
            methods.join());
  const events = seen.slice(0, -1).flatMap((m) => m.params.value);
  const stats = events.filter((e) => e.name === 'fs.sync.stat').map((e) => e.ph);
  assert.deepStrictEqual(stats, ['B', 'E', 'B', 'E', 'B', 'E']);
  for (const e of events)
    for (const key of ['pid', 'tid', 'ts', 'ph', 'cat', 'name'])
      assert.ok(key in e, `${key} in ${JSON.stringify(e)}`);

  // Stopped: a new recording may start, and closing the session while it
  // records ends it without a word.
  assert.strictEqual(post(session, 'VornTracing.start',
                          { traceConfig: { includedCategories: ['vorn'] } }).error,
                     null);
  seen.length = 0;
  session.disconnect();
  assert.strictEqual(getEnabledCategories(), undefined);
  setImmediate(mustCall(() => assert.deepStrictEqual(seen, [])));
}

// Only the main thread's sessions change what the process records.
const worker = new Worker(`
  const inspector = require('inspector');
  const session = new inspector.Session();
  session.connect();
  session.post('VornTracing.start',
               { traceConfig: { includedCategories: ['vorn'] } },
               (error) => require('worker_threads').parentPort.postMessage(error.message));
`, { eval: true });
worker.on('message', mustCall((message) => {
  assert.strictEqual(message, 'Inspector error -32000: Tracing properties can ' +
                     'only be changed through main thread sessions');
}));
