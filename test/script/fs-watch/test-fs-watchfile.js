'use strict';

// Stat polling: watchFile sees changes (also of a file that appears later),
// one watcher per absolute path, unwatchFile stops it once no listener is
// left, and nothing keeps the process alive afterwards.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { mustCall } = require('../common');
const { fresh } = require('../fs/tmpdir');

// A missed event would leave the watchers waiting for the runner's time-out.
setTimeout(() => assert.fail('an expected event never came'), 10000).unref();

const dir = fresh('polled');
const interval = 10;

// [label, prepare, change, options, checks of (current, previous) per call]
const cases = [
  ['write', (f) => fs.writeFileSync(f, 'a'),
   (f) => fs.appendFileSync(f, 'bc'), {}, [
     (cur, prev) => {
       assert.ok(cur instanceof fs.Stats);
       assert.strictEqual(cur.size, 3);
       assert.strictEqual(prev.size, 1);
     },
   ]],
  // A missing file is reported once with zeroed stats, then when it appears.
  ['appearing file', () => {}, (f) => {
    // Renamed into place, so that no poll sees it empty.
    fs.writeFileSync(`${f}.tmp`, 'xy');
    fs.renameSync(`${f}.tmp`, f);
  }, {}, [
    (cur, prev) => {
      assert.strictEqual(cur.nlink, 0);
      assert.strictEqual(cur.mtimeMs, 0);
      assert.strictEqual(prev.nlink, 0);
    },
    (cur, prev) => {
      assert.strictEqual(cur.size, 2);
      assert.strictEqual(prev.nlink, 0);
    },
  ]],
  ['bigint', (f) => fs.writeFileSync(f, ''),
   (f) => fs.appendFileSync(f, 'abcd'), { bigint: true }, [
     (cur, prev) => {
       assert.strictEqual(cur.size, 4n);
       assert.strictEqual(prev.size, 0n);
     },
   ]],
];

for (const [label, prepare, change, options, checks] of cases) {
  const file = path.join(dir, label.replace(' ', '-'));
  prepare(file);
  let call = 0;
  const listener = mustCall((cur, prev) => {
    checks[call++](cur, prev);
    if (call === checks.length) fs.unwatchFile(file, listener);
  }, checks.length);
  const watcher = fs.watchFile(file, { interval, ...options }, listener);
  watcher.on('stop', mustCall());
  // Later than the first poll, so that the change is seen as one.
  setTimeout(() => change(file), interval * 5);
}

// One watcher per absolute path; each unwatch with a listener removes just
// that one, and the last one stops the watcher.
{
  const file = path.join(dir, 'shared');
  fs.writeFileSync(file, '');
  const relative = path.relative(process.cwd(), file);
  const first = () => {};
  const second = () => {};
  const w1 = fs.watchFile(file, { interval }, first);
  const w2 = fs.watchFile(relative, { interval }, second);
  assert.strictEqual(w1, w2);
  w1.on('stop', mustCall());
  fs.unwatchFile(relative, first);
  assert.strictEqual(w1.listenerCount('change'), 1);
  assert.notStrictEqual(w1._handle, null);
  fs.unwatchFile(file, () => {});  // not a listener: nothing changes
  assert.strictEqual(w1.listenerCount('change'), 1);
  fs.unwatchFile(file, second);
  assert.strictEqual(w1._handle, null);
  assert.notStrictEqual(fs.watchFile(file, { interval }, first), w1);
  fs.unwatchFile(file);
}

// Without a listener every listener goes, and a later change is not seen.
{
  const file = path.join(dir, 'all');
  fs.writeFileSync(file, '');
  const never = () => assert.fail('unwatched file reported a change');
  const watcher = fs.watchFile(file, { interval }, never);
  fs.watchFile(file, never);
  fs.unwatchFile(file);
  assert.strictEqual(watcher.listenerCount('change'), 0);
  assert.strictEqual(watcher._handle, null);
  setTimeout(() => fs.writeFileSync(file, 'late'), interval * 2);
  fs.unwatchFile(file);  // no watcher any more: nothing happens
}

// Only referenced users keep the loop alive.
for (const [persistent, hasRef] of [[true, true], [false, false]]) {
  const file = path.join(dir, `ref-${persistent}`);
  const watcher = fs.watchFile(file, { persistent, interval }, () => {});
  assert.strictEqual(watcher._handle.hasRef(), hasRef);
  watcher.unref();
  assert.strictEqual(watcher._handle.hasRef(), false);
  watcher.ref();
  assert.strictEqual(watcher._handle.hasRef(), true);
  fs.unwatchFile(file);
}

// Argument errors.
for (const [call, code] of [
  [() => fs.watchFile(path.join(dir, 'x')), 'ERR_INVALID_ARG_TYPE'],
  [() => fs.watchFile(path.join(dir, 'x'), { interval: -1 }, () => {}),
   'ERR_OUT_OF_RANGE'],
  [() => fs.watchFile(1, () => {}), 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(call, { code });
}
