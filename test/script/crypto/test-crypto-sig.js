'use strict';
// Signatures: every key type and padding signed here and checked by openssl
// and the reverse, DER and IEEE P1363 forms, the streaming classes' states,
// option checks and bad signatures.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { mustCall, tempTree } = require('../common');

const {
  createPrivateKey,
  createPublicKey,
  createSign,
  createVerify,
  generateKeyPairSync,
  sign,
  verify,
  constants: { RSA_PKCS1_PADDING, RSA_PKCS1_PSS_PADDING },
} = crypto;

const tmp = tempTree('vorn-sig-');
const openssl = (...args) =>
  execFileSync('openssl', args, { stdio: ['ignore', 'pipe', 'pipe'] });
const genpkey = (...args) => createPrivateKey(openssl('genpkey', ...args));

const message = Buffer.from('The quick brown fox jumps over the lazy dog');
const messageFile = tmp.write('message', message);

const keys = {
  rsa: generateKeyPairSync('rsa', { modulusLength: 1024 }).privateKey,
  rsaPss: generateKeyPairSync('rsa-pss', { modulusLength: 1024 }).privateKey,
  rsaPssSha256: generateKeyPairSync('rsa-pss', {
    modulusLength: 1024, hashAlgorithm: 'sha256', saltLength: 16,
  }).privateKey,
  dsa: generateKeyPairSync('dsa', { modulusLength: 2048, divisorLength: 256 }).privateKey,
  dsa160: genpkey('-paramfile', tmp.write('dsa160.pem', openssl(
    'genpkey', '-genparam', '-algorithm', 'DSA', '-pkeyopt', 'dsa_paramgen_bits:1024',
    '-pkeyopt', 'dsa_paramgen_q_bits:160'))),
  dsa224: generateKeyPairSync('dsa', { modulusLength: 2048, divisorLength: 224 }).privateKey,
  p256: genpkey('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256'),
  p384: genpkey('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'),
  p521: genpkey('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-521'),
  secp256k1: genpkey('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:secp256k1'),
  ed25519: generateKeyPairSync('ed25519').privateKey,
  ed448: generateKeyPairSync('ed448').privateKey,
};
const pub = (key) => createPublicKey(key);
const files = {};
for (const [name, key] of Object.entries(keys)) {
  files[name] = {
    priv: tmp.write(`${name}.key`, key.export({ type: 'pkcs8', format: 'pem' })),
    pub: tmp.write(`${name}.pub`, pub(key).export({ type: 'spki', format: 'pem' })),
  };
}

// ---- Both ways with openssl --------------------------------------------------

