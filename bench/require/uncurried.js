'use strict';
// A call of an uncurried built-in beside the same call as a method, from a
// small function called `count` times:
//   vorn --expose-internals uncurried.js CASE COUNT
const { primordials } = require('internal/test/binding');
const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  TypedArrayPrototypeGetLength,
} = primordials;

const [, , name, countArg] = process.argv;
const count = Number(countArg);
const list = [];
const numbers = [1, 2, 3, 4, 5, 6, 7, 8];
const text = 'abcdefgh';
const bytes = new Uint8Array(4);
let sink = 0;

const cases = {
  __proto__: null,
  none() { sink++; },
  push(i) { ArrayPrototypePush(list, i); if (list.length > 64) list.length = 0; },
  pushMethod(i) { list.push(i); if (list.length > 64) list.length = 0; },
  slice() { sink += StringPrototypeSlice(text, 1, 3).length; },
  sliceMethod() { sink += text.slice(1, 3).length; },
  startsWith() { if (StringPrototypeStartsWith(text, 'ab')) sink++; },
  startsWithMethod() { if (text.startsWith('ab')) sink++; },
  indexOf() { sink += ArrayPrototypeIndexOf(numbers, 5); },
  indexOfMethod() { sink += numbers.indexOf(5); },
  getter() { sink += TypedArrayPrototypeGetLength(bytes); },
  getterMethod() { sink += bytes.length; },
};

function run(fn, n) {
  for (let i = 0; i < n; i++) fn(i);
}
run(cases[name], count);
