'use strict';
// querystring: parse with its separators, limits and decoders; stringify,
// escape and the lenient byte decoder.

const assert = require('assert');
const qs = require('querystring');
const { inspect } = require('util');

const plain = (object) => ({ ...object });

// [arguments of parse, result]
for (const [args, expected] of [
  [['a=1&a=2&b'], { a: ['1', '2'], b: '' }],
  [['a=%zz&b=%41'], { a: '%zz', b: 'A' }],
  [['a+b=c+d'], { 'a b': 'c d' }],
  [['a==b'], { a: '=b' }],
  [['a=1;b=2', ';'], { a: '1', b: '2' }],
  [['a::1<>b::2', '<>', '::'], { a: '1', b: '2' }],
  [['&&a=1&&'], { a: '1' }],
  [['=x'], { '': 'x' }],
  [['%E4%B8%AD=%F0%9F%98%80'], { '\u4e2d': '\ud83d\ude00' }],
  [['a=%ff'], { a: '\ufffd' }],
  [['__proto__=1&hasOwnProperty=2'], { ['__proto__']: '1', hasOwnProperty: '2' }],
  [[''], {}],
  [[1], {}],
  [['a=1&b=2&c=3', null, null, { maxKeys: 2 }], { a: '1', b: '2' }],
  [['a=1&&b=2', null, null, { maxKeys: 2 }], { a: '1' }],
  [['a=b+c', null, null, { decodeURIComponent: (s) => s.toUpperCase() }], { A: 'B%20C' }],
  [['a=%41', null, null, { decodeURIComponent: () => { throw new Error(); } }], { a: 'A' }],
]) {
  const result = qs.parse(...args);
  assert.strictEqual(Object.getPrototypeOf(result), null);
  assert.deepStrictEqual(plain(result), expected, inspect(args));
}
assert.strictEqual(qs.decode, qs.parse);
assert.strictEqual(qs.encode, qs.stringify);

// The key limit: 1000 by default, none for 0.
{
  const text = Array.from({ length: 1001 }, (_, i) => `k${i}=${i}`).join('&');
  assert.strictEqual(Object.keys(qs.parse(text)).length, 1000);
  assert.strictEqual(Object.keys(qs.parse(text, null, null, { maxKeys: 0 })).length, 1001);
  assert.strictEqual(Object.keys(qs.parse(text, null, null, { maxKeys: -1 })).length, 1001);
}

// [arguments of stringify, result]
for (const [args, expected] of [
  [[{ a: [1, 2], b: true, c: null, d: 1e21 }], 'a=1&a=2&b=true&c=&d=1e%2B21'],
  [[{ a: [], b: 1n, c: NaN, d: undefined, e: {}, f: '' }], 'b=1&c=&d=&e=&f='],
  [[{ 'a b': 'é&=' }], 'a%20b=%C3%A9%26%3D'],
  [[{ a: 1, b: 2 }, ';', ':'], 'a:1;b:2'],
  [[{ a: 'x', b: 2, c: false, d: null }, null, null, { encodeURIComponent: (s) => `<${s}>` }],
   '<a>=<x>&<b>=<2>&<c>=<false>&<d>=<>'],
  [['a'], ''],
  [[null], ''],
]) {
  assert.strictEqual(qs.stringify(...args), expected, inspect(args));
}
assert.throws(() => qs.stringify({ a: '\ud800' }), { code: 'ERR_INVALID_URI', name: 'URIError' });
assert.throws(() => qs.escape('x\udc00'), { code: 'ERR_INVALID_URI' });

assert.strictEqual(qs.escape("azAZ09!'()*-._~ é/"), "azAZ09!'()*-._~%20%C3%A9%2F");
assert.strictEqual(qs.escape('\ud83d\ude00'), '%F0%9F%98%80');
assert.strictEqual(qs.escape(12), '12');
assert.strictEqual(qs.escape({ toString: () => 'a b' }), 'a%20b');
assert.strictEqual(qs.unescape('a%20b+c'), 'a b+c');
assert.strictEqual(qs.unescape('a%zz+%41', true), 'a%zz A');

// The byte decoder keeps characters outside Latin-1 whole, as UTF-8.
assert.deepStrictEqual(qs.unescapeBuffer('%41\u4e2d%zz\u00e9'),
                       Buffer.from('A\u4e2d%zz\u00e9'));
assert.deepStrictEqual(qs.unescapeBuffer('\ud83d\ude00%4'), Buffer.from('\ud83d\ude00%4'));
assert.deepStrictEqual(qs.unescapeBuffer('a+b', true), Buffer.from('a b'));
assert.deepStrictEqual(qs.unescapeBuffer('%'), Buffer.from('%'));
assert.deepStrictEqual(plain(qs.parse('k=\u4e2d%zz%41')), { k: '\u4e2d%zzA' });
assert.deepStrictEqual([...new URLSearchParams('k=\u4e2d%zz%41')], [['k', '\u4e2d%zzA']]);

// The module's functions are looked up when called, so they can be replaced.
{
  const { unescape } = qs;
  qs.unescape = (s) => `[${s}]`;
  try {
    // A replaced decoder is a custom one: every key and value goes through it.
    assert.deepStrictEqual(plain(qs.parse('a=%41&b')), { '[a]': '[%41]', '[b]': '' });
  } finally {
    qs.unescape = unescape;
  }
}