{
  // [key, algorithm, key options here, openssl -sigopt values]
  const cases = [
    ['rsa', 'sha256', {}, []],
    ['rsa', 'sha1', { padding: RSA_PKCS1_PADDING }, []],
    ['rsa', 'sha512', { padding: RSA_PKCS1_PSS_PADDING, saltLength: 0 },
     ['rsa_padding_mode:pss', 'rsa_pss_saltlen:0']],
    ['rsa', 'sha256', { padding: RSA_PKCS1_PSS_PADDING, saltLength: 32 },
     ['rsa_padding_mode:pss', 'rsa_pss_saltlen:32']],
    // OpenSSL's special salt lengths pass as given: -1 is the digest size.
    ['rsa', 'sha256', { padding: RSA_PKCS1_PSS_PADDING, saltLength: -1 },
     ['rsa_padding_mode:pss', 'rsa_pss_saltlen:32']],
    // A salt length without PSS padding is ignored.
    ['rsa', 'sha256', { saltLength: 10 }, []],
    // A PSS key signs with PSS without being told.
    ['rsaPss', 'sha256', {}, ['rsa_padding_mode:pss']],
    ['rsaPssSha256', 'sha256', {}, ['rsa_padding_mode:pss', 'rsa_pss_saltlen:16']],
    ['dsa', 'sha256', {}, []],
    ['dsa160', 'sha1', {}, []],
    ['p256', 'sha256', {}, []],
    ['p384', 'sha384', {}, []],
    ['p521', 'sha512', {}, []],
    ['secp256k1', 'sha256', {}, []],
    // Options that do not apply to a key type change nothing.
    ['p256', 'sha256', { padding: RSA_PKCS1_PSS_PADDING, saltLength: 5 }, []],
  ];
  for (const [name, algorithm, options, sigopts] of cases) {
    const label = `${name} ${algorithm} ${JSON.stringify(options)}`;
    const key = keys[name];
    const sigoptArgs = sigopts.flatMap((o) => ['-sigopt', o]);
    const streamed = createSign(algorithm).update(message).sign({ key, ...options });
    const oneShot = sign(algorithm, message, { key, ...options });
    for (const signature of [streamed, oneShot]) {
      const sigFile = tmp.write('sig', signature);
      assert.match(openssl('dgst', `-${algorithm}`, '-verify', files[name].pub, ...sigoptArgs,
                           '-signature', sigFile, messageFile).toString(), /Verified OK/, label);
      assert(verify(algorithm, message, { key: pub(key), ...options }, signature), label);
      assert(createVerify(algorithm).update(message).verify({ key: pub(key), ...options }, signature),
             label);
      // A private key verifies with its public half.
      assert(verify(algorithm, message, { key, ...options }, signature), label);
    }
    const theirs = openssl('dgst', `-${algorithm}`, '-sign', files[name].priv, ...sigoptArgs,
                           messageFile);
    assert(verify(algorithm, message, { key: pub(key), ...options }, theirs), label);
    assert(createVerify(algorithm).update(message).verify({ key: pub(key), ...options }, theirs),
           label);
    const tampered = Buffer.from(message);
    tampered[0] ^= 1;
    assert(!verify(algorithm, tampered, { key: pub(key), ...options }, theirs), label);
  }

  // PKCS #1 v1.5 signatures are deterministic: both sides agree bit for bit.
  assert.deepStrictEqual(sign('sha256', message, keys.rsa),
                         openssl('dgst', '-sha256', '-sign', files.rsa.priv, messageFile));

  // Ed25519 and Ed448 sign the message itself, without a digest.
  for (const name of ['ed25519', 'ed448']) {
    const signature = sign(null, message, keys[name]);
    assert.strictEqual(signature.length, name === 'ed25519' ? 64 : 114);
    const sigFile = tmp.write('sig', signature);
    assert.match(openssl('pkeyutl', '-verify', '-pubin', '-inkey', files[name].pub, '-rawin',
                         '-in', messageFile, '-sigfile', sigFile).toString(), /Signature Verified Successfully/);
    const theirs = openssl('pkeyutl', '-sign', '-inkey', files[name].priv, '-rawin', '-in', messageFile);
    assert.deepStrictEqual(theirs, signature);  // deterministic
    assert(verify(undefined, message, pub(keys[name]), theirs));
    // The streaming classes always hash first, which these keys refuse.
    assert.throws(() => createSign('sha256').update(message).sign(keys[name]));
  }
}

// ---- IEEE P1363 ------------------------------------------------------------------

