'use strict';
// Flags: --expose-internals
// Streaming ciphers: tags, states, IVs, CCM limits, stream use, the cipher
// listings, and openssl enc as a peer both ways.

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { mustCall, mustNotCall } = require('../common');

const key16 = Buffer.alloc(16, 7);
const key32 = Buffer.alloc(32, 7);
const iv12 = Buffer.alloc(12, 3);
const iv16 = Buffer.alloc(16, 3);

// ---- openssl enc both ways, for the non-AEAD ciphers ------------------------

for (const [name, keyLen, ivLen] of [['aes-128-cbc', 16, 16], ['aes-256-ctr', 32, 16],
                                     ['aes-192-ecb', 24, 0], ['aes-128-ofb', 16, 16],
                                     ['aes-256-cfb', 32, 16], ['chacha20', 32, 16]]) {
  const key = crypto.randomBytes(keyLen);
  const iv = ivLen ? crypto.randomBytes(ivLen) : null;
  const plain = crypto.randomBytes(1000);
  const args = ['enc', `-${name}`, '-K', key.toString('hex'), '-nosalt'];
  if (iv) args.push('-iv', iv.toString('hex'));
  const peer = execFileSync('openssl', args, { input: plain });
  const c = crypto.createCipheriv(name, key, iv);
  assert.deepStrictEqual(Buffer.concat([c.update(plain), c.final()]), peer, name);
  const back = execFileSync('openssl', [...args, '-d'], { input: peer });
  assert.deepStrictEqual(back, plain);
  const d = crypto.createDecipheriv(name, key, iv);
  assert.deepStrictEqual(Buffer.concat([d.update(peer), d.final()]), plain);
}

// ---- GCM tags --------------------------------------------------------------

{
  for (const [authTagLength, expected] of [[undefined, 16], [13, 13], [4, 4]]) {
    const c = crypto.createCipheriv('aes-256-gcm', key32, iv12, { authTagLength });
    assert.throws(() => c.getAuthTag(), { code: 'ERR_CRYPTO_INVALID_STATE' });
    c.update('x');
    c.final();
    assert.strictEqual(c.getAuthTag().length, expected);
  }
  assert.throws(() => crypto.createCipheriv('aes-256-gcm', key32, iv12, { authTagLength: 5 }),
                { code: 'ERR_CRYPTO_INVALID_AUTH_TAG',
                  message: 'Invalid authentication tag length: 5' });
  assert.throws(() => crypto.createCipheriv('aes-256-gcm', key32, iv12, { authTagLength: 1.5 }),
                { code: 'ERR_INVALID_ARG_VALUE', message: /options\.authTagLength/ });

  const c = crypto.createCipheriv('aes-256-gcm', key32, iv12);
  const ct = Buffer.concat([c.update('secret'), c.final()]);
  const tag = c.getAuthTag();

  const d = () => crypto.createDecipheriv('aes-256-gcm', key32, iv12);
  // Tag lengths GCM allows, or not.
  for (const len of [4, 8, 12, 16])
    assert.strictEqual(d().setAuthTag(tag.subarray(0, len)) instanceof crypto.Decipheriv, true);
  assert.throws(() => d().setAuthTag(tag.subarray(0, 10)),
                { code: 'ERR_CRYPTO_INVALID_AUTH_TAG',
                  message: 'Invalid authentication tag length: 10' });
  const twice = d().setAuthTag(tag);
  assert.throws(() => twice.setAuthTag(tag), { code: 'ERR_CRYPTO_INVALID_STATE' });
  assert.throws(() => crypto.createDecipheriv('aes-256-gcm', key32, iv12, { authTagLength: 12 })
                  .setAuthTag(tag), { code: 'ERR_CRYPTO_INVALID_AUTH_TAG' });

  // No tag or a wrong one: final throws and gives no plaintext.
  const noTag = d();
  noTag.update(ct);
  assert.throws(() => noTag.final(), /Unsupported state or unable to authenticate data/);
  const bad = d().setAuthTag(Buffer.alloc(16));
  bad.update(ct);
  assert.throws(() => bad.final(), /unable to authenticate data/);

  // As a stream, a wrong tag gives an error and no further data.
  const s = d().setAuthTag(Buffer.alloc(16));
  const chunks = [];
  s.on('data', (chunk) => chunks.push(chunk));
  s.on('error', mustCall((err) => {
    assert.match(err.message, /unable to authenticate data/);
    s.on('data', mustNotCall());
  }));
  s.on('end', mustNotCall());
  s.end(ct);
}

// ---- CCM -------------------------------------------------------------------

