// Flags: --expose-internals
'use strict';
// The fs binding's module-loader helpers over small fixture files.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { internalModuleStat, internalModuleReadJSON } = internalBinding('fs');

const fixtures = `${__dirname}/../../fixtures/process`;

const statCases = [
  [`${fixtures}/throws.js`, 0],
  [fixtures, 1],
  [`${fixtures}/missing`, -2],
  [`${fixtures}/throws.js/below`, -20],
];
for (const [path, expected] of statCases) {
  assert.strictEqual(internalModuleStat(path), expected, path);
}

const readCases = [
  ['missing.json', []],
  ['empty.json', ['', false]],
  ['bom-only.json', ['', false]],
  ['bom.json', ['{ "name": "bom" }', true]],
  ['no-keys.json', [undefined, false]],
  ['value-main.json', [undefined, true]],
  ['escaped.json', [undefined, false]],
  ['ends-on-key.json', ['{ "main"', false]],
];
for (const [name, expected] of readCases) {
  const result = internalModuleReadJSON(`${fixtures}/pkg-keys/${name}`);
  if (expected.length === 0) {
    assert.deepStrictEqual(result, [], name);
    continue;
  }
  assert.strictEqual(result.length, 2, name);
  if (expected[0] !== undefined) assert.strictEqual(result[0], expected[0], name);
  assert.strictEqual(result[1], expected[1], name);
}
assert.deepStrictEqual(internalModuleReadJSON(`${fixtures}/a\0b.json`), []);
