// Flags: --expose-internals --no-warnings
'use strict';
// The native secure context: protocol methods and versions, certificate
// chains and their issuers, keys, trust stores that stay per context, CRLs,
// PKCS#12, DH parameters, ciphers, ticket keys and the errors of each.

const assert = require('assert');
const fs = require('fs');
const { internalBinding } = require('internal/test/binding');
const { SecureContext, getRootCertificates } = internalBinding('crypto');
const { X509Certificate } = require('crypto');
const { openssl, file, makeCA, makeLeaf } = require('./pki');

// A context made by init(method, min, max), TLS_method by default.
function context(...args) {
  const sc = new SecureContext();
  sc.init(...(args.length ? args : ['TLS_method', 0, 0]));
  return sc;
}

const fingerprintOf = (der) => der && new X509Certificate(der).fingerprint256;

// A failure leaves nothing on OpenSSL's error queue: a later call that
// fails without an OpenSSL error reports its own text, not a stale one.
function assertQueueEmpty() {
  assert.throws(() => context().setSigalgs('NO-SUCH-ALG'),
                { message: 'Failed to set signature algorithms' });
}

// ---- init: methods and versions ---------------------------------------------
{
  const TLS1 = 0x301, TLS1_2 = 0x303, TLS1_3 = 0x304;
  const cases = [
    ['TLS_method', TLS1_2, TLS1_2, 0, TLS1_3],
    [undefined, TLS1, 0, TLS1, TLS1_3],
    [undefined, TLS1, TLS1_2, TLS1, TLS1_2],
    ['SSLv23_method', TLS1, TLS1_3, TLS1, TLS1_2],
    ['SSLv23_client_method', 0, 0, 0, TLS1_2],
    ['TLS_server_method', TLS1_3, TLS1_3, 0, TLS1_3],
    ['TLSv1_method', 0, 0, TLS1, TLS1],
    ['TLSv1_1_server_method', 0, 0, 0x302, 0x302],
    ['TLSv1_2_client_method', TLS1, TLS1_3, TLS1_2, TLS1_2],
  ];
  for (const [method, min, max, gotMin, gotMax] of cases) {
    const sc = context(method, min, max);
    assert.deepStrictEqual([sc.getMinProto(), sc.getMaxProto()], [gotMin, gotMax],
                           `${method} ${min} ${max}`);
  }
  const refused = [
    ['SSLv2_method', 'SSLv2 methods disabled'],
    ['SSLv3_client_method', 'SSLv3 methods disabled'],
    ['SSLv3_server_method', 'SSLv3 methods disabled'],
    ['TLSv1_3_method', 'Unknown method: TLSv1_3_method'],
    ['tls_method', 'Unknown method: tls_method'],
  ];
  for (const [method, message] of refused) {
    const sc = new SecureContext();
    assert.throws(() => sc.init(method, 0, 0),
                  { name: 'TypeError', code: 'ERR_TLS_INVALID_PROTOCOL_METHOD', message });
    // No context was made.
    assert.throws(() => sc.getMinProto(), { code: 'ERR_CRYPTO_INVALID_STATE' });
  }

  const sc = context();
  sc.setMinProto(TLS1_2);
  sc.setMaxProto(TLS1_2);
  assert.deepStrictEqual([sc.getMinProto(), sc.getMaxProto()], [TLS1_2, TLS1_2]);
  assert.strictEqual(typeof sc._external, 'object');
  sc.close();
  assert.throws(() => sc.setCiphers('HIGH'), { code: 'ERR_CRYPTO_INVALID_STATE' });
  assert.strictEqual(sc.getCertificate(), null);
  assert.strictEqual(SecureContext.kTicketKeyIVIndex, 4);
}

// ---- certificates, chains and issuers ---------------------------------------
const root = makeCA('root');
const inter = (() => {
  const leaf = makeLeaf('inter', 'root', {
    ext: ['basicConstraints=critical,CA:TRUE', 'keyUsage=critical,keyCertSign,cRLSign'],
  });
  return leaf;
})();
const leaf = makeLeaf('leaf', 'inter', { ext: ['subjectAltName=DNS:leaf.test'] });
const other = makeCA('other');
const fp = (cert) => new X509Certificate(cert.pem).fingerprint256;

