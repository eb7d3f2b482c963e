'use strict';
// The lenient url.parse, format, resolve and resolveObject.

const assert = require('assert');
const url = require('url');

// [input, parseQueryString, slashesDenoteHost, expected fields]
const parseCases = [
  ['/a/b?x=1', false, false,
   { pathname: '/a/b', search: '?x=1', query: 'x=1', path: '/a/b?x=1', href: '/a/b?x=1',
     protocol: null, host: null }],
  ['/a/b', true, false, { search: null, query: { __proto__: null } }],
  ['/a?x=1&x=2', true, false, { query: { __proto__: null, x: ['1', '2'] } }],
  ['  HTTP://User:Pw@Example.COM:8080/p a?q#h  ', false, false,
   { protocol: 'http:', slashes: true, auth: 'User:Pw', host: 'example.com:8080',
     hostname: 'example.com', port: '8080', pathname: '/p%20a', search: '?q', hash: '#h',
     href: 'http://User:Pw@example.com:8080/p%20a?q#h' }],
  ['http://a\\b/c?d\\e', false, false,
   { hostname: 'a', pathname: '/b/c', search: '?d%5Ce' }],
  ['//h/p', false, false, { pathname: '//h/p', host: null }],
  ['//h/p', false, true, { hostname: 'h', pathname: '/p', slashes: true, href: '//h/p' }],
  ['http://[::1]:80/', false, false, { hostname: '::1', host: '[::1]:80', port: '80', pathname: '/' }],
  ['http://h', false, false, { pathname: '/', path: '/', href: 'http://h/' }],
  ['http://a@b@c/', false, false, { auth: 'a@b', hostname: 'c' }],
  ['http://a%40b:c%3Ad@h/', false, false, { auth: 'a@b:c:d', href: 'http://a%40b:c:d@h/' }],
  ['http://h:/x', false, false, { host: 'h', port: null }],
  ['http://x:y:z/', false, false, { hostname: 'x', pathname: '/:y:z/' }],
  ['http://\u00e4bc.de/', false, false, { hostname: 'xn--bc-uia.de' }],
  ['mailto:a@b.c', false, false, { protocol: 'mailto:', auth: 'a', hostname: 'b.c', pathname: null,
                                   href: 'mailto:a@b.c' }],
  ['javascript:alert(1) "x"', false, false,
   { protocol: 'javascript:', pathname: 'alert(1) "x"', host: null }],
  ['http://h/a\tb"<>`{|}^\'', false, false, { pathname: '/a%09b%22%3C%3E%60%7B%7C%7D%5E%27' }],
  ['http://h\t\n/x', false, false, { hostname: 'h' }],
  ['http://' + 'a'.repeat(256) + '/x', false, false, { hostname: '', pathname: '/x' }],
  ['http://' + 'a'.repeat(255) + '/x', false, false, { hostname: 'a'.repeat(255) }],
];
for (const [input, parseQueryString, slashesDenoteHost, expected] of parseCases) {
  const parsed = url.parse(input, parseQueryString, slashesDenoteHost);
  assert.ok(parsed instanceof url.Url);
  for (const key of Object.keys(expected)) {
    assert.deepStrictEqual(parsed[key], expected[key], `${key} of ${input}`);
  }
}
{
  const parsed = url.parse('http://h/');
  assert.strictEqual(url.parse(parsed), parsed);
  assert.deepStrictEqual(Object.keys(parsed), ['protocol', 'slashes', 'auth', 'host', 'port',
                                               'hostname', 'hash', 'search', 'query',
                                               'pathname', 'path', 'href']);
}
assert.throws(() => url.parse(1), { code: 'ERR_INVALID_ARG_TYPE' });
// A conversion that brings a forbidden character into the host is refused.
assert.throws(() => url.parse('http://a\u2100b/'), { code: 'ERR_INVALID_URL', input: 'http://a\u2100b/' });
assert.throws(() => url.parse('http://[::1 ]/'), { code: 'ERR_INVALID_URL' });

// format: [object, text]
for (const [object, text] of [
  [{ protocol: 'http', hostname: 'h', pathname: 'a#b' }, 'http://h/a%23b'],
  [{ protocol: 'http:', host: 'h:1', pathname: '/p?', search: 'q#', hash: 'f' }, 'http://h:1/p%3F?q%23#f'],
  [{ protocol: 'http', hostname: '::1', port: 8 }, 'http://[::1]:8'],
  [{ protocol: 'https', hostname: 'h', query: { a: [1, 2], b: 'c d' } }, 'https://h?a=1&a=2&b=c%20d'],
  [{ protocol: 'file', pathname: '/x' }, 'file:///x'],
  [{ protocol: 'mailto', auth: 'a b', hostname: 'c' }, 'mailto:a%20b@c'],
  [{ protocol: 'foo', slashes: true, host: 'h', pathname: 'p' }, 'foo://h/p'],
  ['HTTP://H/a b', 'http://h/a%20b'],
  [new URL('http://h/x?y#z'), 'http://h/x?y#z'],
]) {
  assert.strictEqual(url.format(object), text, JSON.stringify(object));
}
for (const bad of [undefined, null, 1, true]) {
  assert.throws(() => url.format(bad), { code: 'ERR_INVALID_ARG_TYPE' });
}

// resolve: [source, relative, result]
for (const [source, relative, result] of [
  ['http://a/b/c/d', '../e', 'http://a/b/e'],
  ['http://a/b', '//c/d', 'http://c/d'],
  ['http://a/b/c', '.', 'http://a/b/'],
  ['http://a/b/c', '..', 'http://a/'],
  ['http://a/b/c', '../../../x', 'http://a/x'],
  ['http://a/b/c', '?q', 'http://a/b/c?q'],
  ['http://a/b/c?q', '#f', 'http://a/b/c?q#f'],
  ['http://a/b/c', '', 'http://a/b/c'],
  ['http://u@a/b', '/c', 'http://u@a/c'],
  ['http://a/b', 'https://c', 'https://c/'],
  ['http://a/b', 'mailto:x@y', 'mailto:x@y'],
  ['http://a/b', 'https:c/d', 'https://c/d'],
  ['mailto:a@b', 'c@d', 'mailto:c@d'],
  ['a/b/c', '../../../d', '../d'],
  ['/a/b', 'c', '/a/c'],
  ['file:///a/b', 'c', 'file:///a/c'],
]) {
  assert.strictEqual(url.resolve(source, relative), result, `${source} + ${relative}`);
}
{
  const resolved = url.resolveObject('http://a/b/c', '../d?x=1');
  assert.ok(resolved instanceof url.Url);
  assert.strictEqual(resolved.path, '/d?x=1');
  assert.strictEqual(resolved.search, '?x=1');
  assert.strictEqual(url.resolveObject('', 'x'), 'x');
}
