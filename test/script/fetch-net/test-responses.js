'use strict';
// Flags: --expose-internals
// Malformed, oversized and truncated answers written by hand and served
// by socat: each fails its request with the right error (or completes,
// where the framing allows), and no case hangs. Skipped without socat.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { tolva, request, withTimeout, freePort, findProgram, waitForPort } = require('./helpers');
const { tempTree } = require('../common');

const socat = findProgram('socat');
if (socat === null) {
  console.log('1..0 # skipped: no socat');
  process.exit(0);
}

const head = 'HTTP/1.1 200 OK\r\n';
const other = { code: 'TOL_ERR_SOCKET', message: 'other side closed' };
const cases = [
  // name, answer, outcome (an error's code and message, or the body)
  ['bad-status', 'HTTP/1.1 2x0 OK\r\n\r\n', { code: 'HPE_INVALID_STATUS', message: 'Invalid response status' }],
  ['bad-version', 'HTTP/2.5 200 OK\r\n\r\n', { code: 'HPE_INVALID_VERSION', message: 'Invalid HTTP version' }],
  ['not-http', 'SSH-2.0-OpenSSH\r\n', { code: 'HPE_INVALID_CONSTANT', message: 'Expected HTTP/' }],
  ['control-in-value', `${head}X-A: a\x01b\r\nContent-Length: 0\r\n\r\n`,
   { code: 'HPE_INVALID_HEADER_TOKEN', message: 'Invalid header value char' }],
  ['space-before-colon', `${head}Content-Length : 1\r\n\r\nx`,
   { code: 'HPE_INVALID_HEADER_TOKEN', message: 'Invalid header field char' }],
  ['bad-content-length', `${head}Content-Length: 1x\r\n\r\nx`,
   { code: 'HPE_INVALID_CONTENT_LENGTH', message: 'Invalid character in Content-Length' }],
  ['length-and-chunked', `${head}Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n`,
   { code: 'HPE_UNEXPECTED_CONTENT_LENGTH', message: "Content-Length can't be present with Transfer-Encoding" }],
  ['bad-chunk-size', `${head}Transfer-Encoding: chunked\r\n\r\nzz\r\n`,
   { code: 'HPE_INVALID_CHUNK_SIZE', message: 'Invalid character in chunk size' }],
  ['chunk-not-ended', `${head}Transfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n`,
   { code: 'HPE_STRICT', message: 'Missing expected CR after chunk data' }],
  // Chunk extensions: 16 KiB from the ';' to the CR, then the request fails.
  ['chunk-extensions-16384', `${head}Transfer-Encoding: chunked\r\n\r\n2;${'e'.repeat(16383)}\r\nok\r\n0\r\n\r\n`,
   { body: 'ok' }],
  ['chunk-extensions-16385', `${head}Transfer-Encoding: chunked\r\n\r\n2;${'e'.repeat(16384)}\r\nok\r\n0\r\n\r\n`,
   { code: 'HPE_STRICT', message: 'Chunk extensions overflow' }],
  // The reason phrase, names and values count: 2 + 5 + 16377 bytes reach
  // the limit, 10 + 5 + 16368 do not.
  ['headers-16384', `${head}X-Big: ${'a'.repeat(16377)}\r\n\r\n`,
   { code: 'TOL_ERR_HEADERS_OVERFLOW', message: 'Headers Overflow Error' }],
  ['many-headers', `${head}${'X-Header: 0123456789\r\n'.repeat(1000)}\r\n`,
   { code: 'TOL_ERR_HEADERS_OVERFLOW', message: 'Headers Overflow Error' }],
  ['headers-16383', `HTTP/1.1 204 No Content\r\nX-Big: ${'a'.repeat(16368)}\r\n\r\n`, { body: '' }],
  ['long-reason', `HTTP/1.1 200 ${'x'.repeat(20000)}\r\n\r\n`,
   { code: 'TOL_ERR_HEADERS_OVERFLOW', message: 'Headers Overflow Error' }],
  ['continue', 'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n',
   { code: 'TOL_ERR_SOCKET', message: 'bad response' }],
  ['unasked-upgrade', 'HTTP/1.1 101 Switching Protocols\r\nConnection: upgrade\r\nUpgrade: x\r\n\r\n',
   { code: 'TOL_ERR_SOCKET', message: 'bad upgrade' }],
  ['too-large', `${head}Content-Length: 11\r\n\r\nhello world`,
   { code: 'TOL_ERR_RES_EXCEEDED_MAX_SIZE', message: 'Response content exceeded max size' },
   { maxResponseSize: 10 }],
  // Ends of the connection in each phase of an answer.
  ['closed-at-once', '', other],
  ['closed-in-status', 'HTTP/1.1 20', other],
  ['closed-in-headers', `${head}Content-Le`, other],
  ['closed-in-counted-body', `${head}Content-Length: 10\r\n\r\nhell`, other],
  ['closed-in-chunked-body', `${head}Transfer-Encoding: chunked\r\n\r\n5\r\nhel`, other],
  ['closed-before-last-chunk', `${head}Transfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n`, other],
  ['body-until-close', `${head}Connection: close\r\n\r\nall of it`, { body: 'all of it' }],
  ['complete-then-closed', `${head}Content-Length: 2\r\n\r\nok`, { body: 'ok' }],
];

(async () => {
  const { root } = tempTree('fetch-net-responses-');
  for (const [name, answer] of cases) fs.writeFileSync(path.join(root, name), answer, 'latin1');
  // The request line names the answer's file.
  fs.writeFileSync(path.join(root, 'answer.sh'),
                   `read -r method target rest\nif [ -n "$target" ]; then cat "${root}$target"; fi\n`);
  const port = await freePort();
  const peer = spawn(socat, ['-T', '10', `TCP-LISTEN:${port},bind=127.0.0.1,reuseaddr,fork`,
                             `SYSTEM:sh ${root}/answer.sh`], { stdio: 'inherit' });
  const origin = `http://127.0.0.1:${port}`;
  try {
    assert(await waitForPort(port), 'socat did not start');
    for (const [name, , outcome, options = {}] of cases) {
      const client = new tolva.Client(origin, { headersTimeout: 5000, bodyTimeout: 5000, ...options });
      const result = await withTimeout(request(client, { path: `/${name}`, method: 'GET' }).then(
        (res) => ({ body: res.body.toString('latin1') }),
        (err) => ({ code: err.code, message: err.message })), 8000, name);
      assert.deepStrictEqual(result, outcome, name);
      await client.destroy();
    }
  } finally {
    peer.kill();
  }
})().then(() => console.log('ok'));
