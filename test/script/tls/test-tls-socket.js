'use strict';
// Flags: --expose-internals --expose-gc
// TLS connections between a vorn server and a vorn client: versions and
// suites, ALPN, server names, client certificates, the connection queries,
// every byte in order (large transfers with a pausing reader, writev, data
// before end(), half-open), TLS over a script stream and over TLS, and the
// errors of peers that are not TLS or not trusted.

const assert = require('assert');
const net = require('net');
const tls = require('tls');
const crypto = require('crypto');
const { Duplex } = require('stream');
const {
  ca, server, other, client, listen, connect, once, readAll, checkNothingLeft,
} = require('./tls-helpers');

async function versionsAndSuites() {
  const cases = [
    { version: 'TLSv1.3', cipher: 'TLS_AES_128_GCM_SHA256' },
    { version: 'TLSv1.3', cipher: 'TLS_CHACHA20_POLY1305_SHA256' },
    { version: 'TLSv1.2', cipher: 'ECDHE-ECDSA-AES128-GCM-SHA256' },
    { version: 'TLSv1.2', cipher: 'ECDHE-ECDSA-CHACHA20-POLY1305' },
  ];
  for (const { version, cipher } of cases) {
    const srv = await listen({ minVersion: version, maxVersion: version, ciphers: cipher },
                             (s) => s.end('hi'));
    const c = await connect(srv, { maxVersion: version, ciphers: cipher });
    assert.strictEqual(c.getProtocol(), version);
    assert.strictEqual(c.getCipher().standardName || c.getCipher().name,
                       cipher.startsWith('TLS_') ? cipher : c.getCipher().standardName);
    assert.strictEqual(c.getCipher().version, version);
    assert.strictEqual(c.authorized, true);
    assert.strictEqual((await readAll(c)).toString(), 'hi');
    srv.close();
  }
  // No common version: both sides fail, the client with OpenSSL's reason.
  const srv = await listen({ minVersion: 'TLSv1.3' }, assert.fail);
  const clientErrors = once(srv, 'tlsClientError');
  await assert.rejects(connect(srv, { maxVersion: 'TLSv1.2' }),
                       (err) => err.code.startsWith('ERR_SSL_') && typeof err.reason === 'string' &&
                                err.library === 'SSL routines');
  const [serverErr] = await clientErrors;
  assert.match(serverErr.code, /^ERR_SSL_/);
  srv.close();
}

async function alpnAndServerNames() {
  const srv = await listen({ ALPNProtocols: ['h2', 'http/1.1'] }, (s) => s.end(`${s.alpnProtocol}|${s.servername}`));
  srv.addContext('other.example.test', { key: other.key, cert: other.pem });
  srv.addContext('*.wild.example.test', { key: other.key, cert: other.pem });
  const cases = [
    { alpn: ['http/1.1'], servername: 'localhost', want: 'http/1.1|localhost', cn: 'conn-server' },
    { alpn: ['h2'], servername: 'other.example.test', want: 'h2|other.example.test', cn: 'conn-other' },
    { alpn: ['spdy/3'], servername: 'a.wild.example.test', want: 'false|a.wild.example.test', cn: 'conn-other' },
    // The wildcard covers one label only.
    { alpn: undefined, servername: 'a.b.wild.example.test', want: 'false|a.b.wild.example.test', cn: 'conn-server' },
  ];
  for (const { alpn, servername, want, cn } of cases) {
    const c = await connect(srv, { ALPNProtocols: alpn, servername, checkServerIdentity: () => undefined });
    assert.strictEqual(c.getPeerCertificate().subject.CN, cn, servername);
    assert.strictEqual(c.alpnProtocol, want.split('|')[0] === 'false' ? false : want.split('|')[0]);
    assert.strictEqual((await readAll(c)).toString(), want);
  }
  // An SNI callback that answers twice.
  const twice = await listen({
    SNICallback: (name, cb) => { cb(null, undefined); cb(null, undefined); },
  }, () => {});
  const closed = once(twice, 'tlsClientError');
  connect(twice).catch(() => {});
  const [err] = await closed;
  assert.strictEqual(err.code, 'ERR_MULTIPLE_CALLBACK');
  twice.close();
  srv.close();
}

