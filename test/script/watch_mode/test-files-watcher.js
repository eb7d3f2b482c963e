// Flags: --expose-internals
'use strict';

// FilesWatcher: its options, filter and all modes, the throttle, owners,
// and the dependency reports of a child process.

const assert = require('assert');
const path = require('path');
const { fork } = require('child_process');
const { pathToFileURL } = require('url');
const { FilesWatcher } = require('internal/watch_mode/files_watcher');
const { tempTree } = require('../common');

const invalid = [
  [{ throttle: -1 }, { code: 'ERR_OUT_OF_RANGE' }],
  [{ throttle: 2 ** 31 }, { code: 'ERR_OUT_OF_RANGE' }],
  [{ throttle: '5' }, { code: 'ERR_INVALID_ARG_TYPE' }],
  [{ mode: 'some' }, { code: 'ERR_INVALID_ARG_VALUE' }],
];
for (const [options, error] of invalid) assert.throws(() => new FilesWatcher(options), error);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function changes(watcher) {
  const seen = [];
  watcher.on('changed', ({ owners }) => seen.push(owners ? [...owners].sort() : undefined));
  return seen;
}

async function until(check, what) {
  for (let i = 0; i < 250 && !check(); i++) await sleep(20);
  assert(check(), what);
}

const scenarios = [
  ['filter mode: only filtered files count, once per throttle interval', async ({ write }) => {
    const a = write('a.js', '1');
    const b = write('b.js', '1');
    const watcher = new FilesWatcher({ throttle: 300, mode: 'filter' });
    const seen = changes(watcher);
    watcher.filterFile(a);
    watcher.watchPath(b, false);
    assert.deepStrictEqual(watcher.watchedPaths, [a, b]);
    write('b.js', '2');
    for (let i = 0; i < 3; i++) write('a.js', `${i}`);
    await until(() => seen.length === 1, 'a change of a.js');
    await sleep(150);
    assert.deepStrictEqual(seen, [undefined]);
    await sleep(300);
    write('a.js', 'again');
    await until(() => seen.length === 2, 'a second change after the throttle');
    watcher.clearFileFilters();
    write('a.js', 'unfiltered');
    await sleep(400);
    assert.strictEqual(seen.length, 2);
    watcher.clear();
    assert.deepStrictEqual(watcher.watchedPaths, []);
  }],
  ['all mode: every change of a watched path counts', async ({ root, write }) => {
    write('dir/x.txt', '1');
    const dir = path.join(root, 'dir');
    const watcher = new FilesWatcher({ throttle: 100, mode: 'all' });
    const seen = changes(watcher);
    watcher.watchPath(dir, false);
    watcher.watchPath(dir, false);
    assert.deepStrictEqual(watcher.watchedPaths, [dir]);
    write('dir/y.txt', 'new');
    await until(() => seen.length >= 1, 'a change in dir');
    watcher.clear();
  }],
  ['a tree without recursive watching: every directory, new ones too', async ({ root, write }) => {
    write('tree/a/b/file.txt', '1');
    const tree = path.join(root, 'tree');
    const watcher = new FilesWatcher({ throttle: 10, mode: 'all' });
    const paths = [];
    watcher.on('changed', () => paths.push('changed'));
    watcher.watchPath(tree);
    watcher.watchPath(path.join(tree, 'a'));
    assert.deepStrictEqual(watcher.watchedPaths, [tree]);
    write('tree/a/b/file.txt', '2');
    await until(() => paths.length >= 1, 'a change two levels down');
    require('fs').mkdirSync(path.join(tree, 'new'));
    await sleep(100);
    const before = paths.length;
    write('tree/new/inner.txt', 'x');
    await until(() => paths.length > before, 'a change in a directory made later');
    watcher.clear();
  }],
  ['owners: a change names the owners, and unfiltering forgets them', async ({ write }) => {
    const shared = write('shared.js', '1');
    const own = write('own.js', '1');
    const watcher = new FilesWatcher({ throttle: 50 });
    const seen = changes(watcher);
    watcher.filterFile(shared, '/t/one.test.js');
    watcher.filterFile(shared, '/t/two.test.js');
    watcher.filterFile(own, '/t/two.test.js');
    watcher.filterFile('');
    write('shared.js', '2');
    await until(() => seen.length === 1, 'a change of shared.js');
    assert.deepStrictEqual(seen[0], ['/t/one.test.js', '/t/two.test.js']);
    watcher.unfilterFilesOwnedBy(new Set(['/t/two.test.js']));
    await sleep(100);
    write('own.js', '2');
    write('shared.js', '3');
    await sleep(300);
    assert.strictEqual(seen.length, 1);
    watcher.clear();
  }],
  ['dependency reports of a child, bad entries ignored', async ({ write }) => {
    const required = write('required.js', '1');
    const imported = write('imported.mjs', '1');
    const child = write('child.js', `
process.send({ 'watch:require': ['/no/such/file.js', ${JSON.stringify(required)}] });
process.send({ 'watch:import': ['vorn:fs', ${JSON.stringify(pathToFileURL(imported).href)}] });
process.send('not an object');
process.send({ 'watch:require': 'not a list' });
process.disconnect();
`);
    const watcher = new FilesWatcher({ throttle: 50 });
    const seen = changes(watcher);
    const proc = fork(child);
    watcher.watchChildProcessModules(proc, 'key');
    await new Promise((resolve) => proc.on('exit', resolve));
    assert.deepStrictEqual(watcher.watchedPaths, [required, imported]);
    write('imported.mjs', '2');
    await until(() => seen.length === 1, 'a change of imported.mjs');
    assert.deepStrictEqual(seen, [['key']]);
    watcher.clear();
  }],
];

(async () => {
  for (const [name, scenario] of scenarios) {
    try {
      await scenario(tempTree('vorn-files-watcher-'));
    } catch (err) {
      err.message = `${name}: ${err.message}`;
      throw err;
    }
  }
})();
