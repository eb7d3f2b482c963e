'use strict';
// The vorn sides of bench/tls/run.sh:
//   serve PORT CERT KEY        a TLS server that answers each connection
//                              with nothing and waits (for s_time)
//   send BYTES CERT KEY        serves one connection on a free port (printed
//                              first): BYTES, then the end (TLS 1.3,
//                              AES-128-GCM)
//   fetch PORT BYTES           reads to the end from 127.0.0.1:PORT; prints
//                              the seconds from connect on
const tls = require('tls');
const fs = require('fs');

const [mode, a, b, c] = process.argv.slice(2);
const serverOptions = (certFile, keyFile) => ({
  cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile),
  minVersion: 'TLSv1.3', ciphersuites: 'TLS_AES_128_GCM_SHA256',
});

if (mode === 'serve') {
  tls.createServer(serverOptions(b, c), (s) => s.on('error', () => {}).resume())
    .on('tlsClientError', () => {})
    .listen(Number(a), '127.0.0.1', () => process.stdout.write('listening\n'));
} else if (mode === 'send') {
  const total = Number(a);
  const chunk = Buffer.alloc(1 << 20, 0x61);
  const srv = tls.createServer(serverOptions(b, c), (s) => {
    srv.close();
    let sent = 0;
    const pump = () => {
      while (sent < total) {
        const n = Math.min(chunk.length, total - sent);
        sent += n;
        if (!s.write(n === chunk.length ? chunk : chunk.subarray(0, n))) return s.once('drain', pump);
      }
      s.end();
    };
    s.on('error', (err) => { console.error(err); process.exitCode = 1; });
    s.resume();
    pump();
  });
  srv.listen(0, '127.0.0.1', () => console.log(srv.address().port));
} else if (mode === 'fetch') {
  const total = Number(b);
  const start = process.hrtime.bigint();
  let got = 0;
  const socket = tls.connect({
    port: Number(a), host: '127.0.0.1', rejectUnauthorized: false,
    ciphersuites: 'TLS_AES_128_GCM_SHA256',
  });
  socket.on('data', (d) => { got += d.length; });
  socket.on('end', () => {
    const secs = Number(process.hrtime.bigint() - start) / 1e9;
    if (got !== total) throw new Error(`got ${got} of ${total} bytes`);
    console.log(secs.toFixed(6));
  });
}
