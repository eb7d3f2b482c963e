'use strict';
// Flags: --expose-gc
// https: a server that curl trusts through --cacert, requests through the
// global and a private agent (session reuse, eviction of the oldest
// session), TLS failures as "clientError", and an error-free get().

const assert = require('assert');
const https = require('https');
const { execFile } = require('child_process');
const { ca, server, once, checkNothingLeft } = require('../tls/tls-helpers');

function start(handler, options = {}) {
  const srv = https.createServer({ key: server.key, cert: server.pem, ...options }, handler);
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve(srv)));
}

function get(url, options) {
  return new Promise((resolve, reject) => {
    https.get(url, options, (res) => {
      const reused = res.socket.isSessionReused();
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => body += d);
      res.on('end', () => resolve({ res, body, reused }));
    }).on('error', reject);
  });
}

async function main() {
  const srv = await start((req, res) => {
    res.setHeader('x-alpn', req.socket.alpnProtocol);
    res.end(`hello ${req.url} over ${req.socket.getProtocol()}`);
  });
  const { port } = srv.address();

  // curl, as a new user would try it.
  const out = await new Promise((resolve, reject) => {
    execFile('curl', ['-sS', '-i', '--cacert', ca.certFile, `https://localhost:${port}/curl`],
             (err, stdout, stderr) => (err ? reject(new Error(stderr)) : resolve(stdout)));
  });
  assert.match(out, /^HTTP\/1.1 200 OK/);
  assert.match(out, /x-alpn: http\/1.1/);
  assert.match(out, /hello \/curl over TLSv1.3$/);

  // The default agent: port 443 unless given, the "https:" protocol.
  assert.strictEqual(https.globalAgent.defaultPort, 443);
  assert.strictEqual(https.globalAgent.protocol, 'https:');
  const first = await get(`https://localhost:${port}/a`, { ca: ca.pem });
  assert.strictEqual(first.body, 'hello /a over TLSv1.3');

  // A private agent: the second connection resumes the first's session.
  const agent = new https.Agent({ ca: ca.pem, maxCachedSessions: 1, keepAlive: false, maxSockets: 1 });
  const reused = [];
  for (let i = 0; i < 2; i++) {
    reused.push((await get(`https://localhost:${port}/r${i}`, { agent, ca: ca.pem })).reused);
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.deepStrictEqual(reused, [false, true]);
  const nameA = agent.getName({ host: 'localhost', port, ca: ca.pem });
  assert.ok(agent._getSession(nameA));
  // A second origin pushes the first out of a cache of one.
  const other = await start((req, res) => res.end('other'));
  await get(`https://localhost:${other.address().port}/`, { agent, ca: ca.pem });
  await new Promise((r) => setTimeout(r, 20));
  assert.strictEqual(agent._getSession(nameA), undefined);
  assert.strictEqual(agent._sessionCache.list.length, 1);
  other.close();

  // getName carries the TLS options that change a connection.
  assert.notStrictEqual(agent.getName({ host: 'h', port: 1, servername: 'x' }),
                        agent.getName({ host: 'h', port: 1 }));

  // A client that fails the handshake is a "clientError".
  const clientError = once(srv, 'clientError');
  await assert.rejects(get(`https://localhost:${port}/`, { agent: false }),
                       { code: 'UNABLE_TO_VERIFY_LEAF_SIGNATURE' });
  // The client checks the certificate after a TLS 1.3 handshake and hangs
  // up: the server sees the reset.
  const [err] = await clientError;
  assert.strictEqual(err.code, 'ECONNRESET');

  assert.throws(() => https.request('http://localhost/'), { code: 'ERR_INVALID_PROTOCOL' });
  srv.close();
}

(async () => {
  const before = await checkNothingLeft();
  await main();
  await checkNothingLeft(before, 'main');
})().then(() => console.log('ok'));
