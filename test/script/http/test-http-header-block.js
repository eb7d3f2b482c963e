'use strict';
// Responses in a row on one connection, each rendered right after the one
// before: a header block or body that matches only in part, a value that
// turns into different text each time, a render that throws, must each come
// out as if rendered alone.

const assert = require('assert');
const http = require('http');
const { exchange, withServer } = require('./raw-client');

const x14 = 'x'.repeat(14);
const big = 'z'.repeat(2000);
const keepAlive = 'Connection: keep-alive\r\nKeep-Alive: timeout=5\r\n';

// A value whose text changes at each conversion.
let conversions = 0;
const changing = { toString() { return `v${++conversions}`; } };
const seen = [];

// [path, handler, the answer's head lines after the status line, body].
// A path can be asked for more than once; the last request closes.
const cases = {
  '/a': [(res) => {
    res.setHeader('Content-Type', 'text/plain');
    res.end(x14);
  }, 'Content-Type: text/plain\r\n', x14],
  '/name': [(res) => {
    res.setHeader('X-Type', 'text/plain');
    res.end(x14);
  }, 'X-Type: text/plain\r\n', x14],
  '/same-length': [(res) => {
    res.setHeader('Content-Type', 'text/plain');
    res.end('y'.repeat(14));
  }, 'Content-Type: text/plain\r\n', 'y'.repeat(14)],
  '/html': [(res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(x14);
  }, 'Content-Type: text/html\r\n', x14],
  '/more': [(res) => {
    res.setHeader('Content-Type', 'text/html');
    res.setHeader('X-A', 1);
    res.end(x14);
  }, 'Content-Type: text/html\r\nX-A: 1\r\n', x14],
  '/number': [(res) => {
    res.setHeader('Content-Type', 'text/html');
    res.setHeader('X-A', 2);
    res.end(x14);
  }, 'Content-Type: text/html\r\nX-A: 2\r\n', x14],
  '/array': [(res) => {
    res.setHeader('X-C', ['1', '2']);
    res.end(x14);
  }, 'X-C: 1\r\nX-C: 2\r\n', x14],
  '/array-one': [(res) => {
    res.setHeader('X-C', ['1']);
    res.end(x14);
  }, 'X-C: 1\r\n', x14],
  '/changing': [(res) => {
    res.setHeader('X-B', changing);
    res.end(x14);
    seen.push(conversions);
  }, () => `X-B: v${seen.shift()}\r\n`, x14],
  '/big': [(res) => {
    res.setHeader('Content-Type', 'text/plain');
    res.end(big);
  }, 'Content-Type: text/plain\r\n', big],
  '/throws': [(res) => {
    res.setHeader('Content-Type', 'text/plain');
    res.setHeader('Content-Length', 14);
    res.setHeader('Trailer', 'X-T');
    assert.throws(() => res.end(x14), { code: 'ERR_HTTP_TRAILER_INVALID' });
    res.removeHeader('Trailer');
    res.end(x14);
  }, 'Content-Type: text/plain\r\nContent-Length: 14\r\n', x14],
  '/missing': [(res) => {
    res.statusCode = 404;
    res.setHeader('Content-Type', 'text/plain');
    res.end(x14);
  }, 'Content-Type: text/plain\r\n', x14],
};

// Most paths are asked for twice: the second render of the same response
// is the one that reuses the block. HEAD asks for /a's block without its
// last line.
const order = [
  '/a', '/a', '/same-length', '/same-length', 'HEAD /a', '/a', '/a',
  '/name', '/name', '/html', '/html', '/more', '/more', '/html', '/html',
  '/number', '/number', '/more', '/array', '/array', '/array-one',
  '/array-one', '/changing', '/changing', '/big', '/big', '/a', '/a',
  '/throws', '/a', '/missing', '/missing', '/a', '/a',
];

(async () => {
  const server = http.createServer((req, res) => cases[req.url][0](res));
  await withServer(server, async (port) => {
    const requests = order.map((path, i) =>
      `${path[0] === '/' ? `GET ${path}` : path} HTTP/1.1\r\nHost: a\r\n` +
      (i === order.length - 1 ? 'Connection: close\r\n' : '') + '\r\n');
    const answer = await exchange(port, requests.join(''));
    const expected = order.map((request, i) => {
      const path = request.slice(request.indexOf('/'));
      const [, lines, body] = cases[path];
      if (request.startsWith('HEAD'))
        return `HTTP/1.1 200 OK\r\n${lines}${keepAlive}\r\n`;
      const status = path === '/missing' ? '404 Not Found' : '200 OK';
      const connection = i === order.length - 1 ? 'Connection: close\r\n' : keepAlive;
      const head = typeof lines === 'function' ? lines() : lines;
      const length = head.includes('Content-Length') ? '' :
        `Content-Length: ${body.length}\r\n`;
      return `HTTP/1.1 ${status}\r\n${head}${connection}${length}\r\n${body}`;
    });
    assert.strictEqual(answer, expected.join(''));
  });
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
