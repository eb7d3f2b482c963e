'use strict';
// Flags: --pending-deprecation
// rng and friends warn with --pending-deprecation.
const assert = require('assert');
const crypto = require('crypto');
const codes = [];
process.on('warning', (w) => codes.push(w.code));
assert.notStrictEqual(crypto.rng, crypto.randomBytes);
assert.strictEqual(crypto.rng(4).length, 4);
assert.strictEqual(crypto.rng, crypto.rng);
process.on('exit', () => assert.deepStrictEqual(codes, ['DEP0115']));
