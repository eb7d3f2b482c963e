'use strict';

// The seven type tests are own methods of each stats class's prototype, as
// code that copies the own properties of fs.Stats.prototype expects, and
// answer for numbers and bigints alike.

const assert = require('assert');
const fs = require('fs');

const tests = ['isDirectory', 'isFile', 'isBlockDevice', 'isCharacterDevice',
               'isSymbolicLink', 'isFIFO', 'isSocket'];
const plain = fs.statSync(__filename);
const big = fs.statSync(__filename, { bigint: true });
for (const stats of [plain, big]) {
  const prototype = Object.getPrototypeOf(stats);
  for (const name of tests) {
    assert.strictEqual(typeof Object.getOwnPropertyDescriptor(prototype, name)
      ?.value, 'function', `${prototype.constructor.name}.prototype.${name}`);
  }
  // A copy of the prototype's own properties still answers.
  const copy = Object.assign(Object.create(null),
                             Object.getOwnPropertyDescriptors(prototype));
  const methods = Object.fromEntries(
    tests.map((name) => [name, copy[name].value]));
  assert.deepStrictEqual(
    tests.filter((name) => methods[name].call(stats)), ['isFile']);
}
assert.strictEqual(fs.Stats.prototype.isFile, plain.isFile);
assert.strictEqual(fs.statSync(__dirname).isDirectory(), true);
assert.strictEqual(fs.lstatSync('/dev/null').isCharacterDevice(), true);
assert.strictEqual(
  fs.statSync('/dev/null', { bigint: true }).isCharacterDevice(), true);
