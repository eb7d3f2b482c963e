'use strict';
// Alternative names print so that the joined list splits at ", " without
// doubt: unsafe values become JSON string literals, directory names come
// in RFC 2253 form, addresses in full, unknown other names as unsupported.

const assert = require('assert');
const { X509Certificate } = require('crypto');
const { openssl, write, file } = require('./pki');

const cases = [
  ['DNS.1 = "comma,name"', 'DNS:"comma\\u002cname"', ['DNS:comma,name']],
  ['DNS.1 = plain.example', 'DNS:plain.example', null],
  ['IP.1 = 2001:db8:0:0:0:0:0:1', 'IP Address:2001:DB8:0:0:0:0:0:1', null],
  ['IP.1 = 192.0.2.7', 'IP Address:192.0.2.7', null],
  ['email.1 = a@example.com', 'email:a@example.com', null],
  ['URI.1 = http://example.com/a,b', 'URI:"http://example.com/a\\u002cb"',
   ['URI:http://example.com/a,b']],
  ['RID.1 = 1.2.3.4.5', 'Registered ID:1.2.3.4.5', null],
  ['otherName.1 = 1.3.6.1.4.1.311.20.2.3;UTF8:upn@example.com',
   'othername:UPN:upn@example.com', null],
  ['otherName.1 = 1.2.3.4;UTF8:unknown', 'othername:<unsupported>', null],
  // Bytes above 0x7f: escaped in a DNS name, kept in a UTF-8 other name
  // (openssl encodes the configuration's UTF-8 once more).
  ['DNS.1 = caf\u00e9', 'DNS:"caf\\u00c3\\u00a9"', ['DNS:caf\u00c3\u00a9']],
  ['otherName.1 = 1.3.6.1.4.1.311.20.2.3;UTF8:caf\u00e9',
   'othername:UPN:caf\u00c3\u00a9', null],
  ['dirName.1 = dir', 'DirName:"CN=Dir\\\\\\u002c Name"', ['DirName:CN=Dir\\, Name']],
];

let n = 0;
for (const [line, expected, parsed] of cases) {
  const name = `alt-${n++}`;
  write(`${name}.cnf`, [
    '[req]', 'distinguished_name = dn', '[dn]', '[ext]',
    'subjectAltName = @alt', '[alt]', line, '[dir]', 'CN = Dir, Name', '',
  ].join('\n'));
  openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
           '-nodes', '-subj', '/CN=alt', '-config', file(`${name}.cnf`),
           '-extensions', 'ext', '-keyout', file(`${name}.key`),
           '-out', file(`${name}.pem`)]);
  const cert = new X509Certificate(openssl(['x509', '-in', file(`${name}.pem`)]));
  assert.strictEqual(cert.subjectAltName, expected, line);
  assert.strictEqual(cert.toLegacyObject().subjectaltname, expected, line);
  // A quoted entry is a JSON string holding the prefix and the value.
  if (parsed) {
    const quoted = expected.slice(expected.indexOf('"'));
    const prefix = expected.slice(0, expected.indexOf('"'));
    assert.deepStrictEqual([prefix + JSON.parse(quoted)], parsed, line);
  }
}

// Without the extension the property is absent.
{
  const bare = new X509Certificate(openssl([
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256',
    '-nodes', '-subj', '/CN=bare', '-keyout', file('bare.key'),
  ]));
  assert.strictEqual(bare.subjectAltName, undefined);
  assert.strictEqual(bare.infoAccess, undefined);
  assert.strictEqual(bare.keyUsage, undefined);
  const legacy = bare.toLegacyObject();
  assert(!('subjectaltname' in legacy));
  assert(!('infoAccess' in legacy));
  assert(!('ext_key_usage' in legacy));
}