async function clientCertificates() {
  const srv = await listen({ requestCert: true, rejectUnauthorized: false, ca: ca.pem }, (s) => {
    s.end(JSON.stringify([s.authorized, s.authorizationError, s.getPeerCertificate().subject?.CN ?? null]));
  });
  const withCert = await connect(srv, { key: client.key, cert: client.pem });
  assert.deepStrictEqual(JSON.parse(await readAll(withCert)), [true, null, 'vorn client']);
  const withoutCert = await connect(srv);
  assert.deepStrictEqual(JSON.parse(await readAll(withoutCert)), [false, 'UNABLE_TO_GET_ISSUER_CERT', null]);
  srv.close();

  // Refused without one.
  const strict = await listen({ requestCert: true, rejectUnauthorized: true, ca: ca.pem }, (s) => s.end('in'));
  const c = await connect(strict, { key: client.key, cert: client.pem });
  assert.strictEqual((await readAll(c)).toString(), 'in');
  const refused = tls.connect({ port: strict.address().port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem });
  const outcome = await new Promise((resolve) => {
    refused.on('error', (e) => resolve(e.code));
    refused.on('data', () => {});
    refused.on('end', () => resolve('end'));
  });
  assert.match(outcome, /^(ERR_SSL_|ECONNRESET|end)/);
  strict.close();
}

async function queries() {
  let serverSide;
  const srv = await listen({}, (s) => { serverSide = s; s.resume(); });
  const accepted = once(srv, 'secureConnection');
  const c = await connect(srv);
  await accepted;
  const unconnected = new tls.TLSSocket(null);
  assert.throws(() => unconnected.exportKeyingMaterial(16, 'x'), { code: 'ERR_TLS_INVALID_STATE' });
  unconnected.destroy();
  const a = c.exportKeyingMaterial(32, 'EXPORTER-test', Buffer.from('ctx'));
  assert.deepStrictEqual(serverSide.exportKeyingMaterial(32, 'EXPORTER-test', Buffer.from('ctx')), a);
  assert.strictEqual(a.length, 32);
  assert.strictEqual(c.getEphemeralKeyInfo().type, 'ECDH');
  assert.strictEqual(serverSide.getEphemeralKeyInfo(), null);
  assert.ok(c.getFinished().equals(serverSide.getPeerFinished()));
  assert.ok(serverSide.getSharedSigalgs().includes('ECDSA+SHA256'));
  assert.strictEqual(c.getPeerX509Certificate().subject, 'CN=conn-server');
  assert.strictEqual(c.getX509Certificate(), undefined);
  assert.strictEqual(serverSide.getX509Certificate().subject, 'CN=conn-server');
  assert.deepStrictEqual(c.getCertificate(), {});
  assert.strictEqual(c.getPeerCertificate(true).issuerCertificate.subject.CN, 'conn-ca');
  assert.strictEqual(c.setMaxSendFragment(512), true);
  assert.strictEqual(c.setMaxSendFragment(100), false);
  assert.throws(() => serverSide.setServername('x'), { code: 'ERR_TLS_SNI_FROM_SERVER' });
  assert.strictEqual(c.isSessionReused(), false);
  const handle = c._handle;
  c.destroy();
  await once(c, 'close');
  await new Promise((r) => setImmediate(r));
  // After destroySSL every query answers empty and never reaches OpenSSL.
  assert.strictEqual(handle.writeQueueSize, 0);
  for (const m of ['getCipher', 'getSession', 'getTLSTicket', 'getFinished', 'getPeerFinished',
                   'getProtocol', 'getPeerCertificate', 'getCertificate', 'getEphemeralKeyInfo',
                   'getX509Certificate', 'getPeerX509Certificate']) {
    assert.strictEqual(handle[m](), undefined, m);
  }
  assert.strictEqual(handle.getServername(), false);
  assert.strictEqual(handle.verifyError(), null);
  assert.strictEqual(handle.isSessionReused(), false);
  assert.deepStrictEqual(handle.getSharedSigalgs(), []);
  assert.strictEqual(handle.getALPNNegotiatedProtocol(), false);
  assert.strictEqual(c.getCipher(), null);
  srv.close();
}

