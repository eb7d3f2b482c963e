// Flags: --expose-internals --no-warnings
'use strict';
// The loader remembers directories, package scopes and real paths; what it
// remembers never changes what a later lookup finds.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const Module = require('module');
const { tempTree } = require('../common');
const { realpathCacheKey } = require('internal/fs/utils');

const { root, write } = tempTree('vorn-cache-');

// Search path lists are handed out as copies.
{
  const first = Module._vornModulePaths(root);
  const expected = first.slice();
  first.push('/changed');
  assert.deepStrictEqual(Module._vornModulePaths(root), expected);
}

// A relative start directory follows the current directory.
{
  const here = process.cwd();
  for (const name of ['x', 'y']) {
    const dir = path.join(root, name);
    fs.mkdirSync(dir);
    process.chdir(dir);
    assert.strictEqual(Module._vornModulePaths('.')[0],
                       path.join(dir, 'vorn_modules'));
  }
  process.chdir(here);
}

// The path cache key of one search directory is the request, NUL, the
// directory.
{
  const dir = path.dirname(write('keyed/a.js', ''));
  assert.strictEqual(Module._findPath('./a.js', [dir]), path.join(dir, 'a.js'));
  assert.strictEqual(Module._pathCache[`./a.js\x00${dir}`], path.join(dir, 'a.js'));
}

// Links made after their directory was seen are still followed:
// [link, its target, request (from root), real file]
const links = [
  ['links/file.js', 'target.js', 'links/file.js', 'links/target.js'],
  ['links/dir', '../pkg', 'links/dir/index.js', 'pkg/index.js'],
  ['links/chain.js', 'file.js', 'links/chain', 'links/target.js'],
];
write('links/target.js', 'module.exports = __filename;\n');
write('links/plain.js', 'module.exports = __filename;\n');
write('pkg/index.js', 'module.exports = __filename;\n');
assert.strictEqual(require(path.join(root, 'links/plain.js')),
                   path.join(root, 'links/plain.js'));
for (const [link, target, request, real] of links) {
  fs.symlinkSync(target, path.join(root, link));
  assert.strictEqual(require(path.join(root, request)), path.join(root, real),
                     request);
}

// A replaced package reader is consulted even for a scope found before,
// and what it said is not kept once the default one is back.
{
  write('scoped/package.json', '{ "type": "commonjs" }\n');
  const first = write('scoped/a.js', 'module.exports = 1;\n');
  const second = write('scoped/b.js', 'module.exports = 2;\n');
  assert.strictEqual(require(first), 1);
  const original = Module._readPackage;
  const scope = path.join(root, 'scoped') + '/';
  Module._readPackage = (dir) => (dir === scope ? { type: 'module' } : original(dir));
  assert.throws(() => require(second), { code: 'ERR_REQUIRE_ESM' });
  Module._readPackage = original;
  assert.strictEqual(require(second), 2);
}

// The real-path cache the loader hands to fs.realpathSync, once a directory
// and the root are known real: [input, real path or error code]
{
  const dir = path.join(root, 'real');
  write('real/file.js', '');
  fs.symlinkSync('file.js', path.join(dir, 'link.js'));
  fs.symlinkSync(dir, path.join(root, 'real-link'));
  const top = root.slice(0, root.indexOf('/', 1));
  const rows = [
    [`${dir}/file.js`, `${dir}/file.js`],
    [`${dir}/link.js`, `${dir}/file.js`],
    [`${dir}/.`, dir],
    [`${dir}/..`, root],
    [`${dir}/file.js/`, `${dir}/file.js`],
    [`${dir}/missing.js`, 'ENOENT'],
    [`${root}/real-link/file.js`, `${dir}/file.js`],
    [`/${top}`, fs.realpathSync(top)],
  ];
  for (const [input, expected] of rows) {
    const cache = new Map();
    fs.realpathSync(path.join(dir, 'file.js'), { [realpathCacheKey]: cache });
    fs.realpathSync('/', { [realpathCacheKey]: cache });
    const options = { [realpathCacheKey]: cache };
    if (expected[0] === '/') {
      assert.strictEqual(fs.realpathSync(input, options), expected, input);
      // Asked again, the cache answers the same.
      assert.strictEqual(fs.realpathSync(input, options), expected, input);
    } else {
      assert.throws(() => fs.realpathSync(input, options),
                    { code: expected, path: input }, input);
    }
  }
}

// A relative request is remembered for the directory it was made from: the
// same request from another directory, a module dropped from require.cache
// and a module whose load threw are all looked up again.
{
  const requirers = {};
  for (const dir of ['rel/a', 'rel/b', 'rel/a/deeper']) {
    write(`${dir}/x.js`, `module.exports = ${JSON.stringify(dir)};\n`);
    requirers[dir] = require(
      write(`${dir}/req.js`, 'module.exports = (r) => require(r);\n'));
  }
  // [directory, request, exports expected]
  const rows = [
    ['rel/a', './x.js', 'rel/a'],
    ['rel/b', './x.js', 'rel/b'],
    ['rel/a', './x.js', 'rel/a'],
    ['rel/a/deeper', './x.js', 'rel/a/deeper'],
    ['rel/a/deeper', '../x.js', 'rel/a'],
    ['rel/b', '../a/x.js', 'rel/a'],
    ['rel/b', './x.js', 'rel/b'],
  ];
  for (const [dir, request, expected] of rows)
    assert.strictEqual(requirers[dir](request), expected, `${dir} ${request}`);

  const file = path.join(root, 'rel/b/x.js');
  const first = require.cache[file];
  delete require.cache[file];
  fs.writeFileSync(file, 'module.exports = "again";\n');
  assert.strictEqual(requirers['rel/b']('./x.js'), 'again');
  assert.notStrictEqual(require.cache[file], first);

  write('rel/a/throws.js', 'throw new Error("first load");\n');
  assert.throws(() => requirers['rel/a']('./throws.js'), /first load/);
  assert.strictEqual(require.cache[path.join(root, 'rel/a/throws.js')],
                     undefined);
  write('rel/a/throws.js', 'module.exports = "fixed";\n');
  assert.strictEqual(requirers['rel/b']('../a/throws.js'), 'fixed');
  assert.strictEqual(requirers['rel/a']('./throws.js'), 'fixed');
}

// The package scope of a path just handed to a module record, whose
// directory the loader has at hand: [path, name of the scope's package]
{
  const { readPackageScope } = require('internal/modules/cjs/loader');
  write('scopes/package.json', '{"name":"outer"}');
  write('scopes/inner/package.json', '{"name":"inner"}');
  const rows = [
    ['scopes/inner/file.js', 'inner'],
    ['scopes/inner/', 'inner'],
    ['scopes/file.js', 'outer'],
    ['scopes/inner/deeper/file.js', 'inner'],
    ['scopes/inner/deeper/', 'inner'],
    ['scopes/inner//file.js', 'inner'],
    ['scopes/./file.js', 'outer'],
  ];
  for (const [relative, name] of rows) {
    const checkPath = `${root}/${relative}`;
    new Module(checkPath);
    assert.strictEqual(readPackageScope(checkPath).data.name, name, relative);
  }
}
