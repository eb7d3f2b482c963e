'use strict';
// Flags: --openssl-legacy-provider
// With the legacy provider md4 is usable and the default digests still work.

const assert = require('assert');
const crypto = require('crypto');

assert.ok(crypto.getHashes().includes('md4'));
assert.strictEqual(crypto.createHash('md4').update('abc').digest('hex'),
                   'a448017aaf21d8525fc10ae87aa6729d');
assert.strictEqual(
  crypto.createHash('sha256').update('abc').digest('hex'),
  'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