{
  assert.throws(() => crypto.createCipheriv('AES-128-CCM', key16, iv12),
                { code: 'ERR_CRYPTO_INVALID_AUTH_TAG',
                  message: 'authTagLength required for AES-128-CCM' });
  const ccm = (iv) => crypto.createCipheriv('aes-128-ccm', key16, iv, { authTagLength: 16 });

  for (const [ivLen, limit] of [[13, 65535], [12, 16777215]]) {
    const iv = Buffer.alloc(ivLen);
    assert.strictEqual(ccm(iv).update(Buffer.alloc(limit)).length, limit);
    assert.throws(() => ccm(iv).update(Buffer.alloc(limit + 1)),
                  { code: 'ERR_CRYPTO_INVALID_MESSAGELEN', message: 'Invalid message length' });
    assert.throws(() => ccm(iv).setAAD(Buffer.alloc(1), { plaintextLength: limit + 1 }),
                  { code: 'ERR_CRYPTO_INVALID_MESSAGELEN' });
  }
  assert.throws(() => ccm(iv12).setAAD(Buffer.from('a')), { code: 'ERR_MISSING_ARGS' });
  // A length the binding's signed argument cannot hold is refused first.
  for (const plaintextLength of [2 ** 31, 2 ** 32 - 1])
    assert.throws(() => ccm(iv12).setAAD(Buffer.from('a'), { plaintextLength }),
                  { code: 'ERR_OUT_OF_RANGE' });

  const c = ccm(iv12);
  c.setAAD(Buffer.from('aad'), { plaintextLength: 5 });
  const ct = Buffer.concat([c.update('hello'), c.final()]);
  const tag = c.getAuthTag();
  const d = (t) => {
    const dec = crypto.createDecipheriv('aes-128-ccm', key16, iv12, { authTagLength: 16 });
    dec.setAuthTag(t);
    dec.setAAD(Buffer.from('aad'), { plaintextLength: 5 });
    return dec;
  };
  const good = d(tag);
  assert.strictEqual(Buffer.concat([good.update(ct), good.final()]).toString(), 'hello');
  // A wrong tag: update returns, final throws.
  const bad = d(Buffer.alloc(16));
  bad.update(ct);
  assert.throws(() => bad.final(), { message: 'Unsupported state or unable to authenticate data' });
}

// ---- IVs, key lengths, states, padding -------------------------------------

