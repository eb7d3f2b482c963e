'use strict';
// HTTP/2 over TLS: a secure server negotiates "h2" in ALPN, a client reaches
// it through an https: authority, curl speaks to it, and connections that
// negotiate no HTTP/2 get the 403 text or, with allowHTTP1, an HTTP/1 answer.

const assert = require('assert');
const http2 = require('http2');
const https = require('https');
const tls = require('tls');
const { execFile } = require('child_process');
const { mustCall } = require('../common');
const { makeCA, makeLeaf } = require('../tls/pki');

const ca = makeCA('h2-ca', 'ec');
const leaf = makeLeaf('h2-leaf', ca.name, {
  type: 'ec', subj: '/CN=localhost', ext: ['subjectAltName=DNS:localhost,IP:127.0.0.1'],
});
const tlsOptions = { key: leaf.key, cert: leaf.pem };

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function handler(req, res) {
  res.setHeader('content-type', 'text/plain');
  res.end(`${req.httpVersion} ${req.url} ${req.socket.alpnProtocol || '-'}`);
}

(async () => {
  // The client and the server agree on h2 and carry a request.
  {
    const server = http2.createSecureServer(tlsOptions, handler);
    const port = await listen(server);
    const session = http2.connect(`https://localhost:${port}`, { ca: ca.pem });
    const body = await new Promise((resolve, reject) => {
      const req = session.request({ ':path': '/secure' });
      let data = '';
      req.setEncoding('utf8');
      req.on('response', mustCall((headers) => assert.strictEqual(headers[':status'], 200)));
      req.on('data', (d) => { data += d; });
      req.on('end', () => resolve(data));
      req.on('error', reject);
    });
    assert.strictEqual(body, '2.0 /secure h2');
    assert.strictEqual(session.encrypted, true);
    assert.strictEqual(session.alpnProtocol, 'h2');
    session.close();

    // curl over TLS with ALPN h2.
    const out = await new Promise((resolve) => execFile('curl', [
      '-s', '--http2', '--cacert', ca.certFile, '-w', ' %{http_version}',
      `https://localhost:${port}/curl`,
    ], (err, stdout) => resolve(err ? `curl failed: ${err.message}` : stdout)));
    assert.strictEqual(out, '2.0 /curl h2 2');

    // A client without the CA is refused; the server's clientError sees it.
    server.once('clientError', mustCall());
    const refused = http2.connect(`https://localhost:${port}`);
    await new Promise((resolve) => refused.on('error', mustCall((err) => {
      assert.strictEqual(err.code, 'UNABLE_TO_VERIFY_LEAF_SIGNATURE');
      resolve();
    })));

    // A TLS client that offers only http/1.1 gets the 403 text.
    const text = await new Promise((resolve) => {
      const socket = tls.connect({ port, host: '127.0.0.1', ca: ca.pem, servername: 'localhost',
                                   ALPNProtocols: ['http/1.1'] });
      let data = '';
      socket.setEncoding('latin1');
      socket.on('data', (d) => { data += d; });
      socket.on('end', () => resolve(data));
    });
    assert.match(text, /^HTTP\/1\.0 403 Forbidden\r\n/);
    assert.match(text, /Unknown ALPN Protocol, expected `h2` to be available\./);
    server.close();
  }

  // With allowHTTP1 the same server answers HTTP/1.1 too.
  {
    const server = http2.createSecureServer({ ...tlsOptions, allowHTTP1: true }, handler);
    const port = await listen(server);
    const body = await new Promise((resolve, reject) => {
      https.get({ port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem, path: '/one',
                  ALPNProtocols: ['http/1.1'],
                  agent: false }, (res) => {
        let data = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { data += d; });
        res.on('end', () => resolve(data));
      }).on('error', reject);
    });
    assert.strictEqual(body, '1.1 /one http/1.1');
    server.close();
  }
})().then(mustCall());
