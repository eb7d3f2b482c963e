// Flags: --expose-internals --no-warnings
'use strict';
// The url binding: what parse hands its callbacks, the refusals that call
// nothing, and the helper functions.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const binding = internalBinding('url');
const { mustCall, mustNotCall } = require('../common');

const { URL_FLAGS_FAILED, URL_FLAGS_SPECIAL, URL_FLAGS_HAS_HOST } = binding;

// A complete parse passes the nine values.
binding.parse('http://h', -1, undefined, undefined, mustCall(function(...args) {
  assert.deepStrictEqual(args, [400, 'http:', undefined, undefined, 'h', null, [''], null, null]);
  assert.strictEqual(this, binding);
}), mustNotCall());

// A failure calls only the error callback, with the flags.
binding.parse('http://h:99999', -1, undefined, undefined, mustNotCall(), mustCall((flags) => {
  assert.strictEqual(flags, URL_FLAGS_FAILED | URL_FLAGS_SPECIAL | URL_FLAGS_HAS_HOST);
}));

// A refused scheme change, an unknown state and a failed setter parse call
// nothing.
const context = { flags: 400, scheme: 'http:', username: '', password: '', host: 'h',
                  port: null, path: [''], query: null, fragment: null };
binding.parse('foo', binding.kSchemeStart, null, context, mustNotCall());
binding.parse('x', 25, null, context, mustNotCall());
binding.parse('x:y', binding.kPort, null, context, mustNotCall());
binding.parse('https', binding.kSchemeStart, null, context, mustCall((flags, protocol) => {
  assert.strictEqual(protocol, 'https:');
}));

// A context whose flags contradict its scheme changes nothing fatal.
binding.parse('g', binding.kHost, null, { ...context, flags: 16, scheme: 'foo:' },
              mustCall((flags, protocol, username, password, host) => {
                assert.deepStrictEqual([protocol, host], ['foo:', 'g']);
              }));

// A base context is read whole.
binding.parse('../c?x', -1, { ...context, path: ['a', 'b'] }, undefined, mustCall(
  (flags, protocol, username, password, host, port, path, query) => {
    assert.deepStrictEqual([host, path, query], ['h', ['c'], 'x']);
  }));

// An exception of a callback reaches the caller.
assert.throws(() => binding.parse('http://h', -1, undefined, undefined, () => {
  throw new Error('from the callback');
}), /from the callback/);

assert.strictEqual(binding.encodeAuth('a:b@c d'), 'a%3Ab%40c%20d');
assert.strictEqual(binding.encodeAuth('%41\u00e9'), '%41%C3%A9');
for (const [input, ascii, unicode] of [
  ['ABC.def', 'abc.def', 'abc.def'],
  ['a b', '', ''],
  ['1.2.3', '1.2.0.3', '1.2.0.3'],
  ['[0::1]', '[::1]', '[::1]'],
  ['', '', ''],
  ['xn--bc-uia.de', 'xn--bc-uia.de', '\u00e4bc.de'],
  ['\u00e4bc.de', 'xn--bc-uia.de', '\u00e4bc.de'],
]) {
  assert.strictEqual(binding.domainToASCII(input), ascii, input);
  assert.strictEqual(binding.domainToUnicode(input), unicode, input);
}

// The constants cannot be changed.
assert.strictEqual(binding.kFragment, 20);
assert.strictEqual(binding.URL_FLAGS_IS_DEFAULT_SCHEME_PORT, 0x800);
assert.throws(() => { 'use strict'; binding.kHost = 1; }, TypeError);
assert.throws(() => { 'use strict'; delete binding.URL_FLAGS_NONE; }, TypeError);
