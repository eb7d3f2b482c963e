'use strict';
// Flags: --expose-internals
// util.inspect output, byte for byte, for the value kinds scripts print.

const util = require('util');
const { getStringWidth } = require('internal/util/inspect');

const circular = { name: 'c' };
circular.self = circular;
const nestedCircular = { a: { b: {} } };
nestedCircular.a.b.top = nestedCircular;
nestedCircular.a.b.mid = nestedCircular.a;

class Foo {
  constructor() { this.x = 1; }
}
class Bar extends Foo {}
class FooError extends Error {}

function withoutStack(err) {
  err.stack = `${err.name}: ${err.message}`;
  return err;
}

const sparse = [1, , 3]; // eslint-disable-line no-sparse-arrays
const withExtra = [1, 2];
withExtra.extra = true;

const cases = [
  // Primitives.
  [1, undefined, '1'],
  [-0, undefined, '-0'],
  [12345678.5, { numericSeparator: true }, '12_345_678.5'],
  [123n, undefined, '123n'],
  ['x', undefined, "'x'"],
  ["it's", undefined, `"it's"`],
  [`'"`, undefined, '`\'"`'],
  ['a\nb\x01', undefined, "'a\\nb\\x01'"],
  ['\x00\x0b\x1f\x7f\x80\x9f\xa0', undefined, "'\\x00\\x0B\\x1F\\x7F\\x80\\x9F\xa0'"],
  [Symbol('x'), undefined, 'Symbol(x)'],
  [undefined, undefined, 'undefined'],
  [null, undefined, 'null'],
  ['a'.repeat(5), { maxStringLength: 2 }, "'aa'... 3 more characters"],

  // Plain objects and arrays.
  [{}, undefined, '{}'],
  [{ a: 1, b: 'x' }, undefined, "{ a: 1, b: 'x' }"],
  [{ 'a-b': 1, [Symbol('s')]: 2 }, undefined, "{ 'a-b': 1, [Symbol(s)]: 2 }"],
  [[1, 2, 3], undefined, '[ 1, 2, 3 ]'],
  [[], undefined, '[]'],
  [sparse, undefined, '[ 1, <1 empty item>, 3 ]'],
  [new Array(5), undefined, '[ <5 empty items> ]'],
  [withExtra, undefined, '[ 1, 2, extra: true ]'],
  [[1, 2, 3], { maxArrayLength: 1 }, '[ 1, ... 2 more items ]'],
  [{ a: { b: { c: { d: 1 } } } }, undefined, '{ a: { b: { c: [Object] } } }'],
  [{ a: { b: { c: {} } } }, { depth: 0 }, '{ a: [Object] }'],
  [{ a: [[[[1]]]] }, { depth: 1 }, '{ a: [ [Array] ] }'],
  [{ a: { b: { c: { d: 1 } } } }, { depth: null }, '{\n  a: { b: { c: { d: 1 } } }\n}'],
  [Object.create(null), undefined, '[Object: null prototype] {}'],
  [Object.assign(Object.create(null), { a: 1 }), undefined,
   '[Object: null prototype] { a: 1 }'],
  [{ b: 1, a: 2 }, { sorted: true }, '{ a: 2, b: 1 }'],
  [{ a: 1, b: 2 }, { compact: false }, '{\n  a: 1,\n  b: 2\n}'],
  [{ a: [1, 2] }, { compact: true }, '{ a: [ 1, 2 ] }'],
  [{ a: 'x'.repeat(20), b: 'y'.repeat(20) }, { breakLength: 30 },
   "{\n  a: 'xxxxxxxxxxxxxxxxxxxx',\n  b: 'yyyyyyyyyyyyyyyyyyyy'\n}"],

  // Circular references.
  [circular, undefined, "<ref *1> { name: 'c', self: [Circular *1] }"],
  [nestedCircular, undefined,
   '<ref *1> {\n  a: <ref *2> { b: { top: [Circular *1], mid: [Circular *2] } }\n}'],

  // Collections.
  [new Map([['a', 1]]), undefined, "Map(1) { 'a' => 1 }"],
  [new Map(), undefined, 'Map(0) {}'],
  [new Set([1, 'x']), undefined, "Set(2) { 1, 'x' }"],
  [new Set(), undefined, 'Set(0) {}'],
  [new WeakMap(), undefined, 'WeakMap { <items unknown> }'],
  [new WeakSet(), undefined, 'WeakSet { <items unknown> }'],
  [new Uint8Array([1, 2]), undefined, 'Uint8Array(2) [ 1, 2 ]'],
  [new Float64Array(0), undefined, 'Float64Array(0) []'],
  [new BigInt64Array([5n]), undefined, 'BigInt64Array(1) [ 5n ]'],
  [new ArrayBuffer(3), undefined,
   'ArrayBuffer { [Uint8Contents]: <00 00 00>, byteLength: 3 }'],

  // Functions and classes.
  [function f() {}, undefined, '[Function: f]'],
  [() => {}, undefined, '[Function (anonymous)]'],
  [async function af() {}, undefined, '[AsyncFunction: af]'],
  [function* gf() {}, undefined, '[GeneratorFunction: gf]'],
  [async function* agf() {}, undefined, '[AsyncGeneratorFunction: agf]'],
  [Object.assign(function g() {}, { p: 1 }), undefined, '[Function: g] { p: 1 }'],
  [Foo, undefined, '[class Foo]'],
  [Bar, undefined, '[class Bar extends Foo]'],
  [class {}, undefined, '[class (anonymous)]'],

  // Class instances and tags.
  [new Foo(), undefined, 'Foo { x: 1 }'],
  [new Bar(), undefined, 'Bar { x: 1 }'],
  [{ [Symbol.toStringTag]: 'T' }, undefined, "{ [Symbol(Symbol.toStringTag)]: 'T' }"],
  [new (class Q { get [Symbol.toStringTag]() { return 'Tag'; } })(), undefined,
   'Q [Tag] {}'],

  // Boxed primitives, dates, regular expressions.
  [new Number(3), undefined, '[Number: 3]'],
  [new String('ab'), undefined, "[String: 'ab']"],
  [Object(1n), undefined, '[BigInt: 1n]'],
  [Object(Symbol('s')), undefined, '[Symbol: Symbol(s)]'],
  [new Boolean(false), undefined, '[Boolean: false]'],
  [new Date(0), undefined, '1970-01-01T00:00:00.000Z'],
  [new Date(NaN), undefined, 'Invalid Date'],
  [/ab+c/gi, undefined, '/ab+c/gi'],

  // Getters and setters.
  [{ get a() { return 1; } }, undefined, '{ a: [Getter] }'],
  [{ get a() { return 1; }, set a(v) {} }, undefined, '{ a: [Getter/Setter] }'],
  [{ set a(v) {} }, undefined, '{ a: [Setter] }'],
  [{ get a() { return 1; } }, { getters: true }, '{ a: [Getter: 1] }'],
  [{ get a() { throw new Error('no'); } }, { getters: true },
   '{ a: [Getter: <Inspection threw (no)>] }'],

  // Promises and proxies.
  [Promise.resolve(4), undefined, 'Promise { 4 }'],
  [new Promise(() => {}), undefined, 'Promise { <pending> }'],
  [new Proxy({ a: 1 }, {}), undefined, '{ a: 1 }'],
  [new Proxy({ a: 1 }, {}), { showProxy: true }, 'Proxy [ { a: 1 }, {} ]'],

  // Errors without frames, and with extra properties.
  [withoutStack(new Error('boom')), undefined, '[Error: boom]'],
  [withoutStack(new TypeError('t')), undefined, '[TypeError: t]'],
  [withoutStack(new FooError('f')), undefined, '[FooError: f]'],
  [Object.assign(withoutStack(new Error('e')), { code: 'X' }), undefined,
   "[Error: e] { code: 'X' }"],

  // showHidden lists non-enumerable properties in brackets.
  [Object.defineProperty({}, 'h', { value: 1 }), { showHidden: true }, '{ [h]: 1 }'],
  [[1], { showHidden: true }, '[ 1, [length]: 1 ]'],

  // Custom inspection.
  [{ [util.inspect.custom]() { return 'custom!'; } }, undefined, 'custom!'],
  [{ [util.inspect.custom]() { return { z: 1 }; } }, undefined, '{ z: 1 }'],
  [{ [util.inspect.custom](depth, options) { return options.depth; } }, { depth: 5 }, '5'],
  [{ [util.inspect.custom]() { return 'c'; } },
   { customInspect: false, breakLength: Infinity },
   `{ [${String(util.inspect.custom)}]: ` +
   `[Function: [${util.inspect.custom.description}]] }`],
  [{ a: 1 }, { colors: true }, '{ a: \u001b[33m1\u001b[39m }'],
];

