'use strict';
// Flags: --max-http-header-size=100 --insecure-http-parser
// The command-line options of HTTP/1 and the "http" exports.

const assert = require('assert');
const http = require('http');
const { exchange, withServer } = require('./raw-client');

const warnings = [];
process.on('warning', (w) => warnings.push(w.code || w.message));

assert.strictEqual(http.maxHeaderSize, 100);
assert.strictEqual(Object.keys(http.STATUS_CODES).length, 63);
assert.strictEqual(http.STATUS_CODES[418], "I'm a Teapot");
assert.deepStrictEqual(http.METHODS, [...http.METHODS].sort());
assert(http.METHODS.includes('M-SEARCH') && !http.METHODS.includes('PRI'));
assert.strictEqual(http.globalAgent, require('_http_agent').globalAgent);
for (const bad of [0, 1.5, 'x']) {
  assert.throws(() => http.setMaxIdleHTTPParsers(bad),
                { code: typeof bad === 'string' ? 'ERR_INVALID_ARG_TYPE' : 'ERR_OUT_OF_RANGE' });
}
http.setMaxIdleHTTPParsers(1000);

(async () => {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => res.end('ok'));
  });
  await withServer(server, async (port) => {
    // The runtime's header limit applies when the server names none.
    assert.match(await exchange(port, `GET / HTTP/1.1\r\nX: ${'a'.repeat(100)}\r\n\r\n`),
                 /^HTTP\/1\.1 431 /);
    // The insecure parser lets Content-Length beside Transfer-Encoding pass.
    const mixed = 'POST / HTTP/1.1\r\nContent-Length: 5\r\n' +
                  'Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n';
    assert.match(await exchange(port, mixed), /^HTTP\/1\.1 200 OK\r\n[^]*ok$/);
  });

  // A server can still ask for the strict parser.
  const strict = http.createServer({ insecureHTTPParser: false }, () => {});
  await withServer(strict, async (port) => {
    const mixed = 'POST / HTTP/1.1\r\nContent-Length: 5\r\n' +
                  'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n';
    assert.match(await exchange(port, mixed), /^HTTP\/1\.1 400 /);
  });

  process.binding('http_parser');
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(warnings, ['Using insecure HTTP parsing', 'DEP0111']);
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
