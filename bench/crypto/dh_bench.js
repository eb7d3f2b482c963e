'use strict';
// The vorn side of the key-agreement and key-pair rows of bench/crypto;
// prints the seconds COUNT operations took, timed inside the process like
// dh_floor.c:
//   vorn dh_bench.js ecdh | x25519 | ffdh | keygen-ec COUNT

const crypto = require('crypto');

function agreement(make) {
  const a = make();
  const b = make();
  a.generateKeys();
  const peer = b.generateKeys();
  return () => a.computeSecret(peer);
}

const modes = {
  'ecdh': () => agreement(() => crypto.createECDH('prime256v1')),
  'x25519': () => {
    const a = crypto.generateKeyPairSync('x25519');
    const b = crypto.generateKeyPairSync('x25519');
    const options = { privateKey: a.privateKey, publicKey: b.publicKey };
    return () => crypto.diffieHellman(options);
  },
  'ffdh': () => agreement(() => crypto.getDiffieHellman('modp14')),
  'keygen-ec': () => () => crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' }),
};

const [mode, count] = process.argv.slice(2);
if (!modes[mode] || !(count > 0)) {
  console.error(`usage: dh_bench.js ${Object.keys(modes).join('|')} COUNT`);
  process.exit(2);
}
const fn = modes[mode]();
// A few warm-up calls, as the floor prepares its contexts before timing.
for (let i = 0; i < Math.min(count / 20, 200); i++) fn();
const start = process.hrtime.bigint();
for (let i = 0; i < count; i++) fn();
console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(6));
