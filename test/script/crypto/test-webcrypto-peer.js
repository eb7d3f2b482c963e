'use strict';
// Flags: --no-warnings
// Web Crypto against real peers: openssl's enc, dgst, pkey, pkeyutl and kdf
// on the same keys and data, both ways, and the NIST AES-GCM and key-wrap
// vectors of python3-cryptography-vectors.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { tempTree } = require('../common');

const { subtle } = crypto.webcrypto;
const { root, write } = tempTree('vorn-webcrypto-peer-');
const file = (name) => path.join(root, name);

function openssl(args, input) {
  return execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'pipe'] });
}

const vectors = '/usr/lib/python3/dist-packages/cryptography_vectors';

// "Name = value" records of a vector file; a bare FAIL marks its record.
function records(name) {
  const out = [];
  let header = {};
  let record = null;
  for (const line of fs.readFileSync(path.join(vectors, name), 'latin1').split(/\r?\n/)) {
    let m;
    if ((m = /^\[(\w+) = (\d+)\]$/.exec(line))) {
      header = { ...header, [m[1].toLowerCase()]: Number(m[2]) };
    } else if ((m = /^(\w+) = ?(.*)$/.exec(line))) {
      const key = m[1].toLowerCase();
      if (key === 'count') out.push(record = { ...header });
      record[key] = Buffer.from(m[2].trim(), 'hex');
    } else if (line.trim() === 'FAIL') {
      record.fail = true;
    }
  }
  return out;
}

// P1363 (r || s) and DER ECDSA signatures.
function p1363ToDer(sig) {
  const half = sig.length / 2;
  const integer = (b) => {
    let i = 0;
    while (i < b.length - 1 && b[i] === 0) i++;
    b = b.subarray(i);
    if (b[0] & 0x80) b = Buffer.concat([Buffer.from([0]), b]);
    return Buffer.concat([Buffer.from([0x02, b.length]), b]);
  };
  const body = Buffer.concat([integer(sig.subarray(0, half)), integer(sig.subarray(half))]);
  const len = body.length < 128 ? Buffer.from([body.length]) : Buffer.from([0x81, body.length]);
  return Buffer.concat([Buffer.from([0x30]), len, body]);
}

function derToP1363(der, half) {
  let offset = der[1] & 0x80 ? 3 : 2;
  const parts = [];
  for (let i = 0; i < 2; i++) {
    const len = der[offset + 1];
    const value = der.subarray(offset + 2, offset + 2 + len);
    offset += 2 + len;
    const trimmed = value.length > half ? value.subarray(value.length - half) : value;
    parts.push(Buffer.concat([Buffer.alloc(half - trimmed.length), trimmed]));
  }
  return Buffer.concat(parts);
}

async function aesWithEnc() {
  for (const bits of [128, 192, 256]) {
    const key = crypto.randomBytes(bits / 8);
    const iv = crypto.randomBytes(16);
    for (const size of [0, 15, 16, 1000]) {
      const data = crypto.randomBytes(size);
      for (const [name, params, mode] of [
        ['AES-CBC', { iv }, 'cbc'],
        // openssl counts with the whole block, Web Crypto with length 128.
        ['AES-CTR', { counter: iv, length: 128 }, 'ctr'],
      ]) {
        const label = `${name} ${bits} ${size}`;
        const ck = await subtle.importKey('raw', key, name, false, ['encrypt', 'decrypt']);
        const args = [`-aes-${bits}-${mode}`, '-K', key.toString('hex'),
                      '-iv', iv.toString('hex')];
        const theirs = openssl(['enc', '-e', ...args], data);
        const ours = Buffer.from(await subtle.encrypt({ name, ...params }, ck, data));
        assert.deepStrictEqual(ours, theirs, label);
        assert.deepStrictEqual(openssl(['enc', '-d', ...args], ours), data, label);
        assert.deepStrictEqual(
          Buffer.from(await subtle.decrypt({ name, ...params }, ck, theirs)), data, label);
      }
    }
  }
}

