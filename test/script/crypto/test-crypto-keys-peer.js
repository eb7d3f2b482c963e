'use strict';
// Key objects against openssl: keys that openssl makes, in every format it
// writes them, are read; unencrypted exports equal openssl's bytes; what is
// written encrypted, openssl reads back.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { tempTree } = require('../common');

const { root } = tempTree('vorn-keys-');
const file = (name) => path.join(root, name);

function openssl(args, input) {
  return execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'pipe'] });
}

// Parameters that take a while to make are made once.
openssl(['genpkey', '-genparam', '-algorithm', 'DSA', '-pkeyopt', 'dsa_paramgen_bits:1024',
         '-out', file('dsa-params.pem')]);

const types = [
  ['rsa', ['-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:1024'], 'rsa'],
  ['rsa-pss', ['-algorithm', 'RSA-PSS', '-pkeyopt', 'rsa_keygen_bits:1024'], 'rsa-pss'],
  ['dsa', ['-paramfile', file('dsa-params.pem')], 'dsa'],
  ['p256', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'], 'ec'],
  ['p384', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'], 'ec'],
  ['p521', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-521'], 'ec'],
  ['k256', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:secp256k1'], 'ec'],
  ['ed25519', ['-algorithm', 'ED25519'], 'ed25519'],
  ['ed448', ['-algorithm', 'ED448'], 'ed448'],
  ['x25519', ['-algorithm', 'X25519'], 'x25519'],
  ['x448', ['-algorithm', 'X448'], 'x448'],
  ['dh', ['-algorithm', 'DH', '-pkeyopt', 'group:ffdhe2048'], 'dh'],
];

const pw = 'correct horse';

for (const [name, genArgs, asymmetricKeyType] of types) {
  const pemFile = file(`${name}.pem`);
  openssl(['genpkey', ...genArgs, '-out', pemFile]);
  const pkcs8Pem = fs.readFileSync(pemFile, 'latin1');
  const pkcs8Der = openssl(['pkcs8', '-topk8', '-nocrypt', '-in', pemFile, '-outform', 'DER']);
  const spkiPem = openssl(['pkey', '-in', pemFile, '-pubout']).toString('latin1');
  const spkiDer = openssl(['pkey', '-in', pemFile, '-pubout', '-outform', 'DER']);

  // Every way openssl hands over the private key.
  const privateInputs = [
    pkcs8Pem,
    Buffer.from(pkcs8Pem),
    { key: pkcs8Der, format: 'der', type: 'pkcs8' },
  ];
  for (const [cipherArgs, label] of [[['-v2', 'aes-256-cbc'], 'pbkdf2 aes-256-cbc'],
                                     [['-v2', 'camellia-128-cbc'], 'pbkdf2 camellia'],
                                     [['-scrypt'], 'scrypt']]) {
    const args = ['pkcs8', '-topk8', '-in', pemFile, ...cipherArgs, '-passout', `pass:${pw}`];
    const encPem = openssl(args).toString('latin1');
    const encDer = openssl([...args, '-outform', 'DER']);
    privateInputs.push({ key: encPem, passphrase: pw, label });
    privateInputs.push({ key: encDer, format: 'der', type: 'pkcs8', passphrase: pw, label });
    assert.throws(() => crypto.createPrivateKey(encPem),
                  { code: 'ERR_MISSING_PASSPHRASE',
                    message: 'Passphrase required for encrypted key' }, `${name} ${label}`);
    assert.throws(() => crypto.createPrivateKey({ key: encDer, format: 'der', type: 'pkcs8' }),
                  { code: 'ERR_MISSING_PASSPHRASE' });
    assert.throws(() => crypto.createPrivateKey({ key: encPem, passphrase: 'wrong' }),
                  (err) => err.code !== 'ERR_MISSING_PASSPHRASE' && err.library !== undefined);
  }
  // Traditional forms: PKCS#1 for RSA, SEC1 for EC, plain and encrypted.
  const traditional = asymmetricKeyType === 'rsa' || asymmetricKeyType === 'ec';
  if (traditional) {
    const trad = openssl(['pkey', '-in', pemFile, '-traditional']).toString('latin1');
    const tradEnc = openssl(['pkey', '-in', pemFile, '-traditional', '-aes-128-cbc',
                             '-passout', `pass:${pw}`]).toString('latin1');
    const type = asymmetricKeyType === 'rsa' ? 'pkcs1' : 'sec1';
    const tradDer = openssl(asymmetricKeyType === 'rsa' ?
      ['rsa', '-in', pemFile, '-traditional', '-outform', 'DER'] :
      ['ec', '-in', pemFile, '-outform', 'DER']);
    privateInputs.push(trad, { key: tradEnc, passphrase: pw },
                       { key: tradDer, format: 'der', type });
    assert.throws(() => crypto.createPrivateKey(tradEnc), { code: 'ERR_MISSING_PASSPHRASE' });
    const key = crypto.createPrivateKey(trad);
    assert.strictEqual(key.export({ format: 'pem', type }), trad);
    assert.deepStrictEqual(key.export({ format: 'der', type }), tradDer);
  }

  const reference = crypto.createPrivateKey(pkcs8Pem);
  assert.strictEqual(reference.type, 'private');
  assert.strictEqual(reference.asymmetricKeyType, asymmetricKeyType);
  for (const input of privateInputs) {
    const key = crypto.createPrivateKey(input);
    assert(key.equals(reference), `${name} ${input.label ?? input.format ?? 'pem'}`);
    assert.strictEqual(key.export({ format: 'pem', type: 'pkcs8' }), pkcs8Pem, name);
    assert.deepStrictEqual(key.export({ format: 'der', type: 'pkcs8' }), pkcs8Der);
  }

  // Public keys: SPKI in PEM and DER, taken from the private key, and from
  // a certificate where the key type can sign one.
  const publicInputs = [spkiPem, { key: spkiDer, format: 'der', type: 'spki' },
                        reference, pkcs8Pem, { key: pkcs8Der, format: 'der', type: 'pkcs8' }];
  if (!['x25519', 'x448', 'dh'].includes(asymmetricKeyType)) {
    publicInputs.push(openssl(['req', '-x509', '-new', '-key', pemFile, '-subj', '/CN=vorn',
                               '-days', '1']).toString('latin1'));
  }
  if (asymmetricKeyType === 'rsa') {
    const pkcs1Pem = openssl(['rsa', '-in', pemFile, '-RSAPublicKey_out']).toString('latin1');
    const pkcs1Der = openssl(['rsa', '-in', pemFile, '-RSAPublicKey_out', '-outform', 'DER']);
    publicInputs.push(pkcs1Pem, { key: pkcs1Der, format: 'der', type: 'pkcs1' });
    const pub = crypto.createPublicKey(pkcs1Pem);
    assert.strictEqual(pub.export({ format: 'pem', type: 'pkcs1' }), pkcs1Pem);
    assert.deepStrictEqual(pub.export({ format: 'der', type: 'pkcs1' }), pkcs1Der);
  }
  const publicReference = crypto.createPublicKey(spkiPem);
  for (const input of publicInputs) {
    const key = crypto.createPublicKey(input);
    assert.strictEqual(key.type, 'public');
    assert(key.equals(publicReference), name);
    assert.strictEqual(key.export({ format: 'pem', type: 'spki' }), spkiPem);
    assert.deepStrictEqual(key.export({ format: 'der', type: 'spki' }), spkiDer);
  }

  // openssl reads what is written encrypted, with an empty passphrase too.
  for (const passphrase of [pw, '']) {
    for (const format of ['pem', 'der']) {
      const enc = reference.export({ format, type: 'pkcs8', cipher: 'aes-256-cbc', passphrase });
      if (format === 'pem') assert.match(enc, /^-----BEGIN ENCRYPTED PRIVATE KEY-----/);
      const back = openssl(['pkey', '-inform', format.toUpperCase(), '-passin',
                            `pass:${passphrase}`], enc).toString('latin1');
      assert.strictEqual(back, pkcs8Pem);
      assert(crypto.createPrivateKey({ key: enc, format, type: 'pkcs8', passphrase })
        .equals(reference));
    }
  }
  if (traditional) {
    const type = asymmetricKeyType === 'rsa' ? 'pkcs1' : 'sec1';
    const enc = reference.export({ format: 'pem', type, cipher: 'aes-128-cbc', passphrase: pw });
    assert.match(enc, /Proc-Type: 4,ENCRYPTED/);
    assert.strictEqual(openssl(['pkey', '-passin', `pass:${pw}`], enc).toString('latin1'),
                       pkcs8Pem);
  }
}

// Public-key encryption with openssl pkeyutl: OAEP with sha256 and a label,
// both ways.
{
  const pemFile = file('rsa.pem');
  const priv = crypto.createPrivateKey(fs.readFileSync(pemFile));
  const pub = crypto.createPublicKey(priv);
  const oaep = ['-pkeyopt', 'rsa_padding_mode:oaep', '-pkeyopt', 'rsa_oaep_md:sha256',
                '-pkeyopt', `rsa_oaep_label:${Buffer.from('label').toString('hex')}`];
  const message = Buffer.from('a message for openssl');
  const options = { padding: crypto.constants.RSA_PKCS1_OAEP_PADDING,
                    oaepHash: 'sha256', oaepLabel: Buffer.from('label') };
  const ours = crypto.publicEncrypt({ key: pub, ...options }, message);
  fs.writeFileSync(file('ours.bin'), ours);
  assert.deepStrictEqual(
    openssl(['pkeyutl', '-decrypt', '-inkey', pemFile, '-in', file('ours.bin'), ...oaep]),
    message);
  fs.writeFileSync(file('pub.pem'), pub.export({ format: 'pem', type: 'spki' }));
  const theirs = openssl(['pkeyutl', '-encrypt', '-pubin', '-inkey', file('pub.pem'), ...oaep],
                         message);
  assert.deepStrictEqual(crypto.privateDecrypt({ key: priv, ...options }, theirs), message);
  // Without the label, or with another digest, decryption fails.
  assert.throws(() => crypto.privateDecrypt({ key: priv, oaepHash: 'sha256' }, theirs),
                (err) => err.library !== undefined);
  assert.throws(() => crypto.privateDecrypt({ key: priv, ...options, oaepHash: 'sha1' }, theirs));
}
