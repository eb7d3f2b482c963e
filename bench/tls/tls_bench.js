'use strict';
// Helpers of bench/tls/run.sh:
//   serve PORT CERT KEY       a TLS server that answers each connection
//                             with nothing and waits (for s_time)
//   transfer BYTES CERT KEY   a server child sends BYTES to a client in
//                             this process (TLS 1.3, AES-128-GCM); prints
//                             the client's seconds
const tls = require('tls');
const fs = require('fs');
const { fork } = require('child_process');

const [mode, a, certFile, keyFile] = process.argv.slice(2);
const options = { cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) };

if (mode === 'serve') {
  tls.createServer(options, (s) => s.on('error', () => {}).resume()).listen(Number(a), '127.0.0.1', () => {
    process.stdout.write('listening\n');
  });
} else if (mode === 'send') {
  const total = Number(a);
  const chunk = Buffer.alloc(1 << 20, 0x61);
  const srv = tls.createServer({ ...options, ciphersuites: 'TLS_AES_128_GCM_SHA256',
                                 minVersion: 'TLSv1.3' }, (s) => {
    let sent = 0;
    const pump = () => {
      while (sent < total) {
        sent += chunk.length;
        if (!s.write(chunk)) return s.once('drain', pump);
      }
      s.end();
      srv.close();
    };
    pump();
  });
  srv.on('tlsClientError', () => {});
  srv.listen(0, '127.0.0.1', () => process.send(srv.address().port));
} else if (mode === 'transfer') {
  const child = fork(__filename, ['send', a, certFile, keyFile]);
  child.once('message', (port) => {
    const start = process.hrtime.bigint();
    let got = 0;
    const c = tls.connect({ port, host: '127.0.0.1', rejectUnauthorized: false }, () => {});
    c.on('data', (d) => { got += d.length; });
    c.on('end', () => {
      const secs = Number(process.hrtime.bigint() - start) / 1e9;
      if (got !== Number(a)) throw new Error(`got ${got} of ${a}`);
      console.log(secs.toFixed(6));
    });
  });
}
