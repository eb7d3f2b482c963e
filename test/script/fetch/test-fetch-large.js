'use strict';
// 1 GiB down and up through streams arrives whole (sha256 on both sides),
// and a gzip-encoded body decodes to the original.

const assert = require('assert');
const crypto = require('crypto');
const zlib = require('zlib');
const { mustCall } = require('../common');
const { withServer } = require('./helpers');

const kTotal = 1024 * 1024 * 1024;
const kBlock = 1 << 16;
// Blocks that differ from each other, so a lost or repeated one shows.
function block(i) {
  const b = Buffer.alloc(kBlock, i & 0xff);
  b.writeUInt32LE(i, 0);
  return b;
}
function expectedHash(total) {
  const hash = crypto.createHash('sha256');
  for (let i = 0; i * kBlock < total; i++) hash.update(block(i));
  return hash.digest('hex');
}

withServer(async (req, res) => {
  if (req.url === '/download') {
    let i = 0;
    const write = () => {
      while (i * kBlock < kTotal) {
        if (!res.write(block(i++))) return res.once('drain', write);
      }
      res.end();
    };
    write();
  } else if (req.url === '/gzip') {
    res.setHeader('content-encoding', 'gzip');
    const gzip = zlib.createGzip({ level: 1 });
    gzip.pipe(res);
    for (let i = 0; i < 256; i++) gzip.write(block(i));
    gzip.end();
  } else {
    const hash = crypto.createHash('sha256');
    let bytes = 0;
    req.on('data', (c) => { hash.update(c); bytes += c.length; });
    req.on('end', () => res.end(JSON.stringify({ bytes, hash: hash.digest('hex') })));
  }
}, async (base) => {
  const expected = expectedHash(kTotal);

  const response = await fetch(`${base}/download`);
  const hash = crypto.createHash('sha256');
  let bytes = 0;
  for await (const chunk of response.body) {
    hash.update(chunk);
    bytes += chunk.byteLength;
  }
  assert.deepStrictEqual([bytes, hash.digest('hex')], [kTotal, expected]);

  let i = 0;
  const upload = new ReadableStream({
    pull(c) {
      if (i * kBlock >= kTotal) c.close();
      else c.enqueue(block(i++));
    },
  });
  const got = await (await fetch(`${base}/upload`, { method: 'POST', body: upload, duplex: 'half' })).json();
  assert.deepStrictEqual(got, { bytes: kTotal, hash: expected });

  const decoded = Buffer.from(await (await fetch(`${base}/gzip`)).arrayBuffer());
  assert.strictEqual(crypto.createHash('sha256').update(decoded).digest('hex'), expectedHash(256 * kBlock));
}).then(mustCall());
