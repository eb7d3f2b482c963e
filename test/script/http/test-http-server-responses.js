'use strict';
// Server answers on the wire: keep-alive headers, HTTP/1.0, pipelining,
// request limits, Expect, HEAD, 304, status lines, early hints and the
// canned answers to bad requests.

const assert = require('assert');
const http = require('http');
const { exchange, withServer } = require('./raw-client');

const get = (path, extra = '') =>
  `GET ${path} HTTP/1.1\r\nHost: a\r\n${extra}\r\n`;
const close = 'Connection: close\r\n';

// [name, server options, request bytes, expected answer]
const cases = [
  ['keep-alive', {}, get('/', close).replace(close, '') + get('/', close),
   'HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n' +
   'Content-Length: 1\r\n\r\n/' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n/'],
  ['keep-alive time-out of its own', { keepAliveTimeout: 2500 },
   get('/', close).replace(close, '') + get('/', close),
   'HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=2\r\n' +
   'Content-Length: 1\r\n\r\n/' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\n/'],
  ['HTTP/1.0 closes', {}, 'GET /old HTTP/1.0\r\n\r\n',
   'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n/old'],
  ['HTTP/1.0 keep-alive with a length', {},
   'GET /k HTTP/1.0\r\nConnection: keep-alive\r\n\r\n' + 'GET /x HTTP/1.0\r\n\r\n',
   'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n/k'],
  ['pipelined in order', {},
   get('/slow') + get('/1') + get('/2', close),
   'HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n' +
   'Content-Length: 5\r\n\r\n/slow' +
   'HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5\r\n' +
   'Content-Length: 2\r\n\r\n/1' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n/2'],
  ['request limit', { maxRequestsPerSocket: 2 }, get('/1') + get('/2') + get('/3'),
   'HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nKeep-Alive: timeout=5, max=2\r\n' +
   'Content-Length: 2\r\n\r\n/1' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n/2' +
   'HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n'],
  ['100-continue', {},
   'POST /c HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 2\r\n' +
   close + '\r\nab',
   'HTTP/1.1 100 Continue\r\n\r\n' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\n/c'],
  ['other expectation', {}, get('/e', 'Expect: nothing\r\n' + close),
   'HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n'],
  ['expectation in capitals, after other headers', {},
   get('/e', 'X-A: 1\r\nEXPECT: nothing\r\n' + close),
   'HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n'],
  ['expectation on a request class of its own',
   { IncomingMessage: class extends http.IncomingMessage {} },
   get('/e', 'expect: nothing\r\n' + close),
   'HTTP/1.1 417 Expectation Failed\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n'],
  ['HEAD has no body', {}, 'HEAD /h HTTP/1.1\r\nHost: a\r\n' + close + '\r\n',
   'HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n'],
  ['304 has no body', {}, get('/304', close),
   'HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n'],
  ['unknown status', {}, get('/299', close),
   'HTTP/1.1 299 unknown\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n'],
  ['chunked', {}, get('/chunked', close),
   'HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n' +
   '1\r\na\r\n0\r\n\r\n'],
  ['trailers', {}, get('/trailer', close),
   'HTTP/1.1 200 OK\r\nTrailer: T\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\nT: v\r\n\r\n'],
  ['processing, then headers flushed early', {}, get('/102', close),
   'HTTP/1.1 102 Processing\r\n\r\n' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n' +
   '2\r\nok\r\n0\r\n\r\n'],
  ['early hints', {}, get('/hints', close),
   'HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload; as=style\r\n\r\n' +
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n'],
  ['writeHead headers', {}, get('/wh', close),
   'HTTP/1.1 201 Made\r\nA: 1\r\nB: 2\r\nConnection: close\r\n' +
   'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n'],
  ['malformed request line', {}, 'GET /\x01 HTTP/1.1\r\n\r\n',
   'HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n'],
  ['Content-Length with Transfer-Encoding', {},
   'POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n',
   'HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n'],
  ['bad chunk size', {},
   'POST /body HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n',
   'HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n'],
  ['folded header line', {}, 'GET / HTTP/1.1\r\nHost: a\r\nX: a\r\n b\r\n\r\n',
   'HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n'],
  ['bare CR', {}, 'GET / HTTP/1.1\r\nHost: a\rX: b\r\n\r\n',
   'HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n'],
  // Chunk extensions: up to 16 KiB on a chunk-size line, counted from the ';'.
  ['chunk extensions at the bound', {},
   `POST /ext HTTP/1.1\r\nHost: a\r\n${close}Transfer-Encoding: chunked\r\n\r\n` +
   `2;${'e'.repeat(16383)}\r\nab\r\n0\r\n\r\n`,
   'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 4\r\n\r\n/ext'],
  ['chunk extensions past the bound', {},
   `POST /ext HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n` +
   `2;${'e'.repeat(16384)}\r\nab\r\n0\r\n\r\n`,
   'HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n\r\n'],
  ['headers over the limit', {}, get('/', `X: ${'a'.repeat(17000)}\r\n`),
   'HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n'],
  ['smaller limit', { maxHeaderSize: 100 }, get('/', `X: ${'a'.repeat(100)}\r\n`),
   'HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n'],
];

function handler(req, res) {
  switch (req.url) {
    case '/slow':
      setTimeout(() => res.end(req.url), 50);
      return;
    case '/304':
      res.writeHead(304);
      res.end();
      return;
    case '/299':
      res.writeHead(299);
      res.end();
      return;
    case '/chunked':
      res.write('a');
      res.end();
      return;
    case '/trailer':
      res.setHeader('Trailer', 'T');
      res.write('a');
      res.addTrailers({ T: 'v' });
      res.end();
      return;
    case '/102':
      res.writeProcessing();
      res.flushHeaders();
      setTimeout(() => res.end('ok'), 20);
      return;
    case '/hints':
      res.writeEarlyHints({ link: '</s.css>; rel=preload; as=style' });
      res.end();
      return;
    case '/wh':
      res.setHeader('A', '1');
      res.writeHead(201, 'Made', { B: '2' });
      assert.strictEqual(res.getHeader('b'), '2');
      res.end();
      return;
    case '/body':
      req.resume();
      return;
  }
  if (req.method === 'HEAD') {
    res.setHeader('Content-Length', 2);
    res.end(req.url);
    return;
  }
  if (req.method === 'POST') {
    req.resume();
    req.on('end', () => res.end(req.url));
    return;
  }
  res.end(req.url);
}

(async () => {
  for (const [name, options, request, expected] of cases) {
    // maxRequestsPerSocket is a server property, not an option.
    const { maxRequestsPerSocket, ...serverOptions } = options;
    const server = http.createServer(serverOptions, handler);
    server.maxRequestsPerSocket = maxRequestsPerSocket ?? 0;
    await withServer(server, async (port) => {
      const got = await exchange(port, request, { idleMs: 300 });
      assert.strictEqual(got, expected, name);
    });
  }

  // writeHead checks its status code.
  const res = new http.ServerResponse({ method: 'GET', httpVersionMajor: 1,
                                        httpVersionMinor: 1, headers: {} });
  for (const code of [99, 1000, 'x']) {
    assert.throws(() => res.writeHead(code),
                  { code: 'ERR_HTTP_INVALID_STATUS_CODE' }, String(code));
  }
  assert.throws(() => res.writeEarlyHints({ link: 'x.css; rel=preload' }),
                { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => res.writeEarlyHints('x'), { code: 'ERR_INVALID_ARG_TYPE' });

  // 'checkContinue' and 'checkExpectation' listeners answer themselves.
  const checking = http.createServer(handler);
  checking.on('checkContinue', (req, res) => {
    res.writeContinue();
    req.resume();
    req.on('end', () => res.end('checked'));
  });
  checking.on('checkExpectation', (req, res) => {
    res.writeHead(400);
    res.end(req.headers.expect);
  });
  await withServer(checking, async (port) => {
    const cont = await exchange(port, 'POST / HTTP/1.1\r\nExpect: 100-Continue\r\n' +
                                'Content-Length: 1\r\n' + close + '\r\nx', { idleMs: 300 });
    assert.match(cont, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 200 OK\r\n[^]*checked$/);
    const other = await exchange(port, get('/', 'Expect: teapot\r\n' + close), { idleMs: 300 });
    assert.match(other, /^HTTP\/1\.1 400 Bad Request\r\n[^]*teapot\r\n0\r\n\r\n$/);
  });

  // A dropped request is announced.
  const limited = http.createServer(handler);
  limited.maxRequestsPerSocket = 1;
  let dropped = 0;
  limited.on('dropRequest', () => dropped++);
  await withServer(limited, async (port) => {
    const got = await exchange(port, get('/1') + get('/2'), { idleMs: 300 });
    assert.match(got, /Connection: close/);
  });
  assert.strictEqual(dropped, 1);
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
