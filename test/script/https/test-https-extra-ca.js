'use strict';
// A child trusting the test CA through VORN_EXTRA_CA_CERTS reaches a vorn
// https server with fetch() and imports an https: module from it.

const assert = require('assert');
const https = require('https');
const { execFile } = require('child_process');
const { ca, server } = require('../tls/tls-helpers');

const srv = https.createServer({ key: server.key, cert: server.pem }, (req, res) => {
  if (req.url === '/mod.mjs') {
    res.setHeader('content-type', 'text/javascript');
    res.end('export const answer = 42;');
  } else {
    res.end(`fetched ${req.url}`);
  }
});

srv.listen(0, '127.0.0.1', () => {
  const origin = `https://localhost:${srv.address().port}`;
  const script = `
    const { answer } = await import('${origin}/mod.mjs');
    const text = await (await fetch('${origin}/f')).text();
    console.log(answer, text);
  `;
  execFile(process.execPath, ['--experimental-network-imports', '--input-type=module', '-e', script],
           { env: { ...process.env, VORN_EXTRA_CA_CERTS: ca.certFile } },
           (err, stdout, stderr) => {
             srv.close();
             assert.ifError(err && new Error(stderr));
             assert.strictEqual(stdout.trim(), '42 fetched /f');
             console.log('ok');
           });
});
