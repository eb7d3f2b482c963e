'use strict';
// Helpers shared by the script tests: call-count checks, verified when the
// process exits, and temporary file trees.

const assert = require('assert');

const checks = [];

function mustCall(fn = () => {}, times = 1) {
  const rec = { fn: fn.name || '<anonymous>', times, calls: 0, stack: new Error().stack };
  checks.push(rec);
  return function(...args) {
    rec.calls++;
    return fn.apply(this, args);
  };
}

function mustNotCall(msg = 'function should not have been called') {
  return function mustNotCall(...args) {
    assert.fail(`${msg} (called with ${args.length} argument(s))`);
  };
}

process.on('exit', () => {
  for (const c of checks)
    assert.strictEqual(c.calls, c.times, `${c.fn} called ${c.calls} times, not ${c.times}\n${c.stack}`);
});

// A fresh temporary directory (its real path), removed when the process
// exits, and a writer of files below it that makes their directories.
function tempTree(prefix) {
  const fs = require('fs');
  const os = require('os');
  const path = require('path');
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
  process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
  function write(relative, data) {
    const file = path.join(root, relative);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, data);
    return file;
  }
  return { root, write };
}

// The environment for a child that ends through process.exit() or an
// uncaught exception: those exits leave the engine in place on purpose (no
// teardown runs with native frames on the stack), so in sanitizer builds the
// leak checker would report everything the engine holds, bury the child's
// own output and change its exit status. Processes that end normally keep
// the leak check.
function exitingChildEnv(env = process.env) {
  const asan = env.ASAN_OPTIONS;
  return { ...env, ASAN_OPTIONS: asan ? `${asan}:detect_leaks=0` : 'detect_leaks=0' };
}

module.exports = { mustCall, mustNotCall, tempTree, exitingChildEnv };
