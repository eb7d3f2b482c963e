'use strict';
// A two-worker echo cluster under both scheduling policies, with socat as
// the client: every connection is answered, by both workers.

const assert = require('assert');
const cp = require('child_process');
const path = require('path');
const { mustCall } = require('../common.js');

const fixture = path.join(__dirname, '../../fixtures/cluster/echo-cluster.js');

function ask(port) {
  return cp.execFileSync('socat', ['-', `TCP:127.0.0.1:${port}`],
                         { input: '', encoding: 'utf8' });
}

// [policy variable, expected policy number]
for (const [variable, policy] of [['rr', 2], ['none', 1], [undefined, 2]]) {
  const env = { ...process.env, VORN_CLUSTER_SCHED_POLICY: variable };
  if (variable === undefined) delete env.VORN_CLUSTER_SCHED_POLICY;
  const primary = cp.spawn(process.execPath, [fixture],
                           { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let line = '';
  primary.stdout.setEncoding('utf8').on('data', function onData(chunk) {
    line += chunk;
    if (!line.includes('\n')) return;
    primary.stdout.removeListener('data', onData);
    const info = JSON.parse(line);
    assert.strictEqual(info.policy, policy);
    const counts = {};
    // The operating system may favour one worker; ask until both answered.
    for (let i = 0; i < 200 && Object.keys(counts).length < 2; i++) {
      const id = ask(info.port);
      counts[id] = (counts[id] || 0) + 1;
    }
    assert.deepStrictEqual(Object.keys(counts).sort(), ['1', '2']);
    if (policy === 2) {
      // Round robin hands strictly alternate, one connection at a time.
      assert.ok(Math.abs(counts[1] - counts[2]) <= 1, JSON.stringify(counts));
    }
    primary.stdin.end();
  });
  primary.on('close', mustCall((code, signal) => {
    assert.deepStrictEqual([code, signal], [0, null]);
  }));
}
