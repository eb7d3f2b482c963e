'use strict';

// A module that fails to link ends the process with code 1 whatever stderr
// is: a file (as under CI and log collectors), a pipe, or both outputs on
// one file. The runtime's exit once waited forever for its background work.

const assert = require('assert');
const fs = require('fs');
const { spawnSync } = require('child_process');
const { tempTree, exitingChildEnv } = require('../common');

const tree = tempTree('vorn-esm-exit-');
tree.write('c.cjs', 'module.exports = 1;\n');
const main = tree.write('main.mjs',
                        'import c from "./c.cjs";\n' +
                        'import x from "no-such-package";\n');
const log = `${tree.root}/err.txt`;

const outputs = [
  ['stderr to a file', () => ['ignore', 'ignore', fs.openSync(log, 'w')]],
  ['both to one file', () => {
    const fd = fs.openSync(log, 'w');
    return ['ignore', fd, fd];
  }],
  ['stderr to a pipe', () => ['ignore', 'ignore', 'pipe']],
];
for (const [label, stdio] of outputs) {
  const r = spawnSync(process.execPath, [main],
                      { stdio: stdio(), timeout: 20000, env: exitingChildEnv() });
  assert.strictEqual(r.signal, null, `${label}: killed after the timeout`);
  assert.strictEqual(r.status, 1, label);
  const text = r.stderr === null ? fs.readFileSync(log, 'utf8') :
    r.stderr.toString();
  assert.match(text, /ERR_MODULE_NOT_FOUND/, label);
}
