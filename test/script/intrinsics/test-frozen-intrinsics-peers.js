// Flags: --frozen-intrinsics
'use strict';

// Libraries no one here wrote run unchanged over frozen intrinsics: Debian's
// underscore (its UMD file) and chalk (its CommonJS build), unpacked by
// tools/install-deps.sh into out/deps/peers.

const assert = require('assert');
const path = require('path');

process.on('warning', () => {});  // the experimental notice

const peers = path.join(__dirname, '..', '..', '..', 'out', 'deps', 'peers');
const _ = require(path.join(peers, 'node-underscore', 'usr', 'share', 'nodejs',
                            'underscore', 'underscore-umd.js'));
assert.deepStrictEqual(_.map([1, 2, 3], (n) => n * 2), [2, 4, 6]);
assert.strictEqual(_.template('<%= who %>!')({ who: 'frozen' }), 'frozen!');
assert.strictEqual(String(_([1, 2]).chain().first().value()), '1');
assert.deepStrictEqual(_.chain([3, 1, 2]).sortBy().value(), [1, 2, 3]);

const chalk = require(path.join(peers, 'node-chalk', 'usr', 'share', 'nodejs',
                                'chalk', 'cjs', 'index.cjs'));
const styled = new chalk.Chalk({ level: 1 }).red.bold('x');
assert.strictEqual(styled, '\u001b[31m\u001b[1mx\u001b[22m\u001b[39m');

// A library that patches a built-in fails with the TypeError only.
assert.throws(() => {
  'use strict';
  Array.prototype.last = function last() { return this[this.length - 1]; };
}, TypeError);
