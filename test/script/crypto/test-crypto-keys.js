'use strict';
// Flags: --expose-internals
// Key objects: secret keys, the classes, encoding options, bad key input,
// and public-key encryption.

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { KeyObject, createSecretKey, createPublicKey, createPrivateKey } = crypto;

// ---- Secret keys -------------------------------------------------------------

{
  const empty = createSecretKey(Buffer.alloc(0));
  assert.strictEqual(empty.symmetricKeySize, 0);
  assert.deepStrictEqual(empty.export(), Buffer.alloc(0));
  assert(empty.equals(createSecretKey(new ArrayBuffer(0))));

  const key = createSecretKey(Buffer.from('abcd'));
  assert.strictEqual(key.type, 'secret');
  assert(!key.equals(createSecretKey(Buffer.from('abc'))));  // a prefix is not equal
  assert(!key.equals(createSecretKey(Buffer.from('abce'))));
  assert.deepStrictEqual(key.export({ format: 'jwk' }), { kty: 'oct', k: 'YWJjZA' });
  assert.strictEqual(createSecretKey('616263', 'hex').export().toString(), 'abc');
  // The key holds its own copy.
  const bytes = Buffer.from('xyz');
  const copy = createSecretKey(bytes);
  bytes.fill(0);
  assert.strictEqual(copy.export().toString(), 'xyz');

  assert.throws(() => key.export({ format: 'pem' }), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => createSecretKey(1), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => createSecretKey(key), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => key.equals({}), { code: 'ERR_INVALID_ARG_TYPE' });
}

// ---- The classes -------------------------------------------------------------

