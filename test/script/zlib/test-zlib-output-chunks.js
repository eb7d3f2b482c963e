'use strict';
// How a decompression stream hands out its output: pieces of at most
// chunkSize bytes that never straddle a chunkSize boundary of the output,
// all of a write's output before that write's callback, and nothing after
// a consumer destroyed the stream.

const assert = require('assert');
const zlib = require('zlib');
const { mustCall } = require('../common.js');

const { constants: c } = zlib;

// Numbered lines: about 4:1 with either library, so one input write gives
// many output chunks.
const text = Buffer.from(Array.from({ length: 5000 }, (_, i) =>
  `${i} the quick brown fox jumps over the lazy dog\n`).join(''));

const formats = [
  ['gunzip', zlib.gzipSync(text), zlib.createGunzip,
   (b) => zlib.gunzipSync(b, { finishFlush: c.Z_SYNC_FLUSH })],
  ['inflate', zlib.deflateSync(text), zlib.createInflate,
   (b) => zlib.inflateSync(b, { finishFlush: c.Z_SYNC_FLUSH })],
  ['brotli', zlib.brotliCompressSync(text), zlib.createBrotliDecompress,
   (b) => zlib.brotliDecompressSync(b, { finishFlush: c.BROTLI_OPERATION_FLUSH })],
];

for (const [name, packed, create, prefixOutput] of formats) {
  for (const chunkSize of [64, 1000, 16384]) {
    for (const writeSize of [500, 7000, packed.length]) {
      const label = `${name} chunkSize=${chunkSize} write=${writeSize}`;
      const stream = create({ chunkSize });
      const chunks = [];
      let received = 0;
      stream.on('data', (chunk) => {
        chunks.push(chunk);
        received += chunk.length;
      });
      let written = 0;
      for (let off = 0; off < packed.length; off += writeSize) {
        const end = Math.min(off + writeSize, packed.length);
        stream.write(packed.subarray(off, end), mustCall(() => {
          // Everything the input so far decodes to has been pushed.
          assert.strictEqual(received, prefixOutput(packed.subarray(0, end)).length,
                             `${label}: output before the callback of ${end}`);
        }));
        written = end;
      }
      assert.strictEqual(written, packed.length);
      stream.end();
      stream.on('end', mustCall(() => {
        assert.deepStrictEqual(Buffer.concat(chunks), text, label);
        let at = 0;
        for (const chunk of chunks) {
          assert.ok(chunk.length > 0 && chunk.length <= chunkSize, label);
          const boundary = (Math.floor(at / chunkSize) + 1) * chunkSize;
          assert.ok(at + chunk.length <= boundary,
                    `${label}: chunk at ${at} of ${chunk.length} crosses ${boundary}`);
          at += chunk.length;
        }
      }));
    }
  }
}

// A consumer that destroys the stream, or resets it, in the middle of one
// write's output: nothing more arrives after the destroy, and the reset
// waits for the engine rather than racing it.
for (const [name, packed, create] of formats) {
  const destroyed = create();
  let after = 0;
  destroyed.on('data', () => {
    after++;
    if (after === 3) destroyed.destroy();
  });
  destroyed.on('close', mustCall(() => assert.strictEqual(after, 3, name)));
  destroyed.write(packed);

  const reset = create();
  let resets = 0;
  reset.on('data', () => {
    if (resets++ === 2) reset.reset();
  });
  reset.on('error', () => {});
  reset.on('close', mustCall());
  reset.end(packed, () => reset.destroy());
  setTimeout(() => reset.destroy(), 2000).unref();
}

// Chunk sizes that do not divide a trip's output space, or exceed it (such
// buffers are allocated another way): full chunks of exactly chunkSize until
// the last, and the output intact.
{
  const big = Buffer.concat(Array(12).fill(text));
  const packs = [
    [zlib.gzipSync(big), zlib.createGunzip],
    [zlib.brotliCompressSync(big), zlib.createBrotliDecompress],
  ];
  for (const [packed, create] of packs) {
    for (const chunkSize of [100 * 1024, 300000]) {
      const stream = create({ chunkSize });
      const chunks = [];
      stream.on('data', (chunk) => chunks.push(chunk));
      stream.on('end', mustCall(() => {
        assert.ok(Buffer.concat(chunks).equals(big), `chunkSize=${chunkSize}`);
        const sizes = chunks.map((chunk) => chunk.length);
        const full = Math.floor(big.length / chunkSize);
        assert.deepStrictEqual(sizes, [...Array(full).fill(chunkSize),
                                       ...(big.length % chunkSize ? [big.length % chunkSize] : [])]);
      }));
      stream.end(packed);
    }
  }
}

// A chunk's memory is shared with output the pool is still writing, so a
// transfer list cannot carry it to another thread: the chunk is copied and
// both sides keep intact bytes. Both ways of allocating output space.
{
  const { MessageChannel } = require('worker_threads');
  const big = Buffer.concat(Array(12).fill(text));
  for (const chunkSize of [16384, 300000]) {
    const { port1, port2 } = new MessageChannel();
    const stream = zlib.createGunzip({ chunkSize });
    const chunks = [];
    const sent = [];
    stream.on('data', (chunk) => {
      if (sent.length < 2) {
        port1.postMessage(chunk, [chunk.buffer]);
        assert.notStrictEqual(chunk.buffer.byteLength, 0, `chunkSize=${chunkSize}`);
        sent.push(Buffer.from(chunk));
      }
      chunks.push(chunk);
    });
    const received = [];
    port2.on('message', (m) => {
      received.push(Buffer.from(m));
      if (received.length === sent.length && stream.writableFinished) port2.close();
    });
    stream.on('end', mustCall(() => {
      assert.ok(Buffer.concat(chunks).equals(big), `chunkSize=${chunkSize}`);
      port1.close();
    }));
    port2.on('close', mustCall(() => {
      assert.deepStrictEqual(received, sent, `chunkSize=${chunkSize}`);
    }));
    stream.end(zlib.gzipSync(big));
  }
}
