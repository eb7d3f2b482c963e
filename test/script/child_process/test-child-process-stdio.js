'use strict';
// Flags: --expose-internals
// How stdio descriptions become binding records, in both forms, and which
// descriptors a child really gets.

const assert = require('assert');
const cp = require('child_process');
const { getValidStdio } = require('internal/child_process');
const { internalBinding } = require('internal/test/binding');
const { Pipe } = internalBinding('pipe_wrap');
const { mustCall } = require('../common.js');

// Records without their handles, which are checked separately.
function records(stdio, sync) {
  const result = getValidStdio(stdio, sync);
  return result.stdio.map(({ handle, _stdio, ...rest }) => {
    if (handle) {
      assert.ok(handle instanceof Pipe);
      if (rest.type !== 'wrap') handle.close();
    }
    return rest;
  });
}

const pipeIn = { type: 'pipe', readable: true, writable: false };
const pipeOut = { type: 'pipe', readable: false, writable: true };

// [stdio, sync, expected records]
const table = [
  ['pipe', false, [pipeIn, pipeOut, pipeOut]],
  ['ignore', false, [{ type: 'ignore' }, { type: 'ignore' }, { type: 'ignore' }]],
  ['inherit', false, [{ type: 'fd', fd: 0 }, { type: 'fd', fd: 1 },
                      { type: 'fd', fd: 2 }]],
  [['inherit'], false, [{ type: 'inherit', fd: 0 }, pipeOut, pipeOut]],
  [[null, undefined, 'pipe', undefined], false,
   [pipeIn, pipeOut, pipeOut, { type: 'ignore' }]],
  [[-1, 'overlapped', 5], false,
   [pipeIn, { type: 'overlapped', readable: false, writable: true },
    { type: 'fd', fd: 5 }]],
  [[{ fd: 2 }, 'ignore', 'ipc'], false,
   [{ type: 'fd', fd: 2 }, { type: 'ignore' }, { type: 'pipe', ipc: true }]],
  // A byte view or string in the synchronous form is that descriptor's
  // input; the descriptors after it keep their numbers.
  [['pipe', Buffer.from('x'), 'pipe'], true,
   [pipeIn, { type: 'pipe', readable: true, writable: false,
              input: Buffer.from('x') }, pipeOut]],
  [['ignore', 'pipe', 'pipe', 'text'], true,
   [{ type: 'ignore' }, pipeOut, pipeOut,
    { type: 'pipe', readable: true, writable: false, input: 'text' }]],
];
for (const [stdio, sync, expected] of table)
  assert.deepStrictEqual(records(stdio, sync), expected, String(stdio));

// [stdio, sync, error code]
const errors = [
  ['bogus', false, 'ERR_INVALID_ARG_VALUE'],
  [42, false, 'ERR_INVALID_ARG_VALUE'],
  [[{}], false, 'ERR_INVALID_ARG_VALUE'],
  [['pipe', 'ipc', 'ipc'], false, 'ERR_IPC_ONE_PIPE'],
  [['ipc'], true, 'ERR_IPC_SYNC_FORK'],
  [['pipe', Buffer.from('x')], false, 'ERR_INVALID_SYNC_FORK_INPUT'],
  [['pipe', 'text'], false, 'ERR_INVALID_SYNC_FORK_INPUT'],
];
for (const [stdio, sync, code] of errors)
  assert.throws(() => getValidStdio(stdio, sync), { code }, String(stdio));

// An object holding a stream handle becomes a wrap record; a bare handle
// has a numeric "fd" and is passed by its descriptor.
{
  const pipe = new Pipe(0);
  assert.deepStrictEqual(getValidStdio(['ignore', pipe], false).stdio[1],
                         { type: 'fd', fd: pipe.fd });
  for (const given of [{ handle: pipe }, { _handle: pipe }]) {
    const record = getValidStdio(['ignore', given], false).stdio[1];
    assert.deepStrictEqual(record, { type: 'wrap', wrapType: 'pipe',
                                     handle: pipe, _stdio: given });
  }
  pipe.close();
}

// The synchronous form feeds an input given in the stdio list to that
// descriptor, and stdout still comes back as descriptor 1.
{
  const r = cp.spawnSync('/bin/sh', ['-c', 'cat <&3; printf -'],
                         { stdio: ['pipe', 'pipe', 'pipe', 'fd3'] });
  assert.strictEqual(r.status, 0);
  assert.strictEqual(r.stdout.toString(), 'fd3-');
  assert.deepStrictEqual(r.output.length, 4);
}

// A child gets exactly the descriptors asked for, in both forms, plus those
// this process itself was started with and keeps open across exec.
const fs = require('fs');
function inheritable() {
  const fds = [];
  for (const name of fs.readdirSync('/proc/self/fdinfo')) {
    const fd = Number(name);
    if (fd <= 2) continue;
    let info;
    try {
      info = fs.readFileSync(`/proc/self/fdinfo/${name}`, 'utf8');
    } catch {
      continue;  // the directory listing's own descriptor
    }
    const flags = parseInt(/flags:\s*([0-7]+)/.exec(info)[1], 8);
    if (!(flags & 0o2000000)) fds.push(fd);
  }
  return fds;
}
// ls holds one more descriptor, on the directory it lists.
const listFds = 'ls /proc/self/fd';
function extraFds(output, asked) {
  const outside = inheritable();
  return output.toString().trim().split('\n').map(Number)
    .filter((fd) => fd >= asked && !outside.includes(fd));
}
{
  const r = cp.spawnSync('/bin/sh', ['-c', listFds]);
  assert.strictEqual(extraFds(r.stdout, 3).length, 1,
                     `child descriptors: ${r.stdout}`);
}
{
  const child = cp.spawn('/bin/sh', ['-c', listFds],
                         { stdio: ['pipe', 'pipe', 'pipe', 'ipc'] });
  let out = '';
  child.stdout.on('data', (d) => { out += d; });
  child.on('close', mustCall(() => {
    assert.ok(out.split('\n').includes('3'));
    assert.strictEqual(extraFds(out, 4).length, 1,
                       `child descriptors: ${out}`);
  }));
}

// A socket given as stdio: the child talks to the peer directly, and this
// process stops reading from it.
{
  const net = require('net');
  const server = net.createServer((socket) => {
    const child = cp.spawn('cat', { stdio: [socket, socket, 'inherit'] });
    assert.strictEqual(child.stdin, null);
    child.on('close', mustCall((code) => {
      assert.strictEqual(code, 0);
      socket.destroy();
      server.close();
    }));
  });
  server.listen(0, '127.0.0.1', mustCall(() => {
    const client = net.connect(server.address().port, '127.0.0.1');
    let echoed = '';
    client.setEncoding('utf8').on('data', (d) => { echoed += d; });
    client.on('end', mustCall(() => assert.strictEqual(echoed, 'ping\n')));
    client.end('ping\n');
  }));
}

// Something that only claims to be a stream handle is refused, not trusted.
assert.throws(() => cp.spawn('cat', { stdio: [{ handle: Object.create(Pipe.prototype) }] }),
              { code: 'EINVAL', syscall: 'spawn' });
