'use strict';
// The process-wide TLS settings: --tls-keylog (lines appended, mode 0600,
// its warning), VORN_TLS_REJECT_UNAUTHORIZED=0 with its warning, the
// version options, and the deprecated createSecurePair.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { tempTree } = require('../common');
const { ca, server } = require('./tls-helpers');

const { root } = tempTree('vorn-tls-options-');
const child = path.join(root, 'child.js');
fs.writeFileSync(child, `
  const tls = require('tls');
  const srv = tls.createServer({ key: process.env.KEY, cert: process.env.CERT }, (s) => s.end('x'));
  srv.listen(0, '127.0.0.1', () => {
    const c = tls.connect({ port: srv.address().port, host: '127.0.0.1', servername: 'localhost',
                            ca: process.env.CA || undefined });
    c.on('secureConnect', () => console.log('authorized', c.authorized, tls.DEFAULT_MIN_VERSION));
    c.on('error', (e) => console.log('error', e.code));
    c.resume();
    c.on('close', () => srv.close());
  });
`);

function runChild(args, env) {
  return execFileSync(process.execPath, [...args, child], {
    env: { ...process.env, KEY: server.key, CERT: server.pem, CA: ca.pem, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  }).toString();
}

// Key-log lines from both ends of the connection, appended to the file.
const keylog = path.join(root, 'keys.log');
fs.writeFileSync(keylog, '# earlier\n', { mode: 0o600 });
const { status, stderr } = require('child_process').spawnSync(
  process.execPath, ['--tls-keylog=' + keylog, child],
  { env: { ...process.env, KEY: server.key, CERT: server.pem, CA: ca.pem } });
assert.strictEqual(status, 0);
assert.match(stderr.toString(), /Using --tls-keylog makes TLS connections insecure by writing secret key material to file /);
const lines = fs.readFileSync(keylog, 'latin1').split('\n').filter(Boolean);
assert.strictEqual(lines[0], '# earlier');
// TLS 1.3: five secrets per side.
assert.strictEqual(lines.length, 1 + 10);
assert.ok(lines.slice(1).every((l) => /^[A-Z_0-9]+ [0-9a-f]{64} [0-9a-f]+$/.test(l)));
assert.strictEqual(fs.statSync(keylog).mode & 0o777, 0o600);

// Verification switched off by the environment, with its warning.
const lax = require('child_process').spawnSync(process.execPath, [child], {
  env: { ...process.env, KEY: server.key, CERT: server.pem, CA: '', VORN_TLS_REJECT_UNAUTHORIZED: '0' },
});
assert.strictEqual(lax.stdout.toString().trim(), 'authorized false TLSv1.2');
assert.match(lax.stderr.toString(), /Setting the VORN_TLS_REJECT_UNAUTHORIZED environment variable to '0' makes TLS connections and HTTPS requests insecure/);
assert.strictEqual(runChild([], { CA: '' }).trim(), 'error UNABLE_TO_VERIFY_LEAF_SIGNATURE');
assert.strictEqual(runChild(['--tls-min-v1.3']).trim(), 'authorized true TLSv1.3');

// createSecurePair: deprecated, and a working TLS client over memory.
const tls = require('tls');
const warnings = [];
process.on('warning', (w) => warnings.push(w.code));
const pair = tls.createSecurePair(tls.createSecureContext({ ca: ca.pem }), false, true, true,
                                  { servername: 'localhost' });
const srv = tls.createServer({ key: server.key, cert: server.pem }, (s) => s.end('via pair'));
srv.listen(0, '127.0.0.1', () => {
  const raw = require('net').connect(srv.address().port, '127.0.0.1');
  raw.pipe(pair.encrypted).pipe(raw);
  pair.cleartext._start();
  let got = '';
  pair.cleartext.on('data', (d) => got += d);
  pair.on('secure', () => {
    pair.cleartext.on('end', () => {
      assert.strictEqual(got, 'via pair');
      pair.destroy();
      raw.destroy();
      srv.close();
      assert.deepStrictEqual(warnings, ['DEP0064']);
      console.log('ok');
    });
  });
});
