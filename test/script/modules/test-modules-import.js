// Flags: --no-warnings
'use strict';
// import() in a CommonJS module's code: relative to the module's own file,
// and of a module already required, its exports as its load left them.

const assert = require('assert');
const { tempTree } = require('../common');

const { root, write } = tempTree('vorn-cjs-import-');
write('deep/e.mjs', 'export const where = "deep";\n');
write('deep/data.json', '{ "n": 7 }\n');
write('e.mjs', 'export const where = "top";\n');
const importer = write('deep/importer.js', `
module.exports = (specifier, options) => import(specifier, options);
`);
// A sourceURL names the module in stacks only: its imports stay relative
// to its file.
const renamed = write('deep/renamed.js', `
module.exports = (specifier) => import(specifier);
//# sourceURL=/elsewhere/renamed.js
`);
// Replaced after its load: an ES import still sees the first exports.
const replaced = write('replaced.js', `
module.exports = { first: true };
`);

(async () => {
  const load = require(importer);
  // [specifier, options, check(namespace)]
  const cases = [
    ['./e.mjs', undefined, (ns) => assert.strictEqual(ns.where, 'deep')],
    ['../e.mjs', undefined, (ns) => assert.strictEqual(ns.where, 'top')],
    ['./data.json', { assert: { type: 'json' } },
     (ns) => assert.deepStrictEqual(ns.default, { n: 7 })],
    ['vorn:path', undefined,
     (ns) => assert.strictEqual(ns.default, require('path'))],
  ];
  for (const [specifier, options, check] of cases) check(await load(specifier, options));
  assert.strictEqual((await require(renamed)('./e.mjs')).where, 'deep');

  await assert.rejects(load('./missing.mjs'), {
    code: 'ERR_MODULE_NOT_FOUND',
    message: `Cannot find module '${root}/deep/missing.mjs' imported from ${importer}`,
  });

  const first = require(replaced);
  require.cache[replaced].exports = { first: false };
  for (let n = 0; n < 2; n++) {
    const ns = await load(replaced);
    assert.strictEqual(ns.default, first);
  }
})().then(require('../common').mustCall());
