'use strict';
// Strings, BigInts and registered symbols of the stable C interface.

const assert = require('assert');
const path = require('path');

const values = require(path.join(process.env.VORN_TEST_ADDONS, 'vrapi_values.vorn'));

assert.strictEqual(values.table(), '');
// Latin-1 bytes are characters; bad UTF-8 and lone surrogates are kept
// as the encodings say.
assert.deepStrictEqual(values.strings(), ['caf\u00e9', 'x\ufffdy', 'a\ud800b']);
assert.strictEqual(values.utf8Echo('a\ud800b'), 'a\ufffdb');
assert.strictEqual(values.words(), -(1n + (2n << 64n) + (3n << 128n)));
assert.throws(() => values.throwSyntax(), { name: 'SyntaxError', code: 'E_SYNTAX' });
assert.strictEqual(Symbol.keyFor(Symbol.for('vrapi.key')), 'vrapi.key');
