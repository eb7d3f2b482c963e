'use strict';
// The vorn side of bench/crypto/sig.sh; prints the seconds the work took,
// timed inside the process like the C floor.
//   vorn sig_bench.js sign PEM COUNT | verify PEM COUNT |
//     signAsync PEM COUNT INFLIGHT | keygen TYPE COUNT
// PEM is a private key; RSA and EC keys sign SHA-256, Ed25519 keys sign
// the message itself.

const crypto = require('crypto');
const fs = require('fs');

const [mode, a, b, c] = process.argv.slice(2);
const message = Buffer.alloc(32, 'm');
let start;
function done() {
  console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(6));
}

function loadKey(file) {
  const key = crypto.createPrivateKey(fs.readFileSync(file));
  const algorithm = key.asymmetricKeyType === 'ed25519' ? null : 'sha256';
  return { key, algorithm };
}

switch (mode) {
  case 'sign': {
    const { key, algorithm } = loadKey(a);
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(b); i++) crypto.sign(algorithm, message, key);
    done();
    break;
  }
  case 'verify': {
    const { key, algorithm } = loadKey(a);
    const publicKey = crypto.createPublicKey(key);
    const signature = crypto.sign(algorithm, message, key);
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(b); i++) {
      if (!crypto.verify(algorithm, message, publicKey, signature))
        throw new Error('signature did not verify');
    }
    done();
    break;
  }
  case 'signAsync': {
    const { key, algorithm } = loadKey(a);
    let left = Number(b);
    let running = 0;
    const next = (err) => {
      if (err) throw err;
      running--;
      if (left > 0) start1();
      else if (running === 0) done();
    };
    const start1 = () => {
      left--;
      running++;
      crypto.sign(algorithm, message, key, next);
    };
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(c) && left > 0; i++) start1();
    break;
  }
  case 'keygen': {
    const options = a === 'ec' ? { namedCurve: 'P-256' } : undefined;
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(b); i++) crypto.generateKeyPairSync(a, options);
    done();
    break;
  }
  default:
    throw new Error(`unknown mode ${mode}`);
}
