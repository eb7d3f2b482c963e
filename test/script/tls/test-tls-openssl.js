'use strict';
// Flags: --expose-gc
// vorn against the openssl tools on 127.0.0.1, both ways: s_server serving
// a vorn client and s_client talking to a vorn server, in TLS 1.2 and 1.3,
// with ALPN, server names, client certificates, pre-shared keys, session
// resumption, OCSP stapling, key-log lines and exported keying material.

const assert = require('assert');
const { spawn } = require('child_process');
const net = require('net');
const tls = require('tls');
const fs = require('fs');
const { ca, server, client, file, listen, once, checkNothingLeft } = require('./tls-helpers');
const { openssl } = require('./pki');

const children = new Set();
process.on('exit', () => { for (const c of children) c.kill('SIGKILL'); });

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function run(args, input) {
  const child = spawn('openssl', args, { stdio: ['pipe', 'pipe', 'pipe'] });
  children.add(child);
  let out = '';
  child.stdout.on('data', (d) => out += d);
  child.stderr.on('data', (d) => out += d);
  if (input !== undefined) child.stdin.write(input);
  child.done = new Promise((resolve) => child.on('close', (code) => {
    children.delete(child);
    resolve({ code, out });
  }));
  child.output = () => out;
  return child;
}

async function waitFor(child, text) {
  for (let i = 0; i < 400 && !child.output().includes(text); i++)
    await new Promise((r) => setTimeout(r, 10));
  assert.ok(child.output().includes(text), child.output());
}

// s_server on a free port, answering with its -www page.
async function sServer(extra, naccept = 1) {
  const port = await freePort();
  const child = run(['s_server', '-accept', `127.0.0.1:${port}`, '-cert', server.certFile,
                     '-key', server.keyFile, '-naccept', String(naccept), ...extra]);
  await waitFor(child, 'ACCEPT');
  return { child, port };
}

function vornClient(port, options = {}) {
  return new Promise((resolve, reject) => {
    const c = tls.connect({ port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem, ...options },
                          () => resolve(c));
    c.once('error', reject);
  });
}

async function vornAgainstSServer() {
  for (const [flag, version] of [['-tls1_2', 'TLSv1.2'], ['-tls1_3', 'TLSv1.3']]) {
    const { child, port } = await sServer([flag, '-alpn', 'h2,http/1.1', '-www']);
    const c = await vornClient(port, { ALPNProtocols: ['http/1.1'] });
    assert.strictEqual(c.getProtocol(), version);
    assert.strictEqual(c.alpnProtocol, 'http/1.1');
    c.end('GET / HTTP/1.0\r\n\r\n');
    const page = await new Promise((r) => { let b = ''; c.on('data', (d) => b += d); c.on('end', () => r(b)); });
    assert.match(page, /HTTP\/1.0 200 ok/);
    assert.match(page, new RegExp(`Protocol\\s*:\\s*${version.replace('.', '\\.')}`));
    await child.done;
  }

  // A client certificate the server demands.
  {
    const { child, port } = await sServer(['-Verify', '1', '-CAfile', ca.certFile, '-www']);
    const c = await vornClient(port, { key: client.key, cert: client.pem });
    c.end('GET / HTTP/1.0\r\n\r\n');
    c.resume();
    await once(c, 'end');
    const { out } = await child.done;
    assert.match(out, /depth=0 CN = vorn client\nverify return:1/);
  }

  // Resumption with the session of a first connection, TLS 1.2 and 1.3.
  for (const flag of ['-tls1_2', '-tls1_3']) {
    const { child, port } = await sServer([flag, '-rev'], 2);
    const sessions = [];
    for (let i = 0; i < 2; i++) {
      const c = tls.connect({ port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem,
                              session: sessions[0] });
      c.on('session', (s) => sessions.push(s));
      await once(c, 'secureConnect');
      c.write('olleh\n');
      await once(c, 'data');
      assert.strictEqual(c.isSessionReused(), i === 1, `${flag} connection ${i}`);
      c.end();
      await once(c, 'close');
    }
    await child.done;
  }

  // OCSP: the client asks, s_server staples the response of its file.
  {
    const ocsp = makeOcspResponse();
    const { child, port } = await sServer(['-status_file', ocsp, '-www']);
    const responses = [];
    const c = tls.connect({ port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem, requestOCSP: true });
    c.on('OCSPResponse', (r) => responses.push(r));
    await once(c, 'secureConnect');
    c.end('GET / HTTP/1.0\r\n\r\n');
    c.resume();
    await once(c, 'end');
    await child.done;
    assert.strictEqual(responses.length, 1);
    assert.deepStrictEqual(responses[0], fs.readFileSync(ocsp));
  }

  // PSK only: no certificates at all.
  {
    const key = '0102030405060708090a0b0c0d0e0f10';
    const { child, port } = await sServer(['-tls1_2', '-nocert', '-psk', key, '-psk_identity', 'vorn-id',
                                           '-cipher', 'PSK-AES128-GCM-SHA256', '-www']);
    const c = await vornClient(port, {
      ciphers: 'PSK-AES128-GCM-SHA256', maxVersion: 'TLSv1.2', checkServerIdentity: () => undefined,
      pskCallback: (hint) => ({ psk: Buffer.from(key, 'hex'), identity: 'vorn-id' }),
    });
    assert.strictEqual(c.getCipher().name, 'PSK-AES128-GCM-SHA256');
    c.end('GET / HTTP/1.0\r\n\r\n');
    c.resume();
    await once(c, 'end');
    await child.done;
  }
}

