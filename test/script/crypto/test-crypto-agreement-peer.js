'use strict';
// Key agreement against openssl both ways: keys generated here are read
// by openssl, which derives the same secrets from them as we do from its
// keys; openssl's printout of our keys carries our JWK numbers; DH
// parameters from openssl dhparam work in the DiffieHellman objects.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { tempTree } = require('../common');

const { root } = tempTree('vorn-agree-');
const file = (name) => path.join(root, name);
const openssl = (...args) => execFileSync('openssl', args, { stdio: ['pipe', 'pipe', 'pipe'] });

// The hex blocks of `openssl pkey -text`, by their labels.
function printout(pemFile) {
  const text = openssl('pkey', '-in', pemFile, '-text', '-noout').toString();
  const fields = {};
  let label = null;
  for (const line of text.split('\n')) {
    let m;
    if ((m = /^([\w-]+):\s*(.*)$/.exec(line))) {
      label = m[1];
      fields[label] = /^[0-9a-f:]+$/.test(m[2]) ? m[2].replace(/:/g, '') : '';
      if (m[2] && !/^[0-9a-f:]+$/.test(m[2])) label = null;
    } else if (label && /^\s+[0-9a-f:]+$/.test(line)) {
      fields[label] += line.trim().replace(/:/g, '');
    } else {
      label = null;
    }
  }
  return fields;
}
const big = (h) => BigInt(`0x${h || '0'}`);
const jwkBig = (text) => big(Buffer.from(text, 'base64url').toString('hex'));

// DH secrets are padded to the prime's length, as ours are (openssl leaves
// out their leading zero bytes otherwise, one time in 256).
function derive(privateFile, peerFile) {
  const dh = openssl('pkey', '-in', privateFile, '-noout', '-text').toString().startsWith('DH ');
  return openssl('pkeyutl', '-derive', '-inkey', privateFile, '-peerkey', peerFile,
                 ...(dh ? ['-pkeyopt', 'dh_pad:1'] : []));
}

openssl('dhparam', '-out', file('dhparam.pem'), '1024');
openssl('dhparam', '-dsaparam', '-out', file('dsaparam.pem'), '1024');