// Long arrays of numbers are grouped into aligned columns.
const numbers = Array.from({ length: 30 }, (_, i) => i);
cases.push([numbers, undefined,
  '[\n' +
  '   0,  1,  2,  3,  4,  5,  6,  7,  8,\n' +
  '   9, 10, 11, 12, 13, 14, 15, 16, 17,\n' +
  '  18, 19, 20, 21, 22, 23, 24, 25, 26,\n' +
  '  27, 28, 29\n' +
  ']']);
cases.push([Array.from({ length: 101 }, () => 0), undefined,
  '[\n' +
  StringRepeatRows('  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,', 8) +
  '  0, 0, 0, 0,\n' +
  '  ... 1 more item\n' +
  ']']);

function StringRepeatRows(row, count) {
  let out = '';
  for (let i = 0; i < count; i++) out += `${row}\n`;
  return out;
}

let failures = 0;
for (const [value, options, expected] of cases) {
  const actual = options === undefined ?
    util.inspect(value) : util.inspect(value, options);
  if (actual !== expected) {
    failures++;
    console.error(`inspect mismatch\n  expected: ${JSON.stringify(expected)}\n` +
                  `  actual:   ${JSON.stringify(actual)}`);
  }
}

// An error with frames prints its stack, and its extra keys after it.
{
  const err = new Error('with stack');
  err.code = 'E_X';
  const out = util.inspect(err);
  if (!out.startsWith('Error: with stack\n    at ') || !out.endsWith("{\n  code: 'E_X'\n}")) {
    failures++;
    console.error(`error inspect: ${JSON.stringify(out)}`);
  }
  const nested = util.inspect({ e: new Error('inner') });
  if (!nested.startsWith('{\n  e: Error: inner\n      at ')) {
    failures++;
    console.error(`nested error inspect: ${JSON.stringify(nested)}`);
  }
}

