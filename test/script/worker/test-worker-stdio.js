'use strict';
// Worker stdio: to the parent's streams by default, readable from the
// worker object with the options, stdin both ways, all before "exit".
const common = require('../common');
const assert = require('assert');
const { spawnSync } = require('child_process');
const { Worker } = require('worker_threads');

if (process.argv[2] === 'child') {
  const w = new Worker(`
    console.log('out line');
    console.error('err line');
    process.stdout.write('x'.repeat(100000) + '\\n');
    process.exit(0);`, { eval: true });
  w.on('exit', () => process.stdout.write('parent saw exit\n'));
  return;
}

// Without options the text reaches the parent's descriptors, before "exit".
{
  const r = spawnSync(process.execPath, [__filename, 'child'], { encoding: 'utf8' });
  assert.strictEqual(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n');
  assert.deepStrictEqual([lines[0], lines[1].length, lines[2]], ['out line', 100000, 'parent saw exit']);
  assert.strictEqual(r.stderr, 'err line\n');
}

function collect(stream) {
  let text = '';
  stream.setEncoding('utf8');
  stream.on('data', (d) => { text += d; });
  return new Promise((resolve) => stream.on('end', () => resolve(text)));
}

// With the options: only the worker object's streams see it.
(async () => {
  const w = new Worker(`
    process.stdin.setEncoding('utf8');
    let input = '';
    process.stdin.on('data', (d) => { input += d; });
    process.stdin.on('end', () => {
      process.stdout.write('got ' + input);
      console.error('to err');
    });`, { eval: true, stdin: true, stdout: true, stderr: true });
  w.stdin.write('hello ');
  w.stdin.end('world');
  const [out, err] = await Promise.all([collect(w.stdout), collect(w.stderr)]);
  assert.strictEqual(out, 'got hello world');
  assert.strictEqual(err, 'to err\n');

  // Without stdin the worker's stdin ends at once.
  const ended = new Worker(`
    process.stdin.on('end', () => require('worker_threads').parentPort.postMessage('ended'));
    process.stdin.resume();`, { eval: true });
  assert.strictEqual(await new Promise((resolve) => ended.once('message', resolve)), 'ended');
  assert.strictEqual(w.stdin === null, false);
  assert.strictEqual(ended.stdin, null);
})().then(common.mustCall());
