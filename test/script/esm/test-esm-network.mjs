// Flags: --experimental-network-imports --no-warnings
// Network imports from a server on 127.0.0.1: plain http only from
// loopback, checked again on every redirect; statuses and headers that give
// no module fail with coded errors. Redirects off loopback point at a
// documentation address (192.0.2.1) and must fail before any connection.

import assert from 'assert';
import { isBuiltin } from 'module';
import net from 'net';
import zlib from 'zlib';

if (!isBuiltin('http')) {
  console.log('skipped: this build has no HTTP client');
  process.exit(0);
}

const routes = {
  '/mod.mjs': [200, { 'content-type': 'text/javascript' },
               "import { v } from './dep.mjs'; export default v + 1;"],
  '/dep.mjs': [200, { 'content-type': 'text/javascript' },
               'export const v = 41;'],
  '/gzip.mjs': [200, { 'content-type': 'text/javascript',
                       'content-encoding': 'gzip' },
                zlib.gzipSync('export default "gz";')],
  '/redirect-ok': [302, { location: '/dep.mjs' }, ''],
  '/redirect-off': [302, { location: 'http://192.0.2.1/x.mjs' }, ''],
  '/redirect-file': [302, { location: 'file:///etc/passwd' }, ''],
  '/redirect-no-location': [302, {}, ''],
  '/status-500': [500, { 'content-type': 'text/javascript' }, ''],
  '/no-type': [200, {}, 'export default 1;'],
  '/imports-fs.mjs': [200, { 'content-type': 'text/javascript' },
                      "import 'fs';"],
};

const server = net.createServer((socket) => {
  let request = '';
  socket.on('data', (chunk) => {
    request += chunk;
    if (!request.includes('\r\n\r\n')) return;
    const path = request.split(' ')[1];
    const [status, headers, body] = routes[path] ?? [404, {}, ''];
    const bytes = Buffer.from(body);
    let head = `HTTP/1.1 ${status} X\r\nContent-Length: ${bytes.length}\r\n` +
      'Connection: close\r\n';
    for (const [name, value] of Object.entries(headers))
      head += `${name}: ${value}\r\n`;
    socket.end(Buffer.concat([Buffer.from(head + '\r\n'), bytes]));
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

assert.strictEqual((await import(`${base}/mod.mjs`)).default, 42);
assert.strictEqual((await import(`${base}/gzip.mjs`)).default, 'gz');
assert.strictEqual((await import(`${base}/redirect-ok`)).v, 41);

// [path, error code, message excerpt]
const failures = [
  ['/redirect-off', 'ERR_NETWORK_IMPORT_DISALLOWED',
   'http can only be used to load local resources'],
  ['/redirect-file', 'ERR_NETWORK_IMPORT_DISALLOWED',
   'cannot redirect to non-network location'],
  ['/redirect-no-location', 'ERR_NETWORK_IMPORT_BAD_RESPONSE',
   'status code of 302'],
  ['/status-500', 'ERR_NETWORK_IMPORT_BAD_RESPONSE', 'status code of 500'],
  ['/missing', 'ERR_MODULE_NOT_FOUND', ', HTTP 404'],
  ['/no-type', 'ERR_NETWORK_IMPORT_BAD_RESPONSE',
   "the 'Content-Type' header is required"],
  ['/imports-fs.mjs', 'ERR_NETWORK_IMPORT_DISALLOWED',
   'remote imports cannot import from a local location.'],
];
for (const [path, code, excerpt] of failures) {
  await assert.rejects(import(`${base}${path}`), (err) => {
    assert.strictEqual(err.code, code, path);
    assert.ok(err.message.includes(excerpt), `${path}: ${err.message}`);
    return true;
  });
}

// A host off loopback is refused before any request.
await assert.rejects(import('http://192.0.2.1/x.mjs'),
                     { code: 'ERR_NETWORK_IMPORT_DISALLOWED' });
server.close();
