'use strict';
// URLSearchParams decodes escapes through querystring.unescape, looked up on
// the module at each call: the first parse (before anything loaded the
// module) and a replaced decoder both take that way.

const assert = require('assert');

const pairs = (init) => [...new URLSearchParams(init)];

// [init, pairs]: an escape in the name, in the value, at the end, none.
const cases = [
  ['%41=1&b=%42', [['A', '1'], ['b', 'B']]],
  ['a=%E4%B8%AD', [['a', '\u4e2d']]],
  ['a+%41=%zz', [['a A', '%zz']]],
  ['a=1&b', [['a', '1'], ['b', '']]],
];

// Nothing before this line used querystring, so the first case loads it.
for (const [init, expected] of cases) {
  assert.deepStrictEqual(pairs(init), expected, init);
}

const qs = require('querystring');
const { unescape } = qs;
qs.unescape = (s) => `[${s}]`;
try {
  assert.deepStrictEqual(pairs('%41=b&c=%42&d=e'),
                         [['[%41]', 'b'], ['c', '[%42]'], ['d', 'e']]);
} finally {
  qs.unescape = unescape;
}
for (const [init, expected] of cases) {
  assert.deepStrictEqual(pairs(init), expected, init);
}
