'use strict';
// The host product's builtins reach linked bindings that this host (the
// plain vorn binary) never registered.

const assert = require('assert');

const cases = [
  [() => process._linkedBinding('pelk'), 'pelk'],
  [() => process._linkedBinding({ toString: () => 'pelk' }), 'pelk'],
  [() => require('pelk'), 'pelk'],
  [() => require('pelk-shared'), 'pelkShared'],
  [() => require('pelk-server'), 'pelk'],
];
for (const [load, name] of cases) {
  assert.throws(load, {
    name: 'Error',
    code: 'ERR_INVALID_MODULE',
    message: `No such module was linked: ${name}`,
  });
}
