'use strict';
// The process methods over the process_methods binding.

const assert = require('assert');

// hrtime: the difference form borrows a second when needed.
{
  const now = process.hrtime();
  assert.strictEqual(now.length, 2);
  const diff = process.hrtime([now[0], now[1] + 999999999]);
  assert.ok(diff[1] >= 0 && diff[1] < 1e9, `${diff}`);
  assert.strictEqual(typeof process.hrtime.bigint(), 'bigint');
  for (const [arg, code] of [[[1], 'ERR_OUT_OF_RANGE'],
                             ['x', 'ERR_INVALID_ARG_TYPE']]) {
    assert.throws(() => process.hrtime(arg), { code });
  }
}

// Usage figures.
{
  const cpu = process.cpuUsage();
  assert.ok(cpu.user >= 0 && cpu.system >= 0);
  const later = process.cpuUsage(cpu);
  assert.ok(later.user >= 0);
  const cases = [
    [{ user: -1, system: 0 }, { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
    [{ user: 'a' }, { code: 'ERR_INVALID_ARG_TYPE' }],
    [{ user: 0, system: -1 }, { code: 'ERR_INVALID_ARG_VALUE', name: 'RangeError' }],
  ];
  for (const [prev, expected] of cases) {
    assert.throws(() => process.cpuUsage(prev), expected);
  }
  const mem = process.memoryUsage();
  assert.deepStrictEqual(Object.keys(mem),
                         ['rss', 'heapTotal', 'heapUsed', 'external',
                          'arrayBuffers']);
  assert.ok(mem.rss > 0 && process.memoryUsage.rss() > 0);
  assert.strictEqual(Object.keys(process.resourceUsage()).length, 16);
  assert.ok(process.uptime() >= 0);
}

// Working directory and mask.
{
  const start = process.cwd();
  process.chdir('/tmp');
  assert.strictEqual(process.cwd(), '/tmp');
  assert.throws(() => process.chdir('/no/such/dir'),
                { code: 'ENOENT', syscall: 'chdir', dest: '/no/such/dir' });
  assert.strictEqual(process.cwd(), '/tmp');
  process.chdir(start);
  assert.throws(() => process.chdir(1), { code: 'ERR_INVALID_ARG_TYPE' });

  const old = process.umask(0o027);
  assert.strictEqual(process.umask(), 0o027);
  assert.strictEqual(process.umask(), 0o027);  // reading leaves it
  assert.strictEqual(process.umask('0022'), 0o027);
  process.umask(old);
}

// kill and _kill.
{
  assert.strictEqual(process.kill(process.pid, 0), true);
  const cases = [
    [() => process.kill(process.pid, 'SIGFOO'), { code: 'ERR_UNKNOWN_SIGNAL' }],
    [() => process.kill('1x'), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => process._kill(process.pid),
     { code: 'ERR_MISSING_ARGS', message: 'Bad argument.' }],
    [() => process.kill(2 ** 22 + 12345, 0), { code: 'ESRCH', syscall: 'kill' }],
  ];
  for (const [fn, expected] of cases) assert.throws(fn, expected);
  // SIGWINCH and SIGCHLD do not end the process.
  process.kill(process.pid, 'SIGWINCH');
  process.kill(process.pid, 'SIGCHLD');
}

assert.deepStrictEqual(process.getActiveResourcesInfo().filter(
  (name) => name !== 'Timeout' && name !== 'Immediate'), []);
assert.throws(() => process.dlopen({ exports: {} }, '/no/such/addon.so'),
              { code: 'ERR_DLOPEN_FAILED' });
