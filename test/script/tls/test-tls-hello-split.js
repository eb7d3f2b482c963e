'use strict';
// Flags: --expose-gc
// The server's ClientHello pre-parse (active with session listeners) fed
// one byte per segment, with a full handshake and then a resumed one from
// the server's own session store; and --trace-tls.

const assert = require('assert');
const net = require('net');
const tls = require('tls');
const { spawnSync } = require('child_process');
const { ca, server, listen, once, checkNothingLeft } = require('./tls-helpers');

// Forwards the client's bytes one per write, a millisecond apart.
function trickleRelay(target) {
  const relay = net.createServer((inbound) => {
    inbound.setNoDelay(true);
    const out = net.connect(target, '127.0.0.1');
    out.setNoDelay(true);
    const queue = [];
    let busy = false;
    const next = () => {
      if (queue.length === 0) { busy = false; return; }
      busy = true;
      out.write(Buffer.from([queue.shift()]));
      setTimeout(next, 1);
    };
    inbound.on('data', (d) => { queue.push(...d); if (!busy) next(); });
    out.pipe(inbound);
    inbound.on('error', () => out.destroy());
    out.on('error', () => inbound.destroy());
  });
  return new Promise((resolve) => relay.listen(0, '127.0.0.1', () => resolve(relay)));
}

// Resumption from the server's store through a relay that splits the hello.
async function resumption() {
  const store = new Map();
  const asked = [];
  // Without tickets the session id is looked up in the store.
  const { SSL_OP_NO_TICKET } = require('crypto').constants;
  const srv = await listen({ maxVersion: 'TLSv1.2', secureOptions: SSL_OP_NO_TICKET }, (s) => s.end('hi'));
  srv.on('newSession', (id, data, cb) => { store.set(id.toString('hex'), data); cb(); });
  srv.on('resumeSession', (id, cb) => {
    asked.push(id.length);
    setTimeout(() => cb(null, store.get(id.toString('hex')) || null), 5);
  });
  const relay = await trickleRelay(srv.address().port);

  let session;
  for (let i = 0; i < 2; i++) {
    const c = tls.connect({ port: relay.address().port, host: '127.0.0.1', servername: 'localhost',
                            ca: ca.pem, session, maxVersion: 'TLSv1.2' });
    c.on('session', (s) => { session = s; });
    await once(c, 'secureConnect');
    assert.strictEqual(c.isSessionReused(), i === 1, `connection ${i}`);
    let body = '';
    c.on('data', (d) => body += d);
    await once(c, 'end');
    assert.strictEqual(body, 'hi');
  }
  // Asked once: the first hello had no session id.
  assert.deepStrictEqual(asked, [32]);
  assert.strictEqual(store.size, 1);
  relay.close();
  srv.close();
}

async function main() {
  const before = await checkNothingLeft();
  await resumption();
  await checkNothingLeft(before, 'resumption');

  // --trace-tls: the warning once, and OpenSSL's trace of the handshake.
  const child = spawnSync(process.execPath, ['--trace-tls', '-e', `
    const tls = require('tls');
    const srv = tls.createServer({ key: process.env.KEY, cert: process.env.CERT }, (s) => s.end());
    srv.listen(0, '127.0.0.1', () => {
      const c = tls.connect({ port: srv.address().port, host: '127.0.0.1', rejectUnauthorized: false });
      c.resume();
      c.on('close', () => srv.close());
    });
  `], { env: { ...process.env, KEY: server.key, CERT: server.pem } });
  const stderr = child.stderr.toString();
  assert.strictEqual(stderr.match(/Enabling --trace-tls can expose sensitive data/g).length, 1);
  assert.match(stderr, /ClientHello/);
  assert.match(stderr, /ServerHello/);
}

main().then(() => console.log('ok'));