const cases = [
  ['p256', 'ec', { namedCurve: 'P-256' }, ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256']],
  ['p384', 'ec', { namedCurve: 'secp384r1' }, ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384']],
  ['p521', 'ec', { namedCurve: 'P-521' }, ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-521']],
  ['k256', 'ec', { namedCurve: 'secp256k1' }, ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:secp256k1']],
  ['x25519', 'x25519', {}, ['-algorithm', 'X25519']],
  ['x448', 'x448', {}, ['-algorithm', 'X448']],
  ['modp14', 'dh', { group: 'modp14' }, ['-algorithm', 'DH', '-pkeyopt', 'group:modp_2048']],
];

for (const [name, type, options, genArgs] of cases) {
  // Ours, in the encodings openssl reads.
  const ours = crypto.generateKeyPairSync(type, {
    ...options,
    publicKeyEncoding: { type: 'spki', format: 'pem' },
    privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
  });
  fs.writeFileSync(file(`${name}-ours.pem`), ours.privateKey);
  fs.writeFileSync(file(`${name}-ours.pub`), ours.publicKey);
  // Theirs.
  openssl('genpkey', ...genArgs, '-out', file(`${name}-theirs.pem`));
  openssl('pkey', '-in', file(`${name}-theirs.pem`), '-pubout', '-out', file(`${name}-theirs.pub`));
  const theirs = fs.readFileSync(file(`${name}-theirs.pem`), 'latin1');

  const expected = derive(file(`${name}-theirs.pem`), file(`${name}-ours.pub`));
  assert.deepStrictEqual(derive(file(`${name}-ours.pem`), file(`${name}-theirs.pub`)),
                         expected, name);
  const privateKey = crypto.createPrivateKey(ours.privateKey);
  const publicKey = crypto.createPublicKey(theirs);
  assert.deepStrictEqual(crypto.diffieHellman({ privateKey, publicKey }), expected, name);
  assert.deepStrictEqual(
    crypto.diffieHellman({ privateKey: crypto.createPrivateKey(theirs),
                           publicKey: crypto.createPublicKey(ours.publicKey) }),
    expected, name);

  const printed = printout(file(`${name}-ours.pem`));
  if (type === 'dh') {
    assert.strictEqual(big(printed['private-key']) > 0n, true);
    continue;
  }
  const jwk = privateKey.export({ format: 'jwk' });
  assert.strictEqual(jwkBig(jwk.d), big(printed.priv), name);
  if (type === 'ec') {
    const size = Buffer.from(jwk.x, 'base64url').length;
    assert.strictEqual(Buffer.from(jwk.y, 'base64url').length, size);
    const point = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x, 'base64url'),
                                 Buffer.from(jwk.y, 'base64url')]);
    assert.strictEqual(point.toString('hex'), printed.pub, name);

    // The ECDH object with our scalar and openssl's point.
    const ecdh = crypto.createECDH(privateKey.asymmetricKeyDetails.namedCurve);
    ecdh.setPrivateKey(Buffer.from(jwk.d, 'base64url'));
    assert.strictEqual(ecdh.getPublicKey('hex'), printed.pub);
    const theirJwk = publicKey.export({ format: 'jwk' });
    const theirPoint = Buffer.concat([Buffer.from([4]), Buffer.from(theirJwk.x, 'base64url'),
                                      Buffer.from(theirJwk.y, 'base64url')]);
    assert.deepStrictEqual(ecdh.computeSecret(theirPoint), expected, name);
  } else {
    assert.strictEqual(Buffer.from(jwk.x, 'base64url').toString('hex'), printed.pub, name);
  }
}

// Parameters from openssl dhparam: the DiffieHellman objects, key pairs
// made on them here, and openssl's own keys on them.
{
  const params = fs.readFileSync(file('dhparam.pem'), 'latin1');
  openssl('genpkey', '-paramfile', file('dhparam.pem'), '-out', file('dh-a.pem'));
  openssl('genpkey', '-paramfile', file('dhparam.pem'), '-out', file('dh-b.pem'));
  openssl('pkey', '-in', file('dh-b.pem'), '-pubout', '-out', file('dh-b.pub'));
  const a = printout(file('dh-a.pem'));
  const b = printout(file('dh-b.pem'));
  const expected = derive(file('dh-a.pem'), file('dh-b.pub'));
  assert.strictEqual(expected.length, 128);

  const p = Buffer.from(a.P.replace(/^00/, ''), 'hex');
  const dh = crypto.createDiffieHellman(p, 2);
  assert.strictEqual(dh.verifyError, 0, params);
  dh.setPrivateKey(a['private-key'], 'hex');
  assert.strictEqual(big(dh.generateKeys('hex')), big(a['public-key']));
  assert.deepStrictEqual(dh.computeSecret(b['public-key'], 'hex'), expected);

  // A key pair made here from the same prime, for openssl.
  const ours = crypto.generateKeyPairSync('dh', {
    prime: p,
    publicKeyEncoding: { type: 'spki', format: 'pem' },
    privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
  });
  fs.writeFileSync(file('dh-ours.pem'), ours.privateKey);
  fs.writeFileSync(file('dh-ours.pub'), ours.publicKey);
  const secret = derive(file('dh-a.pem'), file('dh-ours.pub'));
  assert.deepStrictEqual(derive(file('dh-ours.pem'), file('dh-b.pub')),
                         derive(file('dh-b.pem'), file('dh-ours.pub')));
  assert.deepStrictEqual(
    crypto.diffieHellman({ privateKey: crypto.createPrivateKey(ours.privateKey),
                           publicKey: crypto.createPublicKey(fs.readFileSync(file('dh-a.pem'))) }),
    secret);
}

// A DSA-style prime is no safe prime, and verifyError says so.
{
  const text = openssl('pkeyparam', '-in', file('dsaparam.pem'), '-text', '-noout').toString();
  const hexOf = (label) => text.split(`${label}:`)[1].split(/\n\S/)[0].replace(/[\s:]/g, '');
  const dh = crypto.createDiffieHellman(Buffer.from(hexOf('P'), 'hex'), Buffer.from(hexOf('G'), 'hex'));
  const { DH_CHECK_P_NOT_SAFE_PRIME, DH_CHECK_P_NOT_PRIME } = crypto.constants;
  assert.strictEqual(dh.verifyError & DH_CHECK_P_NOT_SAFE_PRIME, DH_CHECK_P_NOT_SAFE_PRIME);
  assert.strictEqual(dh.verifyError & DH_CHECK_P_NOT_PRIME, 0);
}
