'use strict';
// Trace files as children of this test write them: names from patterns,
// the events of each site family, async-hook pairs, thread names, clock
// agreement, process.exit() mid-trace, and bad categories and directories.
const { tempTree, exitingChildEnv } = require('../common');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const { root } = tempTree('trace-files-');
let runs = 0;

// Runs `script` with `flags` in a directory of its own; returns the result
// and that directory.
function run(flags, script, env = process.env) {
  const cwd = path.join(root, `run${++runs}`);
  fs.mkdirSync(cwd);
  const result = spawnSync(process.execPath, [...flags, '-e', script],
                           { cwd, encoding: 'utf8', env });
  return { ...result, cwd };
}

function events(file) {
  const doc = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.deepStrictEqual(Object.keys(doc), ['traceEvents']);
  return doc.traceEvents;
}

// File names from patterns.
for (const [pattern, expected] of [
  [undefined, ['vorn_trace.1.log']],
  ['t-${pid}-${rotation}.json', ['t-PID-1.json']],
  ['${pid}.${pid}.json', ['PID.PID.json']],
  ['fixed.json', ['fixed.json']],
]) {
  const flags = ['--trace-event-categories', 'vorn.fs.sync'];
  if (pattern) flags.push('--trace-event-file-pattern', pattern);
  const r = run(flags, 'require("fs").statSync("."); console.log(process.pid)');
  assert.strictEqual(r.status, 0, r.stderr);
  const pid = r.stdout.trim();
  assert.deepStrictEqual(fs.readdirSync(r.cwd),
                         expected.map((n) => n.replaceAll('PID', pid)),
                         pattern);
}

// One event of each site family.
{
  const r = run(['--trace-event-categories',
                 'vorn.fs.sync,vorn.fs.async,vorn.fs_dir.sync,vorn.http,' +
                 'vorn.vm.script,vorn.threadpoolwork.async,' +
                 'vorn.threadpoolwork.sync,vorn.dns.native,vorn.net.native,' +
                 'vorn.promises.rejections,vorn.bootstrap,vorn.environment'], `
    const fs = require('fs');
    const http = require('http');
    fs.statSync('.');
    fs.stat('.', () => {});
    fs.opendirSync('.').closeSync();
    new (require('vm').Script)('1', { filename: 'f.js' }).runInThisContext();
    require('crypto').pbkdf2('a', 'b', 1, 8, 'sha256', () => {});
    require('dns').lookup('localhost', () => {});
    process.on('unhandledRejection', () => {});
    const p = Promise.reject(new Error('late'));
    setTimeout(() => p.catch(() => {}), 10);
    const srv = http.createServer((req, res) => res.end()).listen(0, () => {
      http.get({ port: srv.address().port }, (res) => {
        res.resume();
        res.on('end', () => srv.close());
      });
    });
  `);
  assert.strictEqual(r.status, 0, r.stderr);
  const seen = new Set(events(path.join(r.cwd, 'vorn_trace.1.log'))
    .map((e) => `${e.cat} ${e.name} ${e.ph}`));
  for (const expected of [
    'vorn,vorn.fs,vorn.fs.sync fs.sync.stat B',
    'vorn,vorn.fs,vorn.fs.sync fs.sync.stat E',
    'vorn,vorn.fs,vorn.fs.async stat b',
    'vorn,vorn.fs,vorn.fs.async stat e',
    'vorn,vorn.fs_dir,vorn.fs_dir.sync fs_dir.sync.opendir B',
    'vorn,vorn.fs_dir,vorn.fs_dir.sync fs_dir.sync.closedir E',
    'vorn,vorn.vm,vorn.vm.script ContextifyScript::New X',
    'vorn,vorn.vm,vorn.vm.script RunInContext X',
    'vorn,vorn.threadpoolwork,vorn.threadpoolwork.async crypto b',
    'vorn,vorn.threadpoolwork,vorn.threadpoolwork.sync crypto B',
    'vorn,vorn.threadpoolwork,vorn.threadpoolwork.sync crypto E',
    'vorn,vorn.threadpoolwork,vorn.threadpoolwork.async crypto e',
    'vorn,vorn.dns,vorn.dns.native lookup b',
    'vorn,vorn.dns,vorn.dns.native lookup e',
    'vorn,vorn.net,vorn.net.native connect b',
    'vorn,vorn.net,vorn.net.native connect e',
    'vorn,vorn.http http.server.request b',
    'vorn,vorn.http http.server.request e',
    'vorn,vorn.http http.client.request b',
    'vorn,vorn.http http.client.request e',
    'vorn,vorn.promises,vorn.promises.rejections rejections C',
    'vorn,vorn.bootstrap loopStart I',
    'vorn,vorn.environment RunTimers X',
  ]) {
    assert(seen.has(expected), expected);
  }
}

