'use strict';
// Every field of crypto.X509Certificate against what `openssl x509` prints
// for the same file, for RSA, EC and Ed25519 certificates.

const assert = require('assert');
const crypto = require('crypto');
const { X509Certificate } = crypto;
const { execFileSync } = require('child_process');
const { openssl, makeCA, makeLeaf } = require('./pki');

const derOf = (certFile) =>
  execFileSync('openssl', ['x509', '-in', certFile, '-outform', 'DER']);

// openssl indents the lines of multi-line values.
const lines = (text) => text.split('\n').map((l) => l.trim()).filter(Boolean);
const after = (text, prefix) => {
  const line = text.split('\n').find((l) => l.startsWith(prefix));
  assert(line, `no ${prefix} in ${text}`);
  return line.slice(prefix.length);
};

const leafExtensions = [
  'subjectAltName=DNS:www.example.com,DNS:*.example.org,IP:127.0.0.1,' +
    'IP:2001:db8::1,email:admin@example.com,URI:http://example.com/x',
  'authorityInfoAccess=OCSP;URI:http://ocsp.example.com/,' +
    'caIssuers;URI:http://ca.example.com/ca.pem',
  'extendedKeyUsage=serverAuth,clientAuth',
  'basicConstraints=CA:FALSE',
];

for (const type of ['rsa', 'ec', 'ed25519']) {
  const ca = makeCA(`ca-${type}`, type);
  const leaf = makeLeaf(`leaf-${type}`, ca.name, {
    type,
    subj: '/C=US/O=Example, Inc./OU=one/OU=two/CN=www.example.com',
    ext: leafExtensions,
  });
  const x509 = (args) => openssl(['x509', '-in', leaf.certFile, ...args]);
  const der = derOf(leaf.certFile);

  for (const input of [leaf.pem, Buffer.from(leaf.pem), der]) {
    const cert = new X509Certificate(input);

    const nameopt = ['-nameopt', 'esc_2253,esc_ctrl,utf8,sep_multiline,sname'];
    assert.deepStrictEqual(lines(cert.subject),
                           lines(x509(['-noout', '-subject', ...nameopt])).slice(1));
    assert.deepStrictEqual(lines(cert.issuer),
                           lines(x509(['-noout', '-issuer', ...nameopt])).slice(1));
    assert.strictEqual(cert.subjectAltName,
                       lines(x509(['-noout', '-ext', 'subjectAltName']))[1]);
    assert.deepStrictEqual(lines(cert.infoAccess),
                           lines(x509(['-noout', '-ext', 'authorityInfoAccess'])).slice(1));
    const dates = x509(['-noout', '-dates']);
    assert.strictEqual(cert.validFrom, after(dates, 'notBefore='));
    assert.strictEqual(cert.validTo, after(dates, 'notAfter='));
    for (const [getter, md] of [['fingerprint', 'sha1'], ['fingerprint256', 'sha256'],
                                ['fingerprint512', 'sha512']]) {
      assert.strictEqual(cert[getter],
                         after(x509(['-noout', '-fingerprint', `-${md}`]), `${md} Fingerprint=`));
    }
    assert.strictEqual(cert.serialNumber, after(x509(['-noout', '-serial']), 'serial='));
    assert.deepStrictEqual(cert.keyUsage, ['1.3.6.1.5.5.7.3.1', '1.3.6.1.5.5.7.3.2']);
    assert.strictEqual(cert.ca, false);
    assert.strictEqual(cert.toString(), x509([]));
    assert.strictEqual(cert.toJSON(), cert.toString());
    assert.deepStrictEqual(cert.raw, der);
    assert.strictEqual(cert.publicKey.export({ type: 'spki', format: 'pem' }),
                       x509(['-noout', '-pubkey']));
    assert.strictEqual(cert.issuerCertificate, undefined);

    // Issuance, keys and signatures.
    const caCert = new X509Certificate(ca.pem);
    assert.strictEqual(caCert.ca, true);
    assert.strictEqual(cert.checkIssued(caCert), true);
    assert.strictEqual(caCert.checkIssued(cert), false);
    assert.strictEqual(caCert.checkIssued(caCert), true);
    assert.strictEqual(cert.verify(caCert.publicKey), true);
    assert.strictEqual(cert.verify(cert.publicKey), false);
    assert.strictEqual(cert.checkPrivateKey(crypto.createPrivateKey(leaf.key)), true);
    assert.strictEqual(cert.checkPrivateKey(crypto.createPrivateKey(ca.key)), false);

    // The legacy object: its fields in order, and the key rows by type.
    const legacy = cert.toLegacyObject();
    const keyRows = {
      rsa: ['modulus', 'bits', 'exponent', 'pubkey'],
      ec: ['bits', 'pubkey', 'asn1Curve', 'nistCurve'],
      ed25519: [],
    }[type];
    assert.deepStrictEqual(Object.keys(legacy), [
      'subject', 'issuer', 'subjectaltname', 'infoAccess', 'ca', ...keyRows,
      'valid_from', 'valid_to', 'fingerprint', 'fingerprint256',
      'fingerprint512', 'ext_key_usage', 'serialNumber', 'raw',
    ]);
    assert.deepStrictEqual({ ...legacy.subject }, {
      C: 'US', O: 'Example, Inc.', OU: ['one', 'two'], CN: 'www.example.com',
    });
    assert.strictEqual(Object.getPrototypeOf(legacy.subject), null);
    assert.strictEqual(legacy.subjectaltname, cert.subjectAltName);
    assert.strictEqual(legacy.valid_to, cert.validTo);
    assert.strictEqual(legacy.fingerprint256, cert.fingerprint256);
    assert.deepStrictEqual(legacy.raw, cert.raw);
    if (type === 'rsa') {
      assert.strictEqual(legacy.modulus, after(x509(['-noout', '-modulus']), 'Modulus='));
      assert.strictEqual(legacy.bits, 2048);
      assert.strictEqual(legacy.exponent, '0x10001');
      assert.deepStrictEqual(legacy.pubkey,
                             cert.publicKey.export({ type: 'spki', format: 'der' }));
    } else if (type === 'ec') {
      assert.strictEqual(legacy.bits, 256);
      assert.strictEqual(legacy.asn1Curve, 'prime256v1');
      assert.strictEqual(legacy.nistCurve, 'P-256');
      assert.strictEqual(legacy.pubkey.length, 65);
    }
  }
}

