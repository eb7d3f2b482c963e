'use strict';
// The vorn side of bench/x509/run.sh; prints the seconds the work took,
// timed inside the process like the C floor.
//   vorn --expose-internals x509_bench.js parse BUNDLE ROUNDS
//   vorn --expose-internals x509_bench.js contexts COUNT
// parse: new X509Certificate(pem) with fingerprint256 and subject for every
// certificate of BUNDLE, ROUNDS times. contexts: COUNT secure contexts, each
// init and addRootCerts (the shared root store, made before timing).

const fs = require('fs');
const { X509Certificate } = require('crypto');

const [mode, a, b] = process.argv.slice(2);
let start;
function done() {
  console.log((Number(process.hrtime.bigint() - start) / 1e9).toFixed(6));
}

switch (mode) {
  case 'parse': {
    const pems = fs.readFileSync(a, 'latin1')
      .split(/(?<=-----END CERTIFICATE-----\n)/)
      .filter((s) => s.startsWith('-----BEGIN'));
    let total = 0;
    start = process.hrtime.bigint();
    for (let round = 0; round < Number(b); round++) {
      for (const pem of pems) {
        const cert = new X509Certificate(pem);
        total += cert.fingerprint256.length + cert.subject.length;
      }
    }
    done();
    if (total === 0) throw new Error('nothing parsed');
    break;
  }
  case 'contexts': {
    const { internalBinding } = require('internal/test/binding');
    const { SecureContext } = internalBinding('crypto');
    const warm = new SecureContext();
    warm.init('TLS_method', 0, 0);
    warm.addRootCerts();
    start = process.hrtime.bigint();
    for (let i = 0; i < Number(a); i++) {
      const sc = new SecureContext();
      sc.init('TLS_method', 0, 0);
      sc.addRootCerts();
      sc.close();
    }
    done();
    break;
  }
  default:
    throw new Error(`unknown mode ${mode}`);
}
