'use strict';
// Resolution of require requests: (directory, request) → file or error.

const assert = require('assert');
const path = require('path');
const { createRequire } = require('module');

const fixtures = path.resolve(__dirname, '../../fixtures/modules');
const vm = path.join(fixtures, 'vorn_modules');

function resolveFrom(dir, request, options) {
  return createRequire(path.join(fixtures, dir) + '/').resolve(request, options);
}

// [from (relative to the fixtures), request, resolved file (relative) or
//  { code, message } of the error]
const cases = [
  // Files and extensions: .js is tried before .json.
  ['.', './a', 'a.js'],
  ['.', './a.json', 'a.json'],
  ['.', `${fixtures}/a`, 'a.js'],
  ['cycle', '../a', 'a.js'],
  ['.', './thing.test.js', 'thing.test.js'],
  // A request leaving its start directory works even when that is missing.
  ['no-such-dir', '../a', 'a.js'],
  ['no-such-dir', './a', { code: 'MODULE_NOT_FOUND' }],
  ['.', './nope', { code: 'MODULE_NOT_FOUND', message: /^Cannot find module '\.\/nope'\nRequire stack:\n- .*noop\.js$/ }],
  ['.', './a.js/', { code: 'MODULE_NOT_FOUND' }],
  // Directories: index files and package.json "main".
  ['.', './dir-index', 'dir-index/index.js'],
  ['.', './dir-index/', 'dir-index/index.js'],
  ['dir-index', '.', 'dir-index/index.js'],
  ['.', './dir-main', 'dir-main/lib/x.js'],
  ['.', './dir-main-index', 'dir-main-index/lib/y/index.js'],
  ['.', './version-only', 'version-only/index.js'],
  ['.', './dir-empty', { code: 'MODULE_NOT_FOUND', message: /^Cannot find module '\.\/dir-empty'/ }],
  ['.', './dir-bad-main-noindex', {
    code: 'MODULE_NOT_FOUND',
    message: `Cannot find module '${fixtures}/dir-bad-main-noindex/missing.js'. ` +
      'Please verify that the package.json has a valid "main" entry',
    path: `${fixtures}/dir-bad-main-noindex/package.json`,
    requestPath: './dir-bad-main-noindex',
  }],
  ['.', './bad-pjson', {
    name: 'SyntaxError',
    message: new RegExp(`^Error parsing ${fixtures}/bad-pjson/package\\.json: `),
    path: `${fixtures}/bad-pjson/package.json`,
  }],
  // vorn_modules up the tree, scoped names, plain subpaths.
  ['cycle', 'pkg-main', 'vorn_modules/pkg-main/main.js'],
  ['cycle', 'pkg-main/sub', 'vorn_modules/pkg-main/sub.js'],
  ['dir-main/lib', '@scope/pkg', 'vorn_modules/@scope/pkg/m.js'],
  // A leading dot not followed by "." or "/" names a package.
  ['.', '.hidden', 'vorn_modules/.hidden/index.js'],
  ['.', 'no-such-package', { code: 'MODULE_NOT_FOUND' }],
  // "exports": conditions, patterns, sugar and invalid targets.
  ['.', 'pkg-exports', 'vorn_modules/pkg-exports/req.js'],
  ['.', 'pkg-exports/feature/x.js', 'vorn_modules/pkg-exports/src/x.js'],
  ['.', 'pkg-exports/feature/a/b.js', 'vorn_modules/pkg-exports/src/a/b.js'],
  ['.', 'pkg-exports/a/b/c', 'vorn_modules/pkg-exports/ab/c.js'],
  ['.', 'pkg-exports/a/c', 'vorn_modules/pkg-exports/a/c.js'],
  ['.', 'pkg-exports/cond', 'vorn_modules/pkg-exports/addons.js'],
  ['.', 'pkg-exports/dev', 'vorn_modules/pkg-exports/prod.js'],
  ['.', 'pkg-exports/arr', 'vorn_modules/pkg-exports/arr-ok.js'],
  ['.', 'pkg-sugar', 'vorn_modules/pkg-sugar/index.js'],
  ['.', 'pkg-exports/sub', {
    code: 'ERR_PACKAGE_PATH_NOT_EXPORTED',
    message: `Package subpath './sub' is not defined by "exports" in ${vm}/pkg-exports/package.json`,
  }],
  ['.', 'pkg-sugar/sub', { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' }],
  ['.', 'pkg-exports/null', { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' }],
  ['.', 'pkg-exports/feature/x.cjs', { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' }],
  ['.', 'pkg-exports/missing', {
    code: 'MODULE_NOT_FOUND',
    message: `Cannot find module '${vm}/pkg-exports/nope.js'`,
    path: `${vm}/pkg-exports/package.json`,
  }],
  ['.', 'pkg-exports/bad-dotdot', {
    code: 'ERR_INVALID_PACKAGE_TARGET',
    message: `Invalid "exports" target "./../outside.js" defined for './bad-dotdot' in the package config ${vm}/pkg-exports/package.json`,
  }],
  ['.', 'pkg-exports/bad-rel', {
    code: 'ERR_INVALID_PACKAGE_TARGET',
    message: /; targets must start with "\.\/"$/,
  }],
  ['.', 'pkg-exports/bad-num', { code: 'ERR_INVALID_PACKAGE_TARGET' }],
  ['.', 'pkg-exports/bad-vm', { code: 'ERR_INVALID_PACKAGE_TARGET' }],
  ['.', 'pkg-exports/star/..%2fsub.js', { code: 'ERR_INVALID_MODULE_SPECIFIER' }],
  ['.', 'pkg-exports/star/../sub.js', { code: 'ERR_INVALID_MODULE_SPECIFIER', message: /request is not a valid match in pattern "\.\/star\/\*"/ }],
  ['.', 'pkg-exports/encoded', { code: 'ERR_INVALID_MODULE_SPECIFIER', message: /must not include encoded "\/" or "\\" characters/ }],
  ['.', 'pkg-exports/numeric', {
    code: 'ERR_INVALID_PACKAGE_CONFIG',
    message: /"exports" cannot contain numeric property keys\.$/,
  }],
  ['.', 'pkg-mixed', {
    code: 'ERR_INVALID_PACKAGE_CONFIG',
    message: /"exports" cannot contain some keys starting with '\.' and some not\./,
  }],
  // Self-reference through the package's own "exports".
  ['vorn_modules/pkg-exports/src', 'pkg-exports/feature/x.js', 'vorn_modules/pkg-exports/src/x.js'],
  // "exports": null: no self-reference, the vorn_modules search finds it.
  ['vorn_modules/pkg-null-exports', 'pkg-null-exports/sub', 'vorn_modules/pkg-null-exports/sub.js'],
  // "imports".
  ['vorn_modules/pkg-imports', '#int/x', 'vorn_modules/pkg-imports/internal/x.js'],
  ['vorn_modules/pkg-imports/lib', '#cond', 'vorn_modules/pkg-imports/int-req.js'],
  ['vorn_modules/pkg-imports', '#dep', 'vorn_modules/pkg-main/main.js'],
  ['vorn_modules/pkg-imports', '#fs', 'fs'],
  ['vorn_modules/pkg-imports', '#missing', { code: 'MODULE_NOT_FOUND', message: `Cannot find module '${vm}/pkg-imports/nope.js'` }],
  ['vorn_modules/pkg-imports', '#nothing', {
    code: 'ERR_PACKAGE_IMPORT_NOT_DEFINED',
    message: `Package import specifier "#nothing" is not defined in package ${vm}/pkg-imports/package.json imported from ${vm}/pkg-imports/noop.js`,
  }],
  ['vorn_modules/pkg-imports', '#null', { code: 'ERR_PACKAGE_IMPORT_NOT_DEFINED' }],
  ['vorn_modules/pkg-imports', '#', { code: 'ERR_INVALID_MODULE_SPECIFIER', message: /is not a valid internal imports specifier name/ }],
  ['vorn_modules/pkg-imports', '#/x', { code: 'ERR_INVALID_MODULE_SPECIFIER' }],
  ['vorn_modules/pkg-imports', '#int/', { code: 'ERR_INVALID_MODULE_SPECIFIER' }],
  // Without an "imports" field "#x" is searched like a package name.
  ['.', '#x', { code: 'MODULE_NOT_FOUND', message: /^Cannot find module '#x'\nRequire stack/ }],
  // Builtins are returned unchanged.
  ['.', 'fs', 'fs'],
  ['.', 'vorn:fs', 'vorn:fs'],
  ['.', 'path', 'path'],
];

for (const [from, request, expected] of cases) {
  const label = `${from} ${request}`;
  if (typeof expected === 'string') {
    const resolved = resolveFrom(from, request);
    const want = expected.includes('/') || expected.includes('.') ?
      path.join(fixtures, expected) : expected;
    assert.strictEqual(resolved, want, label);
  } else {
    assert.throws(() => resolveFrom(from, request), expected, label);
  }
}

// The same request twice costs one cache lookup the second time.
{
  const { Module } = require('module');
  const key = Object.keys(Module._pathCache).find((k) => k.startsWith('./a\0'));
  assert.ok(key, 'the path cache holds ./a');
  assert.strictEqual(Module._pathCache[key], path.join(fixtures, 'a.js'));
}

// require.resolve with explicit start directories; resolve.paths.
{
  const req = createRequire(path.join(fixtures, 'cycle', 'a.js'));
  assert.strictEqual(req.resolve('pkg-main', { paths: [path.join(fixtures, 'dir-main')] }),
                     path.join(vm, 'pkg-main', 'main.js'));
  assert.strictEqual(req.resolve('./a', { paths: [fixtures] }), path.join(fixtures, 'a.js'));
  assert.throws(() => req.resolve('./a', { paths: 'nope' }), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => req.resolve(1), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => req.resolve.paths(null), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.strictEqual(req.resolve.paths('fs'), null);
  assert.deepStrictEqual(req.resolve.paths('./x'), [path.join(fixtures, 'cycle')]);
  const lookup = req.resolve.paths('x');
  assert.strictEqual(lookup[0], path.join(fixtures, 'cycle', 'vorn_modules'));
  assert.strictEqual(lookup[1], vm);
}

// vorn_modules directories from a path, a vorn_modules folder gets no
// nested one.
{
  const { Module } = require('module');
  assert.deepStrictEqual(Module._vornModulePaths('/home/u/app/vorn_modules/lib'), [
    '/home/u/app/vorn_modules/lib/vorn_modules',
    '/home/u/app/vorn_modules',
    '/home/u/vorn_modules',
    '/home/vorn_modules',
    '/vorn_modules',
  ]);
  assert.deepStrictEqual(Module._vornModulePaths('/'), ['/vorn_modules']);
  assert.deepStrictEqual(Module._vornModulePaths('/a/xvorn_modules'),
                         ['/a/xvorn_modules/vorn_modules', '/a/vorn_modules', '/vorn_modules']);
}

// The package scope stops at a vorn_modules folder: the "type": "module"
// above it does not apply to the package inside.
assert.strictEqual(require(path.join(fixtures, 'scope-stop/vorn_modules/inner/lib/x.js')), 'inner');
{
  const { readPackageScope } = require('module');
  assert.strictEqual(readPackageScope, undefined, 'readPackageScope is internal');
}
