'use strict';
// Headers: validation, guards, combining of values and sorted iteration.

const assert = require('assert');

// Construction from either form, combining, lower-case sorted names.
{
  for (const init of [
    [['B', '1'], ['a', '2'], ['A', '3']],
    { B: '1', a: '2, 3' },
    new Headers([['B', '1'], ['a', '2'], ['a', '3']]),
  ]) {
    const h = new Headers(init);
    assert.deepStrictEqual([...h], [['a', '2, 3'], ['b', '1']]);
    assert.deepStrictEqual([...h.keys()], ['a', 'b']);
    assert.deepStrictEqual([...h.values()], ['2, 3', '1']);
    assert.strictEqual(h.get('A'), '2, 3');
  }
}

// set-cookie values are listed apart, not combined.
{
  const h = new Headers();
  h.append('Set-Cookie', 'a=1');
  h.append('set-cookie', 'b=2');
  h.append('x', 'y');
  assert.deepStrictEqual([...h], [['set-cookie', 'a=1'], ['set-cookie', 'b=2'],
                                  ['x', 'y']]);
  assert.deepStrictEqual(h.getSetCookie(), ['a=1', 'b=2']);
  assert.strictEqual(h.get('set-cookie'), 'a=1, b=2');
  h.set('set-cookie', 'c=3');
  assert.deepStrictEqual(h.getSetCookie(), ['c=3']);
  h.delete('Set-Cookie');
  assert.deepStrictEqual(h.getSetCookie(), []);
}

// Values are trimmed of HTTP whitespace; invalid names and values throw.
{
  const h = new Headers({ a: ' \t v \r\n' });
  assert.strictEqual(h.get('a'), 'v');
  const bad = [
    ['bad name', 'v'], ['', 'v'], ['a:b', 'v'], ['é', 'v'],
    ['a', 'v\0w'], ['a', 'v\rw'], ['a', 'v\nw'], ['a', '\u0100'],
  ];
  for (const [name, value] of bad) {
    assert.throws(() => h.append(name, value), TypeError, `${name}: ${value}`);
    assert.throws(() => h.set(name, value), TypeError);
    assert.throws(() => new Headers([[name, value]]), TypeError);
  }
  for (const method of ['get', 'has', 'delete'])
    assert.throws(() => h[method]('bad name'), TypeError);
  assert.throws(() => new Headers([['a']]), /length 2, found 1/);
  assert.throws(() => new Headers([['a', 'b', 'c']]), /length 2, found 3/);
  assert.throws(() => new Headers('a'), TypeError);
  assert.throws(() => h.append('a'), /2 arguments required/);
  assert.throws(() => Headers.prototype.get.call({}, 'a'), /Illegal invocation/);
}

// Iteration sees changes made while it runs.
{
  const h = new Headers({ a: '1', c: '3' });
  const seen = [];
  for (const [name] of h) {
    seen.push(name);
    if (name === 'a') h.append('b', '2');
  }
  assert.deepStrictEqual(seen, ['a', 'b', 'c']);
  const it = h.entries();
  assert.strictEqual(Object.prototype.toString.call(it), '[object Headers Iterator]');
  const order = [];
  h.forEach(function(value, name, self) {
    assert.strictEqual(self, h);
    assert.strictEqual(this, order);
    order.push(`${name}=${value}`);
  }, order);
  assert.deepStrictEqual(order, ['a=1', 'b=2', 'c=3']);
}

// Guards: a response's headers from fetch or Response.error() are
// immutable; a no-cors request keeps only the safelisted headers.
{
  for (const headers of [Response.error().headers,
                         Response.redirect('http://a/').headers]) {
    assert.throws(() => headers.set('a', 'b'), /immutable/);
    assert.throws(() => headers.append('a', 'b'), /immutable/);
    assert.throws(() => headers.delete('location'), /immutable/);
  }
  const req = new Request('http://a/', {
    mode: 'no-cors',
    headers: { 'accept': 'x', 'x-custom': 'y', 'content-type': 'text/plain' },
  });
  assert.deepStrictEqual([...req.headers.keys()], ['accept', 'content-type']);
  req.headers.set('content-type', 'application/json');
  assert.strictEqual(req.headers.get('content-type'), 'text/plain');
  const mutable = new Response('x').headers;
  mutable.set('a', 'b');
  assert.strictEqual(mutable.get('a'), 'b');
}
