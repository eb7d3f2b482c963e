// Flags: --expose-internals
'use strict';
// process.report: its settings, the argument forms of writeReport and
// getReport, and the sections of the document they produce.
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { tempTree } = require('../common');

const report = process.report;

// Settings: the defaults, values that are taken and values that are refused.
{
  assert.strictEqual(report.directory, '');
  assert.strictEqual(report.filename, '');
  assert.strictEqual(report.compact, false);
  assert.strictEqual(report.signal, 'SIGUSR2');
  assert.strictEqual(report.reportOnFatalError, false);
  assert.strictEqual(report.reportOnSignal, false);
  assert.strictEqual(report.reportOnUncaughtException, false);

  const cases = [
    ['directory', '/tmp/reports', [1, null, undefined, {}], 'directory'],
    ['filename', 'x.json', [1, null, true], 'filename'],
    ['compact', true, [1, 'true', null], 'compact'],
    ['reportOnFatalError', true, [1, 'yes', null], 'trigger'],
    ['reportOnUncaughtException', true, [0, undefined], 'trigger'],
    ['reportOnSignal', true, ['true', {}], 'trigger'],
    ['signal', 'SIGUSR1', [1, null], 'signal'],
  ];
  for (const [key, good, bad, argName] of cases) {
    const before = report[key];
    for (const value of bad) {
      assert.throws(() => { report[key] = value; },
                    { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError',
                      message: new RegExp(`"${argName}"`) },
                    `${key} = ${String(value)}`);
      assert.strictEqual(report[key], before);
    }
    report[key] = good;
    assert.strictEqual(report[key], good, key);
    report[key] = before;
    assert.strictEqual(report[key], before, key);
  }

  // Names become paths: a NUL would cut them short.
  for (const key of ['directory', 'filename']) {
    assert.throws(() => { report[key] = 'a\0b'; },
                  { code: 'ERR_INVALID_ARG_VALUE', message: /without null bytes/ });
    assert.strictEqual(report[key], '');
  }
  assert.throws(() => report.writeReport('x\0.json'),
                { code: 'ERR_INVALID_ARG_VALUE', message: /without null bytes/ });

  assert.throws(() => { report.signal = 'sigusr1'; }, {
    code: 'ERR_UNKNOWN_SIGNAL',
    name: 'TypeError',
    message: 'Unknown signal: sigusr1 (signals must use all capital letters)',
  });
  assert.throws(() => { report.signal = 'SIGNOPE'; },
                { code: 'ERR_UNKNOWN_SIGNAL', message: 'Unknown signal: SIGNOPE' });
  assert.strictEqual(report.signal, 'SIGUSR2');
}

// The signal listener: one however often it is switched on, and it follows
// the signal only while reports on signal are on.
{
  const count = (sig) => process.listenerCount(sig);
  const base1 = count('SIGUSR1');
  const base2 = count('SIGUSR2');
  report.signal = 'SIGUSR1';
  assert.strictEqual(count('SIGUSR1'), base1);
  report.reportOnSignal = true;
  report.reportOnSignal = true;
  assert.strictEqual(count('SIGUSR1'), base1 + 1);
  report.signal = 'SIGUSR2';
  assert.strictEqual(count('SIGUSR1'), base1);
  assert.strictEqual(count('SIGUSR2'), base2 + 1);
  report.reportOnSignal = false;
  assert.strictEqual(count('SIGUSR2'), base2);
}

