'use strict';
// fileURLToPath, pathToFileURL, urlToHttpOptions and the domain functions.

const assert = require('assert');
const path = require('path');
const url = require('url');

for (const [input, expected] of [
  ['file:///a%20b', '/a b'],
  ['file://localhost/x/%E4%B8%AD', '/x/\u4e2d'],
  [new URL('file:///tmp/a%25b'), '/tmp/a%b'],
]) {
  assert.strictEqual(url.fileURLToPath(input), expected);
}
for (const [input, code] of [
  ['file://h/x', 'ERR_INVALID_FILE_URL_HOST'],
  ['file:///a%2Fb', 'ERR_INVALID_FILE_URL_PATH'],
  ['file:///a%2fb', 'ERR_INVALID_FILE_URL_PATH'],
  ['http://h/', 'ERR_INVALID_URL_SCHEME'],
  [1, 'ERR_INVALID_ARG_TYPE'],
  ['nope', 'ERR_INVALID_URL'],
]) {
  assert.throws(() => url.fileURLToPath(input), { code }, String(input));
}
assert.throws(() => url.fileURLToPath('file://h/x'),
              { message: `File URL host must be "localhost" or empty on ${process.platform}` });

for (const [input, pathname] of [
  ['/tmp/a%b\\c', '/tmp/a%25b%5Cc'],
  ['/tmp/x?#y', '/tmp/x%3F%23y'],
  ['/tmp/a\nb\tc\rd', '/tmp/a%0Ab%09c%0Dd'],
  ['/tmp/dir/', '/tmp/dir/'],
  ['/tmp/\u00e9', '/tmp/%C3%A9'],
]) {
  const fileURL = url.pathToFileURL(input);
  assert.strictEqual(fileURL.pathname, pathname, input);
  assert.strictEqual(url.fileURLToPath(fileURL), input);
}
assert.strictEqual(url.pathToFileURL('rel/x').href,
                   'file://' + path.resolve('rel/x'));

assert.deepStrictEqual(
  url.urlToHttpOptions(new URL('http://u:p%40@[::1]:8080/x?y#h')),
  { protocol: 'http:', hostname: '::1', hash: '#h', search: '?y', pathname: '/x',
    path: '/x?y', href: 'http://u:p%40@[::1]:8080/x?y#h', port: 8080, auth: 'u:p@' });
assert.strictEqual(url.urlToHttpOptions(new URL('http://h/')).auth, undefined);
assert.strictEqual(url.urlToHttpOptions(new URL('http://h/')).port, undefined);

assert.strictEqual(url.domainToASCII('\u00e4bc.DE'), 'xn--bc-uia.de');
assert.strictEqual(url.domainToUnicode('xn--bc-uia.de'), '\u00e4bc.de');
assert.strictEqual(url.domainToASCII('a b'), '');
assert.throws(() => url.domainToASCII(), { code: 'ERR_MISSING_ARGS' });
assert.throws(() => url.domainToUnicode(), { code: 'ERR_MISSING_ARGS' });
