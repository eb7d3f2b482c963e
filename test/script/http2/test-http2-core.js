'use strict';
// Flags: --no-warnings
// Servers, sessions and streams of the http2 module over cleartext
// loopback connections: one server whose handlers are picked by path, one
// client session per group of cases.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const net = require('net');
const crypto = require('crypto');
const http2 = require('http2');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-h2-'));
const hundred = path.join(tmp, 'hundred');
fs.writeFileSync(hundred, Buffer.from(Array.from({ length: 100 }, (_, i) => i)));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

const serverErrors = [];
const handlers = {
  '/echo'(stream) {
    const hash = crypto.createHash('sha256');
    let n = 0;
    stream.on('data', (d) => { n += d.length; hash.update(d); });
    stream.on('end', () => {
      stream.respond({ ':status': 200, 'x-len': n });
      stream.end(hash.digest('hex'));
    });
  },
  '/204'(stream) {
    stream.respond({ ':status': 204 });
    stream.on('error', () => {});
    stream.write('x', (err) => {
      serverErrors.push(err && err.code);
    });
  },
  '/304fd'(stream) {
    const fd = fs.openSync(hundred, 'r');
    assert.throws(() => stream.respondWithFD(fd, { ':status': 304 }),
                  { code: 'ERR_HTTP2_PAYLOAD_FORBIDDEN' });
    fs.closeSync(fd);
    stream.respond({ ':status': 200 });
    stream.end('no');
  },
  '/dir'(stream) {
    stream.respondWithFile(tmp, {}, {
      onError(err) {
        serverErrors.push(err.code);
        stream.respond({ ':status': 500 });
        stream.end();
      },
    });
  },
  '/offset'(stream) {
    stream.respondWithFile(hundred, { 'content-type': 'x/y' }, { offset: 10 });
  },
  '/fd'(stream) {
    const fd = fs.openSync(hundred, 'r');
    stream.on('close', () => fs.closeSync(fd));
    stream.respondWithFD(fd, {}, { offset: 95, length: 3 });
  },
  '/info'(stream) {
    assert.throws(() => stream.additionalHeaders({ ':status': 101 }),
                  { code: 'ERR_HTTP2_STATUS_101' });
    assert.throws(() => stream.additionalHeaders({ ':status': 200 }),
                  { code: 'ERR_HTTP2_INVALID_INFO_STATUS' });
    stream.additionalHeaders({ ':status': 103, link: '</a>' });
    stream.respond();
    assert.throws(() => stream.additionalHeaders({ ':status': 103 }),
                  { code: 'ERR_HTTP2_HEADERS_AFTER_RESPOND' });
    assert.throws(() => stream.respond(), { code: 'ERR_HTTP2_HEADERS_SENT' });
    stream.end('done');
  },
  '/push'(stream) {
    stream.pushStream({ ':path': '/pushed' }, (err, pushed) => {
      assert.ifError(err);
      assert.throws(() => pushed.pushStream({}, () => {}),
                    { code: 'ERR_HTTP2_NESTED_PUSH' });
      pushed.respond({ ':status': 200 });
      pushed.end('pushed body');
      stream.respond();
      stream.end('main');
    });
  },
  '/close8'(stream) {
    stream.on('error', () => serverErrors.push('close8 error'));
    stream.on('aborted', () => serverErrors.push('aborted'));
    stream.close(8);
  },
  '/close2'(stream) {
    stream.on('error', (err) => serverErrors.push(err.code));
    stream.close(2);
  },
  '/trailers'(stream) {
    stream.respond({}, { waitForTrailers: true });
    stream.on('wantTrailers', () => stream.sendTrailers({ 'x-sum': 'ok' }));
    assert.throws(() => stream.sendTrailers({}),
                  { code: 'ERR_HTTP2_TRAILERS_NOT_READY' });
    stream.end('body');
  },
  '/bytes'(stream, headers) {
    stream.respond();
    stream.end(Buffer.alloc(Number(headers['x-n']), headers['x-fill']));
  },
  '/altsvc'(stream) {
    const session = stream.session;
    for (const [args, code] of [
      [['h2=":8000"', 'not a url'], 'ERR_INVALID_URL'],
      [['h2=":8000"', 'data:text/plain,x'], 'ERR_HTTP2_ALTSVC_INVALID_ORIGIN'],
      [['h2=":8000"', 0], 'ERR_OUT_OF_RANGE'],
      [['h2=":8000"', { origin: '' }], 'ERR_HTTP2_ALTSVC_INVALID_ORIGIN'],
      [['bad\\value', 1], 'ERR_INVALID_CHAR'],
      [['x'.repeat(16383), 1], 'ERR_HTTP2_ALTSVC_LENGTH'],
      [[1, 1], 'ERR_INVALID_ARG_TYPE'],
    ]) {
      assert.throws(() => session.altsvc(...args), { code }, String(args[1]));
    }
    for (const [args, code] of [
      [['data:text/plain,x'], 'ERR_HTTP2_INVALID_ORIGIN'],
      [[42], 'ERR_HTTP2_INVALID_ORIGIN'],
      [[`https://${'a'.repeat(16400)}.test`], 'ERR_HTTP2_ORIGIN_LENGTH'],
    ]) {
      assert.throws(() => session.origin(...args), { code });
    }
    session.altsvc('h2=":8000"', stream.id);
    session.altsvc('h2=":8001"', 'https://example.test');
    stream.respond();
    stream.end();
  },
  '/goaway'(stream) {
    stream.respond();
    stream.end('bye');
    stream.session.goaway(2);
  },
};