{
  assert.throws(() => new KeyObject('secret', {}), { code: 'ERR_INVALID_ARG_TYPE', message: /"handle"/ });
  assert.throws(() => new KeyObject('other', {}), { code: 'ERR_INVALID_ARG_VALUE', message: /'type'/ });
  assert.throws(() => KeyObject.from(createSecretKey(Buffer.alloc(1))),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"key"/ });
  const { CryptoKey } = require('internal/crypto/keys');
  assert.throws(() => new CryptoKey(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
  assert(createSecretKey(Buffer.alloc(1)) instanceof KeyObject);
}

// ---- Asymmetric keys: options and their errors -------------------------------

const genpkey = (...args) => execFileSync('openssl', ['genpkey', ...args],
                                          { stdio: ['pipe', 'pipe', 'ignore'] }).toString();
const rsaPem = genpkey('-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:1024');
const ecPem = genpkey('-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256');
const rsa = createPrivateKey(rsaPem);
const ec = createPrivateKey(ecPem);
const rsaPub = createPublicKey(rsa);
const ecPub = createPublicKey(ec);

{
  assert(rsaPub.equals(createPublicKey(rsaPem)));
  assert(!rsaPub.equals(ecPub));
  assert(!rsaPub.equals(createSecretKey(Buffer.alloc(1))));

  const incompatible = { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS' };
  const invalid = { code: 'ERR_INVALID_ARG_VALUE' };
  const cases = [
    [rsaPub, undefined, { code: 'ERR_INVALID_ARG_TYPE', message: /"options"/ }],
    [rsaPub, {}, { ...invalid, message: /options\.format/ }],
    [rsaPub, { format: 'pem' }, { ...invalid, message: /options\.type/ }],
    [rsaPub, { format: 'pem', type: 'pkcs8' }, { ...invalid, message: /options\.type/ }],
    [rsaPub, { format: 'pem', type: 'sec1' }, invalid],
    [ecPub, { format: 'pem', type: 'pkcs1' }, incompatible],
    [rsa, { format: 'der', type: 'pkcs1', cipher: 'aes-128-cbc', passphrase: 'p' },
     { ...incompatible, message: 'The selected key encoding pkcs1 does not support encryption.' }],
    [ec, { format: 'der', type: 'sec1', cipher: 'aes-128-cbc', passphrase: 'p' }, incompatible],
    [rsa, { format: 'pem', type: 'pkcs8', passphrase: 'p' }, { ...invalid, message: /options\.cipher/ }],
    [rsa, { format: 'pem', type: 'pkcs8', cipher: 'aes-128-cbc' }, { ...invalid, message: /passphrase/ }],
    [rsa, { format: 'pem', type: 'pkcs8', cipher: 'nope', passphrase: 'p' },
     { code: 'ERR_CRYPTO_UNKNOWN_CIPHER' }],
    [rsa, { format: 'jwk', passphrase: '' },
     { ...incompatible, message: 'The selected key encoding jwk does not support encryption.' }],
  ];
  for (const [key, options, expected] of cases)
    assert.throws(() => key.export(options), expected, JSON.stringify(options));

  // Secret-key operations refuse asymmetric key objects before any job.
  assert.throws(() => crypto.hkdfSync('sha256', rsaPub, '', '', 8),
                { code: 'ERR_INVALID_ARG_TYPE', message: /"ikm"/ });
  assert.throws(() => crypto.createHmac('sha256', rsa),
                { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' });
  assert.throws(() => crypto.createCipheriv('aes-128-cbc', rsaPub, Buffer.alloc(16)),
                { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' });
  assert.throws(() => createPublicKey(rsaPub),
                { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE',
                  message: 'Invalid key object type public, expected private.' });
  assert.throws(() => createPrivateKey(rsa), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => createPrivateKey({ key: rsaPub.export({ format: 'der', type: 'spki' }),
                                         format: 'der', type: 'spki' }),
                { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => createPrivateKey({ key: 'x', format: 'der' }), invalid);
  // DER PKCS#1 reads as private exactly when it is an RSAPrivateKey.
  const pkcs1 = rsa.export({ format: 'der', type: 'pkcs1' });
  const pkcs1Pub = rsaPub.export({ format: 'der', type: 'pkcs1' });
  assert.strictEqual(createPublicKey({ key: pkcs1, format: 'der', type: 'pkcs1' }).type, 'public');
  assert(createPublicKey({ key: pkcs1Pub, format: 'der', type: 'pkcs1' }).equals(rsaPub));
  // Other PEM blocks before the key are skipped.
  assert(createPublicKey(`junk\n-----BEGIN FOO-----\nAAAA\n-----END FOO-----\n${
    rsaPub.export({ format: 'pem', type: 'spki' })}`).equals(rsaPub));
}

// ---- Bad key input: coded or decorated errors, never an abort ------------------

{
  const der = rsa.export({ format: 'der', type: 'pkcs8' });
  const spki = rsaPub.export({ format: 'der', type: 'spki' });
  const pem = rsa.export({ format: 'pem', type: 'pkcs8' });
  const inputs = [
    '', 'not a key', pem.slice(0, 200), pem.replace('PRIVATE KEY', 'PUBLIC KEY'),
    pem.replace(/[A-Z]{10}/, 'AAAAAAAAAA'), crypto.randomBytes(300),
    { key: der.subarray(0, 100), format: 'der', type: 'pkcs8' },
    { key: crypto.randomBytes(64), format: 'der', type: 'pkcs8' },
    { key: crypto.randomBytes(64), format: 'der', type: 'pkcs1' },
    { key: crypto.randomBytes(64), format: 'der', type: 'sec1' },
    { key: spki, format: 'der', type: 'pkcs8' },
    { key: Buffer.from([0x30, 0x82, 0xff, 0xff, 0x30]), format: 'der', type: 'pkcs8' },
    { key: Buffer.alloc(0), format: 'der', type: 'pkcs1' },
  ];
  for (const input of inputs) {
    for (const create of [createPrivateKey, createPublicKey]) {
      // A coded error, a decorated OpenSSL one, or the reader's own text.
      assert.throws(() => create(input), (err) => err instanceof Error &&
                    (typeof err.code === 'string' || err.library !== undefined ||
                     /^Failed to read/.test(err.message)),
                    `${create.name} ${JSON.stringify(input).slice(0, 60)}`);
    }
  }
  // Random bytes for the public-key functions too.
  for (let i = 0; i < 50; i++) {
    const key = { key: crypto.randomBytes(i * 7), format: 'der', type: i % 2 ? 'spki' : 'pkcs1' };
    assert.throws(() => crypto.publicEncrypt(key, Buffer.from('x')));
  }
}

// ---- Public-key encryption -----------------------------------------------------

{
  const msg = Buffer.from('plain text');
  assert.deepStrictEqual(crypto.privateDecrypt(rsaPem, crypto.publicEncrypt(rsaPub, msg)), msg);
  assert.deepStrictEqual(
    crypto.privateDecrypt(rsa, crypto.publicEncrypt({ key: rsaPub, padding: 0 }, msg)), msg);
  const signed = crypto.privateEncrypt(rsa, msg);
  assert.deepStrictEqual(crypto.publicDecrypt(rsaPub, signed), msg);
  assert.deepStrictEqual(crypto.publicDecrypt(rsa, signed), msg);

  for (const hash of ['sha1', 'sha256', 'sha384']) {
    const ct = crypto.publicEncrypt({ key: rsaPub, oaepHash: hash }, msg);
    assert.deepStrictEqual(crypto.privateDecrypt({ key: rsa, oaepHash: hash }, ct), msg);
  }
  const mismatch = crypto.publicEncrypt({ key: rsaPub, oaepHash: 'sha256' }, msg);
  assert.throws(() => crypto.privateDecrypt({ key: rsa, oaepHash: 'sha1' }, mismatch),
                (err) => err.library !== undefined);
  assert.throws(() => crypto.publicEncrypt({ key: rsaPub, oaepHash: 'nope' }, msg),
                { code: 'ERR_OSSL_EVP_INVALID_DIGEST', message: 'Invalid digest used' });
  assert.throws(() => crypto.publicEncrypt({ key: rsaPub, oaepHash: 1 }, msg),
                { code: 'ERR_INVALID_ARG_TYPE', message: /key\.oaepHash/ });

  const withLabel = crypto.publicEncrypt({ key: rsaPub, oaepLabel: Buffer.from('L') }, msg);
  assert.deepStrictEqual(crypto.privateDecrypt({ key: rsa, oaepLabel: 'L' }, withLabel), msg);
  assert.throws(() => crypto.privateDecrypt(rsa, withLabel));
  const emptyLabel = crypto.publicEncrypt({ key: rsaPub, oaepLabel: '' }, msg);
  assert.deepStrictEqual(crypto.privateDecrypt(rsa, emptyLabel), msg);

  const hexIn = crypto.publicEncrypt({ key: rsaPub, encoding: 'hex' }, '00ff');
  assert.deepStrictEqual(crypto.privateDecrypt(rsa, hexIn), Buffer.from([0, 255]));

  assert.throws(() => crypto.privateEncrypt(rsaPub, msg),
                { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' });
  assert.throws(() => crypto.publicEncrypt(createSecretKey(Buffer.alloc(4)), msg),
                { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE',
                  message: /expected private or public/ });
  assert.throws(() => crypto.publicEncrypt({ key: rsaPub, padding: crypto.constants.RSA_NO_PADDING }, msg),
                (err) => err.library !== undefined);
}

// ---- JWK and raw keys --------------------------------------------------------

{
  const { kHandle } = require('internal/crypto/util');
  const { KeyObjectHandle, kKeyTypePublic, kKeyTypePrivate } =
    require('internal/test/binding').internalBinding('crypto');

  // Curve keys through JWK both ways, and what openssl writes for them.
  for (const [alg, crv, size] of [['ED25519', 'Ed25519', 32], ['ED448', 'Ed448', 57],
                                  ['X25519', 'X25519', 32], ['X448', 'X448', 56]]) {
    const pem = genpkey('-algorithm', alg);
    const priv = createPrivateKey(pem);
    const jwk = priv.export({ format: 'jwk' });
    assert.deepStrictEqual(Object.keys(jwk), ['crv', 'd', 'x', 'kty']);
    assert.strictEqual(jwk.crv, crv);
    assert.strictEqual(Buffer.from(jwk.d, 'base64url').length, size);
    const fromJwk = createPrivateKey({ key: jwk, format: 'jwk' });
    assert.strictEqual(fromJwk.export({ format: 'pem', type: 'pkcs8' }), pem);
    const pub = createPublicKey({ key: jwk, format: 'jwk' });
    assert(pub.equals(createPublicKey(priv)));
    assert.strictEqual(pub.export({ format: 'jwk' }).d, undefined);
    // A private JWK needs x as a string only.
    assert(createPrivateKey({ key: { ...jwk, x: '!' }, format: 'jwk' }).equals(priv));
    assert.throws(() => createPublicKey({ key: { ...jwk, x: jwk.x.slice(2) }, format: 'jwk' }),
                  { code: 'ERR_CRYPTO_INVALID_JWK', message: 'Invalid JWK data' });
    // Raw bytes of the wrong length are refused quietly.
    assert.strictEqual(new KeyObjectHandle().initEDRaw(crv, Buffer.alloc(size - 1),
                                                       kKeyTypePrivate), false);
    assert.throws(() => priv[kHandle].keyDetail({}),
                  { code: 'ERR_CRYPTO_INVALID_KEYTYPE', message: 'Invalid key type' });
  }

  for (const [options, expected] of [
    [{ kty: 'oct', k: 'AAAA' }, { code: 'ERR_INVALID_ARG_VALUE', message: /key\.kty/ }],
    [{ kty: 'EC', crv: 'P-224', x: '', y: '' }, { code: 'ERR_INVALID_ARG_VALUE', message: /key\.crv/ }],
    [{ kty: 'OKP', crv: 'Ed25519' }, { code: 'ERR_INVALID_ARG_TYPE', message: /key\.x/ }],
    [null, { code: 'ERR_INVALID_ARG_TYPE', message: /key\.key/ }],
  ])
    assert.throws(() => createPublicKey({ key: options, format: 'jwk' }), expected);
  const rsaPss = createPrivateKey(genpkey('-algorithm', 'RSA-PSS', '-pkeyopt', 'rsa_keygen_bits:1024'));
  assert.throws(() => rsaPss.export({ format: 'jwk' }), { code: 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE' });

  // Secret keys through the handle's JWK reader.
  const handle = new KeyObjectHandle();
  assert.strictEqual(handle.initJwk({ kty: 'oct', k: '' }), 0);
  assert.strictEqual(handle.getSymmetricKeySize(), 0);
  for (const [jwk, message] of [[{ kty: 'oct ' }, 'oct  is not a supported JWK key type'],
                                [{ kty: 'ec' }, 'ec is not a supported JWK key type'],
                                [{ kty: 1 }, 'Invalid JWK format'],
                                [{ kty: 'oct', k: 1 }, 'Invalid JWK secret key format']])
    assert.throws(() => new KeyObjectHandle().initJwk(jwk), { code: 'ERR_CRYPTO_INVALID_JWK', message });
  assert.deepStrictEqual(createSecretKey(Buffer.alloc(32))[kHandle].keyDetail({}), { length: 256 });

  // A raw EC point, compressed or not, is the public key it encodes.
  const spki = ecPub.export({ format: 'der', type: 'spki' });
  const point = spki.subarray(spki.length - 65);
  const compressed = Buffer.concat([Buffer.from([2 + (point[64] & 1)]), point.subarray(1, 33)]);
  for (const bytes of [point, compressed]) {
    const h = new KeyObjectHandle();
    assert.strictEqual(h.initECRaw('prime256v1', bytes), true);
    assert(h.equals(ecPub[kHandle]));
  }
  assert.strictEqual(new KeyObjectHandle().initECRaw('prime256v1', point.subarray(1)), false);
  assert.strictEqual(new KeyObjectHandle().initECRaw('no-curve', point), false);
  assert.strictEqual(kKeyTypePublic, 1);
}
