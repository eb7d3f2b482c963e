'use strict';
// Flags: --expose-internals

// The tree watcher: directories made after the start are watched too,
// names are relative to the root, and removed directories are let go.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { mustCall } = require('../common');
const { fresh } = require('../fs/tmpdir');

// A missed event would leave the watchers waiting for the runner's time-out.
setTimeout(() => assert.fail('an expected event never came'), 10000).unref();
const { FSWatcher, kFSWatchStart, watch } =
  require('internal/fs/recursive_watch');

const root = fresh('tree');
fs.mkdirSync(path.join(root, 'old'));
const at = (...names) => path.join(root, ...names);

// [action, expected event type, expected name relative to the root]
const steps = [
  [() => fs.writeFileSync(at('old', 'f'), ''), 'rename', 'old/f'],
  [() => fs.mkdirSync(at('old', 'new')), 'rename', 'old/new'],
  [() => fs.writeFileSync(at('old', 'new', 'g'), 'x'), 'change', 'old/new/g'],
  [() => fs.rmSync(at('old'), { recursive: true }), 'rename', 'old'],
];

const watcher = new FSWatcher();
watcher[kFSWatchStart](root);
watcher.on('close', mustCall());
let index = 0;
const next = () => {
  if (index === steps.length) return watcher.close();
  steps[index][0]();
};
watcher.on('change', (eventType, filename) => {
  if (index === steps.length) return;
  const [, type, name] = steps[index];
  if (eventType === type && filename === name) {
    index++;
    next();
  }
});
next();

for (const [options, code] of [
  [{ encoding: 'nope' }, 'ERR_INVALID_ARG_VALUE'],
  [{ persistent: 'yes' }, 'ERR_INVALID_ARG_TYPE'],
  ['utf8', 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => new FSWatcher(options), { code });
}

// The iterator ends with an AbortError when its signal aborts.
(async () => {
  const quiet = fresh('tree-iterated');
  fs.mkdirSync(path.join(quiet, 'sub'));
  const ac = new AbortController();
  setTimeout(() => fs.writeFileSync(path.join(quiet, 'sub', 'h'), ''), 20);
  await assert.rejects(async () => {
    for await (const { eventType, filename } of
      watch(quiet, { signal: ac.signal, encoding: 'buffer' })) {
      assert.strictEqual(eventType, 'rename');
      assert.deepStrictEqual(filename, Buffer.from('sub/h'));
      ac.abort();
    }
  }, { name: 'AbortError' });
})().then(mustCall());
