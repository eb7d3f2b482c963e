'use strict';
// Flags: --no-warnings
// What a client session hears besides responses: ALTSVC frames (bound to a
// stream or to an origin), ORIGIN frames (kept only on TLS sessions, in
// originSet), the timeouts of sessions, streams and servers, and the
// "http2" performance entries of both ends.

const assert = require('assert');
const http2 = require('http2');
const { PerformanceObserver } = require('perf_hooks');
const { mustCall, mustNotCall } = require('../common');
const { makeCA, makeLeaf } = require('../tls/pki');

function listen(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server.address().port));
  });
}

// One GET; resolves with the status and the body once the stream closed.
function get(session, path) {
  return new Promise((resolve, reject) => {
    const req = session.request({ ':path': path });
    let status;
    let body = '';
    req.setEncoding('utf8');
    req.on('response', (headers) => { status = headers[':status']; });
    req.on('data', (d) => { body += d; });
    req.on('error', reject);
    req.on('close', () => resolve({ status, body, id: req.id }));
  });
}

const once = (emitter, name) => new Promise((resolve) => {
  emitter.once(name, (...args) => resolve(args));
});

(async () => {
  // ALTSVC: an alternative for the request's own stream arrives with its id
  // and no origin; one for an origin arrives with the origin and id 0.
  {
    const server = http2.createServer((req, res) => {
      const { session } = req.stream;
      session.altsvc('h2=":8000"', req.stream.id);
      session.altsvc('h2=":8001"; ma=60', 'https://alt.example:8443/ignored');
      session.altsvc('clear', { origin: 'https://other.example' });
      res.end('ok');
    });
    const client = http2.connect(`http://127.0.0.1:${await listen(server)}`);
    const seen = [];
    client.on('altsvc', (alt, origin, streamId) => seen.push([alt, origin, streamId]));
    const { status, id } = await get(client, '/');
    assert.strictEqual(status, 200);
    await new Promise(setImmediate);
    assert.deepStrictEqual(seen, [
      ['h2=":8000"', '', id],
      ['h2=":8001"; ma=60', 'https://alt.example:8443', 0],
      ['clear', 'https://other.example', 0],
    ]);
    client.close();
    server.close();
  }

  // ORIGIN: a TLS client starts its origin set with its own origin and adds
  // those the server announces, from the options at connection and later
  // from origin(); over cleartext the frames are ignored.
  {
    const ca = makeCA('h2-origin-ca', 'ec');
    const leaf = makeLeaf('h2-origin', ca.name, {
      type: 'ec', subj: '/CN=localhost',
      ext: ['subjectAltName=DNS:localhost,IP:127.0.0.1'],
    });
    const handler = (req, res) => {
      req.stream.session.origin('https://later.example', new URL('https://url.example:444/x'));
      res.end('ok');
    };
    const server = http2.createSecureServer({
      key: leaf.key, cert: leaf.pem,
      origins: ['https://first.example', { origin: 'https://second.example' }],
    }, handler);
    const port = await listen(server);
    const client = http2.connect(`https://localhost:${port}`, { ca: ca.pem });
    const announced = [];
    client.on('origin', (origins) => announced.push(origins));
    assert.strictEqual((await get(client, '/')).body, 'ok');
    await new Promise(setImmediate);
    assert.deepStrictEqual(announced, [
      ['https://first.example', 'https://second.example'],
      ['https://later.example', 'https://url.example:444'],
    ]);
    assert.deepStrictEqual(client.originSet, [
      `https://localhost:${port}`,
      'https://first.example', 'https://second.example',
      'https://later.example', 'https://url.example:444',
    ]);
    client.close();
    server.close();

    const plain = http2.createServer({ origins: ['https://first.example'] }, handler);
    const h2c = http2.connect(`http://127.0.0.1:${await listen(plain)}`);
    h2c.on('origin', mustNotCall('ORIGIN over cleartext'));
    assert.strictEqual((await get(h2c, '/')).body, 'ok');
    await new Promise(setImmediate);
    assert.strictEqual(h2c.originSet, undefined);
    h2c.close();
    plain.close();
  }

  // Timeouts. A stream the server never answers times out on both ends; an
  // idle client session times out; an idle server session is destroyed
  // when the server has no "timeout" listener, and reported to it when it
  // has one.
  {
    const server = http2.createServer();
    server.on('stream', (stream, headers) => {
      if (headers[':path'] === '/never') {
        stream.setTimeout(30, mustCall(() => stream.close(http2.constants.NGHTTP2_CANCEL)));
        return;
      }
      stream.respond();
      stream.end('ok');
    });
    const client = http2.connect(`http://127.0.0.1:${await listen(server)}`);
    const req = client.request({ ':path': '/never' });
    req.setTimeout(20, mustCall());
    req.resume();
    await once(req, 'close');
    assert.strictEqual(req.rstCode, http2.constants.NGHTTP2_CANCEL);

    client.setTimeout(30);
    await once(client, 'timeout');
    assert.strictEqual(client.destroyed, false);
    client.setTimeout(0);
    assert.strictEqual((await get(client, '/')).body, 'ok');
    client.close();

    server.setTimeout(40);
    const idle = http2.connect(`http://127.0.0.1:${server.address().port}`);
    await once(idle, 'connect');
    await once(idle, 'close');

    const timedOut = once(server, 'timeout');
    server.on('timeout', (session) => assert.strictEqual(session.destroyed, false));
    const kept = http2.connect(`http://127.0.0.1:${server.address().port}`);
    await timedOut;
    assert.strictEqual((await get(kept, '/')).body, 'ok');
    kept.close();
    await new Promise((resolve) => server.close(resolve));
  }

  // Performance entries: one per stream on each end and one per session,
  // with what went through them.
  {
    const entries = [];
    const obs = new PerformanceObserver((list) => entries.push(...list.getEntries()));
    obs.observe({ entryTypes: ['http2'] });
    const server = http2.createServer((req, res) => res.end('x'.repeat(1000)));
    const client = http2.connect(`http://127.0.0.1:${await listen(server)}`);
    for (let i = 0; i < 3; i++) await get(client, `/${i}`);
    client.close();
    await once(client, 'close');
    server.close();
    await new Promise((resolve) => setTimeout(resolve, 20));
    obs.disconnect();

    const streams = entries.filter((e) => e.name === 'Http2Stream');
    const sessions = entries.filter((e) => e.name === 'Http2Session');
    assert.strictEqual(streams.length, 6);
    assert.deepStrictEqual(streams.map((e) => e.detail.id).sort(), [1, 1, 3, 3, 5, 5]);
    // The client's streams read the bodies, the server's wrote them.
    assert.strictEqual(streams.filter((e) => e.detail.bytesRead === 1000).length, 3);
    assert.strictEqual(streams.filter((e) => e.detail.bytesWritten === 1000).length, 3);
    for (const e of entries) {
      assert.strictEqual(e.entryType, 'http2');
      assert.ok(e.startTime > 0 && e.duration >= 0);
    }
    assert.deepStrictEqual(sessions.map((e) => e.detail.type).sort(), ['client', 'server']);
    for (const { detail } of sessions) {
      assert.strictEqual(detail.streamCount, 3);
      assert.ok(detail.bytesRead > 3000 || detail.bytesWritten > 3000);
    }
  }
})().then(mustCall());
