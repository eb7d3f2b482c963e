'use strict';
// AES ECB/CBC/CTR/GCM/CCM/OCB3 and ChaCha20-Poly1305 vectors from the Debian
// package python3-cryptography-vectors, both directions.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const root = '/usr/lib/python3/dist-packages/cryptography_vectors/ciphers';
if (!fs.existsSync(root)) {
  console.log('skipped: python3-cryptography-vectors is not installed');
  process.exit(0);
}

// Records of "Name = value" lines. A name seen again starts the next
// record, which keeps the values it does not set itself (CCM files give
// key and nonce once for several records); "[Name = value]" headers apply
// to what follows, a bare FAIL line to the record it is in.
function records(file) {
  const out = [];
  let header = {};
  let state = {};
  let seen = new Set();
  const flush = () => {
    if (seen.size) out.push({ ...header, ...state });
    delete state.fail;
    seen = new Set();
  };
  for (const line of fs.readFileSync(path.join(root, file), 'latin1').split(/\r?\n/)) {
    let m;
    if ((m = /^\[(\w+)\s*=\s*(\w+)\]$/.exec(line))) {
      flush();
      header = { ...header, [m[1].toLowerCase()]: m[2] };
    } else if ((m = /^\[(ENCRYPT|DECRYPT)\]$/.exec(line))) {
      flush();
      header = { ...header, direction: m[1] };
    } else if ((m = /^(\w+)\s*=\s*(.*)$/.exec(line))) {
      const name = m[1].toLowerCase();
      if (seen.has(name)) flush();
      seen.add(name);
      state[name] = m[2].trim();
    } else if (line.trim() === 'FAIL') {
      state.fail = true;
    }
  }
  flush();
  return out;
}

const bytes = (v) => {
  if (v === undefined) return Buffer.alloc(0);
  if (v.startsWith('"')) return Buffer.from(JSON.parse(v));
  return Buffer.from(v, 'hex');
};

function run(name, key, iv, input, options, setup) {
  const c = crypto.createCipheriv(name, key, iv, options);
  setup?.(c);
  return Buffer.concat([c.update(input), c.final()]);
}

let count = 0;

// Block and counter modes: each record one way or the other.
for (const [mode, files] of [
  ['ecb', ['ECB/ECBMMT128.rsp', 'ECB/ECBMMT256.rsp', 'ECB/ECBVarKey192.rsp']],
  ['cbc', ['CBC/CBCMMT128.rsp', 'CBC/CBCMMT192.rsp', 'CBC/CBCMMT256.rsp',
           'CBC/CBCGFSbox128.rsp']],
  ['ctr', ['CTR/aes-128-ctr.txt', 'CTR/aes-192-ctr.txt', 'CTR/aes-256-ctr.txt']],
]) {
  for (const file of files) {
    for (const r of records(`AES/${file}`)) {
      if (!r.key) continue;
      const key = bytes(r.key);
      const name = `aes-${key.length * 8}-${mode}`;
      const iv = mode === 'ecb' ? null : bytes(r.iv);
      const pt = bytes(r.plaintext);
      const ct = bytes(r.ciphertext);
      const opts = {};
      const nopad = (c) => c.setAutoPadding(false);
      assert.deepStrictEqual(run(name, key, iv, pt, opts, nopad), ct, `${file} ${r.count}`);
      const d = crypto.createDecipheriv(name, key, iv);
      d.setAutoPadding(false);
      assert.deepStrictEqual(Buffer.concat([d.update(ct), d.final()]), pt);
      count++;
    }
  }
}

