'use strict';
// Profiles written at exit: coverage (VORN_V8_COVERAGE), --cpu-prof and
// --heap-prof with their directories and names, on every way out, in
// order, and the messages of directories and files that cannot be written.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { tempTree, exitingChildEnv } = require('../common');

const { root, write } = tempTree('vorn-profiles-');
const busy = write('busy.js', `
function work(n) { let s = 0; for (let i = 0; i < n; i++) s += Math.sqrt(i); return s; }
const end = Date.now() + 30;
while (Date.now() < end) work(1000);
const kept = [];
for (let i = 0; i < 5000; i++) kept.push({ i });
`);

let runs = 0;
function run(args, { env = {}, script = busy, exit = '' } = {}) {
  const cwd = path.join(root, `run${runs++}`);
  fs.mkdirSync(cwd);
  const file = exit ? write(`exit${runs}.js`, `require(${JSON.stringify(script)});\n${exit}\n`) : script;
  const child = spawnSync(process.execPath, [...args, file], {
    cwd, encoding: 'utf8', env: exitingChildEnv({ ...process.env, ...env }),
  });
  return { cwd, status: child.status, stderr: child.stderr };
}

// Every file below `dir`, relative to it.
function files(dir, prefix = '') {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ?
    files(path.join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`])).sort();
}
const stamp = '\\d{8}\\.\\d{6}\\.\\d+\\.0\\.\\d{3}';

// Names, places and modes per option; each file is whole JSON of its kind.
{
  const cpu = (p) => assert.ok(p.nodes.length > 0 && p.samples.length === p.timeDeltas.length);
  const heap = (p) => assert.strictEqual(p.head.callFrame.functionName, '(root)');
  const coverage = (p) => assert.ok(p.result.some((s) => s.url.endsWith('busy.js')) &&
                                    typeof p.timestamp === 'number');
  const cases = [
    [['--cpu-prof'], {}, [[new RegExp(`^CPU\\.${stamp}\\.cpuprofile$`), cpu]]],
    [['--cpu-prof', '--cpu-prof-dir=out/cpu', '--cpu-prof-name=x.cpuprofile',
      '--cpu-prof-interval=200'], {}, [[/^out\/cpu\/x\.cpuprofile$/, cpu]]],
    [['--heap-prof'], {}, [[new RegExp(`^Heap\\.${stamp}\\.heapprofile$`), heap]]],
    [['--heap-prof', '--heap-prof-dir=h', '--heap-prof-name=y.heapprofile',
      '--heap-prof-interval=1024'], {}, [[/^h\/y\.heapprofile$/, heap]]],
    [[], { VORN_V8_COVERAGE: 'cov/deep' },
     [[new RegExp(`^cov/deep/coverage-\\d+-\\d{13}-0\\.json$`), coverage]]],
    [[], { VORN_V8_COVERAGE: '' }, []],
  ];
  for (const [args, env, expected] of cases) {
    const { cwd, status, stderr } = run(args, { env });
    const label = `${args.join(' ')} ${JSON.stringify(env)}`;
    assert.strictEqual(status, 0, `${label}: ${stderr}`);
    const found = files(cwd);
    assert.strictEqual(found.length, expected.length, `${label}: ${found}`);
    expected.forEach(([name, check], i) => {
      assert.match(found[i], name, label);
      const file = path.join(cwd, found[i]);
      assert.strictEqual(fs.statSync(file).mode & 0o777, 0o600, label);
      check(JSON.parse(fs.readFileSync(file, 'utf8')));
    });
  }
}

// Whole files after process.exit() and an uncaught exception, the exit
// code kept, written CPU first, then heap, then coverage.
for (const [exit, code] of [['', 0], ['process.exit(7);', 7], ['throw new Error("boom");', 1],
                            ['process.exitCode = 3;', 3]]) {
  const { cwd, status, stderr } = run(['--cpu-prof', '--heap-prof'], {
    exit, env: { VORN_V8_COVERAGE: 'cov', VORN_DEBUG_NATIVE: 'INSPECTOR_PROFILER' },
  });
  assert.strictEqual(status, code, exit);
  const found = files(cwd);
  assert.strictEqual(found.length, 3, `${exit}: ${found}`);
  for (const f of found) JSON.parse(fs.readFileSync(path.join(cwd, f), 'utf8'));
  const written = [...stderr.matchAll(/Written result to (.*)\n/g)].map((m) => path.basename(m[1]));
  assert.deepStrictEqual(written.map((f) => f.split(/[.-]/)[0]), ['CPU', 'Heap', 'coverage'], exit);
}

// A directory that cannot be made and a file that cannot be written are
// reported; the exit code stays.
{
  const cases = [
    [['--cpu-prof', '--cpu-prof-dir=/proc/vorn-none'], {},
     /^ENOENT: Failed to create CPU profile directory \/proc\/vorn-none$/m],
    [['--heap-prof', '--heap-prof-name=.'], {},
     /^EISDIR: Failed to write file .*\/\.$/m],
    [[], { VORN_V8_COVERAGE: '/proc/vorn-none' },
     /^ENOENT: Failed to create coverage profile directory \/proc\/vorn-none$/m],
  ];
  for (const [args, env, message] of cases) {
    const { status, stderr } = run(args, { env, exit: 'process.exitCode = 4;' });
    assert.strictEqual(status, 4, stderr);
    assert.match(stderr, message);
  }
}

// takeCoverage writes a file each time, also twice within a millisecond;
// after stopCoverage the exit writes none.
{
  const { cwd, status, stderr } = run([], {
    env: { VORN_V8_COVERAGE: 'cov' },
    exit: 'const v8 = require("v8"); for (let i = 0; i < 5; i++) v8.takeCoverage();\n' +
          'v8.stopCoverage();',
  });
  assert.strictEqual(status, 0, stderr);
  const found = files(path.join(cwd, 'cov'));
  assert.strictEqual(new Set(found).size, 5, String(found));
  assert.match(stderr, /'result' from coverage profile response is not an object/);
  for (const f of found) JSON.parse(fs.readFileSync(path.join(cwd, 'cov', f), 'utf8'));
}

// A relative coverage directory is the parent's: a child started after a
// chdir writes there too.
{
  const child = write('child.js', 'function childWork() {}\nchildWork();\n');
  const { cwd, status, stderr } = run([], {
    env: { VORN_V8_COVERAGE: 'rel' },
    exit: `process.chdir(${JSON.stringify(root)});\n` +
          `const r = require('child_process').spawnSync(process.execPath, [${JSON.stringify(child)}]);\n` +
          'if (r.status !== 0) throw new Error(String(r.stderr));',
  });
  assert.strictEqual(status, 0, stderr);
  const found = files(path.join(cwd, 'rel'));
  assert.strictEqual(found.length, 2, String(found));
  const urls = found.flatMap((f) => JSON.parse(fs.readFileSync(path.join(cwd, 'rel', f), 'utf8'))
    .result.map((s) => path.basename(s.url)));
  assert.ok(urls.includes('child.js'), String(urls));
  assert.ok(!fs.existsSync(path.join(root, 'rel')));
}

// Coverage files carry the source maps of the scripts that named one.
{
  const map = Buffer.from(JSON.stringify({ version: 3, sources: ['a.ts'], names: [],
                                           mappings: 'AAAA' })).toString('base64');
  const mapped = write('mapped.js', 'function a() {}\na();\n' +
                       `//# sourceMappingURL=data:application/json;base64,${map}\n`);
  const { cwd, status, stderr } = run([], { env: { VORN_V8_COVERAGE: 'cov' }, script: mapped });
  assert.strictEqual(status, 0, stderr);
  const [file] = files(path.join(cwd, 'cov'));
  const cache = JSON.parse(fs.readFileSync(path.join(cwd, 'cov', file), 'utf8'))['source-map-cache'];
  const entry = cache[require('url').pathToFileURL(mapped).href];
  assert.ok(entry, JSON.stringify(cache));
  assert.deepStrictEqual(entry.data.sources.map((s) => path.basename(s)), ['a.ts']);
}