// Argument forms of writeReport and getReport.
{
  const { root } = tempTree('report-api-');
  report.directory = root;
  for (const bad of [null, 1, true]) {
    assert.throws(() => report.writeReport(bad),
                  { code: 'ERR_INVALID_ARG_TYPE', message: /"file"/ });
  }
  for (const bad of [null, 'text', 1]) {
    assert.throws(() => report.writeReport('x.json', bad),
                  { code: 'ERR_INVALID_ARG_TYPE', message: /"err"/ });
  }
  assert.throws(() => report.getReport([]),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"err"/ });
  assert.throws(() => report.getReport('text'),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"err"/ });

  const generated = /^report\.\d{8}\.\d{6}\.\d+\.0\.\d{3}\.json$/;
  const read = (name) => JSON.parse(fs.readFileSync(path.join(root, name), 'utf8'));

  const plain = report.writeReport();
  assert.match(plain, generated);
  let doc = read(plain);
  assert.strictEqual(doc.header.filename, plain);
  assert.strictEqual(doc.header.trigger, 'API');
  assert.strictEqual(doc.header.event, 'JavaScript API');
  assert.strictEqual(doc.javascriptStack.message,
                     'Error [ERR_SYNTHETIC]: JavaScript Callstack');
  assert.strictEqual(doc.javascriptStack.errorProperties.code, 'ERR_SYNTHETIC');

  const onlyError = report.writeReport(new Error('only the error'));
  assert.match(onlyError, generated);
  assert.notStrictEqual(onlyError, plain);
  assert.strictEqual(read(onlyError).javascriptStack.message,
                     'Error: only the error');

  assert.strictEqual(report.writeReport('named.json'), 'named.json');
  assert.ok(fs.statSync(path.join(root, 'named.json')).size > 0);

  // Files are single-line after compact is set; getReport never is.
  report.compact = true;
  assert.strictEqual(report.writeReport('compact.json'), 'compact.json');
  const compactText = fs.readFileSync(path.join(root, 'compact.json'), 'utf8');
  assert.strictEqual(compactText.indexOf('\n'), compactText.length - 1);
  JSON.parse(compactText);
  const { getReport } = require('internal/test/binding').internalBinding('report');
  assert.ok(getReport(new Error('x')).startsWith('\n{\n  "header": {\n'));
  report.compact = false;
  assert.ok(fs.readFileSync(path.join(root, 'named.json'), 'utf8')
    .startsWith('\n{\n  "header": {\n    "reportVersion": 3,\n'));

  // A directory that cannot be opened gives no name and throws nothing.
  report.directory = path.join(root, 'missing');
  assert.strictEqual(report.writeReport('x.json'), '');
  report.directory = '';
}