// Async-hook events come in begin/end pairs per id for timers, immediates
// and promises; ts agrees with the process's monotonic clock.
{
  const r = run(['--trace-event-categories', 'vorn.async_hooks'], `
    const before = process.hrtime.bigint() / 1000n;
    setTimeout(() => {}, 1);
    setImmediate(() => {});
    Promise.resolve().then(() => {});
    setTimeout(() => {
      console.log(String(before) + ' ' + String(process.hrtime.bigint() / 1000n));
    }, 20);
  `);
  assert.strictEqual(r.status, 0, r.stderr);
  const [before, after] = r.stdout.trim().split(' ').map(Number);
  const pairs = new Map();
  for (const e of events(path.join(r.cwd, 'vorn_trace.1.log'))) {
    if (e.ph === 'M') continue;
    assert.strictEqual(e.cat, 'vorn,vorn.async_hooks');
    assert.match(e.id, /^0x[0-9a-f]+$/);
    const key = `${e.name} ${e.id}`;
    const count = pairs.get(key) ?? { b: 0, e: 0 };
    count[e.ph]++;
    pairs.set(key, count);
    if (e.name === 'Timeout' && e.ph === 'b') {
      assert(e.ts >= before && e.ts <= after, `${e.ts} in [${before}, ${after}]`);
      assert.deepStrictEqual(Object.keys(e.args.data).sort(),
                             ['executionAsyncId', 'triggerAsyncId']);
    }
  }
  for (const name of ['Timeout', 'Timeout_CALLBACK', 'Immediate',
                      'Immediate_CALLBACK', 'PROMISE', 'PROMISE_CALLBACK']) {
    const matching = [...pairs].filter(([k]) => k.startsWith(`${name} `));
    assert(matching.length > 0, name);
    for (const [key, count] of matching) {
      if (name === 'PROMISE') continue;  // a promise never collected has no end
      assert.strictEqual(count.b, count.e, key);
    }
  }
}

// Switching the async-hook trace on from a script; switching it off forgets
// the resources it saw, so they emit nothing once it is on again.
{
  const r = run([], `
    const t = require('trace_events').createTracing({
      categories: ['vorn.async_hooks'],
    });
    t.enable();
    setTimeout(() => {}, 30);
    t.disable();
    t.enable();
    setTimeout(() => t.disable(), 60);
  `);
  assert.strictEqual(r.status, 0, r.stderr);
  const list = events(path.join(r.cwd, 'vorn_trace.1.log'))
    .filter((e) => e.name.startsWith('Timeout'));
  const [first, second] = list.filter((e) => e.name === 'Timeout' && e.ph === 'b');
  assert(first && second);
  assert.deepStrictEqual(list.filter((e) => e.id === first.id)
    .map((e) => `${e.name} ${e.ph}`), ['Timeout b']);
  assert(list.some((e) => e.id === second.id && e.name === 'Timeout_CALLBACK'));
}

