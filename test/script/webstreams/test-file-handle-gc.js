'use strict';
// Flags: --gc-stress
// A file read through readableWebStream survives the collections that the
// reads' own buffers set off: while a read is in flight its handle stays
// alive, although the script reaches it only through the stream's
// callbacks.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { mustCall, tempTree } = require('../common.js');

async function main() {
  const { root } = tempTree('webstreams-gc-');
  const file = path.join(root, 'data.bin');
  const data = crypto.randomBytes(24 * 1024 * 1024);
  fs.writeFileSync(file, data);
  for (const mode of ['byob', undefined]) {
    const hash = crypto.createHash('sha256');
    const fh = await fs.promises.open(file);
    const reader = fh.readableWebStream().getReader({ mode });
    let buffer = new ArrayBuffer(65536);
    for (;;) {
      const { value, done } = mode ? await reader.read(new Uint8Array(buffer)) : await reader.read();
      if (done) break;
      hash.update(value);
      if (mode) buffer = value.buffer;
    }
    await fh.close();
    assert.strictEqual(hash.digest('hex'), crypto.createHash('sha256').update(data).digest('hex'));
  }
}

main().then(mustCall());
