'use strict';
// Flags: --expose-internals
// A 1 GiB body from nginx arrives whole (sha256) while its consumer
// pauses now and then, and the pauses hold the rest back in the kernel
// instead of in memory. Skipped without nginx.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { tolva, request, startNginx, withTimeout } = require('./helpers');
const { tempTree } = require('../common');

const kSize = 1 << 30;

async function main() {
  const tree = tempTree('fetch-net-large-');
  fs.mkdirSync(path.join(tree.root, 'www'), { mode: 0o755 });
  // 1 GiB of distinct blocks, hashed as it is written.
  const block = crypto.randomBytes(1 << 20);
  const want = crypto.createHash('sha256');
  const fd = fs.openSync(path.join(tree.root, 'www/big'), 'w', 0o644);
  for (let i = 0; i < kSize / block.length; i++) {
    block.writeUInt32LE(i, 0);
    want.update(block);
    fs.writeSync(fd, block);
  }
  fs.closeSync(fd);
  const nginx = await startNginx(tree.root, ['    location / { }']);
  if (nginx === null) {
    console.log('1..0 # skipped: no nginx');
    return;
  }
  try {
    const client = new tolva.Client(nginx.origins[0]);
    const got = crypto.createHash('sha256');
    let received = 0;
    let nextPause = 64 << 20;
    let resumeBody;
    let buffersBefore;
    let maxGrowth = 0;
    const res = await request(client, { path: '/big', method: 'GET' }, {
      onHeaders: (code, raw, resume) => {
        resumeBody = resume;
        buffersBefore = process.memoryUsage().arrayBuffers;
      },
      onData: (chunk) => {
        got.update(chunk);
        received += chunk.length;
        if (received < nextPause) return true;
        nextPause += 128 << 20;
        // While paused nothing more is delivered, and live buffers stay put.
        const at = received;
        setTimeout(() => {
          assert.strictEqual(received, at, 'data delivered while paused');
          maxGrowth = Math.max(maxGrowth, process.memoryUsage().arrayBuffers - buffersBefore);
          resumeBody();
        }, 30);
        return false;
      },
      collect: false,
    });
    assert.strictEqual(res.statusCode, 200);
    assert.strictEqual(received, kSize);
    assert.strictEqual(got.digest('hex'), want.digest('hex'));
    assert(maxGrowth < 256 << 20, `buffers grew by ${maxGrowth} bytes during the download`);
    await client.close();
  } finally {
    await nginx.stop();
  }
}

withTimeout(main(), 55000, '1 GiB body').then(() => console.log('ok'));