function makeOcspResponse() {
  // A response for the server certificate, signed by the CA itself.
  fs.writeFileSync(file('ocsp-index.txt'), '');
  openssl(['ocsp', '-issuer', ca.certFile, '-cert', server.certFile, '-reqout', file('ocsp.req'), '-no_nonce']);
  openssl(['ocsp', '-index', file('ocsp-index.txt'), '-rsigner', ca.certFile, '-rkey', ca.keyFile,
           '-CA', ca.certFile, '-reqin', file('ocsp.req'), '-respout', file('ocsp.der')]);
  return file('ocsp.der');
}

function sClient(port, extra, input = 'Q\n') {
  return run(['s_client', '-connect', `127.0.0.1:${port}`, '-CAfile', ca.certFile, '-ign_eof', ...extra], input);
}

async function sClientAgainstVorn() {
  // The servers read what s_client sends (its "Q" line among it): a socket
  // whose input is never read stays open after the peer has gone.
  // Versions, ALPN, server name.
  for (const [flag, version] of [['-tls1_2', 'TLSv1.2'], ['-tls1_3', 'TLSv1.3']]) {
    const seen = [];
    const srv = await listen({ ALPNProtocols: ['h2', 'http/1.1'] }, (s) => {
      seen.push([s.getProtocol(), s.alpnProtocol, s.servername]);
      s.resume().end('hello from vorn\n');
    });
    const child = sClient(srv.address().port, [flag, '-alpn', 'http/1.1', '-servername', 'localhost']);
    child.stdin.end();
    const { out } = await child.done;
    assert.match(out, /hello from vorn/);
    assert.match(out, /Verify return code: 0 \(ok\)/);
    assert.match(out, /ALPN protocol: http\/1.1/);
    assert.deepStrictEqual(seen, [[version, 'http/1.1', 'localhost']]);
    srv.close();
  }

  // Client certificates, key-log lines and exported keying material.
  {
    let exported;
    const lines = [];
    const srv = await listen({ requestCert: true, ca: ca.pem }, (s) => {
      assert.strictEqual(s.authorized, true);
      assert.strictEqual(s.getPeerCertificate().subject.CN, 'vorn client');
      exported = s.exportKeyingMaterial(20, 'EXPERIMENTAL-vorn');
      s.resume().end('bye\n');
    });
    srv.on('keylog', (line) => lines.push(line.toString()));
    const keylog = file('s_client.keylog');
    const child = sClient(srv.address().port, ['-cert', client.certFile, '-key', client.keyFile,
                                               '-keylogfile', keylog, '-keymatexport', 'EXPERIMENTAL-vorn',
                                               '-keymatexportlen', '20']);
    child.stdin.end();
    const { out } = await child.done;
    assert.match(out, /bye/);
    const theirs = fs.readFileSync(keylog, 'latin1').split('\n').filter((l) => l && !l.startsWith('#'));
    assert.deepStrictEqual(lines.map((l) => l.trimEnd()).sort(), theirs.sort());
    const km = /Keying material: ([0-9A-F]+)/.exec(out)[1];
    assert.strictEqual(exported.toString('hex').toUpperCase(), km);
    srv.close();
  }

  // A server that refuses a client without a certificate.
  {
    const srv = await listen({ requestCert: true, rejectUnauthorized: true, ca: ca.pem }, assert.fail);
    const errors = [];
    srv.on('tlsClientError', (e) => errors.push(e.code));
    const child = sClient(srv.address().port, ['-tls1_2']);
    child.stdin.end();
    await child.done;
    await new Promise((r) => setTimeout(r, 50));
    assert.deepStrictEqual(errors, ['ERR_SSL_PEER_DID_NOT_RETURN_A_CERTIFICATE']);
    srv.close();
  }

  // Resumption from a stored session (-sess_out, -sess_in) through the
  // server's session events.
  {
    const store = new Map();
    const srv = await listen({ maxVersion: 'TLSv1.2' }, (s) => s.resume().end('x\n'));
    srv.on('newSession', (id, data, cb) => { store.set(id.toString('hex'), data); cb(); });
    srv.on('resumeSession', (id, cb) => cb(null, store.get(id.toString('hex')) || null));
    const sess = file('s_client.sess');
    const first = sClient(srv.address().port, ['-sess_out', sess, '-no_ticket']);
    first.stdin.end();
    assert.match((await first.done).out, /New, TLSv1.2/);
    const second = sClient(srv.address().port, ['-sess_in', sess, '-no_ticket']);
    second.stdin.end();
    assert.match((await second.done).out, /Reused, TLSv1.2/);
    assert.strictEqual(store.size, 1);
    srv.close();
  }

  // PSK identities: known, refused.
  {
    const key = Buffer.from('00112233445566778899aabbccddeeff', 'hex');
    const identities = [];
    const srv = await listen({
      ciphers: 'PSK-AES128-GCM-SHA256', maxVersion: 'TLSv1.2', pskIdentityHint: 'vorn-hint',
      pskCallback: (socket, identity) => { identities.push(identity); return identity === 'good' ? key : null; },
    }, (s) => s.resume().end('psk ok\n'));
    const good = sClient(srv.address().port, ['-psk', key.toString('hex'), '-psk_identity', 'good',
                                              '-cipher', 'PSK-AES128-GCM-SHA256', '-tls1_2']);
    good.stdin.end();
    assert.match((await good.done).out, /psk ok/);
    const errors = [];
    srv.on('tlsClientError', (e) => errors.push(e.code));
    const bad = sClient(srv.address().port, ['-psk', key.toString('hex'), '-psk_identity', 'bad',
                                             '-cipher', 'PSK-AES128-GCM-SHA256', '-tls1_2']);
    bad.stdin.end();
    assert.doesNotMatch((await bad.done).out, /psk ok/);
    await new Promise((r) => setTimeout(r, 50));
    assert.deepStrictEqual(identities, ['good', 'bad']);
    assert.match(errors[0], /^ERR_SSL_/);
    srv.close();
  }

  // OCSP stapling by the server.
  {
    const ocsp = fs.readFileSync(makeOcspResponse());
    const srv = await listen({}, (s) => s.resume().end('stapled\n'));
    srv.on('OCSPRequest', (cert, issuer, cb) => {
      // No issuer: the server's context was given no CA list.
      assert.ok(cert.length > 0 && issuer === null);
      cb(null, ocsp);
    });
    const child = sClient(srv.address().port, ['-status']);
    child.stdin.end();
    const { out } = await child.done;
    assert.match(out, /OCSP Response Status: successful/);
    srv.close();
  }

  // Renegotiation requests ("R") within the window: the fourth one is an
  // attack.
  {
    const errors = [];
    const srv = await listen({ maxVersion: 'TLSv1.2' }, (s) => {
      s.on('error', (e) => { errors.push(e.code); s.destroy(); });
      s.resume();
    });
    // Commands need s_client without -ign_eof.
    const child = run(['s_client', '-connect', `127.0.0.1:${srv.address().port}`, '-CAfile', ca.certFile,
                       '-tls1_2'], '');
    await waitFor(child, 'Verify return code');
    for (let i = 0; i < 4; i++) {
      child.stdin.write('R\n');
      await new Promise((r) => setTimeout(r, 150));
    }
    child.stdin.end();
    await child.done;
    assert.deepStrictEqual(errors, ['ERR_TLS_SESSION_ATTACK']);
    srv.close();
  }
}

(async () => {
  for (const group of [vornAgainstSServer, sClientAgainstVorn]) {
    const before = await checkNothingLeft();
    await group();
    await checkNothingLeft(before, group.name);
  }
})().then(() => console.log('ok'));
