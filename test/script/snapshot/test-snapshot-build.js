'use strict';
// Building a startup snapshot from an entry script and starting from it:
// each row builds one blob, checks the build's exit code and output, and
// when a blob was written starts from it.

const { tempTree, exitingChildEnv } = require('../common');
const assert = require('assert');
const fs = require('fs');
const { spawnSync } = require('child_process');

const { root, write } = tempTree('vorn-snapshot-');

function run(args, env) {
  const r = spawnSync(process.execPath, args, {
    cwd: root, encoding: 'utf8', env: exitingChildEnv(env),
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

const cases = [
  {
    name: 'callbacks run in order and the main function replaces the entry',
    entry: `
      const { startupSnapshot: s } = require('v8');
      const order = [];
      globalThis.state = { built: s.isBuildingSnapshot() };
      console.log('build output');
      s.addSerializeCallback((d) => {
        order.push(d);
        // Registered while the list runs: runs in the same pass.
        s.addSerializeCallback((d2) => order.push(d2), 'nested');
      }, 'first');
      s.addSerializeCallback(() => { globalThis.state.order = order; });
      s.addDeserializeCallback((d) => {
        globalThis.state.deserialize = [d, s.isBuildingSnapshot()];
      }, 'restored');
      s.setDeserializeMainFunction((d) => {
        console.log(JSON.stringify({ ...globalThis.state, d,
                                     argv: process.argv.slice(2),
                                     limit: Error.stackTraceLimit }));
      }, 'data');
    `,
    build: { status: 0, stdout: /^build output\n$/ },
    start: ['x', 'y'],
    expect: {
      status: 0,
      json: { built: true, order: ['first', 'nested'],
              deserialize: ['restored', false], d: 'data', argv: ['y'],
              limit: 10 },
    },
  },
  {
    name: 'without a main function the usual entry script runs',
    entry: `globalThis.fromSnapshot = 'kept';`,
    build: { status: 0 },
    files: { 'main.js': `console.log(globalThis.fromSnapshot, process.argv.length);` },
    start: ['main.js', 'arg'],
    expect: { status: 0, stdout: /^kept 3\n$/ },
  },
  {
    name: 'the exit code of the entry script ends the build without a blob',
    entry: `process.exitCode = 3;`,
    build: { status: 3, noBlob: true },
  },
  {
    name: 'an unreferenced open handle fails the build with the handle list',
    entry: `require('net').createServer().listen(0).unref();`,
    build: { status: 14, stderr: /tcp/, noBlob: true },
  },
  {
    name: 'a throwing serialize callback ends the build',
    entry: `require('v8').startupSnapshot.addSerializeCallback(() => {
              throw new Error('boom in serialize'); });`,
    build: { status: 1, stderr: /boom in serialize/, noBlob: true },
  },
  {
    name: 'a syntax error in the entry script',
    entry: `let = ;`,
    build: { status: 1, stderr: /SyntaxError/, noBlob: true },
  },
  {
    name: 'the restricted require: files refused, other builtins warn once',
    entry: `
      let err;
      try { require('./lib.js'); } catch (e) { err = e; }
      require('http'); require('http');
      globalThis.result = [err.message, err.code];
      require('v8').startupSnapshot.setDeserializeMainFunction(() => {
        console.log(JSON.stringify(globalThis.result));
      });
    `,
    files: { 'lib.js': 'module.exports = 1;' },
    build: {
      status: 0,
      stderr: /built-in module http is not yet supported in user snapshots/,
      warnings: 1,
    },
    expect: {
      status: 0,
      json: ["Cannot find module './lib.js'. ", 'MODULE_NOT_FOUND'],
    },
  },
  {
    name: 'a second main function is refused and the first stays',
    entry: `
      const s = require('v8').startupSnapshot;
      s.setDeserializeMainFunction(() => console.log('first'));
      try { s.setDeserializeMainFunction(() => console.log('second')); }
      catch (e) { console.error(e.code, e.message); }
      try { s.addSerializeCallback(42); }
      catch (e) { console.error(e.code); }
    `,
    build: {
      status: 0,
      stderr: /ERR_DUPLICATE_STARTUP_SNAPSHOT_MAIN_FUNCTION Deserialize main function is already configured\.\n[^]*ERR_INVALID_ARG_TYPE/,
    },
    expect: { status: 0, stdout: /^first\n$/ },
  },
  {
    name: 'the warning and heap-snapshot signal listeners are not kept',
    execArgv: ['--heapsnapshot-signal=SIGUSR2'],
    entry: `
      const s = require('v8').startupSnapshot;
      s.addSerializeCallback(() => {
        globalThis.atSerialize = [process.listenerCount('warning'),
                                  process.listenerCount('SIGUSR2')];
      });
      s.setDeserializeMainFunction(() => {
        console.log(JSON.stringify([globalThis.atSerialize,
                                    process.listenerCount('warning')]));
      });
    `,
    build: { status: 0 },
    expect: { status: 0, json: [[0, 0], 1] },
  },
  {
    name: 'file handles read during the build cannot be stored',
    entry: `
      // Streaming a file handle pools its read requests.
      (async () => {
        const fh = await require('fs/promises').open(__filename);
        for await (const chunk of fh.readableWebStream());
        await fh.close();
      })();
    `,
    build: { status: 14, stderr: /read through file handles/, noBlob: true },
  },
];

for (const [i, c] of cases.entries()) {
  for (const [name, data] of Object.entries(c.files || {})) write(name, data);
  const entry = write(`entry-${i}.js`, c.entry);
  const blob = `${root}/blob-${i}.blob`;
  const b = run([...(c.execArgv || []), '--snapshot-blob', blob,
                 '--build-snapshot', entry]);
  const what = `${c.name}\nstdout: ${b.stdout}\nstderr: ${b.stderr}`;
  assert.strictEqual(b.status, c.build.status, what);
  if (c.build.stdout) assert.match(b.stdout, c.build.stdout, what);
  if (c.build.stderr) assert.match(b.stderr, c.build.stderr, what);
  if (c.build.warnings !== undefined) {
    assert.strictEqual(b.stderr.split('not yet supported').length - 1,
                       c.build.warnings, what);
  }
  assert.strictEqual(fs.existsSync(blob), !c.build.noBlob, what);
  if (!c.expect) continue;
  const r = run(['--snapshot-blob', blob, ...(c.start || [])]);
  const ran = `${c.name}\nstdout: ${r.stdout}\nstderr: ${r.stderr}`;
  assert.strictEqual(r.status, c.expect.status, ran);
  // What the replayed build printed is not printed again.
  assert.doesNotMatch(r.stdout + r.stderr, /build output|not yet supported/, ran);
  if (c.expect.stdout) assert.match(r.stdout, c.expect.stdout, ran);
  if (c.expect.json) assert.deepStrictEqual(JSON.parse(r.stdout), c.expect.json, ran);
}

// The default blob name, in the current directory.
write('default.js', 'globalThis.x = 1;');
assert.strictEqual(run(['--build-snapshot', 'default.js']).status, 0);
assert.deepStrictEqual([...fs.readFileSync(`${root}/snapshot.blob`).subarray(0, 4)],
                       [0x19, 0xda, 0x43, 0x01]);

// A blob that cannot be written whole fails the build.
if (fs.existsSync('/dev/full')) {
  const full = run(['--snapshot-blob', '/dev/full', '--build-snapshot', 'default.js']);
  assert.strictEqual(full.status, 1);
  assert.match(full.stderr, /Cannot write the snapshot to \/dev\/full: No space left on device/);
}
const unwritable = run(['--snapshot-blob', `${root}/no/such/dir/b.blob`,
                        '--build-snapshot', 'default.js']);
assert.strictEqual(unwritable.status, 1);
assert(unwritable.stderr.endsWith(
  `\nCannot open ${root}/no/such/dir/b.blob for writing a snapshot.\n`),
       unwritable.stderr);
assert.deepStrictEqual(fs.readdirSync(root).filter((f) => f.includes('.tmp-')), []);
