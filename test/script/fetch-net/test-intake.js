'use strict';
// Flags: --expose-internals
// Request intake: every malformed request fails with its message before a
// byte is written; well-formed ones go out as the expected request head.

const assert = require('assert');
const { Readable } = require('stream');
const { tolva, request, rawServer, onRequests, rejects } = require('./helpers');

const get = { path: '/', method: 'GET' };
const bad = [
  [{ path: 5, method: 'GET' }, 'path must be a string'],
  [{ path: 'x', method: 'GET' }, 'path must be an absolute URL or start with a slash'],
  [{ path: '/a b', method: 'GET' }, 'invalid request path'],
  [{ path: '/\u0100', method: 'GET' }, 'invalid request path'],
  [{ path: '/', method: 1 }, 'method must be a string'],
  [{ path: '/', method: 'G E T' }, 'invalid request method'],
  [{ ...get, body: 5 }, 'body must be a string, a Buffer, a Readable stream, an iterable, or an async iterable'],
  [{ ...get, body: {} }, 'body must be a string, a Buffer, a Readable stream, an iterable, or an async iterable'],
  [{ ...get, headers: 'a: b' }, 'headers must be an object or an array'],
  [{ ...get, headers: ['a'] }, 'headers array must be even'],
  [{ ...get, headers: { a: { b: 1 } } }, 'invalid a header'],
  [{ ...get, headers: { 'content-length': 'x' } }, 'invalid content-length header'],
  [{ ...get, headers: ['content-length', '3', 'Content-Length', '10'] }, 'invalid content-length header'],
  [{ ...get, headers: { 'Transfer-Encoding': 'chunked' } }, 'invalid transfer-encoding header'],
  [{ ...get, headers: ['connection', 'close'] }, 'invalid connection header'],
  [{ ...get, headers: { 'keep-alive': 'timeout=5' } }, 'invalid keep-alive header'],
  [{ ...get, headers: { upgrade: 'websocket' } }, 'invalid upgrade header'],
  [{ ...get, headers: { 'a b': 'c' } }, 'invalid header key'],
  [{ ...get, headers: { a: 'x\r\ny: z' } }, 'invalid a header'],
  [{ ...get, headers: { a: ['ok', 'bad\n'] } }, 'invalid a header'],
  [{ ...get, headers: { host: 'a\nb' } }, 'invalid host header'],
  [{ ...get, upgrade: 1 }, 'upgrade must be a string'],
  [{ ...get, upgrade: 'ws\r\nx-injected: 1' }, 'invalid upgrade header'],
  [{ path: '/?a', method: 'GET', query: { b: 1 } },
   'Query params cannot be passed when url already contains "?" or "#".'],
];

