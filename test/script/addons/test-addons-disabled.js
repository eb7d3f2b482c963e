// Flags: --no-addons
'use strict';
// With --no-addons every load is refused before its arguments are read.

const assert = require('assert');
const path = require('path');

const expected = {
  name: 'Error',
  code: 'ERR_DLOPEN_DISABLED',
  message: 'Cannot load native addon because loading addons is disabled.',
};
const file = path.join(process.env.VORN_TEST_ADDONS, 'context_aware.vorn');
for (const args of [[], [null], [{ exports: {} }, file], [{ exports: {} }, file, Symbol()]]) {
  assert.throws(() => process.dlopen(...args), expected);
}
assert.throws(() => require(file), expected);