const server = http2.createServer();
server.on('stream', (stream, headers) => {
  const handler = handlers[headers[':path']];
  if (handler) return handler(stream, headers);
  stream.respond({ ':status': 404 });
  stream.end();
});

// One request: resolves with { headers, body, stream, events }.
function fetch(client, headers, body) {
  return new Promise((resolve) => {
    const req = client.request(headers, { endStream: body === undefined });
    const chunks = [];
    const events = [];
    let response;
    req.on('response', (h) => { response = h; });
    req.on('headers', (h) => events.push(['headers', h[':status']]));
    req.on('trailers', (h) => events.push(['trailers', h['x-sum']]));
    req.on('error', (err) => events.push(['error', err.code]));
    req.on('aborted', () => events.push(['aborted']));
    req.on('data', (d) => chunks.push(d));
    req.on('close', () => resolve({
      headers: response, body: Buffer.concat(chunks), stream: req, events,
    }));
    if (body !== undefined) req.end(body);
  });
}

function connect() {
  return new Promise((resolve) => {
    const client = http2.connect(`http://127.0.0.1:${server.address().port}`,
                                 () => resolve(client));
  });
}

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const client = await connect();
  assert.strictEqual(client.alpnProtocol, 'h2c');
  assert.strictEqual(client.encrypted, false);
  assert.strictEqual(client.originSet, undefined);

  // Bodies both ways.
  {
    const body = crypto.randomBytes(3 << 20);
    const r = await fetch(client, { ':path': '/echo', ':method': 'POST' }, body);
    assert.strictEqual(r.headers[':status'], 200);
    assert.strictEqual(r.headers['x-len'], String(body.length));
    assert.strictEqual(r.body.toString(),
                       crypto.createHash('sha256').update(body).digest('hex'));
  }

  // Responses by path: status, body and events.
  for (const [reqPath, status, body, events] of [
    ['/204', 204, '', []],
    ['/304fd', 200, 'no', []],
    ['/dir', 500, '', []],
    ['/offset', 200, Buffer.from(Array.from({ length: 90 }, (_, i) => i + 10)), []],
    ['/fd', 200, Buffer.from([95, 96, 97]), []],
    ['/info', 200, 'done', [['headers', 103]]],
    ['/trailers', 200, 'body', [['trailers', 'ok']]],
    ['/nothing', 404, '', []],
    ['/altsvc', 200, '', []],
  ]) {
    const r = await fetch(client, { ':path': reqPath });
    assert.strictEqual(r.headers[':status'], status, reqPath);
    assert.deepStrictEqual(r.body, Buffer.from(body), reqPath);
    assert.deepStrictEqual(r.events, events, reqPath);
    if (reqPath === '/offset') {
      assert.strictEqual(r.headers['content-length'], '90');
      assert.strictEqual(r.headers['content-type'], 'x/y');
      assert.ok(r.headers.date);
    }
  }
  assert.deepStrictEqual(serverErrors.splice(0),
                         ['ERR_STREAM_WRITE_AFTER_END', 'ERR_HTTP2_SEND_FILE']);

  // Resets: code 8 only aborts, other codes are errors on both sides.
  {
    const r8 = await fetch(client, { ':path': '/close8' });
    assert.strictEqual(r8.stream.rstCode, 8);
    assert.deepStrictEqual(r8.events, []);
    const r2 = await fetch(client, { ':path': '/close2' });
    assert.strictEqual(r2.stream.rstCode, 2);
    assert.deepStrictEqual(r2.events, [['error', 'ERR_HTTP2_STREAM_ERROR']]);
    assert.deepStrictEqual(serverErrors.splice(0),
                           ['aborted', 'ERR_HTTP2_STREAM_ERROR']);
  }

  // A pushed stream arrives on the client session.
  {
    const pushed = new Promise((resolve) => {
      client.once('stream', (stream, headers) => {
        const parts = [];
        stream.on('push', (h) => assert.strictEqual(h[':status'], 200));
        stream.on('data', (d) => parts.push(d));
        stream.on('end', () => resolve([headers[':path'],
                                        Buffer.concat(parts).toString()]));
      });
    });
    const r = await fetch(client, { ':path': '/push' });
    assert.strictEqual(r.body.toString(), 'main');
    assert.deepStrictEqual(await pushed, ['/pushed', 'pushed body']);
  }

  // 1000 concurrent streams, each with its own body.
  {
    const all = [];
    for (let i = 0; i < 1000; i++) {
      const fill = String.fromCharCode(97 + (i % 26));
      all.push(fetch(client, { ':path': '/bytes', 'x-n': i + 1, 'x-fill': fill })
        .then((r) => {
          assert.strictEqual(r.body.length, i + 1);
          assert.strictEqual(r.body.toString(), fill.repeat(i + 1));
        }));
    }
    await Promise.all(all);
  }

  // Ping and settings.
  {
    assert.throws(() => client.ping(Buffer.alloc(7), () => {}),
                  { code: 'ERR_HTTP2_PING_LENGTH' });
    assert.throws(() => client.ping('12345678', () => {}),
                  { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => client.ping(), { code: 'ERR_INVALID_ARG_TYPE' });
    const payload = Buffer.from('abcdefgh');
    const [duration, echoed] = await new Promise((resolve, reject) => {
      client.ping(payload, (err, d, p) => (err ? reject(err) : resolve([d, p])));
    });
    assert.ok(duration >= 0);
    assert.deepStrictEqual(echoed, payload);

    assert.throws(() => client.settings({ maxFrameSize: 1 }),
                  { code: 'ERR_HTTP2_INVALID_SETTING_VALUE' });
    const settings = await new Promise((resolve, reject) => {
      client.settings({ maxConcurrentStreams: 5, initialWindowSize: 1 << 20 },
                      (err, s) => (err ? reject(err) : resolve(s)));
    });
    assert.strictEqual(settings.maxConcurrentStreams, 5);
    assert.strictEqual(client.localSettings.initialWindowSize, 1 << 20);
    assert.strictEqual(client.remoteSettings.enablePush, true);
    assert.strictEqual(typeof client.state.nextStreamID, 'number');
  }

  // A GOAWAY with an error code destroys the session: "error", then "close".
  {
    const seen = [];
    client.on('goaway', (code) => seen.push(['goaway', code]));
    client.on('error', (err) => seen.push(['error', err.code]));
    const closed = new Promise((resolve) => client.on('close', resolve));
    await fetch(client, { ':path': '/goaway' });
    await closed;
    assert.deepStrictEqual(seen, [['goaway', 2],
                                  ['error', 'ERR_HTTP2_SESSION_ERROR']]);
    assert.strictEqual(client.destroyed, true);
    assert.throws(() => client.request({}), { code: 'ERR_HTTP2_INVALID_SESSION' });
    assert.throws(() => client.ping(() => {}), { code: 'ERR_HTTP2_INVALID_SESSION' });
  }

  // A graceful close finishes the open streams first.
  {
    const c = await connect();
    const p = fetch(c, { ':path': '/bytes', 'x-n': 5, 'x-fill': 'z' });
    c.close();
    assert.throws(() => c.request({}), { code: 'ERR_HTTP2_GOAWAY_SESSION' });
    assert.strictEqual((await p).body.toString(), 'zzzzz');
    await new Promise((resolve) => c.on('close', resolve));
  }

  // Ping on a connecting session is cancelled.
  {
    const c = http2.connect(`http://127.0.0.1:${server.address().port}`);
    const err = await new Promise((resolve) => c.ping((e) => resolve(e)));
    assert.strictEqual(err.code, 'ERR_HTTP2_PING_CANCEL');
    c.destroy();
  }

  // Authorities: default ports, refused protocols.
  for (const [authority, expected] of [
    ['http://localhost', 'localhost:80'],
    [{ protocol: 'http:', hostname: '[::1]' }, '::1:80'],
    ['http://example.test:8123', 'example.test:8123'],
  ]) {
    const c = http2.connect(authority, {
      createConnection: () => net.connect(server.address().port, '127.0.0.1'),
    });
    const req = c.request({ ':path': '/nothing' });
    assert.strictEqual(req.sentHeaders[':authority'], expected);
    assert.strictEqual(req.sentHeaders[':scheme'], 'http');
    await new Promise((resolve) => { req.resume(); req.on('close', resolve); });
    c.close();
  }
  assert.throws(() => http2.connect('ftp://x'),
                { code: 'ERR_HTTP2_UNSUPPORTED_PROTOCOL' });
  assert.throws(() => http2.connect('http://x', { createConnection: () => ({}) }),
                { code: 'ERR_INVALID_RETURN_VALUE' });
  {
    const c = await connect();
    assert.throws(() => c.request({ ':method': 'CONNECT' }),
                  { code: 'ERR_HTTP2_CONNECT_AUTHORITY' });
    assert.throws(() => c.request({ ':method': 'CONNECT', ':authority': 'a:1',
                                    ':path': '/' }),
                  { code: 'ERR_HTTP2_CONNECT_PATH' });
    assert.throws(() => c.request({ ':bogus': 'x' }),
                  { code: 'ERR_HTTP2_INVALID_PSEUDOHEADER' });
    assert.throws(() => c.request({}, { weight: 'heavy' }),
                  { code: 'ERR_INVALID_ARG_VALUE' });
    c.close();
  }

  server.close();
}

main().then(() => console.log('ok'));
