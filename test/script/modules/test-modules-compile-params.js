'use strict';
// The contextify binding compiles a body with any number of parameters
// (the loader's short list and longer ones), in order.
// Flags: --expose-internals

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { compileFunction } = internalBinding('contextify');

const cases = [
  { params: [], args: [], expected: 0 },
  { params: ['a'], args: [7], expected: 7 },
  { params: ['exports', 'require', 'module', '__filename', '__dirname'],
    args: [1, 2, 3, 4, 5], expected: 12345 },
  { params: 'abcdefgh'.split(''), args: [1, 2, 3, 4, 5, 6, 7, 8],
    expected: 12345678 },
  { params: 'abcdefghijk'.split(''), args: [1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2],
    expected: 12345678912 },
];

for (const { params, args, expected } of cases) {
  const body = `return Number([${params.join(', ')}].join('') || 0);`;
  const result = compileFunction(body, 'params.js', 0, 0, undefined, false,
                                 undefined, [], params);
  assert.deepStrictEqual(Object.keys(result),
                         ['function', 'cacheKey', 'sourceMapURL']);
  assert.strictEqual(result.function.length, params.length);
  assert.strictEqual(result.function(...args), expected);
}

// A CommonJS module function (the last argument true) is handed back alone;
// without a list it takes the wrapper's five names, in their order, every
// time, and with one it takes that list.
{
  const body = 'return [exports, require, module, __filename, __dirname];';
  for (let i = 0; i < 3; i++) {
    const fn = compileFunction(body, 'cjs.js', 0, 0, undefined, false,
                               undefined, undefined, undefined, true);
    assert.strictEqual(typeof fn, 'function');
    assert.strictEqual(fn.length, 5);
    assert.deepStrictEqual(fn(1, 2, 3, 4, 5), [1, 2, 3, 4, 5]);
  }
  const fn = compileFunction('return a + b;', 'cjs.js', 0, 0, undefined,
                             false, undefined, undefined, ['a', 'b'], true);
  assert.strictEqual(fn.length, 2);
  assert.strictEqual(fn(1, 2), 3);
}