// checkHost, checkEmail and checkIP with their options.
{
  const ca = makeCA('ca-names');
  const leaf = makeLeaf('leaf-names', ca.name, {
    subj: '/CN=subject.example.net',
    ext: ['subjectAltName=DNS:*.example.org,DNS:w*.example.com,DNS:single.test,' +
          'email:admin@example.com,IP:10.0.0.1,IP:2001:db8::1'],
  });
  const cert = new X509Certificate(leaf.pem);
  const none = new X509Certificate(makeLeaf('leaf-cn-only', ca.name, {
    subj: '/CN=subject.example.net',
  }).pem);
  const cases = [
    [cert, 'a.example.org', undefined, '*.example.org'],
    [cert, 'a.example.org', { wildcards: false }, undefined],
    [cert, 'a.b.example.org', undefined, undefined],
    [cert, 'a.b.example.org', { multiLabelWildcards: true }, '*.example.org'],
    [cert, 'www.example.com', undefined, 'w*.example.com'],
    [cert, 'www.example.com', { partialWildcards: false }, undefined],
    [cert, 'SINGLE.test', undefined, 'single.test'],
    // With alternative names the subject is only read when asked to.
    [cert, 'subject.example.net', undefined, undefined],
    [cert, 'subject.example.net', { subject: 'always' }, 'subject.example.net'],
    [none, 'subject.example.net', undefined, 'subject.example.net'],
    [none, 'subject.example.net', { subject: 'never' }, undefined],
  ];
  for (const [c, name, options, expected] of cases)
    assert.strictEqual(c.checkHost(name, options), expected, `${name} ${JSON.stringify(options)}`);

  assert.strictEqual(cert.checkEmail('admin@example.com'), 'admin@example.com');
  assert.strictEqual(cert.checkEmail('other@example.com'), undefined);
  assert.strictEqual(cert.checkIP('10.0.0.1'), '10.0.0.1');
  assert.strictEqual(cert.checkIP('2001:db8:0::1'), '2001:db8:0::1');
  assert.strictEqual(cert.checkIP('10.0.0.2'), undefined);

  const bad = [
    [() => cert.checkIP('not an address'), { code: 'ERR_INVALID_ARG_VALUE', message: 'Invalid IP' }],
    [() => cert.checkHost('a\0b.example.org'), { code: 'ERR_INVALID_ARG_VALUE', message: 'Invalid name' }],
    [() => cert.checkHost(1), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => cert.checkHost('x', { subject: 'sometimes' }), { code: 'ERR_INVALID_ARG_VALUE' }],
    [() => cert.checkHost('x', { wildcards: 'no' }), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => cert.checkIssued({}), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => cert.checkPrivateKey(cert.publicKey), { code: 'ERR_INVALID_ARG_VALUE' }],
    [() => cert.verify(crypto.createPrivateKey(leaf.key)), { code: 'ERR_INVALID_ARG_VALUE' }],
    [() => cert.verify('key'), { code: 'ERR_INVALID_ARG_TYPE' }],
  ];
  for (const [fn, error] of bad) assert.throws(fn, error);
}

// Input that is neither one PEM certificate nor DER.
{
  const ca = makeCA('ca-input');
  const second = makeLeaf('leaf-second', ca.name);
  const der = derOf(ca.certFile);
  // Two PEM certificates: the first counts.
  assert.strictEqual(new X509Certificate(ca.pem + second.pem).subject,
                     new X509Certificate(ca.pem).subject);
  const pemError = { code: 'ERR_OSSL_PEM_NO_START_LINE', library: 'PEM routines',
                     reason: 'no start line' };
  for (const input of ['', 'garbage', der.subarray(0, der.length - 10),
                       Buffer.from(ca.pem.slice(0, 200))]) {
    assert.throws(() => new X509Certificate(input), (err) => {
      assert.strictEqual(typeof err.code, 'string');
      assert.match(err.code, /^ERR_OSSL_/);
      return true;
    });
  }
  assert.throws(() => new X509Certificate('garbage'), pemError);
  for (const input of [1, {}, null, undefined])
    assert.throws(() => new X509Certificate(input), { code: 'ERR_INVALID_ARG_TYPE' });
}
