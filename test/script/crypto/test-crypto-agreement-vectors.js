'use strict';
// Flags: --expose-internals
// Key agreement against published vectors from the Debian package
// python3-cryptography-vectors: X25519 and X448 (RFC 7748), the MODP and
// RFC 5114 groups, and the NIST KAS validity files for ECDH and FFC DH.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { kHandle } = require('internal/crypto/util');
const {
  ECDHBitsJob, KeyObjectHandle, kCryptoJobSync,
} = require('internal/test/binding').internalBinding('crypto');

const root = '/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric';
if (!fs.existsSync(root)) {
  console.log('skipped: python3-cryptography-vectors is not installed');
  process.exit(0);
}

// Records of "Key = value" lines, split at COUNT lines; "[name]" headers
// and lines of a header block (P, Q, G before the first COUNT) carry over.
function records(file) {
  const out = [];
  let header = {};
  let current = null;
  for (const line of fs.readFileSync(path.join(root, file), 'latin1').split(/\r?\n/)) {
    let m;
    if ((m = /^\[(.*)\]$/.exec(line))) {
      if (current) out.push(current);
      current = null;
      header = { section: m[1] };
    } else if ((m = /^(\w+) ?= ?(.*?)\s*$/.exec(line))) {
      if (m[1] === 'COUNT') {
        if (current) out.push(current);
        current = { ...header };
      }
      if (current) current[m[1]] = m[2];
      else header[m[1]] = m[2];
    }
  }
  if (current) out.push(current);
  return out;
}

// Hex as bytes; with a size, as a number of exactly that many bytes (the
// files pad some values beyond their field).
const hex = (text, size = 0) => {
  if (size) text = BigInt(`0x${text}`).toString(16).padStart(size * 2, '0');
  return Buffer.from(text.length % 2 ? `0${text}` : text, 'hex');
};

// ---- X25519 and X448 -------------------------------------------------------------

for (const [crv, file] of [['X25519', 'X25519/rfc7748.txt'], ['X448', 'X448/rfc7748.txt']]) {
  const list = records(file);
  assert(list.length > 0, file);
  for (const record of list) {
    const privateKey = crypto.createPrivateKey({
      format: 'jwk',
      key: { kty: 'OKP', crv, d: hex(record.INPUT_SCALAR).toString('base64url'), x: '' },
    });
    const publicKey = crypto.createPublicKey({
      format: 'jwk',
      key: { kty: 'OKP', crv, x: hex(record.INPUT_U).toString('base64url') },
    });
    assert.strictEqual(crypto.diffieHellman({ privateKey, publicKey }).toString('hex'),
                       record.OUTPUT_U, `${crv} ${record.COUNT}`);
    const [err, bits] = new ECDHBitsJob(kCryptoJobSync, crv, publicKey[kHandle],
                                        privateKey[kHandle]).run();
    assert.strictEqual(err, undefined);
    assert.strictEqual(Buffer.from(bits).toString('hex'), record.OUTPUT_U);
  }
}

// ---- MODP and RFC 5114 groups ---------------------------------------------------------

{
  const names = ['modp5', 'modp14', 'modp15', 'modp16', 'modp17', 'modp18'];
  const list = records('DH/rfc3526.txt');
  assert.strictEqual(list.length, names.length);
  for (const record of list) {
    const group = crypto.getDiffieHellman(names[record.COUNT]);
    assert.strictEqual(group.getPrime('hex'), record.P.toLowerCase(), names[record.COUNT]);
    assert.strictEqual(group.getGenerator('hex'), '02');
  }
}

// With our key and the peer's: our public key and the secret, padded to
// the prime's length. Checking a prime is slow: one object per group.
const groups = new Map();
function ffcAgreement(p, g, x, peerY) {
  if (!groups.has(p + g)) groups.set(p + g, crypto.createDiffieHellman(hex(p), hex(g)));
  const dh = groups.get(p + g);
  dh.setPrivateKey(hex(x));
  const y = dh.generateKeys('hex');
  let z;
  try {
    z = dh.computeSecret(hex(peerY)).toString('hex');
  } catch {
    z = undefined;
  }
  return { y, z, size: dh.getPrime().length };
}

