// Flags: --expose-internals --conditions=custom --no-addons
'use strict';

// defaultResolve over the fixture tree: (specifier, parent, conditions) to
// the URL or the error code.

const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');
const { defaultResolve } = require('internal/modules/esm/resolve');

const root = path.resolve(__dirname, '../../fixtures/esm');
const url = (rel) => pathToFileURL(path.join(root, rel)).href;
const plain = url('plain/main.mjs');
const self = url('self/main.js');

// [specifier, parent, conditions, expected URL (fixture-relative or full) or
// error code]
const cases = [
  ['./m.mjs', plain, undefined, 'plain/m.mjs'],
  ['./b.js', plain, undefined, 'plain/b.js'],
  ['../plain/d.json', plain, undefined, 'plain/d.json'],
  [url('plain/m.mjs'), plain, undefined, 'plain/m.mjs'],
  [path.join(root, 'plain/m.mjs'), plain, undefined, 'plain/m.mjs'],
  ['./m.mjs?q=1#h', plain, undefined, url('plain/m.mjs') + '?q=1#h'],
  ['./m.mjs?', plain, undefined, url('plain/m.mjs') + '?'],
  ['./m.mjs#', plain, undefined, url('plain/m.mjs') + '#'],
  ['fs', plain, undefined, 'vorn:fs'],
  ['vorn:fs', plain, undefined, 'vorn:fs'],
  ['vorn:no-such-builtin', plain, undefined, 'vorn:no-such-builtin'],
  ['data:text/javascript,1', plain, undefined, 'data:text/javascript,1'],
  // Packages: conditions, patterns, arrays.
  ['exp', plain, undefined, 'plain/vorn_modules/exp/x.mjs'],
  ['exp', plain, ['require'], 'plain/vorn_modules/exp/x.cjs'],
  ['exp/feature/x.js', plain, undefined, 'plain/vorn_modules/exp/src/x.js'],
  ['exp/feature/a/b.js', plain, undefined,
   'plain/vorn_modules/exp/src/a/b.js'],
  ['exp/a/q', plain, undefined, 'plain/vorn_modules/exp/a1/q.js'],
  ['exp/a/b/c', plain, undefined, 'plain/vorn_modules/exp/ab/c.js'],
  ['exp/arr', plain, undefined, 'plain/vorn_modules/exp/x.mjs'],
  ['exp/user', plain, undefined, 'plain/vorn_modules/exp/custom.mjs'],
  ['exp/user', plain, ['import'], 'plain/vorn_modules/exp/x.mjs'],
  ['legacy', plain, undefined, 'plain/vorn_modules/legacy/lib/main.js'],
  ['@scope/pkg', plain, undefined, 'plain/vorn_modules/@scope/pkg/i.mjs'],
  // Self-reference and "imports".
  ['self/sub', self, undefined, 'self/sub.js'],
  ['#dep', self, undefined, 'self/vorn_modules/exp/e.js'],
  ['#int/x', self, undefined, 'self/int/x.js'],
  ['#fs', self, undefined, 'vorn:fs'],
  // Errors.
  ['exp/other', plain, undefined, 'ERR_PACKAGE_PATH_NOT_EXPORTED'],
  ['exp/missing', plain, undefined, 'ERR_MODULE_NOT_FOUND'],
  ['exp/dotdot', plain, undefined, 'ERR_INVALID_PACKAGE_TARGET'],
  ['exp/leave', plain, undefined, 'ERR_INVALID_PACKAGE_TARGET'],
  ['exp/number', plain, undefined, 'ERR_INVALID_PACKAGE_TARGET'],
  ['exp/feature/../x.js', plain, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['numeric', plain, undefined, 'ERR_INVALID_PACKAGE_CONFIG'],
  ['mixed', plain, undefined, 'ERR_INVALID_PACKAGE_CONFIG'],
  ['badjson', plain, undefined, 'ERR_INVALID_PACKAGE_CONFIG'],
  ['no-such-package', plain, undefined, 'ERR_MODULE_NOT_FOUND'],
  ['./gone.mjs', plain, undefined, 'ERR_MODULE_NOT_FOUND'],
  ['./dir', plain, undefined, 'ERR_UNSUPPORTED_DIR_IMPORT'],
  ['./a%2Fb.mjs', plain, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['./a%5cb.mjs', plain, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['.hidden', plain, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['@scope', plain, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['#', self, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['#/x', self, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['#dep/', self, undefined, 'ERR_INVALID_MODULE_SPECIFIER'],
  ['#nope', self, undefined, 'ERR_PACKAGE_IMPORT_NOT_DEFINED'],
  ['self/sub', plain, undefined, 'ERR_MODULE_NOT_FOUND'],
  ['https://example.com/x.mjs', plain, undefined,
   'ERR_UNSUPPORTED_ESM_URL_SCHEME'],
  ['blob:x', plain, undefined, 'ERR_UNSUPPORTED_ESM_URL_SCHEME'],
  ['./m.mjs', plain, 'not-an-array', 'ERR_INVALID_ARG_VALUE'],
];

for (const [specifier, parentURL, conditions, expected] of cases) {
  const context = { parentURL };
  if (conditions !== undefined) context.conditions = conditions;
  const label = `${specifier} from ${parentURL} ${conditions ?? ''}`;
  if (/^ERR_/.test(expected)) {
    assert.throws(() => defaultResolve(specifier, context),
                  { code: expected }, label);
  } else {
    const want = /^[a-z]+:/.test(expected) ? expected : url(expected);
    assert.strictEqual(defaultResolve(specifier, context).url, want, label);
  }
}

// A directory import names what CommonJS would have found, and carries the
// directory's URL.
assert.throws(() => defaultResolve('./dir', { parentURL: plain }), (err) => {
  assert.match(err.message, /\nDid you mean to import \.\/dir\/index\.js\?$/);
  assert.strictEqual(err.url, url('plain/dir'));
  return true;
});

// The parser's message is kept, and the package names the importer.
assert.throws(() => defaultResolve('badjson', { parentURL: plain }), {
  message: new RegExp(`^Invalid package config ${
    path.join(root, 'plain/vorn_modules/badjson/package.json')
  } while importing "badjson" from ${path.join(root, 'plain/main.mjs')}\\. .+`),
});

// --no-addons drops its condition; --conditions values follow the defaults.
assert.deepStrictEqual(
  require('internal/modules/esm/resolve').DEFAULT_CONDITIONS,
  ['vorn', 'import', 'custom']);

// The format guess rides along for file: and vorn: results.
assert.strictEqual(defaultResolve('./m.mjs', { parentURL: plain }).format,
                   'module');
assert.strictEqual(defaultResolve('./b.js', { parentURL: plain }).format,
                   'commonjs');
assert.strictEqual(defaultResolve('fs', { parentURL: plain }).format,
                   'builtin');

// The CommonJS loader reads "exports" and "imports" through the same maps.
const { createRequire } = require('module');
const requirePlain = createRequire(path.join(root, 'plain/main.js'));
assert.strictEqual(requirePlain('exp').which, 'require');
assert.throws(() => requirePlain('exp/other'),
              { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });
