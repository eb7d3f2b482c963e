'use strict';

// Legacy public ids, each with its deprecation: "_stream_wrap" is the
// script stream socket, "sys" is "util".

const assert = require('assert');
const { mustCall } = require('../common');

const seen = [];
process.on('warning', (warning) => {
  assert.strictEqual(warning.name, 'DeprecationWarning');
  seen.push([warning.code, warning.message]);
});

assert.strictEqual(require('_stream_wrap').name, 'JSStreamSocket');
assert.strictEqual(require('sys'), require('util'));
setImmediate(mustCall(() => {
  assert.deepStrictEqual(seen, [
    ['DEP0125', 'The _stream_wrap module is deprecated.'],
    ['DEP0025', 'sys is deprecated. Use util instead.'],
  ]);
}));
