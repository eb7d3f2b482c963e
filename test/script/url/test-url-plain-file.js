// Flags: --expose-internals --no-warnings
'use strict';
// Plain file URLs are parsed without the binding: each input below, taken
// or declined by that shortcut, must give the context the binding gives,
// through the constructor (with and without a base) and the pathname
// setter.

const assert = require('assert');
const util = require('util');
const { internalBinding } = require('internal/test/binding');
const binding = internalBinding('url');

const keys = ['flags', 'scheme', 'username', 'password', 'host', 'port',
              'path', 'query', 'fragment'];

// The context the binding makes, with the fields a URL keeps of it.
function bindingContext(input, state, base, ctx) {
  let made = null;
  binding.parse(input, state, base, ctx, (flags, scheme, username, password,
                                          host, port, path, query, fragment) => {
    made = {
      flags,
      scheme,
      username: (flags & binding.URL_FLAGS_HAS_USERNAME) ? username : '',
      password: (flags & binding.URL_FLAGS_HAS_PASSWORD) ? password : '',
      host,
      port,
      path: (flags & binding.URL_FLAGS_HAS_PATH) ? path : [],
      query,
      fragment,
    };
  });
  return made;
}

function contextOf(url) {
  const symbol = Object.getOwnPropertySymbols(url)
    .find((s) => s.description === 'context');
  const ctx = url[symbol];
  return Object.fromEntries(keys.map((k) => [k, ctx[k]]));
}

function urlOrNull(input, base) {
  try {
    return new URL(input, base);
  } catch (err) {
    assert.strictEqual(err.code, 'ERR_INVALID_URL');
    return null;
  }
}

const absolute = [
  'file:///', 'file://', 'file:///a/b.mjs', 'file:///a/b/', 'file:///a//b',
  'file:////a', 'file:///./a/../b/.', 'file:///a/..', 'file:///a/.',
  'file:///..', 'file:///a/%2e/b', 'file:///a/.%2E/b', 'file:///C:/x',
  'file:///c|/x', 'file:///a b', 'file:///a?q', 'file:///a#h',
  'file:///a\\b', 'file:///\u00e9', ' file:///a', 'file:///a\t/b',
  'FILE:///a', 'file:/a', 'file:a', 'file://h/a', "file:///~!$&'()*+,;=@-_",
  'file:///a:b', 'file:///a/b.mjs?', 'file:///a/b.mjs#',
];
const relative = [
  './m1.mjs', '../m.mjs', '../../../../x', 'm.mjs', 'a/b/c', '.', '..',
  './', '../', '/x', '//x', '/', '', 'a//b', './a/./b/../c', '..a', '...',
  'C:/x', 'c|', '/C:/x', 'a:b', '?q', '#h', 'a b', '\\x', '.\\x',
  '%2e/x', '\u00e9', 'file:///z', 'http://h/x', 'x\n',
];
const bases = [
  'file:///a/b.mjs', 'file:///a/', 'file:///', 'file:///a/b?q#h',
  'file:///C:/a/b', 'file:///C:', 'file://server/share/x', 'http://h/a/b',
  'file:///a%20b/c', 'data:text/plain,x',
];

for (const input of absolute) {
  const expected = bindingContext(input, -1, undefined, undefined);
  const url = urlOrNull(input);
  assert.deepStrictEqual(url && contextOf(url), expected, input);
}

for (const baseText of bases) {
  const base = new URL(baseText);
  const baseContext = contextOf(base);
  for (const input of [...relative, ...absolute]) {
    const expected = bindingContext(input, -1, baseContext, undefined);
    const url = urlOrNull(input, base);
    assert.deepStrictEqual(url && contextOf(url), expected,
                           `${input} against ${baseText}`);
    // A base given as text is parsed first.
    const fromText = urlOrNull(input, baseText);
    assert.deepStrictEqual(fromText && contextOf(fromText), expected,
                           `${input} against '${baseText}'`);
  }
}

// The pathname setter replaces the whole path.
const paths = ['/a/b', 'a/b', '//a', '/', '/a/../../b', '/./x/.', '/a b',
               '/C:/x', '/a%2f', '/a?b', '/a#b', '/a\\b', '..', 'x:y'];
for (const start of ['file:///p/q', 'file://server/p', 'file:///C:/p',
                     'http://h/p']) {
  for (const path of paths) {
    const url = new URL(start);
    const expected = bindingContext(path, binding.kPathStart, null,
                                    contextOf(url));
    url.pathname = path;
    // A refused path leaves the URL as it was.
    assert.deepStrictEqual(contextOf(url),
                           expected ?? contextOf(new URL(start)),
                           `${start} with pathname ${path}`);
  }
}

// The URL is whole: its search parameters are bound to it, and it prints
// as one parsed by the binding does.
const url = new URL('./m1.mjs', 'file:///a/m0.mjs');
assert.strictEqual(url.href, 'file:///a/m1.mjs');
url.searchParams.append('x', '1');
assert.strictEqual(url.href, 'file:///a/m1.mjs?x=1');
// The binding parses an upper-case scheme.
const plain = new URL('file:///a/b');
const parsed = new URL('FILE:///a/b');
assert.strictEqual(util.inspect(plain, { showHidden: true }),
                   util.inspect(parsed, { showHidden: true }));
assert.deepStrictEqual(
  Object.getOwnPropertySymbols(plain).map((s) => s.description),
  Object.getOwnPropertySymbols(parsed).map((s) => s.description));
