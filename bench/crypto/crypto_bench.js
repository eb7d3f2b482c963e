'use strict';
// The vorn side of bench/crypto; prints the seconds the work took, timed
// inside the process like the C floor.
//   vorn crypto_bench.js digest NAME MIB | file NAME PATH |
//     oneshot NAME COUNT | random MIB | randomAsync MIB INFLIGHT |
//     scrypt N COUNT | cipher NAME MIB | hmac NAME MIB | pbkdf2 ITER |
//     oaep PEM COUNT | readkey PEM COUNT

const crypto = require('crypto');
const fs = require('fs');

const [mode, a, b] = process.argv.slice(2);
let start = process.hrtime.bigint();
function done() {
  console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(6));
}

const chunk = Buffer.alloc(65536, 'x');
switch (mode) {
  case 'digest': {
    const h = crypto.createHash(a);
    for (let i = 0; i < Number(b) * 16; i++) h.update(chunk);
    h.digest();
    done();
    break;
  }
  case 'file': {
    const h = crypto.createHash(a);
    fs.createReadStream(b, { highWaterMark: 65536 }).pipe(h)
      .on('readable', () => h.read()).on('end', done);
    break;
  }
  case 'oneshot': {
    const data = chunk.subarray(0, 64);
    for (let i = 0; i < Number(b); i++)
      crypto.createHash(a).update(data).digest();
    done();
    break;
  }
  case 'random': {
    for (let i = 0; i < Number(a) * 16; i++) crypto.randomBytes(65536);
    done();
    break;
  }
  case 'smallrandom': {
    for (let i = 0; i < Number(a); i++) crypto.randomBytes(32);
    done();
    break;
  }
  case 'randomAsync': {
    let left = Number(a) * 16;
    let running = 0;
    const next = () => {
      running--;
      if (left > 0) start1();
      else if (running === 0) done();
    };
    const start1 = () => {
      left--;
      running++;
      crypto.randomBytes(65536, next);
    };
    for (let i = 0; i < Number(b) && left > 0; i++) start1();
    break;
  }
  case 'scrypt': {
    for (let i = 0; i < Number(b); i++)
      crypto.scryptSync('password', 'salt', 64, { N: Number(a) });
    done();
    break;
  }
  case 'cipher': {
    const options = a === 'aes-128-cbc' ? undefined : { authTagLength: 16 };
    const iv = Buffer.alloc(a === 'aes-128-cbc' ? 16 : 12);
    const c = crypto.createCipheriv(a, Buffer.alloc(a === 'aes-128-cbc' ? 16 : 32), iv, options);
    for (let i = 0; i < Number(b) * 16; i++) c.update(chunk);
    c.final();
    done();
    break;
  }
  case 'hmac': {
    const h = crypto.createHmac(a, 'key');
    for (let i = 0; i < Number(b) * 16; i++) h.update(chunk);
    h.digest();
    done();
    break;
  }
  case 'pbkdf2':
    crypto.pbkdf2Sync('password', 'salt', Number(a), 32, 'sha256');
    done();
    break;
  case 'oaep': {
    const key = crypto.createPrivateKey(fs.readFileSync(a));
    const ct = crypto.publicEncrypt(key, chunk.subarray(0, 32));
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(b); i++) crypto.privateDecrypt(key, ct);
    done();
    break;
  }
  case 'readkey': {
    const pem = fs.readFileSync(a, 'latin1');
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(b); i++) crypto.createPrivateKey(pem);
    done();
    break;
  }
  default:
    process.exit(2);
}
