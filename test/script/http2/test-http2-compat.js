'use strict';
// Flags: --no-warnings
// The request/response objects of an http2 server with a "request"
// listener: expectations, CONNECT, status codes, header rules, end().

const assert = require('assert');
const http2 = require('http2');

const warnings = [];
process.on('warning', (w) => warnings.push(w.message));

const checks = [];
const server = http2.createServer((req, res) => {
  assert.strictEqual(req.httpVersion, '2.0');
  switch (req.url) {
    case '/status':
      for (const [code, error] of [[150, 'ERR_HTTP2_INFO_STATUS_NOT_ALLOWED'],
                                   [600, 'ERR_HTTP2_STATUS_INVALID'],
                                   [99, 'ERR_HTTP2_STATUS_INVALID']]) {
        assert.throws(() => { res.statusCode = code; }, { code: error });
      }
      res.statusCode = 201;
      assert.throws(() => res.writeHead(200, ['a', '1', 'b']),
                    { code: 'ERR_INVALID_ARG_VALUE' });
      assert.throws(() => res.setHeader(':path', '/'),
                    { code: 'ERR_HTTP2_PSEUDOHEADER_NOT_ALLOWED' });
      assert.throws(() => res.setHeader('x', undefined),
                    { code: 'ERR_HTTP2_INVALID_HEADER_VALUE' });
      res.setHeader('Connection', 'close');
      res.setHeader('X-Kept', 'yes');
      assert.strictEqual(res.getHeader('x-kept'), 'yes');
      assert.strictEqual(res.hasHeader('connection'), false);
      res.removeHeader('Date');
      res.end('created', () => checks.push('end callback'));
      res.end(() => checks.push('second end callback'));
      assert.throws(() => res.setHeader('y', '1'),
                    { code: 'ERR_HTTP2_HEADERS_SENT' });
      return;
    case '/head':
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.end();
      return;
    case '/trailers':
      res.setTrailer('x-sum', 'ok');
      res.write('a');
      res.end('b');
      return;
    case '/upload': {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (d) => { body += d; });
      req.on('end', () => res.end(`${body.length}:${req.method}`));
      return;
    }
    case '/continue':
      res.end('continued');
      return;
  }
  res.statusCode = 404;
  res.end();
});

function fetch(client, headers, body) {
  return new Promise((resolve) => {
    const req = client.request(headers, { endStream: body === undefined });
    const chunks = [];
    const info = [];
    let response;
    let trailers;
    req.on('headers', (h) => info.push(h[':status']));
    req.on('response', (h) => { response = h; });
    req.on('trailers', (h) => { trailers = h; });
    req.on('data', (d) => chunks.push(d));
    req.on('close', () => resolve({
      headers: response, body: Buffer.concat(chunks).toString(), info, trailers,
    }));
    if (body !== undefined) req.end(body);
  });
}

server.listen(0, '127.0.0.1', async () => {
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);

  const created = await fetch(client, { ':path': '/status' });
  assert.strictEqual(created.headers[':status'], 201);
  assert.strictEqual(created.headers['x-kept'], 'yes');
  assert.strictEqual(created.headers.connection, undefined);
  assert.strictEqual(created.headers.date, undefined);
  assert.strictEqual(created.body, 'created');
  assert.deepStrictEqual(checks.sort(), ['end callback', 'second end callback']);

  for (const [headers, status, body, info] of [
    [{ ':path': '/head' }, 200, '', []],
    [{ ':path': '/continue', expect: '100-continue' }, 200, 'continued', [100]],
    [{ ':path': '/x', expect: 'something-else' }, 417, '', []],
    [{ ':method': 'CONNECT', ':authority': 'example.test:443' }, 405, '', []],
    [{ ':path': '/nope' }, 404, '', []],
  ]) {
    const r = await fetch(client, headers);
    assert.strictEqual(r.headers[':status'], status, JSON.stringify(headers));
    assert.strictEqual(r.body, body);
    assert.deepStrictEqual(r.info, info);
    if (status === 200) assert.ok(r.headers.date);
  }

  const t = await fetch(client, { ':path': '/trailers' });
  assert.strictEqual(t.body, 'ab');
  assert.strictEqual(t.trailers['x-sum'], 'ok');

  const up = await fetch(client, { ':path': '/upload', ':method': 'PUT' },
                         'x'.repeat(100000));
  assert.strictEqual(up.body, '100000:PUT');

  assert.deepStrictEqual(warnings, [
    'The provided connection header is not valid, the value will be ' +
    'dropped from the header and will never be in use.',
  ]);
  client.close();
  server.close();
});