{
  const cases = [
    ['leaf alone', leaf.pem, [], null],
    ['leaf and its issuer', leaf.pem + inter.pem, [], fp(inter)],
    ['issuer after an unrelated one', leaf.pem + other.pem + inter.pem, [], fp(inter)],
    ['leaf whose issuer is in the store', leaf.pem, [inter.pem], fp(inter)],
    ['chain first, then the store', leaf.pem + inter.pem, [other.pem], fp(inter)],
    ['as a Buffer', Buffer.from(leaf.pem + inter.pem), [], fp(inter)],
  ];
  for (const [name, cert, cas, issuer] of cases) {
    const sc = context();
    for (const ca of cas) sc.addCACert(ca);
    sc.setCert(cert);
    assert.strictEqual(fingerprintOf(sc.getCertificate()), fp(leaf), name);
    assert.strictEqual(fingerprintOf(sc.getIssuer()), issuer === null ? null : issuer, name);
  }

  const sc = context();
  assert.strictEqual(sc.getCertificate(), null);
  sc.setCert(leaf.pem + inter.pem);
  // A failed call leaves neither the old leaf nor its issuer.
  const bad = [
    ['not PEM', 'garbage', 'ERR_OSSL_PEM_NO_START_LINE'],
    ['truncated', leaf.pem.slice(0, 300), 'ERR_OSSL_PEM_BAD_END_LINE'],
    ['a broken chain certificate', leaf.pem + '-----BEGIN CERTIFICATE-----\nAAAA\n' +
      '-----END CERTIFICATE-----\n', undefined],
  ];
  for (const [name, text, code] of bad) {
    assert.throws(() => sc.setCert(text), (err) => {
      if (code) assert.strictEqual(err.code, code, name);
      assert.strictEqual(typeof err.library, 'string', name);
      return true;
    }, name);
    assert.strictEqual(sc.getCertificate(), null, name);
    assert.strictEqual(sc.getIssuer(), null, name);
    assertQueueEmpty();
  }
}

// ---- keys ----------------------------------------------------------------------
{
  const encrypted = openssl(['pkey', '-in', leaf.keyFile, '-aes-256-cbc', '-passout', 'pass:sesame']);
  const sc = context();
  sc.setCert(leaf.pem);
  sc.setKey(leaf.key);
  sc.setKey(Buffer.from(leaf.key));
  sc.setKey(encrypted, 'sesame');
  const bad = [
    ['wrong pass phrase', [encrypted, 'open'], 'ERR_OSSL_BAD_DECRYPT'],
    ['no pass phrase', [encrypted], undefined],
    ['not a key', ['garbage'], undefined],
    ['the key of another certificate', [other.key], 'ERR_OSSL_X509_KEY_VALUES_MISMATCH'],
  ];
  for (const [name, args, code] of bad) {
    assert.throws(() => sc.setKey(...args), (err) => {
      if (code) assert.strictEqual(err.code, code, name);
      assert.strictEqual(typeof err.reason, 'string', name);
      return true;
    }, name);
    assertQueueEmpty();
  }
}

