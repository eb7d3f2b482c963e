'use strict';
// fetch over HTTP against a local server: the headers it adds, request
// bodies, redirects, content decoding, null bodies, aborts and failures.

const assert = require('assert');
const zlib = require('zlib');
const http = require('http');
const { mustCall } = require('../common');
const { deadline, withServer } = require('./helpers');

const text = 'decoded body '.repeat(1000);

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

// Routes by path: /echo answers with what it got, /redirect/<status>/<n>
// redirects n times, /encoded/<codings> sends the body encoded, /hang/...
// answers partly or never.
async function handler(req, res) {
  const url = new URL(req.url, 'http://x');
  const parts = url.pathname.split('/').slice(1);
  switch (parts[0]) {
    case 'echo': {
      const body = await readBody(req);
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify({ method: req.method, headers: req.headers, body: body.toString('latin1') }));
      return;
    }
    case 'redirect': {
      const status = +parts[1];
      const left = +parts[2];
      await readBody(req);
      res.statusCode = status;
      res.setHeader('location', left > 1 ? `/redirect/${status}/${left - 1}` : (url.searchParams.get('to') ?? '/echo'));
      res.end('moved');
      return;
    }
    case 'encoded': {
      const codings = decodeURIComponent(parts[1]);
      let body = Buffer.from(text);
      for (const coding of codings.split(',').map((c) => c.trim())) {
        if (coding === 'gzip' || coding === 'x-gzip') body = zlib.gzipSync(body);
        else if (coding === 'deflate') body = zlib.deflateSync(body);
        else if (coding === 'raw-deflate') body = zlib.deflateRawSync(body);
        else if (coding === 'br') body = zlib.brotliCompressSync(body);
      }
      res.setHeader('content-encoding', codings.replace('raw-deflate', 'deflate'));
      res.setHeader('content-length', body.length);
      res.end(req.method === 'HEAD' ? undefined : body);
      return;
    }
    case 'status':
      res.statusCode = +parts[1];
      res.setHeader('content-encoding', 'gzip');
      res.end();
      return;
    case 'partial':
      res.write('first');
      return;
    case 'corrupt':
      res.setHeader('content-encoding', parts[1]);
      res.end(Buffer.from('this is not compressed at all'));
      return;
    case 'never':
      return;
  }
  res.statusCode = 404;
  res.end();
}

async function failure(promise) {
  const err = await promise.then(() => assert.fail('resolved'), (e) => e);
  assert.strictEqual(err.message, 'fetch failed');
  assert(err instanceof TypeError);
  return err.cause;
}