async function gcmVectors() {
  let checked = 0;
  for (const bits of [128, 192, 256]) {
    for (const name of [`gcmEncryptExtIV${bits}.rsp`, `gcmDecrypt${bits}.rsp`]) {
      const perSection = new Map();
      for (const r of records(`ciphers/AES/GCM/${name}`)) {
        // Web Crypto takes IVs of 12 bytes or more.
        if (r.ivlen < 96) continue;
        const section = `${r.ivlen} ${r.ptlen} ${r.aadlen} ${r.taglen}`;
        const n = perSection.get(section) || 0;
        if (n >= 3) continue;
        perSection.set(section, n + 1);

        const key = await subtle.importKey('raw', r.key, 'AES-GCM', false,
                                           ['encrypt', 'decrypt']);
        const params = { name: 'AES-GCM', iv: r.iv, additionalData: r.aad, tagLength: r.taglen };
        const sealed = Buffer.concat([r.ct, r.tag]);
        if (r.fail) {
          await assert.rejects(subtle.decrypt(params, key, sealed), { name: 'OperationError' });
        } else {
          assert.deepStrictEqual(Buffer.from(await subtle.decrypt(params, key, sealed)), r.pt);
          assert.deepStrictEqual(Buffer.from(await subtle.encrypt(params, key, r.pt)), sealed);
        }
        checked++;
      }
    }
  }
  assert(checked > 3000, `${checked}`);
}

async function kwVectors() {
  let checked = 0;
  for (const bits of [128, 192, 256]) {
    for (const direction of ['AE', 'AD']) {
      for (const r of records(`keywrap/kwtestvectors/KW_${direction}_${bits}.txt`)) {
        const kek = await subtle.importKey('raw', r.k, 'AES-KW', false, ['wrapKey', 'unwrapKey']);
        const hmac = { name: 'HMAC', hash: 'SHA-256' };
        if (r.fail) {
          await assert.rejects(subtle.unwrapKey('raw', r.c, kek, 'AES-KW', hmac, true, ['sign']),
                               { name: 'OperationError' });
        } else {
          const key = await subtle.importKey('raw', r.p, hmac, true, ['sign']);
          assert.deepStrictEqual(Buffer.from(await subtle.wrapKey('raw', key, kek, 'AES-KW')), r.c);
          const back = await subtle.unwrapKey('raw', r.c, kek, 'AES-KW', hmac, true, ['sign']);
          assert.deepStrictEqual(Buffer.from(await subtle.exportKey('raw', back)), r.p);
        }
        checked++;
      }
    }
  }
  assert(checked > 500, `${checked}`);
}

// Key pairs that openssl makes, with the Web Crypto algorithm for each.
const peers = [
  ['p256', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'],
   { name: 'ECDSA', namedCurve: 'P-256' }, 'sha256', 32],
  ['p384', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'],
   { name: 'ECDSA', namedCurve: 'P-384' }, 'sha384', 48],
  ['p521', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-521'],
   { name: 'ECDSA', namedCurve: 'P-521' }, 'sha512', 66],
  ['ed25519', ['-algorithm', 'ED25519'], { name: 'Ed25519' }],
  ['ed448', ['-algorithm', 'ED448'], { name: 'Ed448' }],
  ['x25519', ['-algorithm', 'X25519'], { name: 'X25519' }],
  ['x448', ['-algorithm', 'X448'], { name: 'X448' }],
  ['rsa', ['-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048'],
   { name: 'RSA-OAEP', hash: 'SHA-256' }],
];

function usagesOf(algorithm, type) {
  switch (algorithm.name) {
    case 'RSA-OAEP': return type === 'public' ? ['encrypt'] : ['decrypt'];
    case 'X25519': case 'X448': case 'ECDH': return type === 'public' ? [] : ['deriveBits'];
    default: return type === 'public' ? ['verify'] : ['sign'];
  }
}

