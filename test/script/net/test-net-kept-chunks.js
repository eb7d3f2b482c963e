'use strict';
// Chunks that 'data' hands out are the reader's to keep: small reads, large
// ones and small ones after large ones each arrive in memory of their own,
// which later reads never overwrite, whether or not native code asks for
// their memory while they are handed out (a hash of each chunk here).

const assert = require('assert');
const crypto = require('crypto');
const net = require('net');
const { mustCall } = require('../common.js');

// Message sizes, one round trip each: small, a large burst, small again;
// the 8 MiB round makes well over a hundred large reads.
const kSizes = [1, 100, 4000, 100, 200000, 7, 100, 16384, 16385, 100, 3,
                8 << 20, 50];

function fill(size, seed) {
  const buf = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) buf[i] = (i * 31 + seed * 17) & 0xff;
  return buf;
}

const server = net.createServer(mustCall((socket) => {
  socket.pipe(socket);
}, 2));

function run(hashEach, done) {
  const client = net.connect(server.address().port, '127.0.0.1');
  const kept = [];
  let round = 0;
  let pending = 0;
  const next = () => {
    const size = kSizes[round];
    pending = size;
    client.write(fill(size, round));
  };
  client.on('connect', next);
  client.on('data', (chunk) => {
    if (hashEach) crypto.createHash('sha1').update(chunk).digest();
    kept.push({ round, chunk });
    pending -= chunk.length;
    assert(pending >= 0);
    if (pending > 0) return;
    if (++round < kSizes.length) next(); else client.end();
  });
  client.on('end', mustCall(() => {
    assert.strictEqual(round, kSizes.length);
    const buffers = new Set();
    for (let r = 0; r < kSizes.length; r++) {
      const parts = kept.filter((k) => k.round === r).map((k) => k.chunk);
      assert(Buffer.concat(parts).equals(fill(kSizes[r], r)),
             `round ${r} (${kSizes[r]} bytes) changed after it arrived`);
    }
    for (const { chunk } of kept) {
      assert(Buffer.isBuffer(chunk));
      assert(!buffers.has(chunk.buffer), 'two chunks share memory');
      buffers.add(chunk.buffer);
      assert.strictEqual(chunk.byteOffset, 0);
      assert.strictEqual(chunk.buffer.byteLength, chunk.length);
    }
    assert.strictEqual(client.bytesRead,
                       kSizes.reduce((a, b) => a + b, 0));
    done();
  }));
}

server.listen(0, '127.0.0.1', mustCall(() => {
  run(false, mustCall(() => run(true, mustCall(() => server.close()))));
}));