// The positional form (object, showHidden, depth, colors) still works.
{
  const out = util.inspect({ a: { b: 1 } }, false, 0, false);
  if (out !== '{ a: [Object] }') {
    failures++;
    console.error(`positional options: ${out}`);
  }
}

// defaultOptions change every later call and reject non-objects.
{
  const saved = util.inspect.defaultOptions.depth;
  util.inspect.defaultOptions = { depth: 0 };
  const out = util.inspect({ a: { b: 1 } });
  util.inspect.defaultOptions = { depth: saved };
  if (out !== '{ a: [Object] }') {
    failures++;
    console.error(`defaultOptions: ${out}`);
  }
  let code;
  try {
    util.inspect.defaultOptions = null;
  } catch (err) {
    code = err.code;
  }
  if (code !== 'ERR_INVALID_ARG_TYPE') {
    failures++;
    console.error(`defaultOptions = null gave ${code}`);
  }
}

// A property that overflows the stack while inspected is reported, not fatal.
{
  let deep = {};
  const top = deep;
  for (let i = 0; i < 100000; i++) {
    deep.next = {};
    deep = deep.next;
  }
  const out = util.inspect(top, { depth: Infinity });
  if (!out.includes('Inspection interrupted prematurely. Maximum call stack size exceeded.')) {
    failures++;
    console.error('deep object was not cut off');
  }
}

// Display widths and control sequences.
{
  const widths = [
    ['abc', 3],
    ['\u001b[31mab\u001b[39m', 2],
    ['\u4e00\u4e01', 4],
    ['e\u0301', 1],
  ];
  for (const [text, width] of widths) {
    const got = getStringWidth(text);
    if (got !== width) {
      failures++;
      console.error(`width of ${JSON.stringify(text)}: ${got} !== ${width}`);
    }
  }
  if (util.stripVTControlCharacters('\u001b[1mbold\u001b[22m') !== 'bold') {
    failures++;
    console.error('stripVTControlCharacters');
  }
}

if (failures !== 0) {
  console.error(`${failures} inspect case(s) failed`);
  process.exit(1);
}
