'use strict';
// --prof-process over hand-written tick logs: the whole report of a log
// that uses every record kind, what the options change, and logs and
// command lines that are wrong.
const { exitingChildEnv, tempTree } = require('../common');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const fixtures = path.join(__dirname, '..', '..', 'fixtures', 'prof-process');
const nm = `--nm=${path.join(fixtures, 'fake-nm.sh')}`;
const tree = tempTree('prof-process-');

function process_(args, { cwd = fixtures, env = process.env } = {}) {
  // The processor ends through process.exit().
  const r = spawnSync(process.execPath, ['--prof-process', ...args],
                      { cwd, env: exitingChildEnv(env), encoding: 'utf8' });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// Symbols, libraries, moved and quoted code, relative frames, external
// callbacks, GC and unknown pcs, in the layout users read.
{
  const r = process_([nm, 'ticks.log']);
  assert.strictEqual(r.stderr, '');
  assert.strictEqual(r.status, 0);
  assert.strictEqual(r.stdout,
                     fs.readFileSync(path.join(fixtures, 'ticks.expected'), 'utf8'));
}

// Options: each row is [args, lines that must appear, lines that must not].
const header = (total, unaccounted, excluded) =>
  `Statistical profiling result from ticks.log, (${total} ticks, ` +
  `${unaccounted} unaccounted, ${excluded} excluded).`;
for (const [args, present, absent] of [
  [['-j'], [header(20, 1, 7), '      6   30.0%   30.0%  JS: *fib /app/fib.js:1:13'],
   ['vorn::Compute(int)']],
  [['-g'], [header(20, 0, 19), '      1    5.0%    5.0%  GC'], ['JS: *fib']],
  [['-e'], [header(20, 0, 14), '      3   15.0%   16.7%  vorn::Compute(int)'], []],
  [['--only-summary'], [' [Summary]:', '     13   65.0%   72.2%  JavaScript'],
   [' [JavaScript]:', ' [Bottom up (heavy) profile]:']],
  [['--ignore-unknown'], [header(20, 1, 1)], ['UNKNOWN']],
  // Builtin frames fold into their callers; a stack of builtins only keeps
  // its top one.
  [['--separate-builtins=false'],
   ['      1    5.0%    5.6%  JS: ~main /app/fib.js:5:14',
    '      1    5.0%    5.6%  Builtin: ArrayPrototypePush'], []],
  // Ticks at 1100..3000 in steps of 100: ten of them from 1100 to 2000.
  [['--range=1100,2000'], [header(10, 0, 0)], []],
  [['--range=,1100'], [header(1, 0, 0)], []],
  [['--source-map=fib.js.map'],
   ['      6   30.0%   33.3%  JS: *fib /app/fib.js:1:13 src/fib.ts:1:1',
    '      6  100.0%      JS: ~main /app/fib.js:5:14 src/fib.ts:5:1'], []],
  // Without symbols the library takes its functions' ticks.
  [['--nm=/nonexistent/nm'], ['      6   30.0%          /fixture/libcore.so'],
   ['vorn::Compute(int)']],
]) {
  const r = process_(args[0].startsWith('--nm=') ? [...args, 'ticks.log'] :
    [nm, ...args, 'ticks.log']);
  assert.strictEqual(r.status, 0, `${args}: ${r.stderr}`);
  const lines = r.stdout.split('\n');
  for (const line of present)
    assert(lines.includes(line), `${args}: no line ${JSON.stringify(line)}\n${r.stdout}`);
  for (const text of absent)
    assert(!r.stdout.includes(text), `${args}: ${JSON.stringify(text)} shown`);
}

// nm is not run for mappings that have no file behind them.
{
  const log = tree.write('libs.log', [
    'v8-version,10,2,154,26,0,0',
    'shared-library,[vdso],0x7fff00000000,0x7fff00002000,0',
    'shared-library,[vsyscall],0xff600000,0xff601000,0',
    'shared-library,7f0000-7f1000,0x7f0000,0x7f1000,0',
    'shared-library,/fixture/libcore.so,0x7f0000000000,0x7f0000100000,0',
    '',
  ].join('\n'));
  const nmLog = path.join(tree.root, 'nm-calls');
  const bin = path.join(tree.root, 'bin');
  fs.mkdirSync(bin);
  fs.symlinkSync(path.join(fixtures, 'fake-nm.sh'), path.join(bin, 'nm'));
  const env = { ...process.env, FAKE_NM_LOG: nmLog,
                PATH: `${bin}${path.delimiter}${process.env.PATH}` };
  const r = process_([log], { env });
  assert.strictEqual(r.status, 0, r.stderr);
  assert.deepStrictEqual(fs.readFileSync(nmLog, 'utf8').split('\n'),
                         ['/fixture/libcore.so', '']);
}

// Broken logs: every readable record is still used and each bad one is
// named by its line.
{
  const lines = [
    'v8-version,10,2,154,26,0,0',
    'code-creation,JS,10,1,0x2000,256,f /a.js:1:1,0x9000,~',
    'tick,0x2010,5,0,0x0,0',
    'tick,zz,6,0,0x0,0',
    'code-creation,JS,1',
    'code-creation,JS,10,1,0x3000,256,g /a.js:2:1,0x9100,?',
    'code-creation,JS,10,1,"unterminated',
    'shared-library,/lib.so,0x2000,0x1000,0',
    // A blank line inside the log does not end it.
    '',
    'tick,0x2020,7,0,0x0,0',
    'tick,0x2030,8,0,0x0,0,+zz',
    'tick,0x2010,9,0,0x0,0',
  ];
  const log = tree.write('broken.log', lines.join('\n'));
  const r = process_([nm, log]);
  assert.strictEqual(r.status, 0, r.stderr);
  assert.match(r.stdout, /\(2 ticks, 0 unaccounted, 0 excluded\)/);
  assert.match(r.stdout, /\n {6}2 {2}100\.0% {2}100\.0% {2}JS: ~f \/a\.js:1:1\n/);
  const stderr = r.stderr.split('\n');
  for (const expected of [
    /^line 4: not an address: zz$/,
    /^line 5: code-creation needs 7 fields, has 2$/,
    /^line 6: unknown code state: \?$/,
    /^line 7: unterminated quoted field/,
    /^line 8: library \/lib\.so ends before it starts$/,
    /^line 11: bad frame: \+zz$/,
    /^\(vorn:\d+\) \[BROKEN_PROFILE_FILE\] Warning: Profile file .*broken\.log is broken$/,
    /^"tick,0x2010,9,0,0x0,0" at the file end is broken$/,
  ]) {
    assert(stderr.some((l) => expected.test(l)), `${expected} missing from\n${r.stderr}`);
  }
}

// The version line: a mismatch or a missing line is said and the log is
// still read.
for (const [first, message] of [
  ['v8-version,10,2,154,26,0,0', null],
  ['v8-version,10,2,154,1,0', null],
  ['v8-version,10,3,0,0,0,0', 'Testing v8 version different from logging version'],
  ['v8-version,10,2', 'Unable to read v8-version from log file.'],
  ['shared-library,/lib.so,0x1000,0x2000,0', 'Unable to read v8-version from log file.'],
]) {
  const log = tree.write('version.log', `${first}\ntick,0x1,1,0,0x0,0\n`);
  const r = process_([nm, log]);
  assert.strictEqual(r.status, 0, r.stderr);
  const lines = r.stdout.split('\n');
  if (message === null) {
    assert.match(lines[0], /^Statistical profiling result/, first);
  } else {
    assert.strictEqual(lines[0], message, first);
    assert.match(lines[1], /\(1 ticks, 1 unaccounted/, first);
  }
}

// Command lines that cannot be served.
const missing = 'Please provide a valid isolate file as the final argument.\n';
for (const [args, status, stderr] of [
  [[], 1, missing],
  [[path.join(tree.root, 'absent.log')], 1, missing],
  [['ticks.log', '-j'], 1, missing],
  [['--bogus', 'ticks.log'], 2, /^Unknown option: --bogus\n/],
  [['--range=5,1', 'ticks.log'], 2, /^Bad value for --range: the range ends before it starts\n/],
  [['-j=1', 'ticks.log'], 2, /^-j takes no value\n/],
  [['--source-map=absent.map', 'ticks.log'], 1, /^Cannot use the source map absent\.map: ENOENT/],
  [['--source-map=ticks.log', 'ticks.log'], 1, /^Cannot use the source map ticks\.log: /],
]) {
  const r = process_(args);
  assert.strictEqual(r.status, status, `${args}: ${r.stderr}`);
  if (typeof stderr === 'string') assert.strictEqual(r.stderr, stderr, `${args}`);
  else assert.match(r.stderr, stderr, `${args}`);
  if (status === 2) assert.match(r.stdout, /^Cmdline args: \[options\] \[log-file-name\]\n/);
}

// A directory is accessible but cannot be read: a coded error, no hang.
{
  const r = process_([tree.root]);
  assert.notStrictEqual(r.status, 0);
  assert.match(r.stderr, /EISDIR/);
}

// A tick log written here by --prof reads back: the script's functions
// take the ticks, with their callers in the bottom-up view.
{
  const dir = path.join(tree.root, 'prof');
  fs.mkdirSync(dir);
  const script = tree.write('prof/busy.js', `
    function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
    function work() {
      // 300 ms of CPU rather than of wall time: on a loaded machine the
      // sampler's ticks follow the time the thread actually runs.
      const start = process.cpuUsage();
      let s = 0;
      for (;;) {
        s += fib(18);
        const used = process.cpuUsage(start);
        if (used.user + used.system >= 300000) return s;
      }
    }
    work();
  `);
  const run = spawnSync(process.execPath, ['--prof', script], { cwd: dir, encoding: 'utf8' });
  assert.strictEqual(run.status, 0, run.stderr);
  const logs = fs.readdirSync(dir).filter((f) => /^isolate-0x[0-9a-f]+-\d+-v8\.log$/.test(f));
  assert.strictEqual(logs.length, 1, fs.readdirSync(dir).join());
  const r = process_([logs[0]], { cwd: dir });
  assert.strictEqual(r.status, 0, r.stderr);
  assert.strictEqual(r.stderr, '');
  const lines = r.stdout.split('\n');
  assert.match(lines[0], /^Statistical profiling result from isolate-.*, \((\d+) ticks, \d+ unaccounted, 0 excluded\)\.$/);
  const js = lines.slice(lines.indexOf(' [JavaScript]:'), lines.indexOf(' [C++]:'));
  const fibRow = js.find((l) => l.endsWith(`fib ${script}:2:17`));
  assert.ok(fibRow, r.stdout);
  assert.ok(Number(fibRow.trim().split(/\s+/)[0]) >= 100, fibRow);
  const bottomUp = lines.slice(lines.indexOf(' [Bottom up (heavy) profile]:'));
  assert.ok(bottomUp.some((l) => /^ +\d+ +\d+\.\d%  JS: .fib /.test(l)), r.stdout);
  assert.ok(bottomUp.some((l) => l.endsWith(`work ${script}:3:18`)), r.stdout);
}
