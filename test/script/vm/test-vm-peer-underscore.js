'use strict';
// Debian's underscore build, a UMD script written for browsers and
// CommonJS alike, run in a new context: it defines `_` on the sandbox only,
// and the library works there.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

// Debian's node-underscore, unpacked by tools/install-deps.sh into the
// tree's out/deps, which every build directory shares.
const file = path.join(__dirname, '..', '..', '..', 'out', 'deps', 'peers',
                       'node-underscore', 'usr', 'share', 'nodejs',
                       'underscore', 'underscore-umd.js');
const source = fs.readFileSync(file, 'utf8');

const sandbox = {};
vm.runInNewContext(source, sandbox, { filename: file });
assert.strictEqual(typeof sandbox._, 'function');
assert.match(sandbox._.VERSION, /^1\./);
assert.strictEqual('_' in globalThis, false);

const context = vm.createContext(sandbox);
const results = vm.runInContext(`[
  _.map([1, 2, 3], (n) => n * 2),
  _.uniq([1, 1, 2, 3, 3]),
  _.template('hello <%= name %>')({ name: 'vm' }),
  _.isEqual({ a: [1, { b: 2 }] }, { a: [1, { b: 2 }] }),
  _.chain([3, 1, 2]).sortBy().first(2).value(),
  typeof _.noConflict,
]`, context);
assert.deepStrictEqual(JSON.parse(JSON.stringify(results)), [
  [2, 4, 6], [1, 2, 3], 'hello vm', true, [1, 2], 'function',
]);
