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

module.exports = { mustCall, mustNotCall, tempTree };
