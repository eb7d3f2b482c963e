'use strict';
// Flags: --expose-internals
// Published vectors from the Debian package python3-cryptography-vectors
// (tools/install-deps.sh installs it): RSA PKCS #1 v1.5 and PSS (RFC 8017
// examples and FIPS 186-3 SigVer), RSA-OAEP, FIPS 186-3 DSA and ECDSA
// SigVer, Ed25519 and Ed448 signing.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { createPrivateKey, createPublicKey, sign, verify } = require('crypto');
const { internalBinding } = require('internal/test/binding');
const { kHandle } = require('internal/crypto/util');

const root = '/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric';
if (!fs.existsSync(root)) {
  console.log('skipped: python3-cryptography-vectors is not installed');
  process.exit(0);
}
const read = (file) => fs.readFileSync(path.join(root, file), 'latin1');
const b64 = (hex) => Buffer.from(hex.length % 2 ? `0${hex}` : hex, 'hex').toString('base64url');

// "Key = value" records; "[...]" headers are kept as `header` of the
// records after them, and "A = b" lines right after a header become
// defaults.
function records(file) {
  const out = [];
  let header = '';
  let defaults = {};
  let current = null;
  const end = () => {
    if (current === null) return;
    // A record of only p, q, g (or n) is the defaults of those after it.
    if (current.Msg === undefined && current.MESSAGE === undefined) {
      const { header: _, ...values } = current;
      defaults = { ...defaults, ...values };
    } else {
      out.push(current);
    }
    current = null;
  };
  for (const line of read(file).split('\n').map((l) => l.trimEnd())) {
    let m;
    if ((m = /^\[(.*)\]$/.exec(line))) {
      end();
      header = m[1];
      defaults = {};
    } else if ((m = /^(\w[\w ]*?) = ?(.*)$/.exec(line))) {
      if (current === null) current = { header, ...defaults };
      current[m[1]] = m[2].trim();
    } else {
      end();
    }
  }
  end();
  return out;
}

// A tiny DER writer for the SPKI of keys that have no JWK form here.
function der(tag, ...parts) {
  const body = Buffer.concat(parts);
  const n = body.length;
  const len = n < 0x80 ? [n] : n < 0x100 ? [0x81, n] : [0x82, n >> 8, n & 0xff];
  return Buffer.concat([Buffer.from([tag, ...len]), body]);
}
const int = (hex) => {
  let bytes = Buffer.from(hex.length % 2 ? `0${hex}` : hex, 'hex');
  while (bytes.length > 1 && bytes[0] === 0 && bytes[1] < 0x80) bytes = bytes.subarray(1);
  if (bytes[0] & 0x80) bytes = Buffer.concat([Buffer.alloc(1), bytes]);
  return der(0x02, bytes);
};
const oid = (hex) => der(0x06, Buffer.from(hex, 'hex'));
const bits = (bytes) => der(0x03, Buffer.alloc(1), bytes);
const seq = (...parts) => der(0x30, ...parts);
const spki = (algorithm, key) => createPublicKey({ key: seq(algorithm, bits(key)), format: 'der', type: 'spki' });

const digestOf = (name) => name.replace('SHA-', 'sha').replace('SHA', 'sha').toLowerCase();

// ---- RSA: FIPS 186-3 SigVer, PKCS #1 v1.5 and PSS ----------------------------

{
  let checked = 0;
  for (const [file, padding] of [['RSA/FIPS_186-2/SigVer15_186-3.rsp', 1],
                                 ['RSA/FIPS_186-2/SigVerPSS_186-3.rsp', 6]]) {
    for (const r of records(file)) {
      const key = createPublicKey({ key: { kty: 'RSA', n: b64(r.n), e: b64(r.e.replace(/^0+/, '')) },
                                    format: 'jwk' });
      const msg = Buffer.from(r.Msg, 'hex');
      const sig = Buffer.from(r.S, 'hex');
      // -2: the salt length is read from the signature.
      const options = padding === 6 ? { key, padding, saltLength: -2 } : { key, padding };
      assert.strictEqual(verify(digestOf(r.SHAAlg), msg, options, sig), r.Result.startsWith('P'),
                         `${file} ${r.SHAAlg} ${r.Result}`);
      if (padding === 6 && r.Result.startsWith('P')) {
        const exact = { key, padding, saltLength: Buffer.from(r.SaltVal, 'hex').length };
        if (r.SaltVal === '00') exact.saltLength = 0;
        assert(verify(digestOf(r.SHAAlg), msg, exact, sig));
      }
      checked++;
    }
  }
  assert(checked > 800);
}

