'use strict';

// --trace-atomics-wait prints a line as each Atomics.wait starts and ends,
// with the thread that waits, where in the buffer, the expected value and
// the timeout; without the option nothing is printed.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { exitingChildEnv } = require('../common');

const script = `
  const { Worker } = require('worker_threads');
  const i32 = new Int32Array(new SharedArrayBuffer(16));
  Atomics.wait(i32, 1, 0, 10);
  Atomics.wait(i32, 2, 5, 10);
  const w = new Worker(\`
    const { parentPort, workerData } = require('worker_threads');
    parentPort.postMessage('waiting');
    Atomics.wait(workerData, 0, 0);
  \`, { eval: true, workerData: i32 });
  w.on('message', () => {
    const t = setInterval(() => {
      if (Atomics.notify(i32, 0, 1) === 1) clearInterval(t);
    }, 5);
  });
`;

const line = (thread, offset, value, timeout, what) =>
  new RegExp(`^\\(vorn:\\d+\\) \\[Thread ${thread}\\] Atomics\\.wait\\(0x[0-9a-f]+ \\+ ${offset}, ` +
             `${value}, ${timeout}\\) ${what}$`);

{
  const child = spawnSync(process.execPath, ['--trace-atomics-wait', '-e', script],
                          { encoding: 'utf8', env: exitingChildEnv() });
  assert.strictEqual(child.status, 0, child.stderr);
  const lines = child.stderr.trim().split('\n');
  const expected = [
    line(0, 4, 0, 10, 'started'),
    line(0, 4, 0, 10, 'timed out'),
    line(0, 8, 5, 10, 'started'),
    line(0, 8, 5, 10, 'did not wait because the values mismatched'),
    line(1, 0, 0, 'inf', 'started'),
    line(1, 0, 0, 'inf', 'was woken up by another thread'),
  ];
  assert.strictEqual(lines.length, expected.length, child.stderr);
  expected.forEach((pattern, i) => assert.match(lines[i], pattern));
}

{
  const child = spawnSync(process.execPath, ['-e', script],
                          { encoding: 'utf8', env: exitingChildEnv() });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stderr, '');
}
