'use strict';
// Flags: --expose-internals
// NIST CAVP digests and RFC 7914 scrypt vectors from the Debian package
// python3-cryptography-vectors (tools/install-deps.sh installs it).

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { mustCall } = require('../common');
const { asyncDigest } = require('internal/crypto/hash');

const root = '/usr/lib/python3/dist-packages/cryptography_vectors';
if (!fs.existsSync(root)) {
  console.log('skipped: python3-cryptography-vectors is not installed');
  process.exit(0);
}

// Records of "Key = value" lines separated by blank lines; "[L = 32]"
// headers set defaults for the records after them.
function records(file) {
  const out = [];
  let header = {};
  let current = null;
  for (const line of fs.readFileSync(path.join(root, file), 'latin1').split(/\r?\n/)) {
    let m;
    if ((m = /^\[(\w+) = (\d+)\]$/.exec(line))) {
      header = { ...header, [m[1]]: Number(m[2]) };
    } else if ((m = /^(\w+) = ?(.*)$/.exec(line))) {
      current ??= { ...header };
      current[m[1]] = m[2];
    } else if (current) {
      out.push(current);
      current = null;
    }
  }
  if (current) out.push(current);
  return out;
}

// The message of a record: "Len" counts bits, and Len 0 comes with "00".
function message(record) {
  return Buffer.from(record.Msg, 'hex').subarray(0, Number(record.Len) / 8);
}

const digests = [
  ['sha1', 'SHA1/SHA1'], ['sha224', 'SHA2/SHA224'], ['sha256', 'SHA2/SHA256'],
  ['sha384', 'SHA2/SHA384'], ['sha512', 'SHA2/SHA512'],
  ['sha512-224', 'SHA2/SHA512_224'], ['sha512-256', 'SHA2/SHA512_256'],
  ['sha3-224', 'SHA3/SHA3_224'], ['sha3-256', 'SHA3/SHA3_256'],
  ['sha3-384', 'SHA3/SHA3_384'], ['sha3-512', 'SHA3/SHA3_512'],
];
const webNames = { sha1: 'SHA-1', sha256: 'SHA-256', sha384: 'SHA-384',
                   sha512: 'SHA-512' };
let checked = 0;
for (const [name, prefix] of digests) {
  for (const kind of ['ShortMsg', 'LongMsg']) {
    for (const record of records(`hashes/${prefix}${kind}.rsp`)) {
      const msg = message(record);
      assert.strictEqual(crypto.createHash(name).update(msg).digest('hex'),
                         record.MD, `${name} ${kind} Len ${record.Len}`);
      checked++;
      if (webNames[name] && kind === 'LongMsg') {
        asyncDigest(webNames[name], msg).then(mustCall((digest) => {
          assert.strictEqual(Buffer.from(digest).toString('hex'), record.MD);
        }));
      }
    }
  }
}

for (const name of ['shake128', 'shake256']) {
  const prefix = `hashes/SHAKE/${name.toUpperCase()}`;
  for (const record of [...records(`${prefix}ShortMsg.rsp`),
                        ...records(`${prefix}VariableOut.rsp`)]) {
    const bits = Number(record.Outputlen);
    const msg = record.Msg === undefined ? Buffer.alloc(0) :
      record.Len === undefined ? Buffer.from(record.Msg, 'hex') : message(record);
    const out = crypto.createHash(name, { outputLength: bits / 8 })
      .update(msg).digest('hex');
    assert.strictEqual(out, record.Output, `${name} ${bits} bits`);
    checked++;
  }
}
assert.ok(checked > 1000, `${checked} digests checked`);

for (const record of records('KDF/scrypt.txt')) {
  const N = Number(record.N);
  const options = { N, r: Number(record.r), p: Number(record.p),
                    maxmem: 256 * N * Number(record.r) };
  const key = crypto.scryptSync(record.PASSWORD, record.SALT,
                                Number(record.LENGTH), options);
  assert.strictEqual(key.toString('hex'), record.DERIVED_KEY, `scrypt N ${N}`);
}