// Sends `total` bytes in writes of random sizes, reading with random pauses.
async function largeTransfer(total) {
  const source = crypto.randomBytes(1 << 20);
  const hash = crypto.createHash('sha256');
  let sent = 0;
  const srv = await listen({}, (s) => {
    const pump = () => {
      while (sent < total) {
        const n = Math.min(total - sent, 1 + Math.floor(Math.random() * 200000));
        const chunk = source.subarray(sent % source.length, (sent % source.length) + n);
        const k = chunk.length;
        hash.update(chunk);
        sent += k;
        if (!s.write(chunk)) return s.once('drain', pump);
      }
      s.end();
    };
    pump();
  });
  const c = await connect(srv);
  const got = crypto.createHash('sha256');
  let received = 0;
  c.on('data', (d) => {
    got.update(d);
    received += d.length;
    if (Math.random() < 0.05) {
      c.pause();
      setTimeout(() => c.resume(), Math.floor(Math.random() * 5));
    }
  });
  await once(c, 'end');
  assert.strictEqual(received, sent);
  assert.strictEqual(got.digest('hex'), hash.digest('hex'));
  srv.close();
}

async function writevAndEnd() {
  const srv = await listen({ allowHalfOpen: true }, async (s) => {
    const body = await readAll(s);
    s.end(crypto.createHash('sha256').update(body).digest('hex'));
  });
  const c = await connect(srv, { allowHalfOpen: true });
  c.cork();
  const expected = crypto.createHash('sha256');
  for (const part of ['text ', Buffer.from([0, 1, 2]), 'é', Buffer.alloc(70000, 7), '']) {
    c.write(part);
    expected.update(typeof part === 'string' ? Buffer.from(part) : part);
  }
  c.uncork();
  const last = crypto.randomBytes(100000);
  expected.update(last);
  c.end(last);
  assert.strictEqual((await readAll(c)).toString(), expected.digest('hex'));
  srv.close();
}

async function halfOpen() {
  // The client ends first and still reads the server's answer, and the
  // other way round.
  const srv = await listen({ allowHalfOpen: true }, (s) => {
    s.on('end', () => setTimeout(() => s.end('after your end'), 20));
    s.resume();
  });
  const c = await connect(srv, { allowHalfOpen: true });
  c.end('bye');
  assert.strictEqual((await readAll(c)).toString(), 'after your end');
  srv.close();

  const srv2 = await listen({ allowHalfOpen: true }, (s) => {
    s.end('first');
    readAll(s).then((b) => assert.strictEqual(b.toString(), 'late reply'));
  });
  const c2 = await connect(srv2, { allowHalfOpen: true });
  const body = await readAll(c2);
  assert.strictEqual(body.toString(), 'first');
  c2.end('late reply');
  await once(c2, 'close');
  srv2.close();

  // Both sides end while the server is not reading: the client closes
  // first, and the server still gets every byte and closes in its turn.
  const payload = crypto.randomBytes(64 << 10);
  let serverSide;
  const srv3 = await listen({ allowHalfOpen: true }, (s) => {
    serverSide = s;
    s.pause();
    s.end('done');
  });
  const c3 = await connect(srv3, { allowHalfOpen: true });
  const closed = once(c3, 'close');
  c3.end(payload);
  assert.strictEqual((await readAll(c3)).toString(), 'done');
  await closed;
  assert.strictEqual(serverSide.readableEnded, false);
  const serverClosed = once(serverSide, 'close');
  const rest = readAll(serverSide);
  serverSide.resume();
  assert.deepStrictEqual(await rest, payload);
  await serverClosed;
  srv3.close();
}

