'use strict';

// Watchers left open but not persistent (or unreferenced) let the process
// exit on its own.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { fresh } = require('../fs/tmpdir');

const dir = fresh('unref');
const file = path.join(dir, 'file');
fs.writeFileSync(file, '');
const noop = () => {};

for (const start of [
  () => fs.watch(dir, { persistent: false }),
  () => fs.watch(dir).unref(),
  () => fs.watchFile(file, { persistent: false, interval: 10 }, noop),
  () => fs.watchFile(path.join(dir, 'other'), { interval: 10 }, noop).unref(),
]) {
  start();
}

// Fires only when something still holds the loop.
setTimeout(() => assert.fail('a watcher kept the process alive'), 3000)
  .unref();