(async () => {
  const server = await rawServer(() => {});
  const client = new tolva.Client(server.origin);
  for (const [opts, message] of bad) {
    await rejects(request(client, opts), { code: 'TOL_ERR_INVALID_ARG', message }, message);
  }
  await rejects(request(client, { ...get, headers: { Expect: '100-continue' } }),
                { code: 'TOL_ERR_NOT_SUPPORTED', message: 'expect header not supported' }, 'expect');
  // A handler without its methods never gets as far as the queue.
  assert.throws(() => client.dispatch(get, { onError: 1 }), { message: 'invalid onError method' });
  await rejects(new Promise((resolve, reject) => client.dispatch(get, { onError: reject })),
                { message: 'invalid onConnect method' }, 'handler');
  assert.strictEqual(server.connections.length, 0, 'a malformed request reached the server');

  // What well-formed requests look like on the wire.
  const heads = [];
  const answering = await rawServer((socket) => onRequests(socket, (text) => {
    heads.push(text);
    socket.write('HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n');
  }));
  const { port } = new URL(answering.origin);
  const good = new tolva.Client(answering.origin);
  const cases = [
    [get, `GET / HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\nconnection: keep-alive\r\n\r\n`],
    [{ ...get, headers: ['Host', 'example', 'X-A', 'b', 'host', 'ignored', 'skip', undefined] },
     'GET / HTTP/1.1\r\nhost: example\r\nconnection: keep-alive\r\nX-A: b\r\nhost: ignored\r\n\r\n'],
    [{ ...get, headers: { 'x-list': ['1', '2'], 'x-n': 3 }, query: { q: 'a b', r: [1, 2] } },
     `GET /?q=a%20b&r=1&r=2 HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\nconnection: keep-alive\r\n` +
     'x-list: 1\r\nx-list: 2\r\nx-n: 3\r\n\r\n'],
    [{ path: '/p', method: 'POST', body: 'hé' },
     `POST /p HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\nconnection: keep-alive\r\n` +
     'content-length: 3\r\n\r\nh\u00c3\u00a9'],
    [{ path: '/p', method: 'POST', body: 'ab', headers: ['content-length', '2', 'content-length', '2'] },
     `POST /p HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\nconnection: keep-alive\r\ncontent-length: 2\r\n\r\nab`],
    [{ path: '/p', method: 'PUT', headers: { 'content-length': '0' } },
     `PUT /p HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\nconnection: keep-alive\r\ncontent-length: 0\r\n\r\n`],
    [{ path: '/p', method: 'POST', body: Readable.from(['ab', 'c']), headers: { 'content-length': 3 } },
     `POST /p HTTP/1.1\r\nhost: 127.0.0.1:${port}\r\nconnection: keep-alive\r\n` +
     'content-length: 3\r\n\r\nabc'],
  ];
  for (const [opts, head] of cases) {
    heads.length = 0;
    const res = await request(good, opts);
    assert.strictEqual(res.statusCode, 200);
    assert.strictEqual(heads[0], head);
  }

  // Header lists sent again and again: equal strings give the same lines;
  // a list that differs in one string, names the host or the body's type,
  // or holds a bad value is read afresh.
  const plain = ['accept', '*/*', 'user-agent', 'x'];
  const lines = (list) => list.map((v, i) => (i % 2 ? `${v}\r\n` : `${v}: `)).join('');
  const start = (host) => `GET / HTTP/1.1\r\nhost: ${host}\r\nconnection: keep-alive\r\n`;
  const local = `127.0.0.1:${port}`;
  const again = [
    [plain, start(local) + lines(plain)],
    [[...plain], start(local) + lines(plain)],
    [['accept', '*/*', 'user-agent', 'y'], start(local) + lines(['accept', '*/*', 'user-agent', 'y'])],
    [plain, start(local) + lines(plain)],
    [['Host', 'h', ...plain], start('h') + lines(plain)],
    [['Host', 'h', ...plain], start('h') + lines(plain)],
    [plain, start(local) + lines(plain)],
    [['content-type', 'a/b', ...plain], start(local) + lines(['content-type', 'a/b', ...plain])],
    [['content-type', 'a/b', ...plain], start(local) + lines(['content-type', 'a/b', ...plain])],
    [['accept', '*/*', 'user-agent', 'x\n'], 'invalid user-agent header'],
    [plain, start(local) + lines(plain)],
    [['accept', '*/*', 'user agent', 'x'], 'invalid header key'],
    [['accept', '*/*', 'user-agent', 5], start(local) + lines(['accept', '*/*', 'user-agent', 5])],
    [['accept', '*/*', 'user-agent', 5], start(local) + lines(['accept', '*/*', 'user-agent', 5])],
  ];
  for (const [headers, head] of again) {
    heads.length = 0;
    const sent = request(good, { ...get, headers });
    if (!head.startsWith('GET')) {
      await rejects(sent, { code: 'TOL_ERR_INVALID_ARG', message: head }, head);
      continue;
    }
    await sent;
    assert.strictEqual(heads[0], `${head}\r\n`);
  }

  // A body whose known length differs from the announced one.
  await rejects(request(good, { path: '/', method: 'POST', body: 'abc', headers: { 'content-length': 2 } }),
                { code: 'TOL_ERR_REQ_CONTENT_LENGTH_MISMATCH' }, 'strict mismatch');
  await rejects(request(good, { path: '/', method: 'POST', body: Readable.from(['abcd']),
                                headers: { 'content-length': 3 } }),
                { code: 'TOL_ERR_REQ_CONTENT_LENGTH_MISMATCH' }, 'streamed body too long');

  // Without strictContentLength the mismatch is only a warning.
  const lax = new tolva.Client(answering.origin, { strictContentLength: false });
  const warned = new Promise((resolve) => process.once('warning', resolve));
  heads.length = 0;
  await request(lax, { path: '/', method: 'POST', body: 'abc', headers: { 'content-length': 2 } });
  assert.strictEqual((await warned).code, 'TOL_ERR_REQ_CONTENT_LENGTH_MISMATCH');
  assert.match(heads[0], /content-length: 3\r\n\r\nabc$/);

  await Promise.all([client.close(), good.close(), lax.close()]);
  await Promise.all([server.close(), answering.close()]);
})().then(() => console.log('ok'));