// A TLS client over a script Duplex that carries the bytes of a net socket,
// and a TLS client inside another TLS connection.
async function overOtherStreams() {
  const srv = await listen({}, (s) => s.on('data', (d) => s.end(`got ${d}`)));
  const raw = net.connect(srv.address().port, '127.0.0.1');
  await once(raw, 'connect');
  const duplex = new Duplex({
    read() {},
    write(chunk, enc, cb) { raw.write(chunk, cb); },
    final(cb) { raw.end(); cb(); },
  });
  raw.on('data', (d) => duplex.push(d));
  raw.on('end', () => duplex.push(null));
  const viaDuplex = tls.connect({ socket: duplex, servername: 'localhost', ca: ca.pem });
  await once(viaDuplex, 'secureConnect');
  viaDuplex.write('duplex');
  assert.strictEqual((await readAll(viaDuplex)).toString(), 'got duplex');
  // A TLSSocket takes allowHalfOpen from the stream under it, true for a
  // plain Duplex: it stays open for writing after the end.
  assert.strictEqual(viaDuplex.allowHalfOpen, true);
  viaDuplex.destroy();
  await once(viaDuplex, 'close');

  // A relay: TLS server whose clear text is forwarded to the inner server.
  const relay = await listen({}, (s) => {
    const inner = net.connect(srv.address().port, '127.0.0.1');
    s.pipe(inner).pipe(s);
    // The pipe pauses s when inner closes; reading on sees the outer end.
    inner.on('close', () => s.resume());
  });
  const outer = await connect(relay);
  const inner = tls.connect({ socket: outer, servername: 'localhost', ca: ca.pem });
  await once(inner, 'secureConnect');
  assert.strictEqual(inner._handle._parent.constructor.name, 'TLSWrap');
  inner.write('nested');
  assert.strictEqual((await readAll(inner)).toString(), 'got nested');
  relay.close();
  srv.close();
}

async function badPeers() {
  // A server that speaks plain text.
  // It reads the hello too: a socket with unread input stays open.
  const plain = net.createServer((s) => s.resume().end('HTTP/1.1 400 Bad Request\r\n\r\n'));
  await new Promise((r) => plain.listen(0, '127.0.0.1', r));
  await assert.rejects(connect(plain), { code: 'ERR_SSL_WRONG_VERSION_NUMBER', library: 'SSL routines' });
  plain.close();

  // A client that sends garbage to a TLS server.
  const srv = await listen({}, assert.fail);
  const errs = once(srv, 'tlsClientError');
  const raw = net.connect(srv.address().port, '127.0.0.1', () => raw.write(Buffer.alloc(64, 0x41)));
  raw.on('error', () => {});
  raw.resume();
  const [err, sock] = await errs;
  assert.match(err.code, /^ERR_SSL_/);
  assert.ok(sock instanceof tls.TLSSocket);

  // A client that closes in the middle of its ClientHello.
  const hangUp = once(srv, 'tlsClientError');
  const half = net.connect(srv.address().port, '127.0.0.1', () => half.end(Buffer.from([0x16, 3, 1, 0, 200, 1])));
  half.resume();
  assert.strictEqual((await hangUp)[0].code, 'ECONNRESET');

  // Untrusted and wrong names.
  await assert.rejects(connect(srv, { ca: undefined }), { code: 'UNABLE_TO_VERIFY_LEAF_SIGNATURE' });
  await assert.rejects(connect(srv, { servername: 'wrong.example.test' }), { code: 'ERR_TLS_CERT_ALTNAME_INVALID' });
  const lax = await connect(srv, { servername: 'wrong.example.test', rejectUnauthorized: false });
  assert.strictEqual(lax.authorized, false);
  assert.strictEqual(lax.authorizationError, 'ERR_TLS_CERT_ALTNAME_INVALID');
  lax.destroy();

  // A handshake that never comes.
  const slow = await listen({ handshakeTimeout: 100 }, assert.fail);
  const timedOut = once(slow, 'tlsClientError');
  const silent = net.connect(slow.address().port, '127.0.0.1');
  silent.resume();
  assert.strictEqual((await timedOut)[0].code, 'ERR_TLS_HANDSHAKE_TIMEOUT');
  silent.destroy();
  slow.close();
  srv.close();
}

