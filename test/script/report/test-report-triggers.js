'use strict';
// Every occasion that writes a report by itself, and where each report goes:
// generated and configured names, directories, stdout and stderr.
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { tempTree, exitingChildEnv } = require('../common');

const { root } = tempTree('report-triggers-');
let runs = 0;

// Runs a child in a fresh directory; answers its output and its reports.
function run(flags, source) {
  const dir = path.join(root, String(runs++));
  fs.mkdirSync(dir);
  const child = spawnSync(process.execPath, [...flags, '-e', source], {
    cwd: dir, encoding: 'utf8', env: exitingChildEnv(), timeout: 30000,
  });
  const reports = fs.readdirSync(dir).filter((f) => f.endsWith('.json'))
    .map((f) => ({ name: f, doc: JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8')) }));
  return { child, reports, dir };
}

const generated = /^report\.\d{8}\.\d{6}\.\d+\.0\.\d{3}\.json$/;
const fatal = 'require("internal/test/binding").internalBinding("report")';

const triggers = [
  { name: 'signal', flags: ['--report-on-signal'],
    source: 'process.kill(process.pid, "SIGUSR2"); setTimeout(() => {}, 200)',
    trigger: 'Signal', event: 'SIGUSR2', stack: { message: '', errorProperties: {} } },
  { name: 'another signal', flags: ['--report-signal=SIGHUP'],
    source: 'process.kill(process.pid, "SIGHUP"); setTimeout(() => {}, 200)',
    trigger: 'Signal', event: 'SIGHUP' },
  { name: 'signal set from script',
    flags: [],
    source: 'process.report.reportOnSignal = true; process.report.signal = "SIGHUP";' +
            'process.kill(process.pid, "SIGHUP"); setTimeout(() => {}, 200)',
    trigger: 'Signal', event: 'SIGHUP' },
  { name: 'uncaught exception', flags: ['--report-uncaught-exception'],
    source: 'const e = new RangeError("boom"); e.code = "E_BOOM"; throw e',
    status: 1, trigger: 'Exception',
    check: (doc) => {
      assert.strictEqual(doc.javascriptStack.errorProperties.code, 'E_BOOM');
      assert.ok(doc.javascriptStack.stack.some((l) => l.includes('RangeError: boom')) ||
                doc.javascriptStack.message.includes('RangeError: boom'));
    } },
  { name: 'uncaught exception switched on from script', flags: [],
    source: 'process.report.reportOnUncaughtException = true; throw new Error("x")',
    status: 1, trigger: 'Exception' },
  { name: 'uncaught exception, not switched on', flags: [],
    source: 'throw new Error("x")', status: 1, none: true },
  // A capture callback handles the exception: nothing to report; removing
  // it brings the setting back.
  { name: 'capture callback', flags: ['--report-uncaught-exception'],
    source: 'process.setUncaughtExceptionCaptureCallback(() => {});' +
            'if (process.report.reportOnUncaughtException) process.exit(3);' +
            'setTimeout(() => { throw new Error("captured") }, 1)',
    none: true },
  { name: 'capture callback removed', flags: ['--report-uncaught-exception'],
    source: 'process.setUncaughtExceptionCaptureCallback(() => {});' +
            'process.setUncaughtExceptionCaptureCallback(null);' +
            'throw new Error("reported")',
    status: 1, trigger: 'Exception' },
  { name: 'fatal error', flags: ['--expose-internals', '--report-on-fatalerror'],
    source: `${fatal}.triggerFatalError("it broke")`,
    signal: 'SIGABRT', trigger: 'FatalError', event: 'it broke',
    stderr: /FATAL ERROR: .* it broke/ },
  { name: 'fatal error switched on from script', flags: ['--expose-internals'],
    source: `process.report.reportOnFatalError = true; ${fatal}.triggerFatalError("x")`,
    signal: 'SIGABRT', trigger: 'FatalError' },
  { name: 'fatal error, not switched on', flags: ['--expose-internals'],
    source: `${fatal}.triggerFatalError("x")`, signal: 'SIGABRT', none: true },
  { name: 'heap out of memory', flags: ['--expose-internals', '--report-on-fatalerror'],
    source: `${fatal}.triggerOOMError(true)`,
    signal: 'SIGABRT', trigger: 'OOMError',
    event: 'Allocation failed - JavaScript heap out of memory',
    stack: { message: 'No stack.', stack: ['Unavailable.'], errorProperties: {} } },
  { name: 'process out of memory', flags: ['--expose-internals', '--report-on-fatalerror'],
    source: `${fatal}.triggerOOMError(false)`,
    signal: 'SIGABRT', trigger: 'OOMError',
    event: 'Allocation failed - process out of memory' },
];

for (const t of triggers) {
  const { child, reports } = run(t.flags, t.source);
  const where = `${t.name}: ${child.stderr}`;
  assert.strictEqual(child.signal, t.signal ?? null, where);
  if (!t.signal) assert.strictEqual(child.status, t.status ?? 0, where);
  if (t.stderr) assert.match(child.stderr, t.stderr, where);
  if (t.none) {
    assert.deepStrictEqual(reports, [], where);
    continue;
  }
  assert.strictEqual(reports.length, 1, where);
  const { name, doc } = reports[0];
  assert.match(name, generated, where);
  assert.strictEqual(doc.header.filename, name);
  assert.strictEqual(doc.header.trigger, t.trigger, where);
  if (t.event) assert.strictEqual(doc.header.event, t.event, where);
  if (t.stack) assert.deepStrictEqual(doc.javascriptStack, t.stack, where);
  if (t.check) t.check(doc);
  assert.match(child.stderr, new RegExp(`\nWriting Vorn\\.js report to file: ${name}` +
                                        '\nVorn\\.js report completed\n'), where);
}

// Where a report goes.
{
  const write = 'console.log("name=" + process.report.writeReport(...JSON.parse(process.argv[1] ?? "[]")))';
  const cases = [
    { name: 'configured name', flags: ['--report-filename=conf.json'], files: ['conf.json'] },
    { name: 'given name beats the configured one',
      flags: ['--report-filename=conf.json'], args: ['given.json'], files: ['given.json'] },
    { name: 'directory', flags: ['--report-dir=sub'], args: ['x.json'], files: ['sub/x.json'] },
    { name: 'directory with a slash', flags: ['--report-directory=sub/'], args: ['x.json'],
      files: ['sub/x.json'] },
    { name: 'missing directory', flags: ['--report-dir=nowhere'], args: ['x.json'],
      result: '', files: [],
      stderr: /\nFailed to open Vorn\.js report file: x\.json directory: nowhere \(errno: 2\)\n/ },
    { name: 'compact', flags: ['--report-compact'], args: ['c.json'], files: ['c.json'],
      compact: true },
  ];
  for (const c of cases) {
    const dir = path.join(root, String(runs++));
    fs.mkdirSync(path.join(dir, 'sub'), { recursive: true });
    const child = spawnSync(process.execPath,
                            [...c.flags, '-e', write, JSON.stringify(c.args ?? [])],
                            { cwd: dir, encoding: 'utf8' });
    assert.strictEqual(child.status, 0, `${c.name}: ${child.stderr}`);
    const result = /name=(.*)/.exec(child.stdout)[1];
    assert.strictEqual(result, c.result ?? path.basename(c.files[0]), c.name);
    const found = [...fs.readdirSync(dir), ...fs.readdirSync(path.join(dir, 'sub'))
      .map((f) => `sub/${f}`)].filter((f) => f.endsWith('.json'));
    assert.deepStrictEqual(found, c.files, c.name);
    if (c.stderr) {
      assert.match(child.stderr, c.stderr, c.name);
      assert.doesNotMatch(child.stderr, /report completed/, c.name);
    }
    for (const file of c.files) {
      const text = fs.readFileSync(path.join(dir, file), 'utf8');
      assert.strictEqual(JSON.parse(text).header.filename, path.basename(file));
      assert.strictEqual(text.indexOf('\n') === text.length - 1, !!c.compact, c.name);
    }
  }

  // Reports are for their owner. Under a generated name nothing that is
  // already there (a link planted in a shared directory) is followed; an
  // explicit name is replaced.
  {
    const dir = path.join(root, String(runs++));
    fs.mkdirSync(dir);
    fs.writeFileSync(path.join(dir, 'victim'), 'untouched');
    fs.writeFileSync(path.join(dir, 'given.json'), 'old');
    const source = `
      const fs = require('fs');
      const p = (n) => String(n).padStart(2, '0');
      for (const ms of [0, 1000]) {
        const d = new Date(Date.now() + ms);
        const name = 'report.' + d.getFullYear() + p(d.getMonth() + 1) + p(d.getDate()) +
          '.' + p(d.getHours()) + p(d.getMinutes()) + p(d.getSeconds()) +
          '.' + process.pid + '.0.001.json';
        fs.symlinkSync('victim', name);
      }
      console.log(JSON.stringify([process.report.writeReport(),
                                  process.report.writeReport('given.json'),
                                  process.report.writeReport('fresh.json')]));`;
    const child = spawnSync(process.execPath, ['-e', source], { cwd: dir, encoding: 'utf8' });
    assert.strictEqual(child.status, 0, child.stderr);
    assert.deepStrictEqual(JSON.parse(child.stdout), ['', 'given.json', 'fresh.json']);
    assert.ok(fs.readFileSync(path.join(dir, 'given.json'), 'utf8').includes('"reportVersion"'));
    assert.match(child.stderr, /Failed to open Vorn\.js report file: report\..* \(errno: 17\)/);
    assert.strictEqual(fs.readFileSync(path.join(dir, 'victim'), 'utf8'), 'untouched');
    assert.strictEqual(fs.statSync(path.join(dir, 'fresh.json')).mode & 0o777, 0o600);
  }

  // stdout: the document there, only the completed line on stderr.
  let child = spawnSync(process.execPath, ['--report-filename=stdout', '-e',
                                           'process.report.writeReport()'],
                        { cwd: root, encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(JSON.parse(child.stdout).header.filename, 'stdout');
  assert.strictEqual(child.stderr, '\nVorn.js report completed\n');

  // stderr: the document alone.
  child = spawnSync(process.execPath, ['-e', 'process.report.writeReport("stderr")'],
                    { cwd: root, encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stdout, '');
  assert.strictEqual(JSON.parse(child.stderr).header.filename, 'stderr');
  assert.ok(child.stderr.endsWith('}\n'));
}

// A write that fails half-way (a device that is always full) leaves no
// file name and no claim of success.
if (fs.existsSync('/dev/full')) {
  const child = spawnSync(process.execPath, [
    '--report-dir=/dev', '-e', 'console.log("name=" + process.report.writeReport("full"))',
  ], { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stdout, 'name=\n');
  assert.match(child.stderr,
               /\nFailed to write Vorn\.js report file: full directory: \/dev \(errno: 28\)\n/);
  assert.doesNotMatch(child.stderr, /report completed/);
}
