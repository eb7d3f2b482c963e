'use strict';
// How a child is started: the program found along its own PATH, start-up
// failures, identity, session, working directory, signal state and the
// wiring of descriptors, in both forms.

const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const path = require('path');
const { mustCall, tempTree } = require('../common.js');

const { root, write } = tempTree('start-');
const sh = (script, options) =>
  cp.spawnSync('/bin/sh', ['-c', script], { encoding: 'utf8', ...options });

// The child's PATH decides where a bare name is looked up.
{
  const tool = write('bin/only-here', '#!/bin/sh\necho found\n');
  fs.chmodSync(tool, 0o755);
  const env = { PATH: `/nonexistent:${path.dirname(tool)}` };
  assert.strictEqual(cp.spawnSync('only-here', { env, encoding: 'utf8' }).stdout,
                     'found\n');
  assert.strictEqual(cp.spawnSync('only-here').error.code, 'ENOENT');
}

// Start-up failures: [description, file, options, code]
const plain = write('not-executable', 'data');
const failures = [
  ['missing program', '/nonexistent/prog', {}, 'ENOENT'],
  ['a file without execute permission', plain, {}, 'EACCES'],
  ['a directory', root, {}, 'EACCES'],
  ['a missing working directory', '/bin/true', { cwd: path.join(root, 'gone') },
   'ENOENT'],
];
for (const [description, file, options, code] of failures) {
  assert.strictEqual(cp.spawnSync(file, options).error.code, code, description);
  const child = cp.spawn(file, options);
  child.on('error', mustCall((err) => assert.strictEqual(err.code, code)));
  // Its pipes read end of file instead of failing.
  child.stdout.on('end', mustCall());
  child.on('close', mustCall());
}

// The child starts with default signal handling and nothing blocked, even
// though this process ignores SIGPIPE.
assert.strictEqual(sh('yes | head -n 1').stdout, 'y\n');
// Only the standard signals count: the C library keeps 32 and 33 for itself
// and no process can change them, so they stay as whatever started this one
// (make ignores them) left them.
const masks = sh("grep -E '^Sig(Blk|Ign)' /proc/self/status").stdout;
for (const [, name, hex] of masks.matchAll(/^Sig(Blk|Ign):\t([0-9a-f]+)$/gm))
  assert.strictEqual(BigInt(`0x${hex}`) & 0x7fffffffn, 0n, `${name} ${hex}`);
assert.strictEqual([...masks.matchAll(/^Sig/gm)].length, 2);

// A detached child leads its own session.
{
  const r = sh('cut -d" " -f6 /proc/self/stat; echo $$', { detached: true });
  const [session, pid] = r.stdout.trim().split('\n');
  assert.notStrictEqual(session, String(process.pid));
  assert.ok(Number(session) > 0 && pid);
}

// Working directory and identity.
assert.strictEqual(sh('pwd', { cwd: root }).stdout, `${root}\n`);
if (process.getuid() === 0) {
  assert.strictEqual(sh('id -u; id -g; id -G', { uid: 65534, gid: 65534 }).stdout,
                     '65534\n65534\n65534\n');
}

// A descriptor given for a later slot survives the earlier slot that takes
// its number.
{
  const file = path.join(root, 'moved');
  const fd = fs.openSync(file, 'w');
  const stdio = ['ignore', 'pipe', 'pipe'];
  while (stdio.length < fd) stdio.push('ignore');
  stdio[fd] = 'pipe';
  stdio[fd + 1] = fd;
  const r = sh(`readlink /proc/self/fd/${fd + 1} /proc/self/fd/${fd}`,
               { stdio });
  fs.closeSync(fd);
  const [later, earlier] = r.stdout.split('\n');
  assert.strictEqual(later, file);
  assert.match(earlier, /^socket:/);
}

// A signal after the end reaches nobody, even should the pid come back.
{
  const child = cp.spawn('/bin/true');
  child.on('exit', mustCall(() => {
    assert.strictEqual(child.kill('SIGKILL'), false);
  }));
}

// Other start-up failures are thrown at once, with nothing left open.
{
  const huge = 'x'.repeat(200 * 1024);
  assert.throws(() => cp.spawn('/bin/true', [huge]),
                { code: 'E2BIG', syscall: 'spawn' });
  assert.strictEqual(cp.spawnSync('/bin/true', [huge]).error.code, 'E2BIG');
}

// A script without a "#!" line runs under the shell.
{
  const script = write('bin/plain-script', 'echo "plain $1"\n');
  fs.chmodSync(script, 0o755);
  assert.strictEqual(cp.execFileSync(script, ['arg'], { encoding: 'utf8' }),
                     'plain arg\n');
}

// Out of descriptors: "error" later, and no stdio sockets at all.
{
  const script = `const cp = require('child_process'); const fs = require('fs');
    const fds = [];
    try { for (;;) fds.push(fs.openSync('/dev/null', 'r')); }
    catch (e) { if (e.code !== 'EMFILE') throw e; }
    fs.closeSync(fds.pop());
    const child = cp.spawn('/bin/true');
    child.on('error', (err) => {
      console.log(err.code, 'stdin' in child, 'pid' in child);
      for (const fd of fds) fs.closeSync(fd);
    });`;
  const out = cp.execFileSync('/bin/sh', ['-c', 'ulimit -n 64; exec "$0" -e "$1"',
                                          process.execPath, script],
                              { encoding: 'utf8' });
  assert.strictEqual(out, 'EMFILE false false\n');
}
