'use strict';
// Flags: --expose-internals
// The synchronous spawn binding: result records, error precedence, the
// output limit and timeout, and the stdio lists the script never sends.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { spawn } = internalBinding('spawn_sync');

const pipeIn = { type: 'pipe', readable: true, writable: false };
const pipeOut = { type: 'pipe', readable: false, writable: true };
const usual = [pipeIn, pipeOut, pipeOut];

function sh(script, extra = {}) {
  return spawn({ file: '/bin/sh', args: ['sh', '-c', script], stdio: usual,
                 ...extra });
}
const text = (r, i) => r.output[i].toString();

// [description, result, expected fields, check of the rest]
const cases = [
  ['exit code 3 with output', sh('printf out; printf err >&2; exit 3'),
   { status: 3, signal: null },
   (r) => {
     assert.strictEqual(r.output[0], null);
     assert.deepStrictEqual([text(r, 1), text(r, 2)], ['out', 'err']);
     assert.ok(r.pid > 0);
     assert.ok(!('error' in r));
   }],
  ['timeout kills with SIGTERM', sh('sleep 5', { timeout: 100 }),
   { error: -110, status: null, signal: 'SIGTERM' }],
  ['timeout with the given kill signal',
   sh('sleep 5', { timeout: 100, killSignal: 9 }),
   { error: -110, status: null, signal: 'SIGKILL' }],
  ['a kill signal the system refuses falls back to SIGKILL',
   sh('sleep 5', { timeout: 100, killSignal: 12345 }),
   { error: -110, signal: 'SIGKILL' }],
  ['11 bytes over a limit of 10', sh('printf 0123456789A; sleep 5',
                                     { maxBuffer: 10 }),
   { error: -105, signal: 'SIGTERM' },
   (r) => assert.ok(r.output[1].length >= 11)],
  ['exactly the limit', sh('printf 0123456789', { maxBuffer: 10 }),
   { status: 0 }, (r) => assert.ok(!('error' in r))],
  ['the limit counts all pipes together',
   sh('printf 012345; printf 678901 >&2; sleep 5', { maxBuffer: 10 }),
   { error: -105 }],
  ['missing program',
   spawn({ file: '/nonexistent/x', args: ['x'], stdio: usual }),
   { error: -2, status: null, signal: null, output: null, pid: 0 }],
  ['a descendant holding stdout is cut off by the timeout',
   sh('sleep 5 & exit 0', { timeout: 200 }),
   { error: -110, status: 0, signal: null }],
  ['input reaches the child, then end of file',
   sh('cat', { stdio: [{ ...pipeIn, input: Buffer.from('abc') },
                       pipeOut, pipeOut] }),
   { status: 0 }, (r) => assert.strictEqual(text(r, 1), 'abc')],
  ['a non-object options value', spawn(42), { error: -22, pid: 0 }],
  ['args not an array', spawn({ file: '/bin/true', args: 'x', stdio: [] }),
   { error: -22 }],
  ['a stdio entry that is not an object',
   spawn({ file: '/bin/true', args: ['true'], stdio: [1] }), { error: -22 }],
  ['input that is not a byte view',
   sh('cat', { stdio: [{ ...pipeIn, input: 'text' }, pipeOut, pipeOut] }),
   { error: -22 }],
  ['an empty stdio list', spawn({ file: '/bin/true', args: ['true'],
                                  stdio: [] }),
   { status: 0 }, (r) => assert.deepStrictEqual(r.output, [])],
  ['ignore and inherit entries give null slots',
   spawn({ file: '/bin/true', args: ['true'],
           stdio: [{ type: 'ignore' }, { type: 'inherit', fd: 1 },
                   { type: 'fd', fd: 2 }] }),
   { status: 0 }, (r) => assert.deepStrictEqual(r.output, [null, null, null])],
  ['a wrap entry without a stream handle',
   spawn({ file: '/bin/true', args: ['true'],
           stdio: [{ type: 'wrap', handle: {} }] }), { error: -22 }],
];

for (const [description, result, fields, check] of cases) {
  for (const [key, value] of Object.entries(fields))
    assert.deepStrictEqual(result[key], value, `${description}: ${key}`);
  if (check) check(result);
}

// A wrap entry passes the stream's own descriptor to the child.
{
  const { Pipe, constants } = internalBinding('pipe_wrap');
  const fs = require('fs');
  const path = require('path');
  const os = require('os');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wrap-'));
  const file = path.join(dir, 'out');
  const fd = fs.openSync(file, 'w');
  const pipe = new Pipe(constants.SOCKET);
  // Any descriptor will do for the wrap: libuv only needs its number.
  pipe.open(fd);
  const r = spawn({ file: '/bin/sh', args: ['sh', '-c', 'printf wrapped'],
                    stdio: [pipeIn, { type: 'wrap', handle: pipe }, pipeOut] });
  assert.strictEqual(r.status, 0);
  assert.strictEqual(r.output[1], null);
  pipe.close();
  assert.strictEqual(fs.readFileSync(file, 'utf8'), 'wrapped');
  fs.rmSync(dir, { recursive: true });
}

// Options are read once each, in a fixed order.
{
  const seen = [];
  const options = {};
  for (const key of ['file', 'args', 'cwd', 'envPairs', 'uid', 'gid',
                     'detached', 'windowsHide', 'windowsVerbatimArguments',
                     'timeout', 'maxBuffer', 'killSignal', 'stdio']) {
    const value = { file: '/bin/true', args: ['true'], stdio: [] }[key];
    Object.defineProperty(options, key, {
      get() { seen.push(key); return value; },
    });
  }
  assert.strictEqual(spawn(options).status, 0);
  assert.deepStrictEqual(seen, ['file', 'args', 'cwd', 'envPairs', 'uid',
                                'gid', 'detached', 'windowsHide',
                                'windowsVerbatimArguments', 'timeout',
                                'maxBuffer', 'killSignal', 'stdio']);
}

// A throwing getter propagates and leaves nothing behind.
assert.throws(() => spawn({ get file() { throw new Error('getter'); } }),
              /getter/);
