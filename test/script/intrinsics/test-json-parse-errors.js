'use strict';

// JSON.parse fails with V8's texts, placed in UTF-16 units, which body
// parsers and their tests compare; what parses is unchanged.

const assert = require('assert');

const failures = [
  ['', 'Unexpected end of JSON input'],
  [' ', 'Unexpected end of JSON input'],
  ['{"a":1', 'Unexpected end of JSON input'],
  ['"abc', 'Unexpected end of JSON input'],
  ['-', 'Unexpected end of JSON input'],
  ['{"a":1,}', 'Unexpected token } in JSON at position 7'],
  ['u', 'Unexpected token u in JSON at position 0'],
  ['undefined', 'Unexpected token u in JSON at position 0'],
  ['[1,]', 'Unexpected token ] in JSON at position 3'],
  ['{"a" 1}', 'Unexpected number in JSON at position 5'],
  ['01', 'Unexpected number in JSON at position 1'],
  ['{"a":1 "b":2}', 'Unexpected string in JSON at position 7'],
  ['"\\x"', 'Unexpected token x in JSON at position 2'],
  // Lines end at \n, \r and \r\n; positions count UTF-16 units.
  ['\n\n  }', 'Unexpected token } in JSON at position 4'],
  ['{"a":\r\n"b" x}', 'Unexpected token x in JSON at position 11'],
  ['\r[1 x]', 'Unexpected token x in JSON at position 4'],
  ['{"\u{1F600}":1}x', 'Unexpected token x in JSON at position 8'],
];
for (const [text, message] of failures) {
  assert.throws(() => JSON.parse(text), (e) => {
    assert.strictEqual(e.constructor, SyntaxError, JSON.stringify(text));
    assert.strictEqual(e.message, message, JSON.stringify(text));
    assert.match(e.stack, /^SyntaxError: .*\n {4}at .*test-json-parse-errors/);
    return true;
  });
}

// The same texts for values that are not strings, after their conversion.
assert.throws(() => JSON.parse(undefined),
              { message: 'Unexpected token u in JSON at position 0' });
assert.throws(() => JSON.parse({}),
              { message: 'Unexpected token o in JSON at position 1' });

// Successes, revivers and the reviver's own errors are untouched.
assert.deepStrictEqual(JSON.parse(' {"a":[1,"\u00e9"]} '), { a: [1, '\u00e9'] });
assert.deepStrictEqual(
  JSON.parse('[1,2]', (k, v) => (typeof v === 'number' ? v * 10 : v)),
  [10, 20]);
assert.throws(() => JSON.parse('[1]', () => { throw new RangeError('own'); }),
              { name: 'RangeError', message: 'own' });
assert.strictEqual(JSON.parse.name, 'parse');
assert.strictEqual(JSON.parse.length, 2);
assert.strictEqual(Object.getOwnPropertyDescriptor(JSON, 'parse').enumerable,
                   false);
