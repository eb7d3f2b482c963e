'use strict';
// A small PKI for connection tests (a CA, a server certificate for
// localhost and 127.0.0.1, a client certificate, a second server name) and
// helpers that run a server and a client to completion.

const assert = require('assert');
const { createHook } = require('async_hooks');
const tls = require('tls');
const { makeCA, makeLeaf, file } = require('./pki');

const ca = makeCA('conn-ca', 'ec');
const server = makeLeaf('conn-server', 'conn-ca', {
  type: 'ec', ext: ['subjectAltName=DNS:localhost,IP:127.0.0.1'],
});
const other = makeLeaf('conn-other', 'conn-ca', {
  type: 'ec', ext: ['subjectAltName=DNS:other.example.test,DNS:*.wild.example.test'],
});
const client = makeLeaf('conn-client', 'conn-ca', {
  type: 'ec', subj: '/CN=vorn client', ext: ['extendedKeyUsage=clientAuth'],
});

function listen(options, onSecure) {
  const srv = tls.createServer({ key: server.key, cert: server.pem, ...options }, onSecure);
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve(srv)));
}

function connect(srv, options = {}) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({
      port: srv.address().port, host: '127.0.0.1', servername: 'localhost', ca: ca.pem, ...options,
    }, () => resolve(socket));
    socket.once('error', reject);
  });
}

function once(emitter, event) {
  return new Promise((resolve) => emitter.once(event, (...args) => resolve(args)));
}

function readAll(socket) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('end', () => resolve(Buffer.concat(chunks)));
    socket.on('error', reject);
  });
}

// TLSWrap objects made and not yet freed, followed from the first call of
// checkNothingLeft on (the hook costs every async resource a little).
const liveWraps = new Set();
let wrapHook;

// What a test group must not leave behind: TLSWrap objects, the external
// memory that connections and their buffers report, and handles. Without
// arguments it returns the present counts, to pass back after the group.
// Needs --expose-gc.
async function checkNothingLeft(before, group) {
  if (!wrapHook) {
    wrapHook = createHook({
      init(id, type) { if (type === 'TLSWRAP') liveWraps.add(id); },
      destroy(id) { liveWraps.delete(id); },
    }).enable();
  }
  // Closed sockets free their SSL on a later turn, and unreachable wrappers
  // with a collection; a loaded machine may take a while to deliver the
  // last closes, so the counts get two seconds to come back.
  const deadline = Date.now() + 2000;
  let now;
  for (let round = 1; ; round++) {
    await new Promise((resolve) => setTimeout(resolve, 1));
    globalThis.gc();
    await new Promise((resolve) => setImmediate(resolve));
    now = {
      wraps: liveWraps.size,
      external: process.memoryUsage().external,
      handles: process._getActiveHandles().filter((h) => !h._isStdio).length,
    };
    if (!before) {
      if (round === 3) break;
      continue;
    }
    if (Date.now() > deadline) break;
    if (now.wraps === before.wraps && now.external === before.external &&
        now.handles === before.handles) break;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  if (before) assert.deepStrictEqual(now, before, `left behind by ${group}`);
  return now;
}

module.exports = {
  ca, server, other, client, file, listen, connect, once, readAll, checkNothingLeft,
};