{
  const invalidIv = { code: 'ERR_CRYPTO_INVALID_IV', message: 'Invalid initialization vector' };
  for (const [name, key, iv] of [['aes-128-cbc', key16, Buffer.alloc(15)],
                                 ['aes-128-cbc', key16, null],
                                 ['chacha20-poly1305', key32, Buffer.alloc(13)],
                                 ['aes-128-gcm', key16, Buffer.alloc(0)]])
    assert.throws(() => crypto.createCipheriv(name, key, iv), invalidIv, name);
  crypto.createCipheriv('aes-128-ecb', key16, null);
  assert.throws(() => crypto.createCipheriv('aes-128-cbc', key16, undefined),
                { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => crypto.createCipheriv('aes-128-cbc', Buffer.alloc(15), iv16),
                { code: 'ERR_CRYPTO_INVALID_KEYLEN', message: 'Invalid key length' });
  assert.throws(() => crypto.createCipheriv('nope-cipher', key16, iv16),
                { code: 'ERR_CRYPTO_UNKNOWN_CIPHER', message: 'Unknown cipher' });

  const cp = crypto.createCipheriv('chacha20-poly1305', key32, iv12);
  cp.update('x');
  cp.final();
  assert.strictEqual(cp.getAuthTag().length, 16);

  const c = crypto.createCipheriv('aes-128-cbc', key16, iv16);
  c.update('abc');
  c.final();
  assert.throws(() => c.final(), { code: 'ERR_CRYPTO_INVALID_STATE', message: 'Invalid state' });
  assert.throws(() => c.update('x'), /Trying to add data in unsupported state/);
  assert.throws(() => c.setAutoPadding(false), { code: 'ERR_CRYPTO_INVALID_STATE' });
  assert.throws(() => c.getAuthTag(), { code: 'ERR_CRYPTO_INVALID_STATE' });

  const d = crypto.createDecipheriv('aes-128-cbc', key16, iv16).setAutoPadding(false);
  d.update(Buffer.alloc(15));
  assert.throws(() => d.final());

  // Odd hex is refused by update and by the stream alike.
  assert.throws(() => crypto.createCipheriv('aes-128-cbc', key16, iv16).update('abc', 'hex'),
                { code: 'ERR_INVALID_ARG_VALUE' });
  const s = crypto.createCipheriv('aes-128-cbc', key16, iv16);
  s.on('error', mustCall((err) => assert.strictEqual(err.code, 'ERR_INVALID_ARG_VALUE')));
  s.write('abc', 'hex');

  // Output encodings; a key object as the key.
  const k = crypto.createSecretKey(key16);
  const e = crypto.createCipheriv('aes-128-cbc', k, iv16);
  const hex = e.update('hello', 'utf8', 'hex') + e.final('hex');
  const dd = crypto.createDecipheriv('aes-128-cbc', k, iv16);
  assert.strictEqual(dd.update(hex, 'hex', 'utf8') + dd.final('utf8'), 'hello');
  assert.throws(() => crypto.createCipheriv('aes-128-cbc', { type: 'public' }, iv16),
                { code: 'ERR_INVALID_ARG_TYPE' });
}

// ---- Password-based, deprecated ---------------------------------------------

{
  const warnings = [];
  process.on('warning', (w) => warnings.push(w.code ?? w.message));
  process.on('exit', () => {
    assert.deepStrictEqual(
      warnings.filter((w) => w === 'DEP0106' || /counter mode/.test(w)),
      ['DEP0106', 'Use Cipheriv for counter mode of aes-128-ctr']);
  });
  const c = crypto.createCipher('aes-128-ctr', 'pw');
  const ct = Buffer.concat([c.update('text'), c.final()]);
  const d = crypto.createDecipher('aes-128-ctr', 'pw');
  assert.strictEqual(Buffer.concat([d.update(ct), d.final()]).toString(), 'text');
  // EVP_BytesToKey with MD5, one round, no salt: what openssl enc -md md5 does.
  const peer = execFileSync('openssl', ['enc', '-aes-128-cbc', '-pass', 'pass:pw', '-nosalt',
                                        '-md', 'md5'], { input: 'text', stdio: ['pipe', 'pipe', 'ignore'] });
  const c2 = crypto.createCipher('aes-128-cbc', 'pw');
  assert.deepStrictEqual(Buffer.concat([c2.update('text'), c2.final()]), peer);
}

// ---- Listings ----------------------------------------------------------------

{
  const list = crypto.getCiphers();
  for (const name of ['aes-128-gcm', 'aes-256-cbc', 'chacha20-poly1305', 'aes-128-ccm'])
    assert(list.includes(name), name);
  assert.deepStrictEqual(list, [...list].sort());
  for (const name of list.filter((n) => !/wrap|siv|xts/i.test(n))) {
    const info = crypto.getCipherInfo(name);
    assert(info, name);
    const key = Buffer.alloc(info.keyLength);
    const iv = info.ivLength ? Buffer.alloc(info.mode === 'ocb' ? 12 : info.ivLength) : null;
    const options = ['ccm', 'ocb'].includes(info.mode) ? { authTagLength: 16 } : undefined;
    const c = crypto.createCipheriv(name, key, iv, options);
    c.setAutoPadding(true);
    c.update(Buffer.alloc(16));
    c.final();
  }

  assert.strictEqual(crypto.getCipherInfo('aes-128-gcm', { ivLength: 1 }).ivLength, 1);
  assert.strictEqual(crypto.getCipherInfo('aes-128-cbc', { ivLength: 12 }), undefined);
  assert.strictEqual(crypto.getCipherInfo('aes-128-ccm', { ivLength: 14 }), undefined);
  assert.strictEqual(crypto.getCipherInfo('aes-128-ecb').ivLength, undefined);
  assert.strictEqual(crypto.getCipherInfo('chacha20').blockSize, undefined);
  assert.strictEqual(crypto.getCipherInfo('nope'), undefined);
  assert.strictEqual(crypto.getCipherInfo(123456), undefined);
  const cbc = crypto.getCipherInfo('aes-256-cbc');
  assert.deepStrictEqual(cbc, { mode: 'cbc', name: 'aes-256-cbc', nid: cbc.nid,
                                blockSize: 16, ivLength: 16, keyLength: 32 });
  assert.deepStrictEqual(crypto.getCipherInfo(cbc.nid), cbc);
  assert.throws(() => crypto.getCipherInfo(null), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => crypto.getCipherInfo('aes-128-cbc', { keyLength: 'x' }),
                { code: 'ERR_INVALID_ARG_TYPE' });

  const ssl = internalBindingFree();
  assert.deepStrictEqual(ssl.slice(-5), [
    'tls_aes_256_gcm_sha384', 'tls_chacha20_poly1305_sha256', 'tls_aes_128_gcm_sha256',
    'tls_aes_128_ccm_8_sha256', 'tls_aes_128_ccm_sha256']);
}

function internalBindingFree() {
  // The TLS layer lists its suites through the binding.
  const { internalBinding } = require('internal/test/binding');
  return internalBinding('crypto').getSSLCiphers();
}