async function keysBothWays() {
  for (const [name, genArgs, algorithm] of peers) {
    const pem = file(`${name}.pem`);
    openssl(['genpkey', ...genArgs, '-out', pem]);
    const pkcs8 = openssl(['pkcs8', '-topk8', '-nocrypt', '-in', pem, '-outform', 'DER']);
    const spki = openssl(['pkey', '-in', pem, '-pubout', '-outform', 'DER']);
    // openssl's keys imported give back the same bytes ...
    const priv = await subtle.importKey('pkcs8', pkcs8, algorithm, true,
                                        usagesOf(algorithm, 'private'));
    const pub = await subtle.importKey('spki', spki, algorithm, true,
                                       usagesOf(algorithm, 'public'));
    assert.deepStrictEqual(Buffer.from(await subtle.exportKey('pkcs8', priv)), pkcs8, name);
    assert.deepStrictEqual(Buffer.from(await subtle.exportKey('spki', pub)), spki, name);
    // ... and keys made here are read by openssl unchanged.
    const made = await subtle.generateKey(
      algorithm.name === 'RSA-OAEP' ?
        { ...algorithm, modulusLength: 1024, publicExponent: new Uint8Array([1, 0, 1]) } :
        algorithm,
      true, [...usagesOf(algorithm, 'public'), ...usagesOf(algorithm, 'private')]);
    const ourPkcs8 = Buffer.from(await subtle.exportKey('pkcs8', made.privateKey));
    const ourSpki = Buffer.from(await subtle.exportKey('spki', made.publicKey));
    assert.deepStrictEqual(
      openssl(['pkcs8', '-topk8', '-nocrypt', '-inform', 'DER', '-outform', 'DER'], ourPkcs8),
      ourPkcs8, name);
    assert.deepStrictEqual(
      openssl(['pkey', '-pubin', '-inform', 'DER', '-outform', 'DER'], ourSpki), ourSpki, name);
    // The JWK of a made key imports as the same key.
    const jwk = await subtle.exportKey('jwk', made.privateKey);
    const fromJwk = await subtle.importKey('jwk', jwk, algorithm, true,
                                           usagesOf(algorithm, 'private'));
    assert.deepStrictEqual(Buffer.from(await subtle.exportKey('pkcs8', fromJwk)), ourPkcs8);
  }
}

async function signaturesBothWays() {
  const data = crypto.randomBytes(100);
  const msg = write('msg', data);
  for (const [name, , algorithm, digest, half] of peers) {
    if (!['ECDSA', 'Ed25519', 'Ed448'].includes(algorithm.name)) continue;
    const pem = file(`${name}.pem`);
    const pubPem = write(`${name}.pub.pem`, openssl(['pkey', '-in', pem, '-pubout']));
    const priv = await subtle.importKey(
      'pkcs8', openssl(['pkcs8', '-topk8', '-nocrypt', '-in', pem, '-outform', 'DER']),
      algorithm, false, ['sign']);
    const pub = await subtle.importKey(
      'spki', openssl(['pkey', '-in', pem, '-pubout', '-outform', 'DER']),
      algorithm, false, ['verify']);
    const params = { ...algorithm, hash: digest && `SHA-${digest.slice(3)}` };

    const ours = Buffer.from(await subtle.sign(params, priv, data));
    const sigFile = write(`${name}.sig`, digest ? p1363ToDer(ours) : ours);
    const theirsFile = file(`${name}.theirs.sig`);
    if (digest) {
      assert.strictEqual(ours.length, 2 * half);
      assert.match(openssl(['dgst', `-${digest}`, '-verify', pubPem, '-signature', sigFile, msg])
        .toString(), /Verified OK/);
      openssl(['dgst', `-${digest}`, '-sign', pem, '-out', theirsFile, msg]);
      const theirs = derToP1363(fs.readFileSync(theirsFile), half);
      assert.strictEqual(await subtle.verify(params, pub, theirs, data), true, name);
      theirs[3] ^= 1;
      assert.strictEqual(await subtle.verify(params, pub, theirs, data), false, name);
    } else {
      assert.match(openssl(['pkeyutl', '-verify', '-pubin', '-inkey', pubPem, '-rawin',
                            '-in', msg, '-sigfile', sigFile]).toString(),
                   /Signature Verified Successfully/);
      openssl(['pkeyutl', '-sign', '-inkey', pem, '-rawin', '-in', msg, '-out', theirsFile]);
      assert.strictEqual(
        await subtle.verify(params, pub, fs.readFileSync(theirsFile), data), true, name);
    }
  }
}

async function oaepBothWays() {
  const pem = file('rsa.pem');
  const pubPem = write('rsa.pub.pem', openssl(['pkey', '-in', pem, '-pubout']));
  const pkcs8 = openssl(['pkcs8', '-topk8', '-nocrypt', '-in', pem, '-outform', 'DER']);
  const data = crypto.randomBytes(60);
  for (const hash of ['SHA-1', 'SHA-256', 'SHA-512']) {
    for (const label of [undefined, Buffer.from('a label')]) {
      const algorithm = { name: 'RSA-OAEP', hash };
      const priv = await subtle.importKey('pkcs8', pkcs8, algorithm, false, ['decrypt']);
      const pub = await subtle.importKey(
        'spki', openssl(['pkey', '-in', pem, '-pubout', '-outform', 'DER']), algorithm, false,
        ['encrypt']);
      const md = hash.replace('-', '').toLowerCase();
      const opts = ['-pkeyopt', 'rsa_padding_mode:oaep', '-pkeyopt', `rsa_oaep_md:${md}`,
                    '-pkeyopt', `rsa_mgf1_md:${md}`,
                    ...(label ? ['-pkeyopt', `rsa_oaep_label:${label.toString('hex')}`] : [])];
      const theirs = openssl(['pkeyutl', '-encrypt', '-pubin', '-inkey', pubPem, ...opts], data);
      assert.deepStrictEqual(
        Buffer.from(await subtle.decrypt({ name: 'RSA-OAEP', label }, priv, theirs)), data);
      const ours = Buffer.from(await subtle.encrypt({ name: 'RSA-OAEP', label }, pub, data));
      assert.deepStrictEqual(openssl(['pkeyutl', '-decrypt', '-inkey', pem, ...opts], ours), data);
    }
  }
}

