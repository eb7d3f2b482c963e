'use strict';
// %s prints an object through inspect when its toString comes from a
// built-in constructor, and through that toString otherwise. The built-in
// ones are the global constructors as start-up set them up: globals the
// script defines or deletes before the formatter's first use change nothing.
// Nothing above the require of util may format a value.

class Custom {
  toString() { return 'custom'; }
}
globalThis.Custom = Custom;
const savedDate = globalThis.Date;
delete globalThis.Date;
const util = require('util');
globalThis.Date = savedDate;

const assert = require('assert');

// [value, what %s makes of it]
for (const [value, expected] of [
  [new Custom(), 'custom'],
  [new URL('http://a/b'), 'http://a/b'],
  [new Date(0), '1970-01-01T00:00:00.000Z'],
  [{ toString() { return 'own'; } }, 'own'],
]) {
  assert.strictEqual(util.format('%s', value), expected);
}