// ---- trust stores stay per context ---------------------------------------------
{
  // The shared roots do not know `inter`; one context's CA is its own.
  const withCA = context();
  withCA.addRootCerts();
  withCA.addCACert(inter.pem);
  const plain = context();
  plain.addRootCerts();
  withCA.setCert(leaf.pem);
  plain.setCert(leaf.pem);
  assert.strictEqual(fingerprintOf(withCA.getIssuer()), fp(inter));
  assert.strictEqual(plain.getIssuer(), null);

  // A CRL, too, makes the context's own copy of the roots.
  openssl(['ca', '-gencrl', '-batch', '-config', writeCaConfig('inter'), '-out', file('inter.crl')]);
  const crl = fs.readFileSync(file('inter.crl'), 'latin1');
  const withCRL = context();
  withCRL.addRootCerts();
  withCRL.addCRL(crl);
  withCRL.addCRL(Buffer.from(crl));
  withCRL.addCACert(inter.pem);
  const later = context();
  later.addRootCerts();
  later.setCert(leaf.pem);
  assert.strictEqual(later.getIssuer(), null);

  for (const text of ['garbage', crl.slice(0, 100)]) {
    assert.throws(() => withCRL.addCRL(text),
                  { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Failed to parse CRL' });
    assertQueueEmpty();
  }
  // Unparsable CA text is skipped without a word.
  withCRL.addCACert('garbage');
  assertQueueEmpty();
}

function writeCaConfig(name) {
  fs.writeFileSync(file(`${name}.index`), '');
  fs.writeFileSync(file(`${name}.cnf`), [
    '[ca]', 'default_ca = this', '[this]',
    `database = ${file(`${name}.index`)}`,
    `certificate = ${file(`${name}.pem`)}`,
    `private_key = ${file(`${name}.key`)}`,
    'default_md = sha256', 'default_crl_days = 30', '',
  ].join('\n'));
  return file(`${name}.cnf`);
}

// ---- PKCS#12 -------------------------------------------------------------------
{
  const pfx = (pass) => {
    const out = file(`leaf-${pass || 'none'}.p12`);
    openssl(['pkcs12', '-export', '-in', leaf.certFile, '-inkey', leaf.keyFile,
             '-certfile', inter.certFile, '-passout', `pass:${pass}`, '-out', out]);
    return fs.readFileSync(out);
  };
  const withPass = pfx('sesame');
  const withoutPass = pfx('');
  const cases = [
    ['with a pass phrase', withPass, [Buffer.from('sesame')]],
    ['without one', withoutPass, []],
    ['with an empty one', withoutPass, [Buffer.alloc(0)]],
  ];
  for (const [name, data, pass] of cases) {
    const sc = context();
    sc.loadPKCS12(data, ...pass);
    assert.strictEqual(fingerprintOf(sc.getCertificate()), fp(leaf), name);
    assert.strictEqual(fingerprintOf(sc.getIssuer()), fp(inter), name);
  }

  const bad = [
    ['no argument', [], { code: 'ERR_MISSING_ARGS', message: 'PFX certificate argument is mandatory' }],
    ['not bytes', [42], { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Unable to load PFX certificate' }],
    ['pass phrase not bytes', [withPass, 'sesame'], { code: 'ERR_INVALID_ARG_TYPE', message: 'Pass phrase must be a buffer' }],
    ['wrong pass phrase', [withPass, Buffer.from('open')], { message: 'mac verify failure', code: 'ERR_OSSL_PKCS12_MAC_VERIFY_FAILURE' }],
    ['missing pass phrase', [withPass], { message: 'mac verify failure' }],
    ['truncated', [withPass.subarray(0, 100)], { name: 'Error' }],
    ['not PKCS#12', [Buffer.from('garbage')], { name: 'Error' }],
  ];
  const sc = context();
  for (const [name, args, error] of bad) {
    sc.setCert(leaf.pem);
    assert.throws(() => sc.loadPKCS12(...args), error, name);
    assertQueueEmpty();
  }
  assert.strictEqual(sc.getCertificate(), null);
}

// ---- DH parameters, curves, ciphers, signature algorithms ----------------------
{
  const dh = (bits) => {
    openssl(['dhparam', '-dsaparam', '-out', file(`dh${bits}.pem`), String(bits)]);
    return fs.readFileSync(file(`dh${bits}.pem`), 'latin1');
  };
  const sc = context();
  assert.strictEqual(sc.setDHParam(dh(2048)), undefined);
  assert.strictEqual(sc.setDHParam('no parameters here'), undefined);
  assert.throws(() => sc.setDHParam(dh(512)),
                { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE',
                  message: 'DH parameter is less than 1024 bits' });
  // Debian's OpenSSL refuses 1024-bit groups at its default level 2.
  const dh1024 = dh(1024);
  assert.throws(() => sc.setDHParam(dh1024),
                { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Error setting temp DH parameter' });
  sc.setCiphers('DEFAULT@SECLEVEL=1');
  assert.strictEqual(sc.setDHParam(dh1024), 'DH parameter is less than 2048 bits');
  assertQueueEmpty();

  sc.setECDHCurve('auto');
  sc.setECDHCurve('P-256:X25519');
  assert.throws(() => sc.setECDHCurve('no-such-curve'),
                { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Failed to set ECDH curve' });
  sc.setCiphers('');
  sc.setCiphers('ECDHE-RSA-AES128-GCM-SHA256');
  assert.throws(() => sc.setCiphers('NO-SUCH-CIPHER'), { code: 'ERR_SSL_NO_CIPHER_MATCH' });
  sc.setCipherSuites('TLS_AES_128_GCM_SHA256');
  assert.throws(() => sc.setCipherSuites('NO_SUCH_SUITE'), { code: 'ERR_SSL_NO_CIPHER_MATCH' });
  sc.setSigalgs('ECDSA+SHA256:RSA-PSS+SHA256');
  assertQueueEmpty();
  sc.setOptions(0x4000);
  sc.setSessionIdContext('a'.repeat(32));
  assert.throws(() => sc.setSessionIdContext('a'.repeat(33)),
                { name: 'TypeError', message: /ssl session id context too long/ });
  sc.setSessionTimeout(300);
  assertQueueEmpty();
}

// ---- ticket keys and engines ---------------------------------------------------
{
  const sc = context();
  const first = sc.getTicketKeys();
  assert.strictEqual(first.length, 48);
  assert.notDeepStrictEqual(first, context().getTicketKeys());
  const keys = Buffer.from(Array.from({ length: 48 }, (_, i) => i));
  assert.strictEqual(sc.setTicketKeys(keys), true);
  assert.deepStrictEqual(sc.getTicketKeys(), keys);
  sc.enableTicketKeyCallback();

  assert.throws(() => sc.setEngineKey('key', 'no-such-engine'), Error);
  assert.throws(() => sc.setClientCertEngine('no-such-engine'), Error);
  assertQueueEmpty();
}

// ---- the compiled-in roots --------------------------------------------------------
{
  const roots = getRootCertificates();
  assert.strictEqual(roots.length, 140);
  assert.notStrictEqual(roots, getRootCertificates());
  const fingerprints = new Set();
  for (const pem of roots) {
    assert(pem.startsWith('-----BEGIN CERTIFICATE-----\n'));
    assert(pem.endsWith('-----END CERTIFICATE-----\n'));
    const cert = new X509Certificate(pem);
    assert.strictEqual(cert.ca, true);
    fingerprints.add(cert.fingerprint256);
  }
  assert.strictEqual(fingerprints.size, 140);
}
