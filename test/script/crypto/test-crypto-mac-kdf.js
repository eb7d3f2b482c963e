'use strict';
// Flags: --expose-internals
// HMAC, PBKDF2 and HKDF: RFC vectors (python3-cryptography-vectors), the
// openssl command as a peer, and the edge cases of each.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { mustCall } = require('../common');

const root = '/usr/lib/python3/dist-packages/cryptography_vectors';
const hex = (b) => Buffer.from(b).toString('hex');

// "KEY = value" records; a key seen again starts the next record (blank
// lines also occur inside records).
function records(file) {
  const out = [];
  let cur = {};
  for (const line of fs.readFileSync(path.join(root, file), 'latin1').split(/\r?\n/)) {
    const m = /^(\w+)\s*=\s*(.*)$/.exec(line);
    if (!m) continue;
    if (m[1] in cur) {
      out.push(cur);
      cur = {};
    }
    cur[m[1]] = m[2];
  }
  out.push(cur);
  return out;
}

if (fs.existsSync(root)) {
  const hmacFiles = [['md5', 'rfc-2202-md5'], ['sha1', 'rfc-2202-sha1'],
                     ['sha224', 'rfc-4231-sha224'], ['sha256', 'rfc-4231-sha256'],
                     ['sha384', 'rfc-4231-sha384'], ['sha512', 'rfc-4231-sha512']];
  let n = 0;
  for (const [digest, file] of hmacFiles) {
    for (const r of records(`HMAC/${file}.txt`)) {
      if (!r.MD) continue;
      const key = Buffer.from(r.Key, 'hex');
      const msg = Buffer.from(r.Msg, 'hex');
      assert.strictEqual(crypto.createHmac(digest, key).update(msg).digest('hex'),
                         r.MD, `${file} ${r.Key}`);
      // The same MAC through a secret key object, fed in two pieces.
      const h = crypto.createHmac(digest, crypto.createSecretKey(key));
      h.update(msg.subarray(0, 3));
      h.update(msg.subarray(3));
      assert.strictEqual(h.digest('hex'), r.MD);
      n++;
    }
  }
  assert(n >= 30);

  for (const [digest, file] of [['sha1', 'SHA1'], ['sha256', 'SHA256']]) {
    for (const r of records(`KDF/rfc-5869-HKDF-${file}.txt`)) {
      if (!r.OKM) continue;
      const bytes = (v) => Buffer.from(v ?? '', 'hex');
      assert.strictEqual(
        hex(crypto.hkdfSync(digest, bytes(r.IKM), bytes(r.salt), bytes(r.info),
                            Number(r.L))),
        r.OKM, `HKDF ${file} ${r.COUNT}`);
    }
  }

  for (const r of records('KDF/rfc-6070-PBKDF2-SHA1.txt')) {
    if (Number(r.ITERATIONS) > 100000) continue;
    const unescape = (s) => Buffer.from(s.replace(/\\0/g, '\0'), 'latin1');
    assert.strictEqual(
      crypto.pbkdf2Sync(unescape(r.PASSWORD), unescape(r.SALT),
                        Number(r.ITERATIONS), Number(r.LENGTH), 'sha1')
        .toString('hex'),
      r.DERIVED_KEY);
  }
} else {
  console.log('vectors skipped: python3-cryptography-vectors is not installed');
}

// openssl as a peer for each of the three. Only `mac` reads its input: a
// `kdf` run may exit before the input is written, which ends in EPIPE.
function openssl(...args) {
  const options = args[0] === 'mac' ? { input: 'peer message' } : {};
  return execFileSync('openssl', args, options).toString();
}
const sslHex = (s) => s.trim().split(/\s|=/).pop().replace(/:/g, '').toLowerCase();
assert.strictEqual(
  crypto.createHmac('sha384', 'peer key').update('peer message').digest('hex'),
  sslHex(openssl('mac', '-digest', 'SHA384', '-macopt', 'key:peer key', 'HMAC')));
