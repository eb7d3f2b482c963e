'use strict';
// The vorn side of bench/crypto/webcrypto.sh; prints the seconds the work
// took, timed inside the process like the C floor.
//   vorn webcrypto_bench.js digest COUNT INFLIGHT | encrypt COUNT INFLIGHT |
//     sign PEM COUNT INFLIGHT | pbkdf2 ITER | digest64 COUNT INFLIGHT |
//     hash64 COUNT

const crypto = require('crypto');
const fs = require('fs');

const { subtle } = crypto.webcrypto;
const [mode, ...args] = process.argv.slice(2);
let start;
function done() {
  console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(6));
}

// COUNT calls of `op`, at most `inflight` of them pending at a time.
async function pipeline(count, inflight, op) {
  let started = 0;
  start = process.hrtime.bigint();
  async function lane() {
    while (started < count) {
      started++;
      await op();
    }
  }
  const lanes = [];
  for (let i = 0; i < inflight; i++) lanes.push(lane());
  await Promise.all(lanes);
  done();
}

const mib = Buffer.alloc(1 << 20, 'x');

(async () => {
  switch (mode) {
    case 'digest':
      return pipeline(Number(args[0]), Number(args[1]),
                      () => subtle.digest('SHA-256', mib));
    case 'encrypt': {
      const key = await subtle.importKey('raw', Buffer.alloc(32, 1), 'AES-GCM', false,
                                         ['encrypt']);
      const algorithm = { name: 'AES-GCM', iv: Buffer.alloc(12, 2) };
      return pipeline(Number(args[0]), Number(args[1]),
                      () => subtle.encrypt(algorithm, key, mib));
    }
    case 'sign': {
      const pem = crypto.createPrivateKey(fs.readFileSync(args[0]));
      const der = pem.export({ format: 'der', type: 'pkcs8' });
      const algorithm = pem.asymmetricKeyType === 'ec' ?
        { name: 'ECDSA', namedCurve: 'P-256', hash: 'SHA-256' } : { name: 'Ed25519' };
      const key = await subtle.importKey('pkcs8', der, algorithm, false, ['sign']);
      const msg = Buffer.alloc(32, 'm');
      return pipeline(Number(args[1]), Number(args[2]),
                      () => subtle.sign(algorithm, key, msg));
    }
    case 'pbkdf2': {
      const key = await subtle.importKey('raw', Buffer.from('password'), 'PBKDF2', false,
                                         ['deriveBits']);
      start = process.hrtime.bigint();
      await subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: Buffer.from('salt'),
                                iterations: Number(args[0]) }, key, 256);
      return done();
    }
    case 'digest64': {
      const data = mib.subarray(0, 64);
      return pipeline(Number(args[0]), Number(args[1]),
                      () => subtle.digest('SHA-256', data));
    }
    case 'hash64': {
      const data = mib.subarray(0, 64);
      start = process.hrtime.bigint();
      for (let i = 0; i < Number(args[0]); i++)
        crypto.createHash('sha256').update(data).digest();
      return done();
    }
  }
  process.exitCode = 2;
})();