async function agreement() {
  for (const [name, genArgs, base] of [
    ['p256', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'],
     { name: 'ECDH', namedCurve: 'P-256' }],
    ['p384', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'],
     { name: 'ECDH', namedCurve: 'P-384' }],
    ['p521', ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-521'],
     { name: 'ECDH', namedCurve: 'P-521' }],
    ['x25519', [], { name: 'X25519' }],
    ['x448', [], { name: 'X448' }],
  ]) {
    const mine = file(`${name}.pem`);
    const peer = file(`${name}.peer.pem`);
    if (genArgs.length) openssl(['genpkey', ...genArgs, '-out', mine]);
    openssl(['genpkey', ...(genArgs.length ? genArgs : ['-algorithm', name.toUpperCase()]),
             '-out', peer]);
    const peerPub = write(`${name}.peer.pub.pem`, openssl(['pkey', '-in', peer, '-pubout']));
    const expected = openssl(['pkeyutl', '-derive', '-inkey', mine, '-peerkey', peerPub]);
    const priv = await subtle.importKey(
      'pkcs8', openssl(['pkcs8', '-topk8', '-nocrypt', '-in', mine, '-outform', 'DER']),
      base, false, ['deriveBits']);
    const pub = await subtle.importKey(
      'spki', openssl(['pkey', '-in', peer, '-pubout', '-outform', 'DER']), base, false, []);
    const bits = await subtle.deriveBits({ name: base.name, public: pub }, priv, null);
    assert.deepStrictEqual(Buffer.from(bits), expected, name);
  }
}

async function kdfs() {
  const ikm = crypto.randomBytes(32);
  const salt = crypto.randomBytes(16);
  const info = crypto.randomBytes(10);
  for (const hash of ['SHA-1', 'SHA-256', 'SHA-384', 'SHA-512']) {
    const md = hash.replace('-', '');
    const hkdfKey = await subtle.importKey('raw', ikm, 'HKDF', false, ['deriveBits']);
    assert.deepStrictEqual(
      Buffer.from(await subtle.deriveBits({ name: 'HKDF', hash, salt, info }, hkdfKey, 42 * 8)),
      openssl(['kdf', '-keylen', '42', '-kdfopt', `digest:${md}`,
               '-kdfopt', `hexkey:${ikm.toString('hex')}`,
               '-kdfopt', `hexsalt:${salt.toString('hex')}`,
               '-kdfopt', `hexinfo:${info.toString('hex')}`, '-binary', 'HKDF']), hash);
    const password = Buffer.from('correct horse battery');
    const pbkdf2Key = await subtle.importKey('raw', password, 'PBKDF2', false, ['deriveBits']);
    assert.deepStrictEqual(
      Buffer.from(await subtle.deriveBits({ name: 'PBKDF2', hash, salt, iterations: 1000 },
                                          pbkdf2Key, 256)),
      openssl(['kdf', '-keylen', '32', '-kdfopt', `digest:${md}`,
               '-kdfopt', `pass:${password}`, '-kdfopt', `hexsalt:${salt.toString('hex')}`,
               '-kdfopt', 'iter:1000', '-binary', 'PBKDF2']), hash);
  }
}

(async () => {
  await aesWithEnc();
  if (fs.existsSync(vectors)) {
    await gcmVectors();
    await kwVectors();
  } else {
    console.log('vectors skipped: python3-cryptography-vectors is not installed');
  }
  await keysBothWays();
  await signaturesBothWays();
  await oaepBothWays();
  await agreement();
  await kdfs();
})().then(() => console.log('ok'), (err) => {
  console.error(err);
  process.exit(1);
});
