'use strict';
// URL: construction, every accessor, setters that refuse values, origin,
// serialization options and inspection.

const assert = require('assert');
const util = require('util');
const { format } = require('url');

assert.strictEqual(globalThis.URL, require('url').URL);
assert.strictEqual(globalThis.URLSearchParams, require('url').URLSearchParams);
assert.strictEqual(Object.getOwnPropertyDescriptor(globalThis, 'URL').enumerable, false);

{
  const url = new URL('HTTP://u:p@H:8080/a/b?q=1#f');
  assert.deepStrictEqual(
    [url.href, url.origin, url.protocol, url.username, url.password, url.host,
     url.hostname, url.port, url.pathname, url.search, url.hash],
    ['http://u:p@h:8080/a/b?q=1#f', 'http://h:8080', 'http:', 'u', 'p', 'h:8080',
     'h', '8080', '/a/b', '?q=1', '#f']);
  assert.strictEqual(url.toString(), url.href);
  assert.strictEqual(url.toJSON(), url.href);
  assert.strictEqual(JSON.stringify({ url }), '{"url":"http://u:p@h:8080/a/b?q=1#f"}');
  assert.strictEqual(Object.prototype.toString.call(url), '[object URL]');
  assert.ok(Object.keys(URL.prototype).includes('href'));
}

// Bad input and bad bases.
for (const [input, base] of [['http://h:99999'], ['a'], ['a', 'b'], ['http://[::1'], ['x', 'mailto:y']]) {
  assert.throws(() => new URL(input, base), (err) => {
    assert.strictEqual(err.code, 'ERR_INVALID_URL');
    assert.strictEqual(err.name, 'TypeError');
    assert.strictEqual(err.message, 'Invalid URL');
    assert.strictEqual(err.input, base === 'b' ? 'b' : input);
    return true;
  });
}
assert.strictEqual(new URL('../c', new URL('http://h/a/b')).href, 'http://h/c');

// Setters: [start, attribute, value, href afterwards].
const setterCases = [
  ['http://h/a?b=1#c', 'search', '', 'http://h/a#c'],
  ['http://h/a', 'search', '?', 'http://h/a?'],
  ['http://h/a', 'search', '??x y', 'http://h/a??x%20y'],
  ['http://h:81/', 'port', '80', 'http://h/'],
  ['http://h:81/', 'port', '', 'http://h/'],
  ['http://h/', 'port', '99999', 'http://h/'],
  ['file:///x', 'port', '8', 'file:///x'],
  ['foo://', 'port', '8', 'foo://'],
  ['http://h/', 'host', 'g:8080', 'http://g:8080/'],
  ['http://h/', 'hostname', 'g:1', 'http://h/'],
  ['mailto:x', 'host', 'g', 'mailto:x'],
  ['http://h/', 'protocol', 'foo', 'http://h/'],
  ['http://h:443/', 'protocol', 'https', 'https://h/'],
  ['http://h/', 'protocol', '', 'http://h/'],
  ['http://h/', 'username', 'a b:c', 'http://a%20b%3Ac@h/'],
  ['http://u:p@h/', 'username', '', 'http://:p@h/'],
  ['http://u:p@h/', 'password', '', 'http://u@h/'],
  ['file:///x', 'username', 'u', 'file:///x'],
  ['http://h/a', 'pathname', 'b c/../d', 'http://h/d'],
  ['mailto:x', 'pathname', 'y', 'mailto:x'],
  ['http://h/', 'hash', '#a b', 'http://h/#a%20b'],
  ['http://h/#x', 'hash', '', 'http://h/'],
  ['http://h/', 'href', 'foo:bar', 'foo:bar'],
];
for (const [start, attribute, value, href] of setterCases) {
  const url = new URL(start);
  url[attribute] = value;
  assert.strictEqual(url.href, href, `${start} ${attribute} = ${value}`);
}
{
  const url = new URL('http://h/a');
  url.search = '?';
  assert.strictEqual(url.search, '');
  assert.strictEqual(url.href, 'http://h/a?');
  assert.throws(() => { url.href = 'nope'; }, { code: 'ERR_INVALID_URL', input: 'nope' });
  assert.strictEqual(url.href, 'http://h/a?');
}

// Origins.
for (const [input, origin] of [
  ['blob:https://h:1/x', 'https://h:1'],
  ['blob:nope', 'null'],
  ['file:///x', 'null'],
  ['foo://h/', 'null'],
  ['wss://h:443/', 'wss://h'],
]) {
  assert.strictEqual(new URL(input).origin, origin, input);
}

// Receiver checks.
const getter = (name) => Object.getOwnPropertyDescriptor(URL.prototype, name).get;
for (const name of ['href', 'origin', 'protocol', 'search', 'hash']) {
  assert.throws(() => getter(name).call({}), { code: 'ERR_INVALID_THIS' });
}
assert.throws(() => URL.prototype.toString.call(null), { code: 'ERR_INVALID_THIS' });
for (const receiver of [null, {}, { [Object.getOwnPropertySymbols(new URL('a:b'))[0]]: {} }]) {
  assert.throws(() => URL.prototype[util.inspect.custom].call(receiver), { code: 'ERR_INVALID_THIS' });
}

// Serialization options of the legacy format.
{
  const url = new URL('http://u:p@xn--bc-uia.de/p?q#f');
  assert.strictEqual(format(url, { fragment: false, search: false, auth: false, unicode: true }),
                     'http://\u00e4bc.de/p');
  assert.strictEqual(format(url), url.href);
  assert.throws(() => format(url, 1), { code: 'ERR_INVALID_ARG_TYPE' });
}

// Inspection.
{
  const url = new URL('http://h/?a=1');
  const text = util.inspect(url);
  assert.match(text, /^URL \{\n  href: 'http:\/\/h\/\?a=1',\n  origin: 'http:\/\/h',/);
  assert.match(text, /searchParams: URLSearchParams \{ 'a' => '1' \}/);
  assert.doesNotMatch(text, /cannotBeBase/);
  assert.match(util.inspect(url, { showHidden: true }), /cannotBeBase: false,\n  special: true/);
  assert.strictEqual(util.inspect({ u: url }, { depth: -1 }), '[Object]');
  class MyURL extends URL {}
  assert.match(util.inspect(new MyURL('http://h/')), /^MyURL \{/);
}