assert.strictEqual(
  hex(crypto.hkdfSync('sha512', 'ikm', 'pepper', 'context', 100)),
  sslHex(openssl('kdf', '-keylen', '100', '-kdfopt', 'digest:SHA512',
                 '-kdfopt', 'key:ikm', '-kdfopt', 'salt:pepper',
                 '-kdfopt', 'info:context', 'HKDF')));
assert.strictEqual(
  crypto.pbkdf2Sync('pw', 'NaCl', 1000, 48, 'sha256').toString('hex'),
  sslHex(openssl('kdf', '-keylen', '48', '-kdfopt', 'digest:SHA256',
                 '-kdfopt', 'pass:pw', '-kdfopt', 'salt:NaCl',
                 '-kdfopt', 'iter:1000', 'PBKDF2')));

// ---- HMAC ------------------------------------------------------------------

{
  // The empty key, however it is given, is a key like any other.
  const empty = crypto.createHmac('sha256', '').update('x').digest('hex');
  for (const key of [Buffer.alloc(0), new ArrayBuffer(0),
                     crypto.createSecretKey(Buffer.alloc(0))])
    assert.strictEqual(crypto.createHmac('sha256', key).update('x').digest('hex'), empty);
  assert.notStrictEqual(empty, crypto.createHash('sha256').update('x').digest('hex'));

  assert.throws(() => crypto.createHmac('nope', 'k'),
                { name: 'TypeError', code: 'ERR_CRYPTO_INVALID_DIGEST',
                  message: 'Invalid digest: nope' });
  assert.throws(() => crypto.createHmac(1, 'k'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => crypto.createHmac('sha1', 1), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => crypto.createHmac('sha1', 'k', { encoding: 1 }),
                { code: 'ERR_INVALID_ARG_TYPE' });
  // The key's encoding.
  assert.strictEqual(
    crypto.createHmac('sha1', '6b6579', { encoding: 'hex' }).digest('hex'),
    crypto.createHmac('sha1', 'key').digest('hex'));

  const h = crypto.createHmac('sha1', 'k');
  assert(Buffer.isBuffer(h.digest('nonsense')));  // unknown names mean a Buffer
  assert.deepStrictEqual(h.digest(), Buffer.alloc(0));
  assert.strictEqual(h.digest('hex'), '');
  assert.throws(() => h.update('x'), { code: 'ERR_CRYPTO_HASH_FINALIZED' });

  // As a stream: the end pushes the MAC.
  const s = crypto.createHmac('sha256', 'k');
  s.on('data', mustCall((mac) => {
    assert.strictEqual(mac.toString('hex'),
                       crypto.createHmac('sha256', 'k').update('ab').digest('hex'));
  }));
  s.write('a');
  s.end('b');
}

// The one-step job behind Web Crypto's sign and verify.
{
  const { internalBinding } = require('internal/test/binding');
  const { HmacJob, kCryptoJobSync, kCryptoJobAsync } = internalBinding('crypto');
  const { kHandle } = require('internal/crypto/util');
  const key = crypto.createSecretKey(Buffer.from('job key'));
  const data = Buffer.from('job data');
  const mac = crypto.createHmac('sha256', 'job key').update(data).digest();
  const run = (mode, signature) =>
    new HmacJob(kCryptoJobSync, mode, 'sha256', key[kHandle], data, signature).run();
  assert.deepStrictEqual(Buffer.from(run(0)[1]), mac);
  for (const [signature, expected] of [[mac, true], [mac.subarray(1), false],
                                       [Buffer.alloc(0), false], [Buffer.alloc(32), false]])
    assert.strictEqual(run(1, signature)[1], expected);
  assert.throws(() => new HmacJob(kCryptoJobSync, 0, 'nope', key[kHandle], data),
                { code: 'ERR_CRYPTO_INVALID_DIGEST' });
  const job = new HmacJob(kCryptoJobAsync, 1, 'sha256', key[kHandle], data, mac);
  job.ondone = mustCall((err, ok) => {
    assert.strictEqual(err, undefined);
    assert.strictEqual(ok, true);
  });
  job.run();
}

// ---- PBKDF2 ----------------------------------------------------------------

{
  assert.throws(() => crypto.pbkdf2('p', 's', 1, 8, () => {}),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"digest"/ });
  assert.throws(() => crypto.pbkdf2Sync('p', 's', 0, 8, 'sha1'),
                { code: 'ERR_OUT_OF_RANGE', message: /"iterations"/ });
  assert.throws(() => crypto.pbkdf2Sync('p', 's', 1, -1, 'sha1'),
                { code: 'ERR_OUT_OF_RANGE', message: /"keylen"/ });
  assert.throws(() => crypto.pbkdf2Sync('p', 1, 1, 8, 'sha1'),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"salt"/ });
  assert.throws(() => crypto.pbkdf2('p', 's', 1, 8, 'nope', () => {}),
                { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' });
  assert.throws(() => crypto.pbkdf2('p', 's', 1, 8, 'sha1'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.strictEqual(crypto.pbkdf2Sync('p', 's', 1, 0, 'sha1').length, 0);

  crypto.pbkdf2('password', 'salt', 2, 20, 'sha1', mustCall(function(err, key) {
    assert.strictEqual(err, null);
    assert.strictEqual(key.toString('hex'), 'ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957');
  }));

  // The default encoding applies to the result.
  crypto.DEFAULT_ENCODING = 'hex';
  assert.strictEqual(crypto.pbkdf2Sync('password', 'salt', 1, 20, 'sha1'),
                     '0c60c80f961f0e71f3a9b524af6012062fe037a6');
  crypto.DEFAULT_ENCODING = 'buffer';
}

// ---- HKDF ------------------------------------------------------------------

{
  assert.strictEqual(crypto.hkdfSync('sha256', 'k', 's', 'i', 8160).byteLength, 8160);
  for (const length of [8161, 2 ** 32]) {
    assert.throws(() => crypto.hkdfSync('sha256', 'k', '', '', length),
                  { name: 'RangeError', code: 'ERR_CRYPTO_INVALID_KEYLEN',
                    message: 'Invalid key length' });
    assert.throws(() => crypto.hkdf('sha256', 'k', '', '', length, () => {}),
                  { code: 'ERR_CRYPTO_INVALID_KEYLEN' });
  }
  assert.throws(() => crypto.hkdfSync('sha256', 'k', '', '', 2 ** 32 + 1),
                { code: 'ERR_OUT_OF_RANGE' });
  assert.strictEqual(crypto.hkdfSync('sha256', 'k', '', '', 0).byteLength, 0);

  // An empty salt is the digest's length of zeros.
  for (const [digest, size] of [['sha256', 32], ['sha512', 64]]) {
    assert.strictEqual(hex(crypto.hkdfSync(digest, 'k', '', 'i', 16)),
                       hex(crypto.hkdfSync(digest, 'k', Buffer.alloc(size), 'i', 16)));
  }

  assert.strictEqual(crypto.hkdfSync('sha1', 'k', 's', Buffer.alloc(1024), 10).byteLength, 10);
  assert.throws(() => crypto.hkdfSync('sha1', 'k', 's', Buffer.alloc(1025), 10),
                { code: 'ERR_OUT_OF_RANGE', message: /"info"/ });
  assert.throws(() => crypto.hkdfSync('nope', 'k', 's', 'i', 10),
                { code: 'ERR_CRYPTO_INVALID_DIGEST' });
  assert.throws(() => crypto.hkdfSync(1, 'k', 's', 'i', 10),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"digest"/ });
  for (const key of [1, {}, null])
    assert.throws(() => crypto.hkdfSync('sha1', key, 's', 'i', 10),
                  { code: 'ERR_INVALID_ARG_TYPE', message: /"ikm"/ });
  assert.throws(() => crypto.hkdfSync('sha1', 'k', 1, 'i', 10),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"salt"/ });

  const key = crypto.createSecretKey(Buffer.from('k'));
  crypto.hkdf('sha256', key, 's', 'i', 16, mustCall((err, bits) => {
    assert.strictEqual(err, null);
    assert(bits instanceof ArrayBuffer);
    assert.strictEqual(hex(bits), hex(crypto.hkdfSync('sha256', 'k', 's', 'i', 16)));
  }));
}