// A peer that resets while the server still writes: the pending writes
// fail, none reports success after the reset.
async function resetMidWrite() {
  const outcome = new Promise((resolve) => {
    listen({}, (s) => {
      const chunk = Buffer.alloc(1 << 20);
      let failed = null;
      s.on('error', (e) => { failed = failed || e; });
      const write = () => {
        if (s.destroyed) return resolve(failed);
        s.write(chunk, (err) => { if (err) failed = failed || err; });
        setImmediate(write);
      };
      write();
      s.on('close', () => resolve(failed));
    }).then((srv) => {
      const raw = net.connect(srv.address().port, '127.0.0.1');
      const c = tls.connect({ socket: raw, servername: 'localhost', ca: ca.pem });
      c.on('error', () => {});
      c.once('data', () => { raw.resetAndDestroy(); srv.close(); });
    });
  });
  const err = await outcome;
  assert.ok(err instanceof Error, 'a write after the reset must fail');
  assert.match(err.code, /^(ECONNRESET|EPIPE|ERR_STREAM_DESTROYED)$/);
}

async function eventsInOrder() {
  const events = [];
  const srv = await listen({}, (s) => {
    events.push('server:secureConnection');
    s.on('end', () => events.push('server:end'));
    s.on('close', () => events.push('server:close'));
    s.resume();
  });
  srv.on('connection', () => events.push('server:connection'));
  const c = tls.connect({ port: srv.address().port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem });
  for (const e of ['connect', 'secure', 'secureConnect', 'end', 'close']) c.on(e, () => events.push(`client:${e}`));
  c.on('session', () => events.includes('client:session') || events.push('client:session'));
  await once(c, 'secureConnect');
  c.end();
  await once(c, 'close');
  await new Promise((r) => setTimeout(r, 20));
  const clientEvents = events.filter((e) => e.startsWith('client:'));
  // connect()'s own "secure" listener verifies and emits "secureConnect"
  // before listeners added later see "secure".
  assert.deepStrictEqual(clientEvents.slice(0, 3), ['client:connect', 'client:secureConnect', 'client:secure']);
  assert.ok(clientEvents.indexOf('client:close') === clientEvents.length - 1);
  assert.ok(events.indexOf('server:connection') < events.indexOf('server:secureConnection'));
  srv.close();
}

