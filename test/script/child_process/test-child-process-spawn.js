'use strict';
// Asynchronous children: events and their order, exit codes and signals,
// spawn failures, kill, environment and shell handling, and whole output.

const assert = require('assert');
const cp = require('child_process');
const { mustCall, mustNotCall } = require('../common.js');

function run(file, args, options, check) {
  const child = cp.spawn(file, args, options);
  const events = [];
  let stdout = '';
  child.stdout?.setEncoding('utf8').on('data', (d) => { stdout += d; });
  child.on('spawn', () => events.push('spawn'));
  child.on('exit', (code, signal) => events.push(['exit', code, signal]));
  child.on('error', (err) => events.push(['error', err.code]));
  child.on('close', mustCall((code, signal) => {
    events.push(['close', code, signal]);
    check({ child, events, stdout });
  }));
  return child;
}

// Exit codes and signals: [description, script, code, signal]
const endings = [
  ['code 3', 'exit 3', 3, null],
  ['SIGTERM', 'kill -TERM $$', null, 'SIGTERM'],
  ['SIGKILL', 'kill -KILL $$', null, 'SIGKILL'],
  ['normal end', 'printf done', 0, null],
];
for (const [description, script, code, signal] of endings) {
  run('/bin/sh', ['-c', script], {}, mustCall(({ child, events }) => {
    assert.deepStrictEqual(events, ['spawn', ['exit', code, signal],
                                    ['close', code, signal]], description);
    assert.strictEqual(child.exitCode, code);
    assert.strictEqual(child.signalCode, signal);
  }));
}

// A missing program: "error" on a later tick with path and arguments, no
// "spawn", and nothing thrown.
{
  let sameTick = true;
  const child = cp.spawn('/nonexistent/prog', ['a', 'b']);
  child.on('spawn', mustNotCall());
  child.on('error', mustCall((err) => {
    assert.ok(!sameTick);
    assert.strictEqual(err.code, 'ENOENT');
    assert.strictEqual(err.syscall, 'spawn /nonexistent/prog');
    assert.strictEqual(err.path, '/nonexistent/prog');
    assert.deepStrictEqual(err.spawnargs, ['a', 'b']);
  }));
  child.on('close', mustCall());
  sameTick = false;
}

// kill: a signal name, an unknown one, and after the end.
{
  const child = cp.spawn('sleep', ['10']);
  assert.throws(() => child.kill('SIGNOPE'), { code: 'ERR_UNKNOWN_SIGNAL' });
  assert.strictEqual(child.kill('SIGINT'), true);
  assert.strictEqual(child.killed, true);
  child.on('exit', mustCall((code, signal) => {
    assert.strictEqual(signal, 'SIGINT');
    assert.strictEqual(child.kill(), false);
  }));
}

// The shell form runs /bin/sh with the joined command line.
run('echo "$0" "$1"', [], { shell: true }, mustCall(({ child, stdout }) => {
  assert.strictEqual(child.spawnfile, '/bin/sh');
  assert.deepStrictEqual(child.spawnargs, ['/bin/sh', '-c', 'echo "$0" "$1"']);
  assert.strictEqual(stdout, '/bin/sh \n');
}));

// Inherited env keys are passed, undefined values left out, and the
// caller's env object is never changed.
{
  const env = { __proto__: { FROM_PROTO: 'p' }, OWN: 'o', GONE: undefined };
  const before = JSON.stringify(Object.entries(env));
  run('env', [], { env }, mustCall(({ stdout }) => {
    const lines = stdout.trim().split('\n').sort();
    assert.deepStrictEqual(lines, ['FROM_PROTO=p', 'OWN=o']);
    assert.strictEqual(JSON.stringify(Object.entries(env)), before);
  }));
}

// cwd, argv0 and an empty environment.
run('/bin/sh', ['-c', 'pwd; echo $0; env | wc -l'],
    { cwd: '/tmp', argv0: 'named', env: {} },
    mustCall(({ stdout }) => {
      assert.deepStrictEqual(stdout.trim().split('\n').map((s) => s.trim()),
                             ['/tmp', 'named', '1']);
    }));

// stdio "inherit": the child writes straight to our descriptors.
{
  const child = cp.spawn('/bin/true', { stdio: 'inherit' });
  assert.deepStrictEqual([child.stdin, child.stdout, child.stderr],
                         [null, null, null]);
  child.on('close', mustCall((code) => assert.strictEqual(code, 0)));
}

// timeout and an abort signal kill with the kill signal.
run('sleep', ['10'], { timeout: 50, killSignal: 'SIGUSR1' },
    mustCall(({ events }) => {
      assert.deepStrictEqual(events[1], ['exit', null, 'SIGUSR1']);
    }));
{
  const controller = new AbortController();
  run('sleep', ['10'], { signal: controller.signal },
      mustCall(({ events }) => {
        assert.deepStrictEqual(events.slice(1),
                               [['error', 'ABORT_ERR'],
                                ['exit', null, 'SIGTERM'],
                                ['close', null, 'SIGTERM']]);
      }));
  setTimeout(() => controller.abort(), 20);
}

// stdin written by us, read back through the child.
{
  const child = run('cat', [], {}, mustCall(({ stdout }) => {
    assert.strictEqual(stdout, 'ping\u00e9');
  }));
  child.stdin.end('ping\u00e9');
}

// An unreferenced child does not keep this process waiting for it.
{
  const script = `const c = require('child_process').spawn('sleep', ['5'],
    { stdio: 'ignore', detached: true }); c.unref(); console.log(c.pid);`;
  const start = Date.now();
  const pid = Number(cp.execFileSync(process.execPath, ['-e', script]));
  assert.ok(Date.now() - start < 4000);
  process.kill(pid);
}