// Metadata names the process, the main thread, a worker and platform threads.
{
  const r = run(['--trace-event-categories', 'vorn'], `
    process.title = 'trace-title';
    const { Worker } = require('worker_threads');
    new Worker('1', { eval: true });
  `);
  assert.strictEqual(r.status, 0, r.stderr);
  const meta = events(path.join(r.cwd, 'vorn_trace.1.log'))
    .filter((e) => e.ph === 'M');
  const names = new Set(meta.map((e) => `${e.name}=${e.args.name}`));
  for (const expected of ['thread_name=JavaScriptMainThread',
                          'thread_name=WorkerThread 1',
                          'thread_name=PlatformWorkerThread',
                          'process_name=trace-title']) {
    assert(names.has(expected), expected);
  }
  const main = meta.find((e) => e.args.name === 'JavaScriptMainThread');
  assert.strictEqual(main.tid, main.pid);
  const worker = meta.find((e) => e.args.name === 'WorkerThread 1');
  assert.notStrictEqual(worker.tid, main.pid);
  const versions = meta.find((e) => e.name === 'vorn').args.process;
  assert.strictEqual(versions.versions.vorn, process.versions.vorn);
}

// The command line's categories: --trace-events-enabled stands for three.
for (const [flags, expected] of [
  [['--trace-events-enabled'], 'v8,vorn,vorn.async_hooks'],
  [['--trace-event-categories', 'b,a,,a'], 'a,b'],
]) {
  const r = run(flags,
                'console.log(require("trace_events").getEnabledCategories())');
  assert.strictEqual(r.status, 0, r.stderr);
  assert.strictEqual(r.stdout.trim(), expected);
}

// A script alone, with no tracing options, gets a trace file.
{
  const r = run([], `
    const t = require('trace_events').createTracing({ categories: ['vorn.fs.sync'] });
    t.enable();
    require('fs').statSync('.');
    t.disable();
    require('fs').lstatSync('.');
  `);
  assert.strictEqual(r.status, 0, r.stderr);
  const names = events(path.join(r.cwd, 'vorn_trace.1.log')).map((e) => e.name);
  assert(names.includes('fs.sync.stat'));
  assert(!names.includes('fs.sync.lstat'));
}

// process.exit() in the middle of tracing still leaves whole documents.
{
  const r = run(['--trace-event-categories', 'vorn.fs.sync'], `
    setInterval(() => require('fs').statSync('.'), 0);
    setTimeout(() => process.exit(3), 50);
  `, exitingChildEnv());
  assert.strictEqual(r.status, 3, r.stderr);
  const list = events(path.join(r.cwd, 'vorn_trace.1.log'));
  const begins = list.filter((e) => e.ph === 'B').length;
  assert(begins > 0);
  assert.strictEqual(list.filter((e) => e.ph === 'E').length, begins);
}

// Bad input: empty or malformed category lists, a directory that is not
// there.
for (const [flags, check] of [
  [['--trace-event-categories', ''], (r) => {
    assert.deepStrictEqual(fs.readdirSync(r.cwd), []);
  }],
  [['--trace-event-categories', ',,,'], (r) => {
    // Recording with no category: at most the metadata.
    for (const name of fs.readdirSync(r.cwd)) {
      for (const e of events(path.join(r.cwd, name)))
        assert.strictEqual(e.ph, 'M');
    }
  }],
  [['--trace-event-categories', 'vorn.fs.sync',
    '--trace-event-file-pattern', '/nonexistent-dir/t-${rotation}.log'], (r) => {
    assert.match(r.stderr, /^Could not open trace file \/nonexistent-dir\/t-1\.log: no such file or directory$/m);
  }],
  // A disk that is full: the file's writes fail, the process goes on.
  [['--trace-event-categories', 'vorn.fs.sync',
    '--trace-event-file-pattern', '/dev/full'], (r) => {
    assert.match(r.stderr, /^Could not write trace file \/dev\/full: no space left on device$/m);
  }],
]) {
  const r = run(flags, 'require("fs").statSync(".")');
  assert.strictEqual(r.status, 0, r.stderr);
  assert.strictEqual(r.signal, null);
  check(r);
}
// The option's own check: an empty value given inline is refused.
{
  const r = run(['--trace-event-categories='], '0');
  assert.strictEqual(r.status, 9);
  assert.match(r.stderr, /--trace-event-categories= requires an argument/);
}