// The document: section order, header values and the heap's numbers.
{
  const doc = report.getReport();
  assert.deepStrictEqual(Object.keys(doc), [
    'header', 'javascriptStack', 'javascriptHeap', 'nativeStack',
    'resourceUsage', 'uvthreadResourceUsage', 'libuv', 'workers',
    'environmentVariables', 'userLimits', 'sharedObjects',
  ]);
  const h = doc.header;
  assert.deepStrictEqual(Object.keys(h).slice(0, 12), [
    'reportVersion', 'event', 'trigger', 'filename', 'dumpEventTime',
    'dumpEventTimeStamp', 'processId', 'threadId', 'cwd', 'commandLine',
    'vornjsVersion', 'glibcVersionRuntime',
  ]);
  assert.strictEqual(h.reportVersion, 3);
  assert.strictEqual(h.trigger, 'GetReport');
  assert.strictEqual(h.filename, null);
  assert.strictEqual(h.processId, process.pid);
  assert.strictEqual(h.threadId, 0);
  assert.strictEqual(h.cwd, process.cwd());
  assert.deepStrictEqual(h.commandLine.slice(1, -1), process.execArgv);
  assert.strictEqual(path.resolve(h.commandLine.at(-1)), process.argv[1]);
  assert.strictEqual(h.vornjsVersion, process.version);
  assert.strictEqual(h.wordSize, 64);
  assert.strictEqual(h.arch, process.arch);
  assert.strictEqual(h.platform, process.platform);
  assert.strictEqual(h.host, os.hostname());
  assert.strictEqual(h.cpus.length, os.cpus().length);
  assert.strictEqual(h.componentVersions.uv, process.versions.uv);
  assert.strictEqual(h.componentVersions.openssl, process.versions.openssl);
  assert.deepStrictEqual(h.release, { name: process.release.name,
                                      lts: process.release.lts });
  // Universal time, as the closing Z says, and within a minute of now.
  assert.match(h.dumpEventTime, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.ok(Math.abs(Date.parse(h.dumpEventTime) - Date.now()) < 60000,
            h.dumpEventTime);
  assert.ok(Math.abs(Number(h.dumpEventTimeStamp) - Date.now()) < 60000);
  // The tests run where the runtime was built, on the same libc.
  assert.strictEqual(h.glibcVersionCompiler, h.glibcVersionRuntime);

  // Far from universal time, the event time still is universal time.
  const child = require('child_process').spawnSync(process.execPath, [
    '-p', 'process.report.getReport().header.dumpEventTime',
  ], { env: { ...process.env, TZ: 'Pacific/Kiritimati' }, encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.ok(Math.abs(Date.parse(child.stdout.trim()) - Date.now()) < 60000,
            child.stdout);

  const heap = doc.javascriptHeap;
  assert.ok(heap.doesZapGarbage === 0 || heap.doesZapGarbage === 1);
  assert.ok(heap.usedMemory > 0 && heap.memoryLimit > heap.usedMemory);
  for (const space of Object.values(heap.heapSpaces)) {
    assert.deepStrictEqual(Object.keys(space),
                           ['memorySize', 'committedMemory', 'capacity',
                            'used', 'available']);
    assert.strictEqual(space.capacity, space.used + space.available);
  }

  assert.ok(doc.nativeStack.length > 0);
  for (const frame of doc.nativeStack) {
    assert.match(frame.pc, /^0x[0-9a-f]{16}$/);
    assert.strictEqual(typeof frame.symbol, 'string');
  }

  const ru = doc.resourceUsage;
  for (const key of ['free_memory', 'total_memory', 'rss', 'available_memory',
                     'maxRss']) {
    assert.match(ru[key], /^\d+$/, key);
  }
  assert.strictEqual(typeof ru.userCpuSeconds, 'number');
  assert.deepStrictEqual(Object.keys(ru.pageFaults), ['IORequired', 'IONotRequired']);
  assert.deepStrictEqual(Object.keys(doc.uvthreadResourceUsage), [
    'userCpuSeconds', 'kernelCpuSeconds', 'cpuConsumptionPercent',
    'userCpuConsumptionPercent', 'kernelCpuConsumptionPercent', 'fsActivity',
  ]);

  const loop = doc.libuv[doc.libuv.length - 1];
  assert.deepStrictEqual(Object.keys(loop),
                         ['type', 'is_active', 'address', 'loopIdleTimeSeconds']);
  assert.strictEqual(loop.type, 'loop');
  assert.deepStrictEqual(doc.workers, []);
  assert.strictEqual(doc.environmentVariables.PATH, process.env.PATH);
  assert.deepStrictEqual(Object.keys(doc.userLimits), [
    'core_file_size_blocks', 'data_seg_size_kbytes', 'file_size_blocks',
    'max_locked_memory_bytes', 'max_memory_size_kbytes', 'open_files',
    'stack_size_bytes', 'cpu_time_seconds', 'max_user_processes',
    'virtual_memory_kbytes',
  ]);
  for (const { soft, hard } of Object.values(doc.userLimits)) {
    for (const v of [soft, hard])
      assert.ok(v === 'unlimited' || Number.isInteger(v), String(v));
  }
  assert.ok(doc.sharedObjects.some((name) => name.includes('libdezoz2.so')));
}

// How an error becomes "javascriptStack".
{
  const withStack = (stack, extra = {}) =>
    Object.assign(Object.create(null), { stack, ...extra });
  const cases = [
    [withStack('one line'), { message: 'one line', errorProperties: {} }],
    [withStack('Error: x\n    at a (f.js:1:2)\n\tat b (f.js:3:4)'),
     { message: 'Error: x', stack: ['at a (f.js:1:2)', 'at b (f.js:3:4)'],
       errorProperties: {} }],
    [withStack('E: y', { code: 5, message: 'm', 7: 'index' }),
     { message: 'E: y', errorProperties: { code: '5' } }],
    // Without a string stack there is nothing to show.
    [withStack(42), { message: 'No stack.', stack: ['Unavailable.'],
                      errorProperties: {} }],
    [{ get stack() { throw new Error('getter'); } },
     { message: 'No stack.', stack: ['Unavailable.'], errorProperties: {} }],
  ];
  for (const [error, expected] of cases)
    assert.deepStrictEqual(report.getReport(error).javascriptStack, expected);

  // Values that are not objects, through the binding.
  const { getReport, writeReport } =
    require('internal/test/binding').internalBinding('report');
  const { root } = tempTree('report-values-');
  report.directory = root;
  const valueCases = [
    ['', { message: '', errorProperties: {} }],
    ['a\n  b', { message: 'a', stack: ['b'], errorProperties: {} }],
    [Symbol('s'), { message: 'Symbol(s)', errorProperties: {} }],
    [12, { message: '12', errorProperties: {} }],
    [undefined, { message: 'undefined', errorProperties: {} }],
  ];
  for (const [value, expected] of valueCases) {
    const name = writeReport('m', 't', 'v.json', value);
    const doc = JSON.parse(fs.readFileSync(path.join(root, name), 'utf8'));
    assert.deepStrictEqual(doc.javascriptStack, expected, String(value));
  }
  // The current stack: at most ten frames, the anonymous ones without a name.
  const doc = JSON.parse(getReport('not an object'));
  assert.strictEqual(doc.javascriptStack.message, 'GetReport');
  assert.ok(doc.javascriptStack.stack.length <= 10);
  assert.match(doc.javascriptStack.stack[0], /^at  \(.*test-report-api\.js:\d+:\d+\)$/);
  report.directory = '';
}
