'use strict';

// `vorn --watch` on scratch copies of small scripts: real files are edited
// and the supervisor's output is awaited (bounded) before it gets SIGINT.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { exitingChildEnv, tempTree } = require('../common');

const kTimeout = 10_000;

// The supervisor leaves through process.exit on SIGINT, without tearing the
// engine down: no leak check for it.
function startWatch(cwd, args) {
  const child = spawn(process.execPath, ['--watch', ...args],
                      { cwd, env: exitingChildEnv(), stdio: ['ignore', 'pipe', 'pipe'] });
  const watch = { child, stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (chunk) => { watch.stdout += chunk; });
  child.stderr.setEncoding('utf8').on('data', (chunk) => { watch.stderr += chunk; });
  watch.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return watch;
}

async function waitFor(watch, pattern, count = 1) {
  const deadline = Date.now() + kTimeout;
  const all = new RegExp(pattern.source, 'g');
  while ((watch.stdout.match(all) ?? []).length < count) {
    if (Date.now() > deadline)
      assert.fail(`no ${pattern} (x${count}) in:\n${watch.stdout}\n${watch.stderr}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const count = (text, pattern) => (text.match(pattern) ?? []).length;

// The supervisor watches a file once the child's report of it has arrived
// over IPC, a moment after the child printed its first line.
const settle = () => sleep(400);

async function stopWatch(watch) {
  watch.child.kill('SIGINT');
  return watch.exited;
}

const scenarios = [
  ['a loaded file changed: one restart per burst of writes, with its last content', async ({ root, write }) => {
    write('dep.js', "module.exports = 'v1';\n");
    write('app.js', "console.log('app', require('./dep'));\n");
    const watch = startWatch(root, ['app.js']);
    await waitFor(watch, /Completed running 'app\.js'/);
    await settle();
    for (const version of ['v2', 'v3', 'v4']) write('dep.js', `module.exports = '${version}';\n`);
    await waitFor(watch, /app v4/);
    await sleep(700);
    assert.strictEqual(count(watch.stdout, /Restarting 'app\.js'/g), 1, watch.stdout);
    assert.match(watch.stderr, /ExperimentalWarning: Watch mode is an experimental feature and might change at any time/);
    // A save that empties the file first and writes it a moment later: the
    // restart loads what it finished writing.
    await settle();
    write('dep.js', '');
    await sleep(250);
    write('dep.js', "module.exports = 'v5';\n");
    await waitFor(watch, /app v5/);
    const { code } = await stopWatch(watch);
    assert.strictEqual(code, 0);
  }],
  ['a file the script never loaded changed: no restart', async ({ root, write }) => {
    write('app.js', "console.log('started'); throw new Error('fails');\n");
    write('notes.txt', 'one\n');
    const watch = startWatch(root, ['app.js']);
    await waitFor(watch, /Failed running 'app\.js'/);
    await settle();
    write('notes.txt', 'two\n');
    await sleep(800);
    assert.doesNotMatch(watch.stdout, /Restarting/);
    await stopWatch(watch);
  }],
  ['an ES module dependency and a file replaced by rename, twice', async ({ root, write }) => {
    write('dep.mjs', "export default 'm1';\n");
    write('app.mjs', "import dep from './dep.mjs'; console.log('esm', dep); setInterval(() => {}, 1000);\n");
    const watch = startWatch(root, ['app.mjs']);
    await waitFor(watch, /esm m1/);
    await settle();
    for (const version of ['m2', 'm3']) {
      const scratch = path.join(root, `dep-${version}.tmp`);
      fs.writeFileSync(scratch, `export default '${version}';\n`);
      fs.renameSync(scratch, path.join(root, 'dep.mjs'));
      await waitFor(watch, new RegExp(`esm ${version}`));
      await sleep(600);
    }
    assert.strictEqual(count(watch.stdout, /Restarting 'app\.mjs'/g), 2, watch.stdout);
    await stopWatch(watch);
  }],
  ['a slow child is waited for, and SIGINT ends with its exit code', async ({ root, write }) => {
    const source = `
process.on('SIGTERM', () => setTimeout(() => process.exit(0), 800));
process.on('SIGINT', () => process.exit(3));
console.log('slow started');
setInterval(() => {}, 1000);
`;
    write('slow.js', source);
    const watch = startWatch(root, ['--watch-preserve-output', 'slow.js']);
    await waitFor(watch, /slow started/);
    await settle();
    write('slow.js', `${source}// edited\n`);
    await waitFor(watch, /slow started/, 2);
    assert.match(watch.stdout,
                 /Restarting 'slow\.js'\nWaiting for graceful termination\.\.\.\nGracefully restarted 'slow\.js'\nslow started/);
    const { code } = await stopWatch(watch);
    assert.strictEqual(code, 3);
  }],
  ['--watch-path: any change below the path restarts, new directories too', async ({ root, write }) => {
    write('src/deep/data.txt', '1');
    write('app.js', "console.log('run'); setInterval(() => {}, 1000);\n");
    const watch = startWatch(root, ['--watch-path=src', 'app.js']);
    await waitFor(watch, /run/);
    await settle();
    write('src/deep/data.txt', '2');
    await waitFor(watch, /run/, 2);
    await sleep(600);
    fs.mkdirSync(path.join(root, 'src', 'made'));
    await waitFor(watch, /run/, 3);
    await sleep(600);
    write('src/made/later.txt', 'x');
    await waitFor(watch, /run/, 4);
    write('elsewhere.txt', 'not watched');
    await sleep(700);
    assert.strictEqual(count(watch.stdout, /Restarting 'app\.js'/g), 3, watch.stdout);
    await stopWatch(watch);
  }],
  ['--test --watch re-runs the test file whose dependency changed', async ({ root, write }) => {
    write('lib.js', 'module.exports = 1;\n');
    write('a.test.js', "require('vorn:test')('uses lib', () => { require('assert').strictEqual(require('./lib'), 1); });\n");
    write('b.test.js', "require('vorn:test')('alone', () => {});\n");
    const watch = startWatch(root, ['--test']);
    await waitFor(watch, /ok 1 - .*a\.test\.js/);
    await waitFor(watch, /ok 2 - .*b\.test\.js/);
    await settle();
    write('lib.js', 'module.exports = 2;\n');
    await waitFor(watch, /not ok 3 - .*a\.test\.js/);
    await sleep(700);
    assert.strictEqual(count(watch.stdout, /b\.test\.js\n/g), 2, watch.stdout);
    assert.doesNotMatch(watch.stdout, /^1\.\./m);
    watch.child.kill('SIGTERM');
    await watch.exited;
  }],
];

(async () => {
  for (const [name, scenario] of scenarios) {
    try {
      await scenario(tempTree('vorn-watch-'));
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }
})();
