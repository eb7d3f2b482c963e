// Flags: --expose-internals
'use strict';
// How the loader looks at and reads module files: the texts it compiles,
// the errors of files it cannot read, the answers of Module._stat, and a
// replaced fs.readFileSync still seeing every module text.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');
const { tempTree } = require('../common');

const { root, write } = tempTree('vorn-read-');

// Module texts as read: [name, file contents, expected exports]
const big = 'x'.repeat(70 * 1024);
const texts = [
  ['multibyte.js', 'module.exports = "zäh €";\n', 'zäh €'],
  ['bom.js', '\uFEFFmodule.exports = 1;\n', 1],
  ['empty.js', '', {}],
  ['big.js', `module.exports = ${JSON.stringify(big)};\n`, big],
  ['invalid.js', Buffer.from([0x6d, 0x6f, 0x64, 0x75, 0x6c, 0x65, 0x2e, 0x65,
                              0x78, 0x70, 0x6f, 0x72, 0x74, 0x73, 0x3d, 0x27,
                              0xff, 0x27]), '\uFFFD'],
];
for (const [name, data, expected] of texts) {
  assert.deepStrictEqual(require(write(`texts/${name}`, data)), expected, name);
}

// Files that cannot be read fail as readFileSync fails on them.
const unreadable = [
  ['missing', path.join(root, 'missing.js')],
  ['directory', path.dirname(write('dir.js/index.js', ''))],
];
for (const [label, filename] of unreadable) {
  let expected;
  try {
    fs.readFileSync(filename, 'utf8');
  } catch (err) {
    expected = err;
  }
  assert.ok(expected, label);
  assert.throws(() => Module._extensions['.js'](new Module(filename), filename),
                (err) => {
                  assert.strictEqual(err.message, expected.message, label);
                  assert.strictEqual(err.code, expected.code, label);
                  assert.strictEqual(err.syscall, expected.syscall, label);
                  assert.strictEqual(err.path, expected.path, label);
                  return true;
                });
}

// Module._stat in a directory the loader already knows to be real:
// [name, how it is made, expected answer]
require(write('stat/known.js', ''));
const { ENOENT } = os.constants.errno;
const statCases = [
  ['file.js', (p) => fs.writeFileSync(p, ''), 0],
  ['dir', (p) => fs.mkdirSync(p), 1],
  ['missing.js', () => {}, -ENOENT],
  ['file-link.js', (p) => fs.symlinkSync('file.js', p), 0],
  ['dir-link', (p) => fs.symlinkSync('dir', p), 1],
  ['dangling.js', (p) => fs.symlinkSync('nowhere.js', p), -ENOENT],
  ['file.js/below', () => {}, -os.constants.errno.ENOTDIR],
];
for (const [name, make, expected] of statCases) {
  const p = path.join(root, 'stat', name);
  make(p);
  assert.strictEqual(Module._stat(p), expected, name);
}
// What a link points at is what gets loaded, under its real name.
write('stat/target.js', 'module.exports = __filename;\n');
fs.symlinkSync('target.js', path.join(root, 'stat/linked.js'));
assert.strictEqual(Module._stat(path.join(root, 'stat/linked.js')), 0);
assert.strictEqual(require(path.join(root, 'stat/linked.js')),
                   path.join(root, 'stat/target.js'));

// A replaced readFileSync gets each module text to read, and what it
// returns is what runs.
{
  const original = fs.readFileSync;
  const seen = [];
  fs.readFileSync = function(filename, options) {
    seen.push(filename);
    if (filename.endsWith('replaced.js')) return 'module.exports = "replaced";';
    return original.call(this, filename, options);
  };
  try {
    const file = write('replaced.js', 'module.exports = "from disk";\n');
    assert.strictEqual(require(file), 'replaced');
    assert.deepStrictEqual(seen, [file]);
  } finally {
    fs.readFileSync = original;
  }
  assert.strictEqual(require(write('restored.js', 'module.exports = 2;\n')), 2);
}

// A file rewritten between its resolution and its read is read whole, as it
// is then: [name, text when resolved, text when read, expected exports]
require(write('rewrite/known.js', ''));
const rewrites = [
  ['grown.js', 'exports.a = 1;', 'exports.a = "grown longer";',
   { a: 'grown longer' }],
  ['shrunk.js', 'exports.a = "shorter soon";', 'exports.a = 2;', { a: 2 }],
  ['same.js', 'exports.a = 3;', 'exports.a = 4;', { a: 4 }],
  ['emptied.js', 'exports.a = 5;', '', {}],
];
for (const [name, before, after, expected] of rewrites) {
  const file = write(`rewrite/${name}`, before);
  assert.strictEqual(require.resolve(file), file);
  fs.writeFileSync(file, after);
  assert.deepStrictEqual(require(file), expected, name);
}
{
  // The binding refuses a size other than the file's own.
  const { internalBinding } = require('internal/test/binding');
  const fsBinding = internalBinding('fs');
  const file = write('sized.js', 'module.exports = 6;\n');
  const size = fs.statSync(file).size;
  for (const [label, given, expected] of [
    ['exact', size, 'module.exports = 6;\n'],
    ['smaller', size - 1, undefined],
    ['larger', size + 1, undefined],
    ['none', undefined, 'module.exports = 6;\n'],
    ['not a size', -1, 'module.exports = 6;\n'],
  ]) {
    assert.strictEqual(fsBinding.readModuleText(file, given), expected, label);
  }
  assert.strictEqual(fsBinding.readModuleText(file), 'module.exports = 6;\n');
  assert.strictEqual(fsBinding.readModuleText(path.dirname(file), 4096),
                     undefined);
}
