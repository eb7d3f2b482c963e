'use strict';

// The main thread leaving through an uncaught error or process.exit while
// workers, nested ones and ones terminating or exiting themselves still run:
// the workers are stopped first, so the process ends with the main thread's
// status instead of crashing in state the exit tears down.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { exitingChildEnv } = require('../common');

const workers = `
  const { Worker } = require('worker_threads');
  const spin = 'setInterval(() => {}, 1000)';
  const nested = "new (require('worker_threads').Worker)(" + JSON.stringify(spin) +
                 ", { eval: true }); " + spin;
  const running = [1, 2, 3].map(() => new Worker(spin, { eval: true }));
  new Worker(nested, { eval: true });
  new Worker('setTimeout(() => process.exit(0), 5)', { eval: true });
`;
const endings = [
  ['an uncaught error', "setTimeout(() => { running[0].terminate(); throw new Error('boom'); }, 30);", 1],
  ['process.exit', 'setTimeout(() => { running[0].terminate(); process.exit(7); }, 30);', 7],
  ['process.exit at once', 'process.exit(3);', 3],
];
for (const [name, ending, status] of endings) {
  for (let round = 0; round < 8; round++) {
    const child = spawnSync(process.execPath, ['-e', workers + ending],
                            { encoding: 'utf8', env: exitingChildEnv() });
    assert.strictEqual(child.signal, null, `${name}, round ${round}: ${child.stderr}`);
    assert.strictEqual(child.status, status, `${name}, round ${round}: ${child.stderr}`);
  }
}
