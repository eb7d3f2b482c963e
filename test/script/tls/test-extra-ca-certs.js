// Flags: --expose-internals --no-warnings
'use strict';
// VORN_EXTRA_CA_CERTS: read once at start-up into the shared root store,
// with a warning for a file that does not load; contexts that make their
// own copy of the store keep trusting its certificates.

const assert = require('assert');
const fs = require('fs');
const { spawnSync } = require('child_process');
const { X509Certificate } = require('crypto');
const { file, write, makeCA, makeLeaf } = require('./pki');

if (process.argv[2] === 'child') {
  const { internalBinding } = require('internal/test/binding');
  const { SecureContext, isExtraRootCertsFileLoaded, getRootCertificates } =
    internalBinding('crypto');
  const issuerOf = (leafPem, privateCopy) => {
    const sc = new SecureContext();
    sc.init('TLS_method', 0, 0);
    sc.addRootCerts();
    if (privateCopy) sc.addCACert(privateCopy);
    sc.setCert(leafPem);
    const der = sc.getIssuer();
    return der && new X509Certificate(der).subject;
  };
  const leaves = JSON.parse(process.argv[3]);
  console.log(JSON.stringify({
    loaded: isExtraRootCertsFileLoaded(),
    roots: getRootCertificates().length,
    shared: leaves.map((pem) => issuerOf(pem)),
    copied: leaves.map((pem) => issuerOf(pem, process.argv[4])),
  }));
  return;
}

const ca1 = makeCA('extra-one');
const ca2 = makeCA('extra-two', 'ec');
const leaves = [makeLeaf('by-one', ca1.name).pem, makeLeaf('by-two', ca2.name).pem];
const unrelated = makeCA('unrelated');
const subject1 = new X509Certificate(ca1.pem).subject;
const subject2 = new X509Certificate(ca2.pem).subject;

const badBlock = '-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n';
const files = {
  two: write('two.pem', ca1.pem + ca2.pem),
  broken: write('broken.pem', ca1.pem + badBlock + ca2.pem),
  empty: write('empty.pem', ''),
  missing: file('no-such-file.pem'),
};
const warning = (name, text) =>
  `Warning: Ignoring extra certs from \`${name}\`, load failed: ${text}\n`;

const cases = [
  { name: 'two good certificates', env: files.two, stderr: '',
    loaded: true, shared: [subject1, subject2] },
  { name: 'a broken second certificate', env: files.broken,
    stderr: warning(files.broken, 'error:04800064:PEM routines::bad base64 decode'),
    loaded: false, shared: [subject1, null] },
  { name: 'a missing file', env: files.missing,
    stderr: warning(files.missing, 'error:80000002:system library::No such file or directory'),
    loaded: false, shared: [null, null] },
  { name: 'an empty file', env: files.empty, stderr: '', loaded: true, shared: [null, null] },
  { name: 'an empty name', env: '', stderr: '', loaded: false, shared: [null, null] },
  { name: 'the variable unset', env: undefined, stderr: '', loaded: false, shared: [null, null] },
  { name: 'OpenSSL\'s default locations', env: files.two, flags: ['--use-openssl-ca'],
    stderr: '', loaded: true, shared: [subject1, subject2] },
];

for (const c of cases) {
  const env = { ...process.env };
  delete env.VORN_EXTRA_CA_CERTS;
  if (c.env !== undefined) env.VORN_EXTRA_CA_CERTS = c.env;
  const child = spawnSync(process.execPath, [
    ...(c.flags || []), '--expose-internals', '--no-warnings', __filename, 'child',
    JSON.stringify(leaves), unrelated.pem,
  ], { env, encoding: 'utf8' });
  assert.strictEqual(child.status, 0, `${c.name}: ${child.stderr}`);
  assert.strictEqual(child.stderr, c.stderr, c.name);
  const got = JSON.parse(child.stdout);
  assert.strictEqual(got.loaded, c.loaded, c.name);
  assert.strictEqual(got.roots, 140, c.name);
  assert.deepStrictEqual(got.shared, c.shared, c.name);
  // A context's private copy of the store keeps the extra certificates.
  assert.deepStrictEqual(got.copied, c.shared, c.name);
}
assert(fs.existsSync(files.two));