{
  const list = records('DH/RFC5114.txt');
  assert(list.length > 0);
  for (const record of list) {
    const { y, z, size } = ffcAgreement(record.P, record.G, record.XstatIUT, record.YstatCAVS);
    assert.strictEqual(BigInt(`0x${y}`), BigInt(`0x${record.YstatIUT}`), `RFC 5114 ${record.COUNT}`);
    assert.strictEqual(z, hex(record.Z, size).toString('hex'), `RFC 5114 ${record.COUNT}`);
  }
}

// FFC validity: our public key and the secret must tell the correct
// records from those with a changed private key or Z. (The objects hold
// no subgroup order, so the subgroup test of a peer key is not theirs.)
for (const file of ['init', 'resp']) {
  let checked = 0;
  for (const record of records(`DH/KASValidityTest_FFCStatic_NOKC_ZZOnly_${file}.fax`)) {
    if (/public key fails/.test(record.Result)) continue;
    const { y, z, size } = ffcAgreement(record.P, record.G, record.XstatIUT, record.YstatCAVS);
    // Public keys come in their minimal length; the files pad some.
    const valid = BigInt(`0x${y}`) === BigInt(`0x${record.YstatIUT}`) &&
                  z === hex(record.Z, size).toString('hex');
    assert.strictEqual(valid, record.Result.startsWith('P'),
                       `FFC ${file} ${record.section} ${record.COUNT}: ${record.Result}`);
    checked++;
  }
  assert(checked > 50, file);
}

// ---- ECDH ------------------------------------------------------------------------

const curves = {
  'P-192': ['prime192v1', 24], 'P-224': ['secp224r1', 28], 'P-256': ['prime256v1', 32],
  'P-384': ['secp384r1', 48], 'P-521': ['secp521r1', 66],
};

// The same verdict twice: from an ECDH object (whose public key is derived
// from the scalar) and from key objects made from the JWK members, which
// may pair a scalar with another point; the bits job must refuse those.
function ecdhVerdicts(record, nist) {
  const [name, size] = curves[nist];
  const point = (x, y) => Buffer.concat([Buffer.from([4]), hex(x, size), hex(y, size)]);
  const b64 = (text) => hex(text, size).toString('base64url');

  let objectZ;
  const ecdh = crypto.createECDH(name);
  let ours = false;
  try {
    ecdh.setPrivateKey(hex(record.dsIUT));
    ours = ecdh.getPublicKey().equals(point(record.QsIUTx, record.QsIUTy));
    objectZ = ecdh.computeSecret(point(record.QsCAVSx, record.QsCAVSy)).toString('hex');
  } catch (err) {
    assert(['ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY', 'ERR_CRYPTO_INVALID_KEYTYPE'].includes(err.code));
  }
  const expected = hex(record.Z, size).toString('hex');
  const objectVerdict = ours && objectZ === expected;

  let jobVerdict = false;
  const priv = new KeyObjectHandle();
  const pub = new KeyObjectHandle();
  try {
    priv.initJwk({ kty: 'EC', x: b64(record.QsIUTx), y: b64(record.QsIUTy),
                   d: b64(record.dsIUT) }, nist);
    pub.initJwk({ kty: 'EC', x: b64(record.QsCAVSx), y: b64(record.QsCAVSy) }, nist);
  } catch (err) {
    assert.strictEqual(err.message, 'Invalid JWK EC key');
    return [objectVerdict, false];
  }
  const [err, bits] = new ECDHBitsJob(kCryptoJobSync, nist, pub, priv).run();
  // Not merely another secret: none at all.
  if (/private key d changed/.test(record.Result))
    assert(err instanceof Error && bits === undefined, record.Result);
  if (err === undefined)
    jobVerdict = Buffer.from(bits).toString('hex') === expected;
  return [objectVerdict, jobVerdict];
}

for (const file of ['init', 'resp']) {
  let nist;
  let checked = 0;
  for (const record of records(`ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_${file}.fax`)) {
    const m = /^E([A-E]) - /.exec(record.section);
    if (!m) continue;
    nist = Object.keys(curves)['ABCDE'.indexOf(m[1])];
    const valid = record.Result.startsWith('P');
    const label = `ECDH ${file} ${nist} ${record.COUNT}: ${record.Result}`;
    assert.deepStrictEqual(ecdhVerdicts(record, nist), [valid, valid], label);
    checked++;
  }
  assert.strictEqual(checked, 150, file);
}
