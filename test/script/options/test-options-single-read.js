// Flags: --expose-internals --no-deprecation --title=abc -C x -C y --inspect-port=127.0.0.1:9230 --max-http-header-size=1000
'use strict';

// Options read one at a time give what the whole table gives, for every
// option and its "--no-" form, and are kept until refreshOptions().

const assert = require('assert');
const optionsModule = require('internal/options');
const { getOptionValue, refreshOptions } = optionsModule;
const { internalBinding } = require('internal/test/binding');

const table = new Map();
for (const [name, info] of optionsModule.options) table.set(name, info.value);
assert.strictEqual(table.size, 145);

// Without a cached table every read below goes to the binding one by one.
refreshOptions();
for (const [name, value] of table) {
  assert.deepStrictEqual(getOptionValue(name), value, name);
  if (name.startsWith('--')) {
    assert.strictEqual(getOptionValue(`--no-${name.slice(2)}`), !value, name);
  }
}

refreshOptions();
const cases = [
  ['--title', 'abc'],
  ['--no-deprecation', true],
  ['--conditions', ['x', 'y']],
  ['--inspect-port', { host: '127.0.0.1', port: 9230 }],
  ['--max-http-header-size', 1000],
  ['--prof', undefined],
  ['--no-prof', true],
  ['--no-such-option', undefined],
  ['--such-option', undefined],
  ['', undefined],
  ['--no-', undefined],
  ['__proto__', undefined],
  [5, undefined],
  [{}, undefined],
];
for (const [name, expected] of cases) {
  assert.deepStrictEqual(getOptionValue(name), expected, name);
}

// The same object on every read, a fresh one after refreshOptions().
const conditions = getOptionValue('--conditions');
assert.strictEqual(getOptionValue('--conditions'), conditions);
refreshOptions();
assert.notStrictEqual(getOptionValue('--conditions'), conditions);
assert.deepStrictEqual(getOptionValue('--conditions'), conditions);

// The binding answers its second argument for an unknown name.
const { getCLIOptionValue } = internalBinding('options');
const unknown = {};
assert.strictEqual(getCLIOptionValue('--no-such-option', unknown), unknown);
assert.strictEqual(getCLIOptionValue('--title', unknown), 'abc');
assert.strictEqual(getCLIOptionValue('--no-deprecation', unknown), unknown);
