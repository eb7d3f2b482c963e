// Flags: --experimental-import-meta-resolve --no-warnings
// CommonJS, JSON, builtins and data: URLs imported from an ES module, and
// the errors a module graph reports.

import assert from 'assert';
import { createRequire, syncBuiltinESMExports } from 'module';
import fs, { readFileSync } from 'fs';
import names, { a, b } from '../../fixtures/esm/interop/names.cjs';
import * as namesNs from '../../fixtures/esm/interop/names.cjs';
import * as reexportNs from '../../fixtures/esm/interop/reexport.cjs';
import cycle from '../../fixtures/esm/interop/cycle-a.cjs';

const require = createRequire(import.meta.url);
const fixtures = new URL('../../fixtures/esm/', import.meta.url);

// Names the lexer sees are named exports; the others only on the default.
assert.deepStrictEqual([a, b], [1, 2]);
assert.strictEqual(names.hidden, 3);
assert.deepStrictEqual(Object.keys(namesNs).sort(), ['a', 'b', 'default']);
assert.deepStrictEqual(Object.keys(reexportNs).sort(), ['a', 'b', 'default']);
assert.deepStrictEqual(cycle, { early: 'a', fromB: 'a' });

// One instance for require and import, either order.
const shared = require('../../fixtures/esm/interop/shared.cjs');
const sharedNs = await import('../../fixtures/esm/interop/shared.cjs');
assert.strictEqual(sharedNs.default, shared);
assert.strictEqual((await import('../../fixtures/esm/interop/names.cjs'))
  .default, require('../../fixtures/esm/interop/names.cjs'));
const json = await import('../../fixtures/esm/interop/data.json',
                          { assert: { type: 'json' } });
assert.strictEqual(json.default, require('../../fixtures/esm/interop/data.json'));

// [specifier, assertions, error code]
const failures = [
  ['../../fixtures/esm/interop/missing-name.mjs', undefined, 'SyntaxError'],
  ['../../fixtures/esm/interop/data.json', undefined,
   'ERR_IMPORT_ASSERTION_TYPE_MISSING'],
  ['../../fixtures/esm/plain/m.mjs', { type: 'json' },
   'ERR_IMPORT_ASSERTION_TYPE_FAILED'],
  ['../../fixtures/esm/plain/m.mjs', { type: 'css' },
   'ERR_IMPORT_ASSERTION_TYPE_UNSUPPORTED'],
  ['data:text/plain,1', undefined, 'ERR_UNKNOWN_MODULE_FORMAT'],
  ['vorn:no-such-builtin', undefined, 'ERR_UNKNOWN_BUILTIN_MODULE'],
  ['../../fixtures/esm/scope/noext', undefined, 'ERR_UNKNOWN_FILE_EXTENSION'],
  ['../../fixtures/esm/scope/uses-require.js', undefined, 'ReferenceError'],
  ['../../fixtures/esm/plain/gone.mjs', undefined, 'ERR_MODULE_NOT_FOUND'],
];
for (const [specifier, assertions, code] of failures) {
  await assert.rejects(import(specifier, assertions && { assert: assertions }),
                       (err) => (err.code ?? err.name) === code, specifier);
}

// The rejected imports explain themselves.
await assert.rejects(import('../../fixtures/esm/interop/missing-name.mjs'), {
  message: /^Named export 'hidden' not found\. The requested module '\.\/names\.cjs' is a CommonJS module.*\n.*\n\nimport pkg from '\.\/names\.cjs';\nconst { hidden } = pkg;\n$/,
});
await assert.rejects(import('../../fixtures/esm/scope/uses-require.js'), {
  message: /^require is not defined in ES module scope, you can use import instead\nThis file is being treated as an ES module because it has a '\.js' file extension and '.*scope\/package\.json' contains "type": "module"\. To treat it as a CommonJS script, rename it to use the '\.cjs' file extension\.$/,
});

// A data: URL without a format names its MIME type.
await assert.rejects(import('data:text/coffee,1'), {
  code: 'ERR_UNKNOWN_MODULE_FORMAT',
  message: 'Unknown module format: text/coffee for URL data:text/coffee,1',
});

// A JSON parse error names the file.
await assert.rejects(import('../../fixtures/esm/interop/bad.json',
                            { assert: { type: 'json' } }),
                     { name: 'SyntaxError', message: /^\/.*interop\/bad\.json: / });

// A missing export of an ES module names the module and the export.
await assert.rejects(import('data:text/javascript,import { nope } from "fs";'),
                     { name: 'SyntaxError' });
await assert.rejects(import('../../fixtures/esm/interop/missing-esm.mjs'), {
  name: 'SyntaxError',
  message: "The requested module '../plain/m.mjs' does not provide an export named 'nope'",
});

// A module that failed stays failed for later imports of its URL.
await assert.rejects(import('../../fixtures/esm/interop/missing-name.mjs'),
                     { name: 'SyntaxError' });

// data: URLs by MIME type, base64 or percent-encoded.
const src = 'export default 40 + 2;';
assert.strictEqual((await import(
  `data:text/javascript;base64,${Buffer.from(src).toString('base64')}`))
  .default, 42);
assert.strictEqual((await import(
  `data:text/javascript,${encodeURIComponent(src)}`)).default, 42);
assert.deepStrictEqual((await import('data:application/json,[1]',
                                     { assert: { type: 'json' } })).default,
                       [1]);

// Builtins: named exports follow syncBuiltinESMExports.
assert.strictEqual(readFileSync, fs.readFileSync);
const original = fs.readFileSync;
fs.readFileSync = function replaced() {};
syncBuiltinESMExports();
assert.strictEqual((await import('fs')).readFileSync, fs.readFileSync);
fs.readFileSync = original;
syncBuiltinESMExports();
assert.strictEqual((await import('vorn:fs')).default, fs);

// import.meta.resolve: a directory gives its URL instead of failing.
assert.strictEqual(await import.meta.resolve('../../fixtures/esm/plain/dir/'),
                   new URL('plain/dir/', fixtures).href);
assert.strictEqual(await import.meta.resolve('exp', new URL('plain/x.mjs', fixtures).href),
                   new URL('plain/vorn_modules/exp/x.mjs', fixtures).href);
await assert.rejects(import.meta.resolve('./gone.mjs'),
                     { code: 'ERR_MODULE_NOT_FOUND' });