{
  const lengths = [['p256', 64], ['p384', 96], ['p521', 132], ['secp256k1', 64],
                   ['dsa160', 40], ['dsa224', 56], ['dsa', 64]];
  for (const [name, length] of lengths) {
    const key = keys[name];
    const options = { key, dsaEncoding: 'ieee-p1363' };
    const pubOptions = { key: pub(key), dsaEncoding: 'ieee-p1363' };
    const algorithm = 'sha256';
    for (const signature of [sign(algorithm, message, options),
                             createSign(algorithm).update(message).sign(options)]) {
      assert.strictEqual(signature.length, length, name);
      assert(verify(algorithm, message, pubOptions, signature), name);
      assert(createVerify(algorithm).update(message).verify(pubOptions, signature), name);
      // The same numbers in DER verify as DER; P1363 bytes do not.
      assert(!verify(algorithm, message, pub(key), signature), name);
      const der = openssl('dgst', '-sha256', '-sign', files[name].priv, messageFile);
      assert(verify(algorithm, message, pub(key), der), name);

      // A signature one byte short: the stream refuses it, the job says no.
      const short = signature.subarray(1);
      assert(!verify(algorithm, message, pubOptions, short), name);
      assert.throws(() => createVerify(algorithm).update(message).verify(pubOptions, short),
                    { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Malformed signature' });
    }
  }

  // A verifier that refused a malformed signature still works.
  const v = createVerify('sha256').update(message);
  const options = { key: pub(keys.p256), dsaEncoding: 'ieee-p1363' };
  assert.throws(() => v.verify(options, Buffer.alloc(63)), { message: 'Malformed signature' });
  assert(v.verify(options, sign('sha256', message, { key: keys.p256, dsaEncoding: 'ieee-p1363' })));

  // Keys without a P1363 form ignore the option.
  for (const name of ['rsa', 'ed25519']) {
    const algorithm = name === 'rsa' ? 'sha256' : null;
    const signature = sign(algorithm, message, { key: keys[name], dsaEncoding: 'ieee-p1363' });
    assert(verify(algorithm, message, pub(keys[name]), signature));
  }
  assert(createVerify('sha256').update(message)
    .verify({ key: pub(keys.rsa), dsaEncoding: 'ieee-p1363' }, sign('sha256', message, keys.rsa)));
}

// ---- Streaming classes: digests, states, encodings ---------------------------------

{
  // 'dss1' and 'DSS1' are SHA-1; other spellings are looked up as they are.
  const sha1 = sign('sha1', message, keys.rsa);
  for (const name of ['dss1', 'DSS1'])
    assert.deepStrictEqual(createSign(name).update(message).sign(keys.rsa), sha1);
  assert.throws(() => createSign('Dss1'), { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest' });
  assert.throws(() => sign('nope', message, keys.rsa),
                { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' });
  assert.throws(() => verify('nope', message, keys.rsa, sha1),
                { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' });

  // One final step per object, whatever it answered.
  const notInitialised = { code: 'ERR_CRYPTO_INVALID_STATE', message: 'Not initialised' };
  const s = createSign('sha256').update(message);
  s.sign(keys.rsa);
  assert.throws(() => s.update('more'), notInitialised);
  assert.throws(() => s.sign(keys.rsa), notInitialised);
  const v = createVerify('sha256').update(message);
  assert.strictEqual(v.verify(pub(keys.rsa), Buffer.alloc(128)), false);
  assert.throws(() => v.verify(pub(keys.rsa), sha1), notInitialised);
  assert.throws(() => v.update('more'), notInitialised);

  // A key that cannot be read leaves the object ready.
  const s2 = createSign('sha256').update(message);
  assert.throws(() => s2.sign('not a key'));
  assert.deepStrictEqual(s2.sign(keys.rsa), sign('sha256', message, keys.rsa));

  // Chunks, strings in encodings, and the stream interface add up.
  const whole = sign('sha256', message, keys.rsa);
  const w = createSign('sha256');
  w.write(message.subarray(0, 10));
  w.write(message.subarray(10).toString('hex'), 'hex');
  w.end();
  assert.strictEqual(w.sign(keys.rsa, 'hex'), whole.toString('hex'));
  const vv = createVerify('sha256');
  vv.update(message.toString('latin1'), 'latin1');
  assert(vv.verify(pub(keys.rsa), whole.toString('base64'), 'base64'));
  assert.throws(() => createSign('sha256').update('abc', 'hex'),
                { code: 'ERR_INVALID_ARG_VALUE', message: /'encoding' is invalid for data of length 3/ });
  assert.throws(() => createSign('sha256').update(new ArrayBuffer(1)),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"data"/ });
  assert.throws(() => createSign(1), { code: 'ERR_INVALID_ARG_TYPE', message: /"algorithm"/ });
  assert(crypto.Sign('sha256') instanceof crypto.Sign);
  assert(crypto.Verify('sha256') instanceof require('stream').Writable);

  // An empty message signs and verifies like any other.
  for (const [algorithm, key] of [['sha256', keys.rsa], ['sha256', keys.p256], [null, keys.ed25519]]) {
    const empty = sign(algorithm, Buffer.alloc(0), key);
    assert(verify(algorithm, Buffer.alloc(0), pub(key), empty));
    if (algorithm) assert(createVerify(algorithm).verify(pub(key), createSign(algorithm).sign(key)));
  }
}

// ---- Option and argument checks -----------------------------------------------------

{
  const invalid = (name) => ({ code: 'ERR_INVALID_ARG_VALUE', message: new RegExp(`'options\\.${name}'`) });
  for (const [options, expected] of [
    [{ padding: 1.5 }, invalid('padding')],
    [{ padding: '6' }, invalid('padding')],
    [{ saltLength: NaN }, invalid('saltLength')],
    [{ saltLength: 2 ** 31 }, invalid('saltLength')],
    [{ dsaEncoding: 'p1363' }, invalid('dsaEncoding')],
  ]) {
    const key = { key: keys.rsa, ...options };
    assert.throws(() => sign('sha256', message, key), expected);
    assert.throws(() => createSign('sha256').sign(key), expected);
    assert.throws(() => verify('sha256', message, key, Buffer.alloc(1)), expected);
    assert.throws(() => createVerify('sha256').verify(key, Buffer.alloc(1)), expected);
  }

  // -1 is no padding for the one-shot job (it wants an unsigned number)
  // but reaches OpenSSL from the stream, which refuses it.
  const key = { key: keys.rsa, padding: -1 };
  assert(verify('sha256', message, pub(keys.rsa), sign('sha256', message, key)));
  assert.throws(() => createSign('sha256').update(message).sign(key), (err) => {
    assert.match(err.message, /padding|PEM_read_bio_PrivateKey failed/i);
    return true;
  });

  const noKey = { code: 'ERR_CRYPTO_SIGN_KEY_REQUIRED', message: 'No key provided to sign' };
  assert.throws(() => sign('sha256', message), noKey);
  assert.throws(() => sign('sha256', message, ''), noKey);
  assert.throws(() => createSign('sha256').sign(null), noKey);
  assert.throws(() => verify('sha256', message, null, Buffer.alloc(1)), TypeError);

  const type = (name) => ({ code: 'ERR_INVALID_ARG_TYPE', message: new RegExp(`"${name}"`) });
  assert.throws(() => sign(1, message, keys.rsa), type('algorithm'));
  assert.throws(() => sign('sha256', message, keys.rsa, 'cb'), type('callback'));
  assert.throws(() => sign('sha256', 1, keys.rsa), type('data'));
  // A bare ArrayBuffer is data to sign but not to verify.
  const ab = new Uint8Array(message).buffer;
  const signature = sign('sha256', ab, keys.rsa);
  assert.deepStrictEqual(signature, sign('sha256', message, keys.rsa));
  assert.throws(() => verify('sha256', ab, pub(keys.rsa), signature), type('data'));
  assert(verify('sha256', 'The quick brown fox jumps over the lazy dog', pub(keys.rsa), signature));
  assert.throws(() => verify('sha256', message, pub(keys.rsa), signature.toString('hex')),
                type('signature'));
  assert.throws(() => verify('sha256', message, pub(keys.rsa), signature, 'cb'), type('callback'));
  assert.throws(() => createVerify('sha256').verify(pub(keys.rsa), 1), type('signature'));
  // A secret key is no signing key.
  assert.throws(() => sign('sha256', message, crypto.createSecretKey(Buffer.alloc(8))),
                { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' });

  // Keys as PEM text, DER with its options, and encrypted with a passphrase.
  const pem = keys.p256.export({ type: 'pkcs8', format: 'pem' });
  const der = keys.p256.export({ type: 'pkcs8', format: 'der' });
  const encrypted = keys.p256.export({ type: 'pkcs8', format: 'pem', cipher: 'aes-128-cbc', passphrase: 'pw' });
  for (const k of [pem, { key: der, format: 'der', type: 'pkcs8' }, { key: encrypted, passphrase: 'pw' }])
    assert(verify('sha256', message, pub(keys.p256), sign('sha256', message, k)));
  assert.throws(() => sign('sha256', message, encrypted), /passphrase/i);
  const spki = pub(keys.p256).export({ type: 'spki', format: 'der' });
  assert(verify('sha256', message, { key: spki, format: 'der', type: 'spki' }, sign('sha256', message, pem)));

  // Signatures that are not even DER are just wrong.
  for (const bad of [Buffer.alloc(0), Buffer.from('3000', 'hex'), Buffer.alloc(72, 0xff)]) {
    assert.strictEqual(verify('sha256', message, pub(keys.p256), bad), false);
    assert.strictEqual(createVerify('sha256').update(message).verify(pub(keys.p256), bad), false);
    assert.strictEqual(verify('sha256', message, pub(keys.rsa), bad), false);
  }
  // Keys that cannot make the signature asked for: OpenSSL's coded reasons.
  const x25519 = generateKeyPairSync('x25519').privateKey;
  for (const [algorithm, key] of [[null, x25519], ['sha256', keys.ed25519],
                                  ['sha1', keys.rsaPssSha256],
                                  ['sha256', { key: keys.rsaPssSha256, padding: RSA_PKCS1_PADDING }],
                                  ['sha256', { key: keys.rsaPssSha256, saltLength: 10 }]]) {
    assert.throws(() => sign(algorithm, message, key), { code: /^ERR_OSSL_/ });
    sign(algorithm, message, key, mustCall((err) => assert.strictEqual(err.message, 'Deriving bits failed')));
  }
  assert.throws(() => verify(null, message, pub(x25519), Buffer.alloc(64)), { code: /^ERR_OSSL_/ });
  assert.throws(() => createSign('sha256').update(message).sign(x25519), { code: /^ERR_OSSL_/ });
  assert.strictEqual(createVerify('sha256').update(message).verify(pub(x25519), Buffer.alloc(64)), false);
  assert.throws(() => sign('sha256', message, pub(keys.rsa)), { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' });

  // A key of another type than the signature's.
  assert.strictEqual(verify('sha256', message, pub(keys.p384), sign('sha256', message, keys.p256)), false);
  assert.strictEqual(verify(null, message, pub(keys.ed448), sign(null, message, keys.ed25519)), false);
}

// ---- Callbacks ------------------------------------------------------------------------

{
  const data = Buffer.from(message);
  sign('sha256', data, keys.p256, mustCall(function(err, signature) {
    assert.strictEqual(err, null);
    assert(Buffer.isBuffer(signature));
    verify('sha256', message, pub(keys.p256), signature, mustCall((err, ok) => {
      assert.strictEqual(err, null);
      assert.strictEqual(ok, true);
    }));
  }));
  // The job has its own copy of the data.
  data.fill(0);

  verify('sha256', message, pub(keys.rsa), Buffer.alloc(128), mustCall((err, ok) => {
    assert.strictEqual(err, null);
    assert.strictEqual(ok, false);
  }));

  // A salt too long for the key: thrown at once when synchronous, the
  // job's error when not.
  const tooLong = { key: keys.rsa, padding: RSA_PKCS1_PSS_PADDING, saltLength: 1000 };
  assert.throws(() => sign('sha256', message, tooLong), (err) => {
    assert.match(err.code, /^ERR_OSSL_/);
    return true;
  });
  sign('sha256', message, tooLong, mustCall((err, signature) => {
    assert.strictEqual(err.message, 'Deriving bits failed');
    assert.strictEqual(signature, undefined);
  }));
}

fs.rmSync(path.join(tmp.root, 'sig'));
