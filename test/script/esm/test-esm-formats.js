// Flags: --expose-internals
'use strict';

// The format table: extensions, package "type", data: MIME types; and the
// import-assertion checks per format.

const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');
const {
  defaultGetFormat,
  defaultGetFormatWithoutErrors,
} = require('internal/modules/esm/get_format');
const { validateAssertions } = require('internal/modules/esm/assert');

const root = path.resolve(__dirname, '../../fixtures/esm');
const url = (rel) => pathToFileURL(path.join(root, rel)).href;

const formats = [
  [url('plain/b.js'), 'commonjs'],
  [url('scope/a.js'), 'module'],
  [url('scope/c.cjs'), 'commonjs'],
  [url('plain/m.mjs'), 'module'],
  [url('plain/d.json'), 'json'],
  ['vorn:fs', 'builtin'],
  ['data:text/javascript,1', 'module'],
  ['data:application/javascript;base64,MQ==', 'module'],
  ['data:text/javascript;charset=utf-8,1', 'module'],
  ['data:application/json,1', 'json'],
  ['data:text/plain,1', null],
  ['data:nonsense,1', null],
  ['blob:x', null],
];
for (const [input, expected] of formats)
  assert.strictEqual(defaultGetFormat(input), expected, input);

// Unknown extensions: an error, or undefined from the quiet form; .wasm
// needs its flag.
for (const rel of ['plain/add.wasm', 'plain/x.ts', 'scope/noext']) {
  assert.strictEqual(defaultGetFormatWithoutErrors(url(rel)), undefined, rel);
  assert.throws(() => defaultGetFormat(url(rel)),
                { code: 'ERR_UNKNOWN_FILE_EXTENSION' }, rel);
}
// The extension is what follows the last dot of the last segment, unless
// that dot starts the segment: [path under the fixtures, format or the
// extension the error names].
const extensions = [
  ['plain/m.mjs', 'module'],
  ['plain/x.y.mjs', 'module'],
  ['plain/x..mjs', 'module'],
  ['plain/.x.mjs', 'module'],
  ['plain/.mjs', { ext: '' }],
  ['plain.mjs/x', { ext: '' }],
  ['plain/x.', { ext: '.' }],
  ['plain/x.MJS', { ext: '.MJS' }],
  ['plain/x.mjs.ts', { ext: '.ts' }],
  ['plain/x%2Emjs', { ext: '' }],
];
for (const [rel, expected] of extensions) {
  if (typeof expected === 'string') {
    assert.strictEqual(defaultGetFormat(url(rel)), expected, rel);
    continue;
  }
  assert.throws(() => defaultGetFormat(url(rel)), (err) => {
    assert.strictEqual(err.code, 'ERR_UNKNOWN_FILE_EXTENSION', rel);
    assert(err.message.startsWith(
      `Unknown file extension "${expected.ext}" for `), `${rel}: ${err}`);
    return true;
  });
}

// An extensionless file in a "type": "module" package gets the "bin" hint.
assert.throws(() => defaultGetFormat(url('scope/noext')), {
  message: `Unknown file extension "" for ${path.join(root, 'scope/noext')}. ` +
    'Loading extensionless files is not supported inside of ' +
    '"type":"module" package.json contexts. The package.json file ' +
    `${path.join(root, 'scope/package.json')} caused this "type":"module" ` +
    `context. Try changing ${path.join(root, 'scope/noext')} to have a ` +
    'file extension. Note the "bin" field of package.json can point to a ' +
    'file with an extension, for example ' +
    '{"type":"module","bin":{"noext":"./noext.js"}}',
});

// [format, assertions, error code or true]
const assertions = [
  ['module', {}, true],
  ['json', { type: 'json' }, true],
  ['json', {}, 'ERR_IMPORT_ASSERTION_TYPE_MISSING'],
  ['json', { type: 'css' }, 'ERR_IMPORT_ASSERTION_TYPE_UNSUPPORTED'],
  ['module', { type: 'json' }, 'ERR_IMPORT_ASSERTION_TYPE_FAILED'],
  ['module', { type: 'javascript' }, 'ERR_IMPORT_ASSERTION_TYPE_UNSUPPORTED'],
  ['module', { type: 1 }, 'ERR_INVALID_ARG_TYPE'],
  ['some-new-format', { type: 'anything' }, true],
];
for (const [format, asserted, expected] of assertions) {
  const run = () => validateAssertions('file:///x', format, asserted);
  if (expected === true) assert.strictEqual(run(), true, format);
  else assert.throws(run, { code: expected }, `${format} ${asserted.type}`);
}
