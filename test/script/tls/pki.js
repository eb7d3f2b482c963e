'use strict';
// Certificates, keys, CRLs and PKCS#12 files made by openssl in a temporary
// tree, for the certificate and secure-context tests.

const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { tempTree } = require('../common');

const { root, write } = tempTree('vorn-pki-');
const file = (name) => path.join(root, name);

function openssl(args, input) {
  return execFileSync('openssl', args, {
    input, cwd: root, stdio: ['pipe', 'pipe', 'pipe'],
  }).toString('latin1');
}

const keyArgs = {
  rsa: ['-newkey', 'rsa:2048'],
  ec: ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256'],
  ed25519: ['-newkey', 'ed25519'],
};

// A self-signed CA named `name` with a key of `type`.
function makeCA(name, type = 'rsa') {
  openssl(['req', '-x509', ...keyArgs[type], '-nodes', '-days', '30',
           '-subj', `/O=Vorn Test/CN=${name}`,
           '-addext', 'basicConstraints=critical,CA:TRUE',
           '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
           '-keyout', file(`${name}.key`), '-out', file(`${name}.pem`)]);
  return read(name);
}

// Serials whose first byte has its high bit set, as DER then pads them.
let serial = 1;

// A certificate for `name` issued by the CA `issuer`, with the extension
// lines `ext` (openssl's configuration syntax).
function makeLeaf(name, issuer, { type = 'rsa', subj, ext = [] } = {}) {
  openssl(['req', '-new', ...keyArgs[type], '-nodes',
           '-subj', subj || `/CN=${name}`,
           '-keyout', file(`${name}.key`), '-out', file(`${name}.csr`)]);
  write(`${name}.ext`, ext.join('\n') + '\n');
  openssl(['x509', '-req', '-in', file(`${name}.csr`),
           '-CA', file(`${issuer}.pem`), '-CAkey', file(`${issuer}.key`),
           '-set_serial', `0x${(0x8f00000000 + serial++).toString(16)}`,
           '-days', '30', '-extfile', file(`${name}.ext`),
           '-out', file(`${name}.pem`)]);
  return read(name);
}

function read(name) {
  return {
    name,
    pem: fs.readFileSync(file(`${name}.pem`), 'latin1'),
    key: fs.readFileSync(file(`${name}.key`), 'latin1'),
    certFile: file(`${name}.pem`),
    keyFile: file(`${name}.key`),
  };
}

module.exports = { root, file, write, openssl, makeCA, makeLeaf };