// GCM: decryption records, some of which must fail.
for (const file of ['gcmDecrypt128.rsp', 'gcmDecrypt256.rsp', 'gcmEncryptExtIV192.rsp']) {
  for (const r of records(`AES/GCM/${file}`)) {
    if (!r.key || r.taglen === undefined) continue;
    const key = bytes(r.key);
    const name = `aes-${key.length * 8}-gcm`;
    const iv = bytes(r.iv);
    const tag = bytes(r.tag);
    const d = crypto.createDecipheriv(name, key, iv, { authTagLength: tag.length });
    d.setAAD(bytes(r.aad));
    d.setAuthTag(tag);
    const out = d.update(bytes(r.ct));
    if (r.fail) {
      assert.throws(() => d.final(), /unable to authenticate/);
    } else {
      d.final();
      assert.deepStrictEqual(out, bytes(r.pt));
      // And the same record encrypted.
      const c = crypto.createCipheriv(name, key, iv, { authTagLength: tag.length });
      c.setAAD(bytes(r.aad));
      assert.deepStrictEqual(Buffer.concat([c.update(bytes(r.pt)), c.final()]), bytes(r.ct));
      assert.deepStrictEqual(c.getAuthTag(), tag);
    }
    count++;
  }
}

// CCM: the ciphertext carries the tag at its end.
for (const file of ['VTT128.rsp', 'VNT192.rsp', 'VPT256.rsp', 'VADT128.rsp']) {
  for (const r of records(`AES/CCM/${file}`)) {
    if (!r.ct || !r.key) continue;
    const key = bytes(r.key);
    const name = `aes-${key.length * 8}-ccm`;
    const nonce = bytes(r.nonce);
    const tlen = Number(r.tlen);
    const plen = Number(r.plen);
    const pt = bytes(r.payload).subarray(0, plen);
    const ct = bytes(r.ct);
    const aad = bytes(r.adata).subarray(0, Number(r.alen));
    const c = crypto.createCipheriv(name, key, nonce, { authTagLength: tlen });
    c.setAAD(aad, { plaintextLength: pt.length });
    const got = Buffer.concat([c.update(pt), c.final(), c.getAuthTag()]);
    assert.deepStrictEqual(got, ct, `${file} ${r.count}`);
    const d = crypto.createDecipheriv(name, key, nonce, { authTagLength: tlen });
    d.setAuthTag(ct.subarray(plen));
    d.setAAD(aad, { plaintextLength: plen });
    assert.deepStrictEqual(Buffer.concat([d.update(ct.subarray(0, plen)), d.final()]), pt);
    count++;
  }
}

// OCB3 (RFC 7253) and ChaCha20-Poly1305: tag at the end, 16 bytes.
const aeads = [
  ['AES/OCB3/rfc7253.txt', (r) => `aes-${r.key.length * 4}-ocb`, 'plaintext', 'ciphertext', 'nonce', 'aad', null],
  ['ChaCha20Poly1305/boringssl.txt', () => 'chacha20-poly1305', 'in', 'ct', 'nonce', 'ad', 'tag'],
];
for (const [file, cipherName, ptField, ctField, nonceField, aadField, tagField] of aeads) {
  for (const r of records(file)) {
    if (!r.key || r[ctField] === undefined) continue;
    const name = cipherName(r);
    const nonce = bytes(r[nonceField]);
    if (name === 'chacha20-poly1305' && nonce.length !== 12) continue;
    let ct = bytes(r[ctField]);
    let tag;
    if (tagField) {
      tag = bytes(r[tagField]);
    } else {
      tag = ct.subarray(ct.length - 16);
      ct = ct.subarray(0, ct.length - 16);
    }
    if (tag.length !== 16) continue;
    const pt = bytes(r[ptField]);
    const c = crypto.createCipheriv(name, bytes(r.key), nonce, { authTagLength: 16 });
    c.setAAD(bytes(r[aadField]));
    assert.deepStrictEqual(Buffer.concat([c.update(pt), c.final()]), ct, `${file} ${r.count}`);
    assert.deepStrictEqual(c.getAuthTag(), tag);
    const d = crypto.createDecipheriv(name, bytes(r.key), nonce, { authTagLength: 16 });
    d.setAAD(bytes(r[aadField]));
    d.setAuthTag(tag);
    assert.deepStrictEqual(Buffer.concat([d.update(ct), d.final()]), pt);
    count++;
  }
}

assert(count > 300, `only ${count} vectors`);
