'use strict';
// exec and execFile with their promise forms, and the synchronous forms:
// output collection, maxBuffer and timeout in both, and the errors built
// from a failed command.

const assert = require('assert');
const cp = require('child_process');
const util = require('util');
const { mustCall } = require('../common.js');

// maxBuffer, asynchronous form: [description, command, options, stdout]
const limits = [
  ['ASCII cut at the limit', 'printf "hello world"', { maxBuffer: 5 }, 'hello'],
  // Two-byte characters: no more than 5 bytes kept, no broken character.
  ['UTF-8 never exceeds the byte limit', 'printf "\\303\\251\\303\\251\\303\\251"',
   { maxBuffer: 5 }, '\u00e9\u00e9'],
  ['bytes are cut exactly', 'printf "hello world"',
   { maxBuffer: 7, encoding: 'buffer' }, Buffer.from('hello w')],
];
for (const [description, command, options, expected] of limits) {
  cp.exec(command, options, mustCall((err, stdout) => {
    assert.strictEqual(err.code, 'ERR_CHILD_PROCESS_STDIO_MAXBUFFER',
                       description);
    assert.strictEqual(err.message, 'stdout maxBuffer length exceeded');
    assert.ok(err instanceof RangeError);
    assert.deepStrictEqual(stdout, expected, description);
    assert.ok(Buffer.byteLength(stdout) <= options.maxBuffer);
  }));
}

// The limit is per stream.
cp.exec('printf 1234; printf 1234 >&2', { maxBuffer: 4 },
        mustCall((err, stdout, stderr) => {
          assert.strictEqual(err, null);
          assert.deepStrictEqual([stdout, stderr], ['1234', '1234']);
        }));

// A failed command: message, code, killed, signal, cmd.
cp.exec('echo oops >&2; exit 3', mustCall((err, stdout, stderr) => {
  assert.strictEqual(err.message,
                     'Command failed: echo oops >&2; exit 3\noops\n');
  assert.strictEqual(err.code, 3);
  assert.strictEqual(err.killed, false);
  assert.strictEqual(err.signal, null);
  assert.strictEqual(err.cmd, 'echo oops >&2; exit 3');
  assert.strictEqual(stderr, 'oops\n');
}));
cp.execFile('sleep', ['10'], { timeout: 50 }, mustCall((err) => {
  assert.strictEqual(err.killed, true);
  assert.strictEqual(err.signal, 'SIGTERM');
  assert.strictEqual(err.cmd, 'sleep 10');
}));
cp.execFile('/nonexistent/prog', mustCall((err) => {
  assert.strictEqual(err.code, 'ENOENT');
}));

// Promise forms resolve to both streams and carry the child.
{
  const promise = util.promisify(cp.execFile)('printf', ['%s', 'ok']);
  assert.ok(promise.child instanceof cp.ChildProcess);
  promise.then(mustCall(({ stdout, stderr }) => {
    assert.deepStrictEqual([stdout, stderr], ['ok', '']);
  }));
  util.promisify(cp.exec)('printf out; exit 2').catch(mustCall((err) => {
    assert.strictEqual(err.code, 2);
    assert.strictEqual(err.stdout, 'out');
  }));
}

// Synchronous forms: output, encoding, input.
assert.strictEqual(cp.execSync('printf hi').toString(), 'hi');
assert.strictEqual(cp.execFileSync('cat', { input: 'fed', encoding: 'utf8' }),
                   'fed');
{
  const r = cp.spawnSync('sh', ['-c', 'printf a; printf b >&2'],
                         { encoding: 'utf8' });
  assert.deepStrictEqual([r.output[0], r.stdout, r.stderr], [null, 'a', 'b']);
  assert.strictEqual(r.status, 0);
}

// Synchronous failures: [description, call, expected properties]
const syncFailures = [
  ['exit code 3', () => cp.execSync('echo bad >&2; exit 3', { stdio: 'pipe' }),
   { status: 3, message: 'Command failed: echo bad >&2; exit 3\nbad\n' }],
  ['no stderr, no second line', () => cp.execFileSync('false'),
   { status: 1, message: 'Command failed: false' }],
  ['timeout', () => cp.execFileSync('sleep', ['10'], { timeout: 50 }),
   { code: 'ETIMEDOUT', signal: 'SIGTERM', status: null }],
  ['maxBuffer', () => cp.execSync('yes', { maxBuffer: 1000, stdio: 'pipe' }),
   { code: 'ENOBUFS', signal: 'SIGTERM' }],
  ['missing program', () => cp.execFileSync('/nonexistent/prog', ['x']),
   { code: 'ENOENT', path: '/nonexistent/prog', spawnargs: ['x'],
     syscall: 'spawnSync /nonexistent/prog' }],
];
for (const [description, call, expected] of syncFailures) {
  assert.throws(call, (err) => {
    for (const [key, value] of Object.entries(expected))
      assert.deepStrictEqual(err[key], value, `${description}: ${key}`);
    return true;
  });
}

// The coverage directory reaches the child through a copy of env.
{
  process.env.VORN_V8_COVERAGE = '/tmp/coverage-dir';
  const env = { KEEP: '1' };
  const out = cp.execFileSync('env', { env, encoding: 'utf8' });
  assert.deepStrictEqual(out.trim().split('\n').sort(),
                         ['KEEP=1', 'VORN_V8_COVERAGE=/tmp/coverage-dir']);
  assert.deepStrictEqual(env, { KEEP: '1' });
  delete process.env.VORN_V8_COVERAGE;
}

// An abort signal ends the child and reaches the callback as an AbortError.
{
  const controller = new AbortController();
  cp.execFile('sleep', ['10'], { signal: controller.signal }, mustCall((err) => {
    assert.strictEqual(err.name, 'AbortError');
  }));
  controller.abort();
  const aborted = AbortSignal.abort();
  cp.exec('sleep 10', { signal: aborted }, mustCall((err) => {
    assert.strictEqual(err.name, 'AbortError');
  }));
}
