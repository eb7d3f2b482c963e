'use strict';
// X509Certificate objects cross to other threads as clones that share the
// parsed certificate: the same fields and checks, no issuer chain.

const assert = require('assert');
const fs = require('fs');
const { X509Certificate } = require('crypto');
const { Worker, MessageChannel, receiveMessageOnPort } = require('worker_threads');
const { mustCall } = require('../common');
const { makeCA, makeLeaf } = require('./pki');

const ca = makeCA('clone-ca', 'ec');
const leaf = makeLeaf('clone-leaf', ca.name, {
  type: 'ec', subj: '/CN=www.example.com', ext: ['subjectAltName=DNS:www.example.com'],
});
const cert = new X509Certificate(fs.readFileSync(leaf.certFile));
const facts = (c) => [c.fingerprint256, c.subject, c.serialNumber, c.validTo,
                      c.checkHost('www.example.com'), c.issuerCertificate];

// In this thread: structuredClone and a message port.
const cloned = structuredClone(cert);
assert.notStrictEqual(cloned, cert);
assert.ok(cloned instanceof X509Certificate);
assert.strictEqual(cloned.constructor, X509Certificate);
assert.deepStrictEqual(facts(cloned), facts(cert));
assert.strictEqual(cloned.toString(), cert.toString());
{
  const { port1, port2 } = new MessageChannel();
  port1.postMessage({ certs: [cert, cert] });
  const { message } = receiveMessageOnPort(port2);
  assert.deepStrictEqual(facts(message.certs[0]), facts(cert));
  // One object sent twice arrives as one object.
  assert.strictEqual(message.certs[0], message.certs[1]);
  port1.close();
}

// In a worker, which checks what it got and sends a clone back.
const worker = new Worker(`
  const { parentPort } = require('worker_threads');
  const { X509Certificate } = require('crypto');
  parentPort.once('message', (cert) => {
    parentPort.postMessage({
      isCert: cert instanceof X509Certificate,
      fingerprint256: cert.fingerprint256,
      issuer: cert.issuerCertificate,
      back: cert,
    });
  });`, { eval: true });
worker.postMessage(cert);
worker.once('message', mustCall((m) => {
  assert.strictEqual(m.isCert, true);
  assert.strictEqual(m.fingerprint256, cert.fingerprint256);
  assert.strictEqual(m.issuer, undefined);
  assert.deepStrictEqual(facts(m.back), facts(cert));
  worker.terminate();
}));