function checkServerIdentityTable() {
  const cert = (subjectaltname, CN) => ({ subjectaltname, subject: { CN } });
  const rows = [
    ['a.example.com', cert('DNS:*.example.com'), true],
    ['example.com', cert('DNS:*.example.com'), false],
    ['a.b.example.com', cert('DNS:*.example.com'), false],
    ['foo.com', cert('DNS:*.com'), false],
    ['xn--bcher-kva.example.com', cert('DNS:xn--*.example.com'), false],
    ['xn--bcher-kva.example.com', cert('DNS:xn--bcher-kva.example.com'), true],
    ['www.example.com', cert('DNS:w*.example.com'), true],
    ['www.example.com', cert('DNS:*w.example.com'), true],
    ['WWW.Example.COM.', cert('DNS:www.example.com'), true],
    ['a.example.com', cert('DNS:a..example.com'), false],
    ['127.0.0.1', cert('IP Address:127.0.0.1'), true],
    ['::1', cert('IP Address:0:0:0:0:0:0:0:1'), true],
    ['127.0.0.2', cert('IP Address:127.0.0.1'), false],
    ['a.example.com', cert(undefined, 'a.example.com'), true],
    ['b.example.com', cert(undefined, ['x.example.com', 'b.example.com']), true],
    ['a.example.com', cert('DNS:"a.example.com"'), true],
    ['a.example.com', cert(undefined, undefined), false],
  ];
  for (const [host, c, ok] of rows) {
    const err = tls.checkServerIdentity(host, c);
    assert.strictEqual(err === undefined, ok, `${host} ${c.subjectaltname}`);
    if (!ok) {
      assert.strictEqual(err.code, 'ERR_TLS_CERT_ALTNAME_INVALID');
      assert.strictEqual(err.host, host.replace(/\.$/, ''));
    }
  }
  assert.match(tls.checkServerIdentity('a.example.com', cert(undefined, undefined)).reason,
               /Cert does not contain a DNS name/);
  assert.throws(() => tls.checkServerIdentity('a', cert('DNS:"unterminated')),
                { code: 'ERR_TLS_CERT_ALTNAME_FORMAT' });
}

function moduleSurface() {
  assert.strictEqual(tls.DEFAULT_MIN_VERSION, 'TLSv1.2');
  assert.strictEqual(tls.DEFAULT_MAX_VERSION, 'TLSv1.3');
  assert.strictEqual(tls.rootCertificates.length, 140);
  assert.ok(Object.isFrozen(tls.rootCertificates));
  assert.strictEqual(tls.rootCertificates, tls.rootCertificates);
  assert.ok(tls.getCiphers().includes('tls_aes_128_gcm_sha256'));
  const out = {};
  tls.convertALPNProtocols(['h2', 'http/1.1'], out);
  assert.deepStrictEqual([...out.ALPNProtocols], [2, 104, 50, 8, ...Buffer.from('http/1.1')]);
  assert.throws(() => tls.convertALPNProtocols(['x'.repeat(256)], {}), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => tls.createSecureContext({ minVersion: 'TLSv0' }),
                { code: 'ERR_TLS_INVALID_PROTOCOL_VERSION' });
  assert.throws(() => tls.createSecureContext({ secureProtocol: 'TLS_method', minVersion: 'TLSv1.2' }),
                { code: 'ERR_TLS_PROTOCOL_VERSION_CONFLICT' });
  assert.throws(() => tls.createServer('x'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => tls.createServer().addContext('', {}), { code: 'ERR_TLS_REQUIRED_SERVER_NAME' });
  assert.throws(() => new tls.TLSSocket(null, { secureContext: { context: {} } }),
                { code: 'ERR_TLS_INVALID_CONTEXT' });
  const srv = tls.createServer({ key: server.key, cert: server.pem });
  const keys = crypto.randomBytes(48);
  srv.setTicketKeys(keys);
  assert.deepStrictEqual(srv.getTicketKeys(), keys);
  assert.deepStrictEqual(srv._getServerData(), { ticketKeys: keys.toString('hex') });
  const { parseCertString } = require('internal/tls/parse-cert-string');
  assert.deepStrictEqual({ ...parseCertString('C=US\nO=a\nO=b\n=x\nbad') }, { C: 'US', O: ['a', 'b'] });
}

async function main() {
  const groups = [
    moduleSurface, checkServerIdentityTable, versionsAndSuites, alpnAndServerNames, clientCertificates, queries,
    () => largeTransfer(64 << 20), writevAndEnd, halfOpen, overOtherStreams,
    badPeers, eventsInOrder, resetMidWrite,
  ];
  for (const group of groups) {
    const before = await checkNothingLeft();
    await group();
    await checkNothingLeft(before, group.name || String(group));
  }
}

main().then(() => console.log('ok'));
