'use strict';
// A fresh temporary directory per test, removed when the process exits, and
// the count of open descriptors to show that a group of cases leaks none.

const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-fs-'));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));

let serial = 0;
// A new empty directory below the root, so that the cases of a table do not
// see each other's files.
function fresh(name = 'case') {
  const dir = path.join(root, `${name}-${serial++}`);
  fs.mkdirSync(dir);
  return dir;
}

// Standard streams open their handles on first use (a warning may be the
// first): open them now so that they do not count as leaks.
void process.stdout;
void process.stderr;

function openDescriptors() {
  return fs.readdirSync('/proc/self/fd').length;
}

// Runs fn (sync or async) and checks that it left no descriptor open.
async function noLeak(label, fn) {
  const before = openDescriptors();
  await fn();
  // Closes of the callback forms complete on the loop: give them a turn.
  await new Promise((resolve) => setImmediate(resolve));
  assert.strictEqual(openDescriptors(), before, `${label} leaked a descriptor`);
}

module.exports = { root, fresh, noLeak, openDescriptors };
