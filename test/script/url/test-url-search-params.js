'use strict';
// URLSearchParams: the three kinds of init, the list methods, sorting,
// iteration, serialization and the link to a URL.

const assert = require('assert');
const util = require('util');

const pairs = (params) => [...params];

// Init: [init, pairs].
for (const [init, expected] of [
  [undefined, []],
  [null, []],
  ['', []],
  ['?a=1', [['a', '1']]],
  ['a=1&&b=%zz&c+d=e+f&g', [['a', '1'], ['b', '%zz'], ['c d', 'e f'], ['g', '']]],
  ['a==b&=c&&', [['a', '=b'], ['', 'c']]],
  ['%E4%B8%AD=%ff', [['\u4e2d', '\ufffd']]],
  [{ a: '1', b: 2 }, [['a', '1'], ['b', '2']]],
  [{ toString: 'x', hasOwnProperty: 'y' }, [['toString', 'x'], ['hasOwnProperty', 'y']]],
  [[['a', 'b'], new Set(['c', 'd'])], [['a', 'b'], ['c', 'd']]],
  [new Map([['x', 'y']]), [['x', 'y']]],
  [new URLSearchParams('a=1&a=2'), [['a', '1'], ['a', '2']]],
  [{ ['\ud800']: '\udc00' }, [['\ufffd', '\ufffd']]],
]) {
  assert.deepStrictEqual(pairs(new URLSearchParams(init)), expected, util.inspect(init));
}
for (const [init, code] of [
  [[['a']], 'ERR_INVALID_TUPLE'],
  [[['a', 'b', 'c']], 'ERR_INVALID_TUPLE'],
  [[1], 'ERR_INVALID_TUPLE'],
  [{ [Symbol.iterator]: 1 }, 'ERR_ARG_NOT_ITERABLE'],
  [{ [Symbol.iterator]: URLSearchParams.prototype[Symbol.iterator] }, 'ERR_INVALID_THIS'],
]) {
  assert.throws(() => new URLSearchParams(init), { code }, util.inspect(init));
}

// The list methods.
{
  const params = new URLSearchParams('a=1&b=2&a=3');
  assert.strictEqual(params.get('a'), '1');
  assert.strictEqual(params.get('z'), null);
  assert.deepStrictEqual(params.getAll('a'), ['1', '3']);
  assert.strictEqual(params.has('b'), true);
  params.set('a', '4');
  assert.strictEqual(params.toString(), 'a=4&b=2');
  params.append('c', 'x y');
  params.delete('b');
  assert.strictEqual(params.toString(), 'a=4&c=x+y');
  params.set('d', '');
  assert.strictEqual(params.toString(), 'a=4&c=x+y&d=');
  assert.deepStrictEqual([...params.keys()], ['a', 'c', 'd']);
  assert.deepStrictEqual([...params.values()], ['4', 'x y', '']);
  assert.deepStrictEqual([...params.entries()], pairs(params));
  for (const [method, args] of [['append', ['a']], ['set', ['a']], ['get', []],
                                ['getAll', []], ['has', []], ['delete', []]]) {
    assert.throws(() => params[method](...args), { code: 'ERR_MISSING_ARGS' }, method);
    assert.throws(() => URLSearchParams.prototype[method].call({}, 'a', 'b'),
                  { code: 'ERR_INVALID_THIS' }, method);
  }
  assert.throws(() => params.forEach(1), { code: 'ERR_INVALID_ARG_TYPE' });
}

// Serialization: only * - . _ and alphanumerics stay; space becomes "+".
assert.strictEqual(new URLSearchParams([['a b', '\u00e9*~'], ['+&=', '\ud83d\ude00']]).toString(),
                   'a+b=%C3%A9*%7E&%2B%26%3D=%F0%9F%98%80');

// A stable sort, short and long.
{
  const params = new URLSearchParams([['b', '1'], ['a', '2'], ['b', '3']]);
  params.sort();
  assert.deepStrictEqual(pairs(params), [['a', '2'], ['b', '1'], ['b', '3']]);

  const long = [];
  for (let i = 0; i < 120; i++) long.push([String.fromCharCode(0x61 + (i * 7) % 5), String(i)]);
  const sorted = new URLSearchParams(long);
  sorted.sort();
  const expected = long.map((p, i) => [p, i])
    .sort((x, y) => (x[0][0] < y[0][0] ? -1 : x[0][0] > y[0][0] ? 1 : x[1] - y[1]))
    .map(([p]) => p);
  assert.deepStrictEqual(pairs(sorted), expected);
  // Code units, not code points: U+FFFD sorts after a surrogate pair.
  const units = new URLSearchParams([['\ufffd', ''], ['\ud83d\ude00', '']]);
  units.sort();
  assert.deepStrictEqual([...units.keys()], ['\ud83d\ude00', '\ufffd']);
}

// forEach sees changes made during the walk.
{
  const params = new URLSearchParams('a=1&b=2');
  const seen = [];
  params.forEach(function(value, name, self) {
    assert.strictEqual(self, params);
    assert.strictEqual(this, seen);
    seen.push(name);
    if (name === 'a') params.append('c', '3');
  }, seen);
  assert.deepStrictEqual(seen, ['a', 'b', 'c']);
}

// Iterators.
{
  const iterator = new URLSearchParams('a=1&b=2').keys();
  assert.strictEqual(Object.prototype.toString.call(iterator), '[object URLSearchParams Iterator]');
  assert.strictEqual(Object.getPrototypeOf(Object.getPrototypeOf(iterator)),
                     Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]())));
  assert.deepStrictEqual(iterator.next(), { value: 'a', done: false });
  assert.strictEqual(util.inspect(iterator), "URLSearchParams Iterator { 'b' }");
  assert.throws(() => iterator.next.call({}), { code: 'ERR_INVALID_THIS' });
}

// The URL and its parameters stay in step.
{
  const url = new URL('http://h/a?b=1#c');
  assert.strictEqual(url.searchParams.get('b'), '1');
  url.searchParams.append('x', 'y');
  assert.strictEqual(url.search, '?b=1&x=y');
  url.searchParams.delete('b');
  url.searchParams.delete('x');
  assert.strictEqual(url.href, 'http://h/a#c');
  url.search = 'k=%41';
  assert.deepStrictEqual(pairs(url.searchParams), [['k', 'A']]);
  const params = url.searchParams;
  url.href = 'http://g/?z=9';
  assert.strictEqual(url.searchParams, params);
  assert.strictEqual(params.get('z'), '9');
  // A copy is not linked.
  const copy = new URLSearchParams(params);
  copy.append('n', '1');
  assert.strictEqual(url.search, '?z=9');
}

// Inspection.
assert.strictEqual(util.inspect(new URLSearchParams()), 'URLSearchParams {}');
assert.strictEqual(util.inspect(new URLSearchParams('a=1&b=2')), "URLSearchParams { 'a' => '1', 'b' => '2' }");
assert.match(util.inspect(new URLSearchParams({ ['k'.repeat(50)]: 'v'.repeat(40) })),
             /^URLSearchParams \{\n  'k+' => 'v+' \}$/);
assert.strictEqual(util.inspect({ p: new URLSearchParams('a=1') }, { depth: -1 }), '[Object]');
