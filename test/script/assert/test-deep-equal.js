'use strict';
// Deep equality, loose and strict, over a table of value pairs.

const assert = require('assert');
const util = require('util');

const sym = Symbol('s');
const circularA = { v: 1 };
circularA.self = circularA;
const circularB = { v: 1 };
circularB.self = circularB;
const circularC = { v: 2 };
circularC.self = circularC;
const withHole = [1, , 3]; // eslint-disable-line no-sparse-arrays
const withUndefined = [1, undefined, 3];
class A { constructor() { this.x = 1; } }

// [a, b, loosely equal, strictly equal]
const pairs = [
  [1, 1, true, true],
  [1, '1', true, false],
  [NaN, NaN, true, true],
  [0, -0, true, false],
  [null, undefined, true, false],
  [{ a: 1 }, { a: 1 }, true, true],
  [{ a: 1 }, { a: '1' }, true, false],
  [{ a: 1 }, { a: 1, b: undefined }, false, false],
  [{ a: 1, b: 2 }, { b: 2, a: 1 }, true, true],
  [[1, 2], [1, 2], true, true],
  [[1, 2], [2, 1], false, false],
  [withHole, withUndefined, false, false],
  [[1], { 0: 1, length: 1 }, false, false],
  [{ [sym]: 1 }, { [sym]: 1 }, true, true],
  [{ [sym]: 1 }, { [sym]: 2 }, true, false],
  [new A(), { x: 1 }, true, false],
  [Object.create(null), {}, true, false],
  [new Date(0), new Date(0), true, true],
  [new Date(0), new Date(1), false, false],
  [/a/g, /a/g, true, true],
  [/a/g, /a/i, false, false],
  [new Error('x'), new Error('x'), true, true],
  [new Error('x'), new Error('y'), false, false],
  [new Error('x'), new TypeError('x'), false, false],
  [new Set([1, 2]), new Set([2, 1]), true, true],
  [new Set([1]), new Set(['1']), true, false],
  [new Set([{ a: 1 }]), new Set([{ a: 1 }]), true, true],
  [new Set([{ a: 1 }]), new Set([{ a: 2 }]), false, false],
  [new Map([[1, 'a']]), new Map([[1, 'a']]), true, true],
  [new Map([[1, 'a']]), new Map([['1', 'a']]), true, false],
  [new Map([[{ k: 1 }, 'a']]), new Map([[{ k: 1 }, 'a']]), true, true],
  [new Map([[1, 'a']]), new Map([[1, 'b']]), false, false],
  [new Uint8Array([1, 2]), new Uint8Array([1, 2]), true, true],
  [new Uint8Array([1, 2]), new Uint8Array([1, 3]), false, false],
  [new Uint8Array([1]), new Int8Array([1]), false, false],
  [new Float64Array([0]), new Float64Array([-0]), true, false],
  [new ArrayBuffer(2), new ArrayBuffer(2), true, true],
  [new ArrayBuffer(2), new ArrayBuffer(3), false, false],
  [new Number(1), new Number(1), true, true],
  [new Number(1), new Number(2), false, false],
  [new String('a'), new String('a'), true, true],
  [new String('a'), 'a', false, false],
  [circularA, circularB, true, true],
  [circularA, circularC, false, false],
  [() => {}, () => {}, false, false],
  [{ get a() { return 1; } }, { a: 1 }, true, true],
];

let failures = 0;
for (const [a, b, loose, strict] of pairs) {
  const results = [
    ['deepEqual', passes(() => assert.deepEqual(a, b)), loose],
    ['notDeepEqual', passes(() => assert.notDeepEqual(a, b)), !loose],
    ['deepStrictEqual', passes(() => assert.deepStrictEqual(a, b)), strict],
    ['notDeepStrictEqual', passes(() => assert.notDeepStrictEqual(a, b)), !strict],
    ['isDeepStrictEqual', util.isDeepStrictEqual(a, b), strict],
    ['isDeepStrictEqual reversed', util.isDeepStrictEqual(b, a), strict],
  ];
  for (const [name, actual, expected] of results) {
    if (actual !== expected) {
      failures++;
      console.error(`${name}(${util.inspect(a)}, ${util.inspect(b)}): ` +
                    `${actual}, expected ${expected}`);
    }
  }
}

function passes(fn) {
  try {
    fn();
    return true;
  } catch (err) {
    if (!(err instanceof assert.AssertionError)) throw err;
    return false;
  }
}

if (failures !== 0) {
  console.error(`${failures} deep-equality case(s) failed`);
  process.exit(1);
}