withServer(handler, async (base) => {
  // As a new user would write it.
  const echo = await (await fetch(`${base}/echo`)).json();
  assert.strictEqual(echo.method, 'GET');

  // Headers added when absent, and left alone when given.
  const added = [
    [{}, { 'accept': '*/*', 'accept-language': '*', 'user-agent': 'tolva', 'accept-encoding': 'gzip, deflate' }],
    [{ headers: { 'accept': 'text/x', 'user-agent': 'me', 'accept-encoding': 'br' } },
     { 'accept': 'text/x', 'user-agent': 'me', 'accept-encoding': 'br' }],
    [{ headers: { range: 'bytes=0-1' } }, { 'accept-encoding': 'identity' }],
    [{ cache: 'no-cache' }, { 'cache-control': 'max-age=0' }],
    [{ cache: 'no-store' }, { 'cache-control': 'no-cache', 'pragma': 'no-cache' }],
    [{ cache: 'reload' }, { 'cache-control': 'no-cache', 'pragma': 'no-cache' }],
    [{ headers: { 'if-none-match': '"x"' } }, { 'cache-control': 'no-cache', 'pragma': 'no-cache' }],
    [{ cache: 'force-cache' }, { 'cache-control': undefined, 'pragma': undefined }],
    [{}, { referer: undefined }],
    [{ referrer: 'http://r.test/page' }, { referer: 'http://r.test/page' }],
    [{ referrer: 'http://r.test/page', referrerPolicy: 'no-referrer' }, { referer: undefined }],
  ];
  for (const [init, expected] of added) {
    const { headers } = await (await fetch(`${base}/echo`, init)).json();
    for (const [name, value] of Object.entries(expected))
      assert.strictEqual(headers[name], value, `${JSON.stringify(init)}: ${name}`);
  }

  // Request bodies of every kind arrive whole, with their type and length.
  const fd = new FormData();
  fd.append('k', 'v');
  const bodies = [
    ['text', 'text/plain;charset=UTF-8', 'text'],
    [new Uint8Array([0, 255]), undefined, '\x00\xff'],
    [new Blob(['blob'], { type: 'a/b' }), 'a/b', 'blob'],
    [new URLSearchParams({ a: 'b c' }), 'application/x-www-form-urlencoded;charset=UTF-8', 'a=b+c'],
    [new ReadableStream({ start(c) { c.enqueue(new Uint8Array([65, 66])); c.close(); } }), undefined, 'AB'],
  ];
  for (const [body, type, expected] of bodies) {
    const got = await (await fetch(`${base}/echo`, { method: 'POST', body, duplex: 'half' })).json();
    assert.strictEqual(got.headers['content-type'], type);
    assert.strictEqual(got.body, expected);
    if (!(body instanceof ReadableStream))
      assert.strictEqual(got.headers['content-length'], `${Buffer.byteLength(expected, 'latin1')}`);
  }
  const posted = await (await fetch(`${base}/echo`, { method: 'POST', body: fd })).json();
  assert.match(posted.headers['content-type'], /^multipart\/form-data; boundary=/);
  assert.strictEqual((await new Response(posted.body, { headers: { 'content-type': posted.headers['content-type'] } })
    .formData()).get('k'), 'v');
  assert.strictEqual((await (await fetch(`${base}/echo`, { method: 'POST' })).json()).headers['content-length'], '0');

  // Redirects: which keep the method and body, and the count limit.
  const redirects = [
    [301, 'POST', 'GET', ''], [302, 'POST', 'GET', ''], [303, 'PUT', 'GET', ''],
    [303, 'HEAD', 'HEAD', undefined], [307, 'POST', 'POST', 'data'],
    [308, 'PUT', 'PUT', 'data'], [301, 'PUT', 'PUT', 'data'],
  ];
  for (const [status, method, finalMethod, finalBody] of redirects) {
    const r = await fetch(`${base}/redirect/${status}/2`, { method, body: method === 'HEAD' ? undefined : 'data', headers: { 'content-type': 'text/x' } });
    assert.strictEqual(r.status, 200);
    assert.strictEqual(r.redirected, true);
    assert.strictEqual(r.url, `${base}/echo`);
    if (finalBody === undefined) continue;
    const got = await r.json();
    assert.deepStrictEqual([got.method, got.body], [finalMethod, finalBody], `${status} ${method}`);
    assert.strictEqual(got.headers['content-type'], finalMethod === 'GET' ? undefined : 'text/x');
  }
  assert.strictEqual((await fetch(`${base}/redirect/302/20`)).status, 200);
  assert.strictEqual((await failure(fetch(`${base}/redirect/302/21`))).message, 'redirect count exceeded');
  assert.strictEqual((await failure(fetch(`${base}/redirect/302/1`, { redirect: 'error' }))).message, 'unexpected redirect');
  const manual = await fetch(`${base}/redirect/307/1`, { redirect: 'manual' });
  assert.deepStrictEqual([manual.status, manual.headers.get('location'), manual.redirected, await manual.text()],
                         [307, '/echo', false, 'moved']);
  const streamed = new ReadableStream({ start(c) { c.enqueue(new Uint8Array([1])); c.close(); } });
  await failure(fetch(`${base}/redirect/307/1`, { method: 'POST', body: streamed, duplex: 'half' }));
  assert.strictEqual((await failure(fetch(`${base}/redirect/302/1?to=ftp://x/`))).message,
                     'URL scheme must be a HTTP(S) scheme');

  // Content decoding, in the order the codings were applied; an unknown one
  // leaves the body as it came; HEAD and null-body statuses have no body.
  for (const codings of ['gzip', 'x-gzip', 'deflate', 'raw-deflate', 'br', 'gzip, br', 'deflate,gzip']) {
    const r = await fetch(`${base}/encoded/${encodeURIComponent(codings)}`);
    assert.strictEqual(await r.text(), text, codings);
  }
  const undecoded = await fetch(`${base}/encoded/${encodeURIComponent('gzip, foo')}`);
  assert.deepStrictEqual(Buffer.from(await undecoded.arrayBuffer()), zlib.gzipSync(text));
  const head = await fetch(`${base}/encoded/gzip`, { method: 'HEAD' });
  assert.strictEqual(head.body, null);
  for (const status of [204, 205, 304]) {
    const r = await fetch(`${base}/status/${status}`);
    assert.deepStrictEqual([r.status, r.body, await r.text()], [status, null, '']);
  }
  const clone = (await fetch(`${base}/encoded/br`)).clone();
  assert.strictEqual(await clone.text(), text);

  // Aborts: before the answer, and in the middle of the body.
  const ac = new AbortController();
  const pending = fetch(`${base}/never`, { signal: ac.signal });
  setTimeout(() => ac.abort(new Error('early')), 20);
  await assert.rejects(deadline(pending), { message: 'early' });
  const ac2 = new AbortController();
  const partial = await deadline(fetch(`${base}/partial`, { signal: ac2.signal }));
  const reader = partial.body.getReader();
  assert.strictEqual(Buffer.from((await deadline(reader.read())).value).toString(), 'first');
  ac2.abort(new Error('late'));
  await assert.rejects(deadline(reader.read()), { message: 'late' });
  // Cancelling a body stops it; the next fetch goes on as usual.
  const cancelled = await deadline(fetch(`${base}/partial`));
  await deadline(cancelled.body.cancel(new Error('enough')));
  assert.strictEqual((await (await deadline(fetch(`${base}/echo`))).json()).method, 'GET');
  // A body that does not decode fails its reader, for every coding.
  for (const coding of ['gzip', 'deflate', 'br']) {
    const corrupt = await deadline(fetch(`${base}/corrupt/${coding}`));
    await assert.rejects(deadline(corrupt.text()), /could not be decoded/, coding);
  }
  // A request body stream that fails fails the fetch.
  const failing = new ReadableStream({
    start(c) { c.enqueue(new Uint8Array([1])); },
    pull(c) { c.error(new Error('source broke')); },
  });
  await failure(deadline(fetch(`${base}/echo`, { method: 'POST', body: failing, duplex: 'half' })));
  // An abort after the body is read changes nothing.
  const ac3 = new AbortController();
  const done = await fetch(`${base}/echo`, { signal: ac3.signal });
  await done.text();
  ac3.abort();

  // The dispatcher's refusals and failures reach the caller as the cause.
  const refusals = [
    [{ headers: { 'transfer-encoding': 'chunked' }, method: 'POST', body: 'x' }, /invalid transfer-encoding header/],
    [{ headers: { connection: 'close' } }, /invalid connection header/],
    [{ headers: { expect: '100-continue' } }, /expect header not supported/],
  ];
  for (const [init, message] of refusals)
    assert.match((await failure(fetch(`${base}/echo`, init))).message, message);

  // Credentials stay with their origin across a redirect.
  await withServer(handler, async (other) => {
    const headers = { authorization: 'Bearer x', cookie: 'a=b', 'x-kept': 'y' };
    const same = await (await fetch(`${base}/redirect/302/1`, { headers })).json();
    assert.deepStrictEqual([same.headers.authorization, same.headers.cookie], ['Bearer x', 'a=b']);
    const cross = await (await fetch(`${base}/redirect/302/1?to=${other}/echo`, { headers })).json();
    assert.deepStrictEqual([cross.headers.authorization, cross.headers.cookie, cross.headers['x-kept']],
                           [undefined, undefined, 'y']);
  });

  // A refused connection is a network failure with its cause.
  const closed = http.createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const port = closed.address().port;
  closed.close();
  const cause = await failure(fetch(`http://127.0.0.1:${port}/`));
  assert.strictEqual(cause.code, 'ECONNREFUSED');
}).then(mustCall());

// Raw answers: interim responses are skipped; a header block of 16384 bytes
// is too large.
(async () => {
  const net = require('net');
  const raw = [
    ['HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok', 'ok'],
    [`HTTP/1.1 200 OK\r\nX-Big: ${'b'.repeat(16384)}\r\nContent-Length: 2\r\n\r\nok`, 'HeadersOverflowError'],
  ];
  for (const [answer, expected] of raw) {
    const server = net.createServer((socket) => {
      socket.once('data', () => socket.end(answer));
      socket.on('error', () => {});
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/`;
    try {
      if (expected === 'ok') {
        assert.strictEqual(await (await deadline(fetch(url))).text(), 'ok');
      } else {
        assert.strictEqual((await failure(deadline(fetch(url)))).name, expected);
      }
    } finally {
      server.close();
    }
  }
})().then(mustCall());
