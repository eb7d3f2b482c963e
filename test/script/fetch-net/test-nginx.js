'use strict';
// Flags: --expose-internals
// Against Debian's nginx: keep-alive with and without a Keep-Alive
// timeout, counted and chunked bodies, HEAD, error answers on a kept
// connection, pipelining, and a Pool and the global dispatcher under many
// concurrent requests. Skipped without nginx.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { tolva, request, startNginx, withTimeout } = require('./helpers');
const { tempTree } = require('../common');
const { Client, Pool } = tolva;

async function main() {
  const tree = tempTree('fetch-net-nginx-');
  const small = crypto.randomBytes(1024);
  const medium = crypto.randomBytes(5 << 20);
  const text = Buffer.from('a line of text that compresses well\n'.repeat(20000));
  tree.write('www/small', small);
  tree.write('www/medium', medium);
  tree.write('www/text.txt', text);
  for (const dir of ['www']) fs.chmodSync(path.join(tree.root, dir), 0o755);
  const nginx = await startNginx(tree.root, [
    // Kept alive without a Keep-Alive header.
    `    keepalive_timeout 60;
    location / { }
    location = /hello { default_type text/plain; return 200 "hello"; }`,
    // Kept alive with "Keep-Alive: timeout=5"; text compressed on the fly
    // is sent chunked.
    `    keepalive_timeout 5 5;
    gzip on;
    gzip_min_length 0;
    gzip_types text/plain;
    location / { }`,
  ]);
  if (nginx === null) {
    console.log('1..0 # skipped: no nginx');
    return;
  }
  const [plain, timed] = nginx.origins;
  try {
    // Keep-alive: one connection for a series of requests, with and
    // without the header.
    for (const [origin, header] of [[plain, undefined], [timed, 'timeout=5']]) {
      const client = new Client(origin);
      let connects = 0;
      client.on('connect', () => connects++);
      for (let i = 0; i < 5; i++) {
        const res = await request(client, { path: '/small', method: 'GET' });
        assert(res.body.equals(small));
        assert.strictEqual(res.headers['keep-alive'], header);
      }
      assert.strictEqual(connects, 1, origin);
      await client.close();
    }

    const client = new Client(plain, { pipelining: 8 });
    // Counted bodies, HEAD, an error answer and a POST on the same
    // connection; 404 and 405 answers keep it.
    const medRes = await request(client, { path: '/medium', method: 'GET' });
    assert(medRes.body.equals(medium));
    assert.strictEqual(medRes.headers['content-length'], String(medium.length));
    const head = await request(client, { path: '/medium', method: 'HEAD' });
    assert.deepStrictEqual([head.statusCode, head.body.length, head.headers['content-length']],
                           [200, 0, String(medium.length)]);
    const missing = await request(client, { path: '/missing', method: 'GET' });
    assert.strictEqual(missing.statusCode, 404);
    const posted = await request(client, { path: '/hello', method: 'POST', body: 'x'.repeat(1000) });
    assert.deepStrictEqual([posted.statusCode, posted.body.toString()], [200, 'hello']);

    // Pipelined: every answer to its own request, in order.
    const paths = [];
    for (let i = 0; i < 40; i++) paths.push(i % 3 === 0 ? '/small' : i % 3 === 1 ? '/hello' : '/missing');
    const answers = await Promise.all(paths.map((p) => request(client, { path: p, method: 'GET' })));
    answers.forEach((res, i) => {
      if (paths[i] === '/small') assert(res.body.equals(small), `${i}`);
      else if (paths[i] === '/hello') assert.strictEqual(res.body.toString(), 'hello');
      else assert.strictEqual(res.statusCode, 404);
    });
    await client.close();

    // Chunked: the compressed text arrives whole (the network layer does
    // not decode).
    const gz = await request(new Client(timed), {
      path: '/text.txt', method: 'GET', headers: { 'accept-encoding': 'gzip' },
    });
    assert.strictEqual(gz.headers['transfer-encoding'], 'chunked');
    assert.strictEqual(gz.headers['content-encoding'], 'gzip');
    assert(zlib.gunzipSync(gz.body).equals(text));

    // Many at once through a Pool of four connections and through the
    // global dispatcher.
    const pool = new Pool(plain, { connections: 4 });
    const global = tolva.getGlobalDispatcher();
    const spread = await Promise.all([
      ...Array.from({ length: 100 }, () => request(pool, { path: '/small', method: 'GET' })),
      ...Array.from({ length: 100 }, () =>
        request(global, { origin: plain, path: '/small', method: 'GET' })),
    ]);
    for (const res of spread) assert(res.body.equals(small));
    await pool.close();
  } finally {
    await nginx.stop();
  }
}

withTimeout(main(), 50000, 'nginx').then(() => console.log('ok'));
