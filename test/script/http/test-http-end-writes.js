'use strict';
// How end() hands a response to the socket: the bytes, and how many writes
// they take. A string body joined to its header block goes out without a
// cork; everything else is corked into one write.

const assert = require('assert');
const http = require('http');
const { exchange, withServer } = require('./raw-client');

const get = (path) => `GET ${path} HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n`;
const head = 'HTTP/1.1 200 OK\r\nConnection: close\r\n';

// [path, handler, expected answer]; each answer takes one write.
const cases = [
  ['/string', (res) => res.end('hello'),
   head + 'Content-Length: 5\r\n\r\nhello'],
  ['/latin1', (res) => res.end('caf\xe9', 'latin1'),
   head + 'Content-Length: 4\r\n\r\ncaf\xe9'],
  ['/hex', (res) => res.end('6869', 'hex'),
   head + 'Content-Length: 2\r\n\r\nhi'],
  ['/buffer', (res) => res.end(Buffer.from('hello')),
   head + 'Content-Length: 5\r\n\r\nhello'],
  ['/chunked', (res) => {
    res.setHeader('Transfer-Encoding', 'chunked');
    res.end('hello');
  }, 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n' +
     '\r\n5\r\nhello\r\n0\r\n\r\n'],
  ['/head-written', (res) => {
    res.writeHead(200, { 'Content-Length': 5 });
    res.end('hello');
  }, 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello'],
  ['/user-cork', (res) => {
    res.cork();
    res.write('a');
    res.end('b');
  }, head + 'Transfer-Encoding: chunked\r\n\r\n1\r\na\r\n1\r\nb\r\n0\r\n\r\n'],
  ['/expect', (res) => {
    res.setHeader('Expect', 'x');
    res.end('hello');
  }, 'HTTP/1.1 200 OK\r\nExpect: x\r\nConnection: close\r\n' +
     'Content-Length: 5\r\n\r\nhello'],
  ['/no-content', (res) => {
    res.statusCode = 204;
    res.end('dropped');
  }, 'HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n'],
];

(async () => {
  const writes = new Map();
  const server = http.createServer((req, res) => {
    res.sendDate = false;
    const socket = res.socket;
    let count = 0;
    for (const name of ['_write', '_writev']) {
      const original = socket[name];
      socket[name] = function(...args) {
        count++;
        return original.apply(this, args);
      };
    }
    res.on('finish', () => writes.set(req.url, count));
    cases.find(([path]) => path === req.url)[1](res);
    // Nothing stays corked after end().
    assert.strictEqual(socket.writableCorked, 0, req.url);
  });
  await withServer(server, async (port) => {
    for (const [path, , expected] of cases) {
      assert.strictEqual(await exchange(port, get(path)), expected, path);
      assert.strictEqual(writes.get(path), 1, `${path}: writes`);
    }
  });
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
