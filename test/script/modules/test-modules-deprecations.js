'use strict';
// Flags: --pending-deprecation
// Deprecation warnings of resolution and of module.parent.

const assert = require('assert');
const path = require('path');
const { mustCall } = require('../common');

const vm = path.resolve(__dirname, '../../fixtures/modules/vorn_modules');
const pjson = `${vm}/pkg-exports/package.json`;

const warnings = [];
process.on('warning', (w) => warnings.push(w));

// [action, code, message]
const cases = [
  [() => module.parent, 'DEP0144',
   'module.parent is deprecated due to accuracy issues. Please use ' +
   'require.main to find program entry point instead.'],
  [() => assert.strictEqual(require('pkg-exports/dbl'), 'src/x'), 'DEP0166',
   'Use of deprecated double slash resolving "./src//x.js" for module request ' +
   `"./dbl" in the "exports" field module resolution of the package at ${pjson}.`],
  [() => assert.throws(() => require('pkg-exports/dir/'), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' }),
   'DEP0155',
   'Use of deprecated trailing slash pattern mapping "./dir/" in the "exports" field ' +
   `module resolution of the package at ${pjson}. Mapping specifiers ending in "/" is no longer supported.`],
];

module.paths.unshift(vm);
for (const [action] of cases) action();

setImmediate(mustCall(() => {
  for (const [, code, message] of cases) {
    const found = warnings.filter((w) => w.code === code);
    assert.strictEqual(found.length, 1, `${code}: ${warnings.map((w) => w.message)}`);
    assert.strictEqual(found[0].name, 'DeprecationWarning');
    assert.strictEqual(found[0].message, message);
  }
}));
