'use strict';
// Flags: --expose-internals --no-warnings

// Change notifications: the events of creating, changing, renaming and
// deleting in a watched directory, in each name encoding; start failures;
// the life cycle of the native handle; and the iterator of fs/promises.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { mustCall, mustNotCall } = require('../common');
const { fresh } = require('../fs/tmpdir');

// A missed event would leave the watchers waiting for the runner's time-out.
setTimeout(() => assert.fail('an expected event never came'), 10000).unref();
const { internalBinding } = require('internal/test/binding');
const { FSEvent } = internalBinding('fs_event_wrap');
const { UV_ENOENT, UV_ENOSPC } = internalBinding('uv');

const dir = fresh('watched');
const at = (name) => path.join(dir, name);

// [encoding, how a received name reads as text]
const encodings = [
  ['utf8', (name) => name],
  ['buffer', (name) => (assert.ok(Buffer.isBuffer(name)), name.toString())],
  ['hex', (name) => Buffer.from(name, 'hex').toString()],
];

// [label, action, expected event type, expected name]
const steps = [
  ['create', () => fs.closeSync(fs.openSync(at('a'), 'w')), 'rename', 'a'],
  ['change', () => fs.appendFileSync(at('a'), 'more'), 'change', 'a'],
  ['rename', () => fs.renameSync(at('a'), at('b')), 'rename', 'b'],
  ['delete', () => fs.unlinkSync(at('b')), 'rename', 'b'],
];

function runSteps(watchers) {
  let index = 0;
  let waiting;
  const next = () => {
    if (index === steps.length) {
      for (const { watcher } of watchers) watcher.close();
      return;
    }
    const [label, action, type, name] = steps[index++];
    waiting = new Set(watchers);
    for (const w of watchers) w.expect = { label, type, name };
    action();
  };
  for (const w of watchers) {
    w.watcher.on('change', (eventType, filename) => {
      const { expect } = w;
      if (!waiting.has(w) || eventType !== expect.type ||
          w.asText(filename) !== expect.name) {
        return;
      }
      waiting.delete(w);
      if (waiting.size === 0) next();
    });
  }
  next();
}

runSteps(encodings.map(([encoding, asText]) => {
  const watcher = fs.watch(dir, { encoding });
  watcher.on('close', mustCall());
  watcher.on('error', mustNotCall());
  return { watcher, asText };
}));

// Start failures throw at once, with the path and the "watch" call.
const missing = at('missing');
const failures = [
  ['missing path', () => fs.watch(missing),
   { code: 'ENOENT', syscall: 'watch', path: missing, filename: missing }],
  ['recursive', () => fs.watch(dir, { recursive: true }),
   { code: 'ERR_FEATURE_UNAVAILABLE_ON_PLATFORM',
     message: /watch recursively/ }],
  ['path of wrong type', () => fs.watch(42),
   { code: 'ERR_INVALID_ARG_TYPE', message: /"filename"/ }],
  ['watcher limit', () => {
    const { start } = FSEvent.prototype;
    FSEvent.prototype.start = () => UV_ENOSPC;
    try {
      fs.watch(dir);
    } finally {
      FSEvent.prototype.start = start;
    }
  }, { code: 'ENOSPC',
       message: /System limit for number of file watchers reached/ }],
];
for (const [label, call, expected] of failures)
  assert.throws(call, expected, label);

// The native handle: initialized only between a good start and close.
{
  const handle = new FSEvent();
  assert.strictEqual(handle.initialized, false);
  assert.strictEqual(handle.start(dir, false, false, 'utf8'), 0);
  assert.strictEqual(handle.initialized, true);
  handle.close();
  assert.strictEqual(handle.initialized, false);
  // Also once the close has completed and the native side is gone.
  setTimeout(mustCall(() => {
    assert.strictEqual(handle.initialized, false);
  }), 10);

  const failed = new FSEvent();
  assert.strictEqual(failed.start(missing, true, false, 'utf8'), UV_ENOENT);
  assert.strictEqual(failed.initialized, false);
  assert.throws(() => Reflect.get(FSEvent.prototype, 'initialized', {}),
                TypeError);
}

// Persistence decides whether the handle keeps the loop alive; close emits
// "close" once, on the next tick.
for (const [persistent, hasRef] of [[true, true], [false, false],
                                    [undefined, true]]) {
  const watcher = fs.watch(dir, { persistent });
  assert.strictEqual(watcher._handle.hasRef(), hasRef);
  let closed = false;
  watcher.on('close', mustCall(() => { closed = true; }));
  watcher.close();
  assert.strictEqual(closed, false);
  watcher.close();
  assert.strictEqual(watcher._handle, null);
}

// An already aborted signal closes the watcher on the next tick.
fs.watch(dir, { signal: AbortSignal.abort() }).on('close', mustCall());

// The iterator: one event per read, AbortError when aborted, and argument
// errors before anything is watched.
(async () => {
  const quiet = fresh('iterated');
  const ac = new AbortController();
  const iterating = (async () => {
    for await (const { eventType, filename } of
      fs.promises.watch(quiet, { signal: ac.signal })) {
      assert.strictEqual(eventType, 'rename');
      assert.strictEqual(filename, 'c');
      ac.abort();
    }
  })();
  setTimeout(() => fs.writeFileSync(path.join(quiet, 'c'), ''), 20);
  await assert.rejects(iterating, { name: 'AbortError' });

  const rejected = [
    [{ encoding: 'nope' }, { code: 'ERR_INVALID_ARG_VALUE',
                             message: /encoding.*is invalid encoding/ }],
    [{ persistent: 1 }, { code: 'ERR_INVALID_ARG_TYPE' }],
    [{ signal: AbortSignal.abort() }, { name: 'AbortError' }],
    ['utf8', { code: 'ERR_INVALID_ARG_TYPE' }],
  ];
  for (const [options, expected] of rejected) {
    await assert.rejects(fs.promises.watch(dir, options).next(), expected);
  }
  await assert.rejects(fs.promises.watch(missing).next(),
                       { code: 'ENOENT', syscall: 'watch' });
})().then(mustCall());
