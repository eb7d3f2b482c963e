'use strict';
// Timeout: 180
// A 1 GiB Blob made of random bytes from coreutils, mixed from slices and
// nested Blobs, reads back exactly through arrayBuffer() (sha256sum of the
// bytes against a hash of the parts) and stream(), and the
// 0xFFFFFFFF-byte limit holds without copying.

const assert = require('assert');
const { execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { mustCall, tempTree } = require('../common.js');

const MiB = 1 << 20;
const { root } = tempTree('blob-large-');
const source = path.join(root, 'random.bin');
execFileSync('sh', ['-c', `head -c ${64 * MiB + 12345} /dev/urandom > "$1"`,
                    'sh', source]);
const data = fs.readFileSync(source);

const sha256sum = (file) =>
  execFileSync('sha256sum', [file], { encoding: 'latin1' }).split(' ')[0];

// One 64 MiB unit of odd-sized slices of one copy of the file, a nested
// Blob and a string; sixteen of them make a GiB.
const whole = new Blob([data]);
const cuts = [0, 1, 4095, 4096, 65537, 3 * MiB + 7, 40 * MiB, data.length];
const unit = [];
const expectedUnit = [];
for (let i = 1; i < cuts.length; i++) {
  unit.push(whole.slice(cuts[i - 1], cuts[i]));
  expectedUnit.push(data.subarray(cuts[i - 1], cuts[i]));
}
unit.push(new Blob([whole.slice(5, 10), 'tail']));
expectedUnit.push(data.subarray(5, 10), Buffer.from('tail'));
const unitBlob = new Blob(unit);

const repeat = Math.floor(1024 * MiB / unitBlob.size) + 1;
const big = new Blob(new Array(repeat).fill(unitBlob));
assert.ok(big.size >= 1024 * MiB);
const hash = crypto.createHash('sha256');
for (let r = 0; r < repeat; r++)
  for (const piece of expectedUnit) hash.update(piece);
const expected = hash.digest('hex');

(async () => {
  const out = path.join(root, 'out.bin');
  const ab = await big.arrayBuffer();
  assert.strictEqual(ab.byteLength, big.size);
  fs.writeFileSync(out, new Uint8Array(ab));
  assert.strictEqual(sha256sum(out), expected);

  fs.unlinkSync(out);

  const streamed = crypto.createHash('sha256');
  for await (const chunk of big.stream()) streamed.update(chunk);
  assert.strictEqual(streamed.digest('hex'), expected);
})().then(mustCall());

// Up to 0xFFFFFFFF bytes share their stores; one byte more is refused.
{
  const zeros = new Blob([new Uint8Array(64 * MiB)]);
  const gib = new Blob(new Array(16).fill(zeros));
  assert.throws(() => new Blob([gib, gib, gib, gib]), {
    code: 'ERR_BUFFER_TOO_LARGE', name: 'RangeError',
  });
  const max = new Blob([gib, gib, gib, gib.slice(1)]);
  assert.strictEqual(max.size, 0xFFFFFFFF);
  assert.strictEqual(max.slice(-7).size, 7);
  assert.strictEqual(max.slice(0xFFFFFFF0, 0xFFFFFFFF).size, 15);
}
