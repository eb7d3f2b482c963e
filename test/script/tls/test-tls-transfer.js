'use strict';
// Flags: --expose-gc
// Timeout: 240
// Every byte in order: 1 GiB each way at once through one connection with
// readers that pause at random, TLS over pipe handles, and a server that
// reads a whole ClientHello before handing the socket over to TLS. Nothing
// of a connection is left after each group.

const assert = require('assert');
const crypto = require('crypto');
const net = require('net');
const path = require('path');
const tls = require('tls');
const { tempTree } = require('../common');
const { ca, server, listen, connect, once, readAll, checkNothingLeft } = require('./tls-helpers');

const source = crypto.randomBytes(1 << 20);

// Writes `total` bytes of `source` in pieces of random size, honouring
// back-pressure, then ends; resolves to their digest.
function send(socket, total) {
  return new Promise((resolve) => {
    const hash = crypto.createHash('sha256');
    let sent = 0;
    const pump = () => {
      while (sent < total) {
        const at = sent % source.length;
        const n = Math.min(total - sent, source.length - at, 1 + Math.floor(Math.random() * 200000));
        const piece = source.subarray(at, at + n);
        hash.update(piece);
        sent += n;
        if (!socket.write(piece)) return socket.once('drain', pump);
      }
      socket.end(() => resolve(hash.digest('hex')));
    };
    pump();
  });
}

// Reads to the end, now and then pausing for a few milliseconds; resolves
// to the byte count and digest of what arrived.
function receive(socket) {
  return new Promise((resolve, reject) => {
    const hash = crypto.createHash('sha256');
    let length = 0;
    socket.on('data', (d) => {
      hash.update(d);
      length += d.length;
      if (Math.random() < 1 / 256) {
        socket.pause();
        setTimeout(() => socket.resume(), Math.floor(Math.random() * 4));
      }
    });
    socket.on('end', () => resolve({ length, digest: hash.digest('hex') }));
    socket.on('error', reject);
  });
}

// Both peers send and receive `total` bytes at once.
async function bothWays(srv, client, total) {
  const [serverSide] = await once(srv, 'secureConnection');
  const [up, upSent, down, downSent] = await Promise.all([
    receive(serverSide), send(client, total), receive(client), send(serverSide, total),
  ]);
  assert.deepStrictEqual(up, { length: total, digest: upSent });
  assert.deepStrictEqual(down, { length: total, digest: downSent });
  return serverSide;
}

async function gigabyteEachWay() {
  const srv = await listen({ allowHalfOpen: true });
  const c = await connect(srv, { allowHalfOpen: true });
  // The client may close before the server has read its last bytes.
  const closed = once(c, 'close');
  await bothWays(srv, c, 1 << 30);
  await closed;
  srv.close();
}

// The same over a Unix domain socket: the wrapper sits on Pipe handles at
// both ends.
async function overPipes() {
  const { root } = tempTree('vorn-tls-pipe-');
  const socketPath = path.join(root, 'tls.sock');
  const srv = tls.createServer({ key: server.key, cert: server.pem, allowHalfOpen: true });
  await new Promise((r) => srv.listen(socketPath, r));
  const c = tls.connect({ path: socketPath, servername: 'localhost', ca: ca.pem, allowHalfOpen: true });
  await once(c, 'secureConnect');
  assert.strictEqual(c.authorized, true);
  assert.strictEqual(c._handle._parent.constructor.name, 'Pipe');
  const closed = once(c, 'close');
  const serverSide = await bothWays(srv, c, 16 << 20);
  assert.strictEqual(serverSide._handle, null);
  await closed;

  // A short exchange, and the server's error for a peer that is not TLS.
  const echo = tls.createServer({ key: server.key, cert: server.pem }, (s) => s.pipe(s));
  const echoPath = path.join(root, 'echo.sock');
  await new Promise((r) => echo.listen(echoPath, r));
  const e = tls.connect({ path: echoPath, servername: 'localhost', ca: ca.pem });
  await once(e, 'secureConnect');
  e.end('over a pipe');
  assert.strictEqual((await readAll(e)).toString(), 'over a pipe');
  const failed = once(echo, 'tlsClientError');
  const raw = net.connect(echoPath, () => raw.write('GET / HTTP/1.1\r\n\r\n'));
  raw.on('error', () => {});
  raw.resume();
  assert.match((await failed)[0].code, /^ERR_SSL_/);
  raw.destroy();
  echo.close();
  srv.close();
}

// The bytes of TLS records still to come for a complete handshake message
// at the start of `buf`, or 0 when it is all there.
function missingHello(buf) {
  let at = 0;
  let payload = 0;
  while (at + 5 <= buf.length) {
    const length = buf.readUInt16BE(at + 3);
    if (at + 5 + length > buf.length) break;
    payload += length;
    at += 5 + length;
  }
  if (payload < 4) return 1;
  const first = buf.subarray(5, 9);
  const needed = 4 + ((first[1] << 16) | (first[2] << 8) | first[3]);
  return payload >= needed ? 0 : needed - payload;
}

// A server that reads the whole ClientHello (spread over several records by
// a long ALPN list) before wrapping the socket: the wrapper is handed all of
// it at once, and the handshake sees every byte in order.
async function helloReadFirst() {
  const secureContext = tls.createSecureContext({ key: server.key, cert: server.pem });
  const protocols = Array.from({ length: 240 }, (_, i) => `${i}`.padEnd(255, String.fromCharCode(97 + i % 26)));
  const helloSizes = [];
  const tlsServers = [];
  const srv = net.createServer((raw) => {
    const chunks = [];
    raw.on('data', function collect(d) {
      chunks.push(d);
      const hello = Buffer.concat(chunks);
      if (missingHello(hello) !== 0) return;
      raw.removeListener('data', collect);
      raw.pause();
      raw.unshift(hello);
      helloSizes.push(hello.length);
      const s = new tls.TLSSocket(raw, {
        isServer: true, secureContext, ALPNProtocols: [protocols[protocols.length - 1]],
      });
      tlsServers.push(s);
      s.on('secure', () => s.end(`${s.alpnProtocol === protocols[protocols.length - 1]}`));
    });
  });
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const c = await connect(srv, { ALPNProtocols: protocols });
  assert.strictEqual(c.alpnProtocol, protocols[protocols.length - 1]);
  assert.strictEqual((await readAll(c)).toString(), 'true');
  assert.ok(helloSizes[0] > 60000, `hello of ${helloSizes[0]} bytes`);
  await once(c, 'close');
  await Promise.all(tlsServers.map((s) => s.destroyed || once(s, 'close')));
  srv.close();
}

async function main() {
  for (const group of [gigabyteEachWay, overPipes, helloReadFirst]) {
    const before = await checkNothingLeft();
    await group();
    await checkNothingLeft(before, group.name);
  }
}

main().then(() => console.log('ok'));