// The RFC 8017 examples: key components, then examples under each key.
function pkcs1Examples(file, exampleTitle) {
  const keys = [];
  let key = null;
  let example = null;
  let label = null;
  for (const line of read(file).split('\n').map((l) => l.trimEnd())) {
    let m;
    if ((m = /^# Example \d+:/.exec(line))) {
      key = { examples: [], fields: [] };
      keys.push(key);
      example = null;
    } else if (key && (m = new RegExp(`^# ${exampleTitle} \\d+\\.\\d+`).exec(line))) {
      example = {};
      key.examples.push(example);
    } else if ((m = /^# ([^:]+):\s*$/.exec(line))) {
      label = m[1];
      if (example) example[label] = '';
      else key.fields.push([label, '']);
    } else if (/^[0-9a-f ]+$/.test(line) && label !== null) {
      const hex = line.replace(/ /g, '');
      if (example) example[label] += hex;
      else key.fields[key.fields.length - 1][1] += hex;
    } else {
      label = null;
    }
  }
  // The private key's fields, in the order they are listed.
  return keys.map(({ examples, fields }) => {
    const names = ['n', 'e', 'd', 'p', 'q', 'dp', 'dq', 'qi'];
    const values = fields.slice(2).map(([, hex]) => b64(hex));
    const jwk = { kty: 'RSA' };
    names.forEach((name, i) => { jwk[name] = values[i]; });
    return { key: createPrivateKey({ key: jwk, format: 'jwk' }), examples };
  });
}

{
  let checked = 0;
  for (const { key, examples } of pkcs1Examples('RSA/pkcs-1v2-1d2-vec/pss-vect.txt', 'PSS Example')) {
    for (const e of examples) {
      const msg = Buffer.from(e['Message to be signed'], 'hex');
      const sig = Buffer.from(e.Signature, 'hex');
      const options = { key: createPublicKey(key), padding: 6, saltLength: e.Salt.length / 2 };
      assert(verify('sha1', msg, options, sig));
      // Ours verify too (the salt is random, so they differ from these).
      assert(verify('sha1', msg, options, sign('sha1', msg, { ...options, key })));
      checked++;
    }
  }
  assert.strictEqual(checked, 60);

  const { RSACipherJob, kCryptoJobSync, kWebCryptoCipherDecrypt, kKeyVariantRSA_OAEP } =
    internalBinding('crypto');
  checked = 0;
  for (const { key, examples } of pkcs1Examples('RSA/pkcs-1v2-1d2-vec/oaep-vect.txt', 'OAEP Example')) {
    for (const e of examples) {
      const { 0: err, 1: out } = new RSACipherJob(kCryptoJobSync, kWebCryptoCipherDecrypt, key[kHandle],
                                                  Buffer.from(e.Encryption, 'hex'), kKeyVariantRSA_OAEP,
                                                  'sha1').run();
      assert.strictEqual(err, undefined);
      assert.strictEqual(Buffer.from(out).toString('hex'), e.Message);
      checked++;
    }
  }
  assert.strictEqual(checked, 60);
}

// ---- DSA and ECDSA SigVer ----------------------------------------------------------

{
  let checked = 0;
  for (const r of records('DSA/FIPS_186-3/SigVer.rsp')) {
    const [, hash] = /SHA-(\d+)/.exec(r.header);
    const algorithm = seq(oid('2a8648ce380401'), seq(int(r.P), int(r.Q), int(r.G)));
    const key = spki(algorithm, int(r.Y));
    const signature = seq(int(r.R), int(r.S));
    assert.strictEqual(verify(`sha${hash}`, Buffer.from(r.Msg, 'hex'), key, signature),
                       r.Result.startsWith('P'), `${r.header} ${r.Result}`);
    checked++;
  }
  assert(checked > 100);

  const curves = {
    'P-224': ['2b81040021', 28], 'P-256': ['2a8648ce3d030107', 32],
    'P-384': ['2b81040022', 48], 'P-521': ['2b81040023', 66],
  };
  checked = 0;
  for (const r of records('ECDSA/FIPS_186-3/SigVer.rsp')) {
    const [curve, hash] = r.header.split(',');
    if (!(curve in curves)) continue;
    const [curveOid, size] = curves[curve];
    const point = Buffer.concat([Buffer.from([4]), Buffer.from(r.Qx.padStart(2 * size, '0'), 'hex'),
                                 Buffer.from(r.Qy.padStart(2 * size, '0'), 'hex')]);
    const key = spki(seq(oid('2a8648ce3d0201'), oid(curveOid)), point);
    const msg = Buffer.from(r.Msg, 'hex');
    const expected = r.Result.startsWith('P');
    const algorithm = digestOf(hash);
    assert.strictEqual(verify(algorithm, msg, key, seq(int(r.R), int(r.S))), expected,
                       `${r.header} ${r.Result}`);
    // The same numbers side by side.
    const p1363 = Buffer.from(r.R.padStart(2 * size, '0') + r.S.padStart(2 * size, '0'), 'hex');
    assert.strictEqual(verify(algorithm, msg, { key, dsaEncoding: 'ieee-p1363' }, p1363), expected);
    checked++;
  }
  assert.strictEqual(checked, 4 * 5 * 15);
}

// ---- Ed25519 and Ed448 --------------------------------------------------------------

{
  let checked = 0;
  for (const line of read('Ed25519/sign.input').split('\n')) {
    if (!line) continue;
    const [skpk, pk, msg, sigmsg] = line.split(':');
    const key = createPrivateKey({
      key: { kty: 'OKP', crv: 'Ed25519', d: b64(skpk.slice(0, 64)), x: b64(pk) }, format: 'jwk',
    });
    const signature = sign(null, Buffer.from(msg, 'hex'), key);
    assert.strictEqual(signature.toString('hex'), sigmsg.slice(0, 128));
    assert(verify(null, Buffer.from(msg, 'hex'), createPublicKey(key), signature));
    checked++;
  }
  assert.strictEqual(checked, 1024);

  checked = 0;
  for (const r of records('Ed448/rfc8032.txt')) {
    if (r.CONTEXT !== undefined) continue;  // Ed448 with a context: not offered
    const key = createPrivateKey({
      key: { kty: 'OKP', crv: 'Ed448', d: b64(r.SECRET), x: b64(r.PUBLIC) }, format: 'jwk',
    });
    const msg = Buffer.from(r.MESSAGE, 'hex');
    assert.strictEqual(sign(null, msg, key).toString('hex'), r.SIGNATURE);
    assert.strictEqual(createPublicKey(key).export({ format: 'jwk' }).x, b64(r.PUBLIC));
    checked++;
  }
  assert(checked >= 5);
}
