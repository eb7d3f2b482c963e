'use strict';
// Key pairs and secret keys: the options and their errors, every encoding
// of every key type read back here and by openssl, key details, and the
// callback and promise forms.

const assert = require('assert');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { promisify } = require('util');
const { mustCall } = require('../common');

const {
  generateKeyPair,
  generateKeyPairSync,
  generateKey,
  generateKeySync,
  createPrivateKey,
  createPublicKey,
  KeyObject,
} = crypto;

// The old RSA-PSS option names warn only with --pending-deprecation.
process.on('warning', (w) => assert.notStrictEqual(w.code, 'DEP0154'));

const openssl = (args, input) =>
  execFileSync('openssl', args, { input, stdio: ['pipe', 'pipe', 'pipe'] }).toString();

// ---- Options refused before any work -----------------------------------------

{
  const invalidValue = (name) => ({ code: 'ERR_INVALID_ARG_VALUE', message: new RegExp(`'${name.replace('.', '\\.')}'`) });
  const invalidType = (name) => ({ code: 'ERR_INVALID_ARG_TYPE', message: new RegExp(`"${name.replace('.', '\\.')}"`) });
  const outOfRange = (name) => ({ code: 'ERR_OUT_OF_RANGE', message: new RegExp(`"${name.replace('.', '\\.')}"`) });
  const pair = (a, b) => ({ code: 'ERR_INCOMPATIBLE_OPTION_PAIR',
                            message: `Option "${a}" cannot be used in combination with option "${b}"` });
  const cases = [
    [1, {}, invalidType('type')],
    ['nope', {}, { code: 'ERR_INVALID_ARG_VALUE', message: /'type' must be a supported key type/ }],
    // The encoding is checked before the type, with the type's own rules.
    ['nope', { publicKeyEncoding: { type: 'pkcs1', format: 'pem' } },
     { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS', message: /pkcs1/ }],
    ['ec', { namedCurve: 'P-256', publicKeyEncoding: { type: 'pkcs1', format: 'pem' } },
     { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS' }],
    ['rsa', { modulusLength: 512, privateKeyEncoding: { type: 'sec1', format: 'pem' } },
     { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS' }],
    ['rsa', { modulusLength: 512, publicKeyEncoding: 'pem' }, invalidValue('options.publicKeyEncoding')],
    ['rsa', { modulusLength: 512, privateKeyEncoding: 1 }, invalidValue('options.privateKeyEncoding')],
    ['rsa', { modulusLength: 512, privateKeyEncoding: { type: 'pkcs8', format: 'pem', cipher: 'aes-128-cbc' } },
     invalidValue('options.privateKeyEncoding.passphrase')],
    ['rsa', 'x', invalidType('options')],
    ['rsa', undefined, invalidType('options')],
    ['rsa', null, invalidType('options')],
    ['ed25519', null, invalidType('options')],
    ['rsa', {}, invalidType('options.modulusLength')],
    ['rsa', { modulusLength: -1 }, outOfRange('options.modulusLength')],
    ['rsa', { modulusLength: 512, publicExponent: 1.5 }, outOfRange('options.publicExponent')],
    ['rsa-pss', { modulusLength: 512, saltLength: -1 }, outOfRange('options.saltLength')],
    ['rsa-pss', { modulusLength: 512, hashAlgorithm: 1 }, invalidType('options.hashAlgorithm')],
    ['rsa-pss', { modulusLength: 512, mgf1HashAlgorithm: 1 }, invalidType('options.mgf1HashAlgorithm')],
    ['rsa-pss', { modulusLength: 512, hash: 'sha1', hashAlgorithm: 'sha256' }, invalidValue('options.hash')],
    ['rsa-pss', { modulusLength: 512, mgf1Hash: 'sha1', mgf1HashAlgorithm: 'sha256' },
     invalidValue('options.mgf1Hash')],
    // What only the binding knows.
    ['rsa-pss', { modulusLength: 512, hashAlgorithm: 'nope' },
     { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' }],
    ['rsa-pss', { modulusLength: 512, mgf1HashAlgorithm: 'nope' },
     { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid MGF1 digest: nope' }],
    ['rsa', { modulusLength: 512, privateKeyEncoding: { type: 'pkcs8', format: 'pem', cipher: 'nope', passphrase: '' } },
     { code: 'ERR_CRYPTO_UNKNOWN_CIPHER' }],
    ['dsa', { modulusLength: 1024, divisorLength: -1 }, outOfRange('options.divisorLength')],
    ['dsa', { modulusLength: 1024, divisorLength: 'x' }, invalidType('options.divisorLength')],
    ['ec', { namedCurve: 'P-256', paramEncoding: 'other' }, invalidValue('options.paramEncoding')],
    ['ec', {}, invalidType('options.namedCurve')],
    ['dh', { group: 'modp14', prime: Buffer.alloc(1) }, pair('group', 'prime')],
    ['dh', { group: 'modp14', primeLength: 1 }, pair('group', 'primeLength')],
    ['dh', { group: 'modp14', generator: 2 }, pair('group', 'generator')],
    ['dh', { prime: Buffer.alloc(1), primeLength: 1 }, pair('prime', 'primeLength')],
    ['dh', { prime: 'x' }, invalidType('options.prime')],
    ['dh', { primeLength: -1 }, outOfRange('options.primeLength')],
    ['dh', { group: 1 }, invalidType('options.group')],
    ['dh', {}, { code: 'ERR_MISSING_OPTION',
                 message: 'At least one of the group, prime, or primeLength options is required' }],
    ['dh', { primeLength: 512, generator: -1 }, outOfRange('options.generator')],
  ];
  for (const [type, options, expected] of cases) {
    assert.throws(() => generateKeyPairSync(type, options), expected, `${type} ${JSON.stringify(options)}`);
    assert.throws(() => generateKeyPair(type, options, assert.fail), expected);
  }
  // The callback is checked first of all.
  assert.throws(() => generateKeyPair('nope', {}), { code: 'ERR_INVALID_ARG_TYPE', message: /"callback"/ });
  assert.throws(() => generateKey('nope', {}), { code: 'ERR_INVALID_ARG_TYPE', message: /"callback"/ });

  const secretCases = [
    ['hmac', { length: 7 }, outOfRange('options.length')],
    ['hmac', { length: 2 ** 31 }, outOfRange('options.length')],
    ['hmac', { length: 8.5 }, outOfRange('options.length')],
    ['aes', { length: 100 }, { code: 'ERR_INVALID_ARG_VALUE', message: /must be one of: 128, 192, 256/ }],
    ['des', { length: 64 }, { code: 'ERR_INVALID_ARG_VALUE', message: /must be a supported key type/ }],
    ['hmac', undefined, invalidType('options')],
    [1, { length: 128 }, invalidType('type')],
  ];
  for (const [type, options, expected] of secretCases) {
    assert.throws(() => generateKeySync(type, options), expected);
    assert.throws(() => generateKey(type, options, assert.fail), expected);
  }
}

// ---- Secret keys ---------------------------------------------------------------

{
  // Bits are rounded down to whole bytes.
  for (const [type, length, size] of [['hmac', 12, 1], ['hmac', 8, 1], ['hmac', 4096, 512],
                                      ['aes', 128, 16], ['aes', 256, 32]]) {
    const key = generateKeySync(type, { length });
    assert.strictEqual(key.type, 'secret');
    assert.strictEqual(key.symmetricKeySize, size);
  }
  assert(!generateKeySync('aes', { length: 256 }).equals(generateKeySync('aes', { length: 256 })));
  generateKey('hmac', { length: 64 }, mustCall(function(err, key) {
    assert.strictEqual(err, null);
    assert(key instanceof KeyObject);
    assert.strictEqual(key.symmetricKeySize, 8);
  }));
}

// ---- Every key type in every encoding --------------------------------------------

const passphrase = 'top secret';
const typeCases = [
  ['rsa', { modulusLength: 1024 }, ['pkcs1', 'spki'], ['pkcs1', 'pkcs8']],
  ['rsa-pss', { modulusLength: 1024, hashAlgorithm: 'sha256' }, ['spki'], ['pkcs8']],
  ['dsa', { modulusLength: 1024 }, ['spki'], ['pkcs8']],
  ['ed25519', undefined, ['spki'], ['pkcs8']],
  ['ed448', undefined, ['spki'], ['pkcs8']],
  ['x25519', undefined, ['spki'], ['pkcs8']],
  ['x448', undefined, ['spki'], ['pkcs8']],
];

for (const [type, options, publicTypes, privateTypes] of typeCases) {
  const { publicKey, privateKey } = generateKeyPairSync(type, options);
  assert.strictEqual(publicKey.type, 'public');
  assert.strictEqual(privateKey.type, 'private');
  assert.strictEqual(publicKey.asymmetricKeyType, type);
  assert.strictEqual(privateKey.asymmetricKeyType, type);
  assert(createPublicKey(privateKey).equals(publicKey));

  // openssl reads what the key objects write.
  const pem = privateKey.export({ type: 'pkcs8', format: 'pem' });
  const text = openssl(['pkey', '-noout', '-text'], pem);
  assert.match(text, /Private-Key|private key/i);
  const pub = openssl(['pkey', '-pubout'], pem);
  assert(createPublicKey(pub).equals(publicKey), type);

  for (const format of ['pem', 'der']) {
    for (const t of publicTypes) {
      const encoding = { type: t, format };
      const got = generateKeyPairSync(type, { ...options, publicKeyEncoding: encoding });
      assert.strictEqual(typeof got.publicKey, format === 'pem' ? 'string' : 'object');
      if (format === 'der') assert(Buffer.isBuffer(got.publicKey));
      // The other half stays a key object.
      assert(got.privateKey instanceof KeyObject);
      assert(createPublicKey({ key: got.publicKey, ...encoding }).equals(createPublicKey(got.privateKey)));
    }
    for (const t of privateTypes) {
      const plain = { type: t, format };
      const got = generateKeyPairSync(type, { ...options, privateKeyEncoding: plain });
      assert(got.publicKey instanceof KeyObject);
      assert(createPublicKey({ key: got.privateKey, ...plain }).equals(got.publicKey));
      if (format === 'der' && t === 'pkcs1') continue;  // no encryption there

      const encrypted = { ...plain, cipher: 'aes-256-cbc', passphrase };
      const enc = generateKeyPairSync(type, { ...options, privateKeyEncoding: encrypted });
      const key = enc.privateKey;
      assert.throws(() => createPrivateKey({ key, format, type: t }), /passphrase|decrypt|bad/i);
      assert.throws(() => createPrivateKey({ key, format, type: t, passphrase: 'wrong' }));
      assert(createPublicKey(createPrivateKey({ key, format, type: t, passphrase }))
        .equals(enc.publicKey));
      if (format === 'pem') {
        assert.match(key, t === 'pkcs8' ? /ENCRYPTED PRIVATE KEY/ : /Proc-Type: 4,ENCRYPTED/);
        openssl(['pkey', '-noout', '-passin', `pass:${passphrase}`], key);
      }
    }
  }
}

// ---- JWK output ----------------------------------------------------------------

{
  const jwk = { format: 'jwk' };
  const rsa = generateKeyPairSync('rsa', { modulusLength: 1024, publicKeyEncoding: jwk, privateKeyEncoding: jwk });
  assert.deepStrictEqual(Object.keys(rsa.publicKey), ['kty', 'n', 'e']);
  assert.deepStrictEqual(Object.keys(rsa.privateKey), ['kty', 'n', 'e', 'd', 'p', 'q', 'dp', 'dq', 'qi']);
  assert.strictEqual(rsa.publicKey.e, 'AQAB');
  // The numbers are openssl's own, without leading zero bytes.
  const priv = createPrivateKey({ key: rsa.privateKey, format: 'jwk' });
  const text = openssl(['pkey', '-noout', '-text'], priv.export({ type: 'pkcs8', format: 'pem' }));
  const hexOf = (label) => {
    const m = new RegExp(`\\n${label}:\\n((?:\\s+[0-9a-f:]+\\n)+)`).exec(text);
    return m[1].replace(/[\s:]/g, '').replace(/^(00)+/, '');
  };
  for (const [member, label] of [['n', 'modulus'], ['d', 'privateExponent'], ['p', 'prime1'],
                                 ['q', 'prime2'], ['dp', 'exponent1'], ['dq', 'exponent2'],
                                 ['qi', 'coefficient']]) {
    assert.strictEqual(Buffer.from(rsa.privateKey[member], 'base64url').toString('hex'), hexOf(label), member);
  }

  // A cipher with a JWK private encoding is no error; the JWK is plain.
  const enc = generateKeyPairSync('ed25519', {
    privateKeyEncoding: { format: 'jwk', cipher: 'aes-128-cbc', passphrase: 'x' },
  });
  assert.deepStrictEqual(Object.keys(enc.privateKey), ['crv', 'd', 'x', 'kty']);

  // Key types without a JWK form fail after the generation.
  for (const [type, options] of [['dsa', { modulusLength: 1024 }],
                                 ['rsa-pss', { modulusLength: 1024 }]]) {
    assert.throws(() => generateKeyPairSync(type, { ...options, publicKeyEncoding: jwk }),
                  { code: 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE', message: 'Unsupported JWK Key Type.' });
    generateKeyPair(type, { ...options, privateKeyEncoding: jwk }, mustCall((...args) => {
      assert.strictEqual(args.length, 1);
      assert.strictEqual(args[0].code, 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE');
    }));
  }
}

// ---- Key details -----------------------------------------------------------------

{
  const details = (type, options) => {
    const { publicKey, privateKey } = generateKeyPairSync(type, options);
    assert.deepStrictEqual(privateKey.asymmetricKeyDetails, publicKey.asymmetricKeyDetails);
    return publicKey.asymmetricKeyDetails;
  };
  const cases = [
    ['rsa', { modulusLength: 1024 }, { modulusLength: 1024, publicExponent: 65537n }],
    ['rsa', { modulusLength: 1024, publicExponent: 3 }, { modulusLength: 1024, publicExponent: 3n }],
    // A 1025-bit modulus has 129 bytes.
    ['rsa', { modulusLength: 1025 }, { modulusLength: 1032, publicExponent: 65537n }],
    ['rsa-pss', { modulusLength: 1024 }, { modulusLength: 1024, publicExponent: 65537n }],
    ['rsa-pss', { modulusLength: 1024, hashAlgorithm: 'sha256' },
     { modulusLength: 1024, publicExponent: 65537n, hashAlgorithm: 'sha256',
       mgf1HashAlgorithm: 'sha256', saltLength: 32 }],
    ['rsa-pss', { modulusLength: 1024, hashAlgorithm: 'sha512', mgf1HashAlgorithm: 'sha1', saltLength: 5 },
     { modulusLength: 1024, publicExponent: 65537n, hashAlgorithm: 'sha512',
       mgf1HashAlgorithm: 'sha1', saltLength: 5 }],
    // The deprecated names still reach the job.
    ['rsa-pss', { modulusLength: 1024, hash: 'sha384', mgf1Hash: 'sha256' },
     { modulusLength: 1024, publicExponent: 65537n, hashAlgorithm: 'sha384',
       mgf1HashAlgorithm: 'sha256', saltLength: 48 }],
    ['rsa-pss', { modulusLength: 1024, hash: 'sha256', hashAlgorithm: 'sha256' },
     { modulusLength: 1024, publicExponent: 65537n, hashAlgorithm: 'sha256',
       mgf1HashAlgorithm: 'sha256', saltLength: 32 }],
    ['dsa', { modulusLength: 2048, divisorLength: 256 }, { modulusLength: 2048, divisorLength: 256 }],
    ['dsa', { modulusLength: 1024, divisorLength: 160 }, { modulusLength: 1024, divisorLength: 160 }],
    ['ed25519', undefined, {}],
    ['x448', undefined, {}],
  ];
  for (const [type, options, expected] of cases)
    assert.deepStrictEqual(details(type, options), expected, `${type} ${JSON.stringify(options)}`);

  // PSS parameters that are present but name nothing mean RFC 8017's
  // defaults; openssl writes such a key with -pkeyopt of the defaults.
  const pem = openssl(['genpkey', '-algorithm', 'RSA-PSS', '-pkeyopt', 'rsa_keygen_bits:1024',
                       '-pkeyopt', 'rsa_pss_keygen_md:sha1', '-pkeyopt', 'rsa_pss_keygen_mgf1_md:sha1',
                       '-pkeyopt', 'rsa_pss_keygen_saltlen:20']);
  assert.deepStrictEqual(createPrivateKey(pem).asymmetricKeyDetails,
                         { modulusLength: 1024, publicExponent: 65537n, hashAlgorithm: 'sha1',
                           mgf1HashAlgorithm: 'sha1', saltLength: 20 });
}

// ---- Generation failures, callbacks and promises -----------------------------------

{
  // Sizes OpenSSL refuses fail in the job, with OpenSSL's reason.
  assert.throws(() => generateKeyPairSync('rsa', { modulusLength: 1 }), (err) => {
    assert(!('code' in err) || /^ERR_OSSL/.test(err.code));
    assert.notStrictEqual(err.message, '');
    return true;
  });
  generateKeyPair('dsa', { modulusLength: 512 }, mustCall((err, pub, priv) => {
    assert(err instanceof Error);
    assert.strictEqual(pub, undefined);
  }));

  generateKeyPair('rsa', { modulusLength: 512, publicExponent: 3 }, mustCall(function(err, pub, priv) {
    assert.strictEqual(err, null);
    assert.strictEqual(pub.asymmetricKeyDetails.publicExponent, 3n);
    assert(createPublicKey(priv).equals(pub));
  }));

  generateKeyPair('ed25519', {
    publicKeyEncoding: { type: 'spki', format: 'pem' },
  }, mustCall((err, pub, priv) => {
    assert.strictEqual(err, null);
    assert.strictEqual(typeof pub, 'string');
    assert(priv instanceof KeyObject);
  }));

  // The options argument may be left out where none are needed.
  generateKeyPair('x25519', mustCall((err, pub, priv) => {
    assert.strictEqual(err, null);
    assert.strictEqual(priv.asymmetricKeyType, 'x25519');
  }));

  promisify(generateKeyPair)('rsa', { modulusLength: 512 }).then(mustCall(({ publicKey, privateKey }) => {
    assert.strictEqual(publicKey.type, 'public');
    assert.strictEqual(privateKey.type, 'private');
  }));
  promisify(generateKeyPair)('dsa', { modulusLength: 1024, privateKeyEncoding: { format: 'jwk' } })
    .then(assert.fail, mustCall((err) => assert.strictEqual(err.code, 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE')));
}
