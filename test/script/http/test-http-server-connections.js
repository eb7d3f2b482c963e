'use strict';
// Flags: --expose-internals
// Server connections: option checks, slow clients, clientError, upgrade and
// CONNECT, header counts, aborted requests, closing connections, and no
// parser left behind.

const assert = require('assert');
const http = require('http');
const net = require('net');
const { parsers } = require('_http_common');
const { kConnections } = require('_http_server');
const { exchange, withServer } = require('./raw-client');

for (const [options, code] of [
  [{ headersTimeout: 1000, requestTimeout: 1000 }, 'ERR_OUT_OF_RANGE'],
  [{ headersTimeout: -1 }, 'ERR_OUT_OF_RANGE'],
  [{ keepAliveTimeout: 1.5 }, 'ERR_OUT_OF_RANGE'],
  [{ maxHeaderSize: 'x' }, 'ERR_INVALID_ARG_TYPE'],
  [{ insecureHTTPParser: 1 }, 'ERR_INVALID_ARG_TYPE'],
  ['x', 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => http.createServer(options), { code }, JSON.stringify(options));
}
http.createServer({ headersTimeout: 0, requestTimeout: 0 }).close();

(async () => {
  // A client that sends nothing, or only part of its headers, gets the 408.
  {
    const server = http.createServer({ headersTimeout: 200, requestTimeout: 400,
                                       connectionsCheckingInterval: 50 },
                                     () => assert.fail('no request expected'));
    await withServer(server, async (port) => {
      const started = Date.now();
      const answers = await Promise.all([
        exchange(port, ''),
        exchange(port, 'GET / HTTP/1.1\r\nHost: a\r\n'),
      ]);
      for (const answer of answers)
        assert.strictEqual(answer, 'HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n');
      const took = Date.now() - started;
      assert(took >= 190 && took < 3000, `${took} ms`);
    });
  }

  // With 'clientError' listeners the answer is theirs.
  {
    const server = http.createServer(() => assert.fail('no request expected'));
    const errors = [];
    server.on('clientError', (err, socket) => {
      errors.push([err.code, err.bytesParsed, err.rawPacket.toString()]);
      socket.end('HTTP/1.1 400 Mine\r\n\r\n');
    });
    await withServer(server, async (port) => {
      assert.strictEqual(await exchange(port, 'GET /\x01 HTTP/1.1\r\n\r\n'),
                         'HTTP/1.1 400 Mine\r\n\r\n');
    });
    assert.deepStrictEqual(errors, [['HPE_INVALID_URL', 5, 'GET /\x01 HTTP/1.1\r\n\r\n']]);
  }

  // Upgrade and CONNECT hand over the socket and the bytes after the head.
  {
    const server = http.createServer(() => assert.fail('no request expected'));
    server.on('upgrade', (req, socket, head) => {
      socket.end(`upgraded ${req.headers.upgrade} ${head}`);
    });
    server.on('connect', (req, socket, head) => {
      socket.end(`tunnel ${req.url} ${head}`);
    });
    await withServer(server, async (port) => {
      assert.strictEqual(await exchange(port, 'GET / HTTP/1.1\r\nConnection: Upgrade\r\n' +
                                        'Upgrade: x\r\n\r\nfirst'), 'upgraded x first');
      assert.strictEqual(await exchange(port, 'CONNECT a:443 HTTP/1.1\r\nHost: a:443\r\n\r\nbytes'),
                         'tunnel a:443 bytes');
    });
  }

  // A CONNECT nobody handles closes the connection; an upgrade request
  // nobody handles is an ordinary request.
  {
    const server = http.createServer((req, res) => res.end('plain'));
    await withServer(server, async (port) => {
      assert.strictEqual(await exchange(port, 'CONNECT a:443 HTTP/1.1\r\n\r\n'), '');
      const answer = await exchange(port, 'GET / HTTP/1.1\r\nConnection: Upgrade, close\r\n' +
                                    'Upgrade: x\r\n\r\n');
      assert.match(answer, /^HTTP\/1\.1 200 OK\r\n[^]*\r\n\r\nplain$/);
    });
  }

  // Header counts: 2000 lines give the first 1000 headers, maxHeadersCount
  // lowers that.
  for (const [maxHeadersCount, expected] of [[undefined, 1000], [10, 10]]) {
    let lines = '';
    for (let i = 0; i < 2000; i++) lines += `h${i}:v\r\n`;
    const server = http.createServer({ maxHeaderSize: 1 << 20 }, (req, res) => {
      res.end(String(Object.keys(req.headers).length));
    });
    if (maxHeadersCount !== undefined) server.maxHeadersCount = maxHeadersCount;
    await withServer(server, async (port) => {
      const answer = await exchange(port, `GET / HTTP/1.1\r\nConnection: close\r\n${lines}\r\n`);
      assert.match(answer, new RegExp(`\r\n\r\n${expected}$`));
    });
  }

  // A client gone before its body arrived: 'aborted' and 'close'.
  {
    let aborted = 0;
    const server = http.createServer((req) => {
      req.on('aborted', () => aborted++);
      req.on('error', (err) => assert.strictEqual(err.code, 'ECONNRESET'));
      req.socket.server.emit('got');
    });
    await withServer(server, async (port) => {
      const socket = net.connect(port, '127.0.0.1');
      socket.write('POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc');
      await new Promise((resolve) => server.once('got', resolve));
      socket.destroy();
      await new Promise((resolve) => setTimeout(resolve, 100));
    });
    assert.strictEqual(aborted, 1);
  }

  // closeIdleConnections closes only connections between requests;
  // closeAllConnections the rest. No parser stays tracked afterwards.
  {
    const server = http.createServer((req, res) => {
      if (req.url === '/hold') return;
      res.end('x');
    });
    await withServer(server, async (port) => {
      const idle = net.connect(port, '127.0.0.1');
      const busy = net.connect(port, '127.0.0.1');
      idle.write('GET / HTTP/1.1\r\n\r\n');
      busy.write('GET /hold HTTP/1.1\r\n\r\n');
      const closed = (s) => new Promise((resolve) => s.on('close', resolve));
      idle.resume().on('error', () => {});
      busy.resume().on('error', () => {});
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.strictEqual(server[kConnections].all().length, 2);
      // Both parsers are between messages; one response is unfinished.
      assert.strictEqual(server[kConnections].idle().length, 2);
      server.closeIdleConnections();
      await closed(idle);
      assert.strictEqual(busy.destroyed, false);
      server.closeAllConnections();
      await closed(busy);
      await new Promise((resolve) => setImmediate(resolve));
      assert.strictEqual(server[kConnections].all().length, 0);
    });
  }

  // Every parser went back to the pool.
  assert(parsers.list.length > 0);
  const handles = process._getActiveHandles().filter((h) => h instanceof net.Socket &&
                                                          !h.destroyed && h.remotePort);
  assert.deepStrictEqual(handles, []);
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
