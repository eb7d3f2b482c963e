'use strict';
// Truncated, corrupted and random bytes given to v8.deserialize end in a
// value or a thrown error, never a crash.
const assert = require('assert');
const v8 = require('v8');

const cycle = { n: 1 };
cycle.self = cycle;
const samples = [
  { a: [1, 'two', 3n], m: new Map([[1, new Set([2])]]) }, cycle, new Date(3),
  /re/g, new Float32Array([1, 2]), new DataView(new ArrayBuffer(8), 2), 'ünï',
  new RangeError('r'), [1, , 3], // eslint-disable-line no-sparse-arrays
];

let seed = 12345;
function random() {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed;
}

function tryDeserialize(bytes) {
  try {
    v8.deserialize(bytes);
  } catch (err) {
    assert(err instanceof Error, `not an error: ${err}`);
  }
}

for (const sample of samples) {
  const bytes = v8.serialize(sample);
  for (let n = 0; n < bytes.length; n++) tryDeserialize(bytes.subarray(0, n));
  for (let i = 0; i < 200; i++) {
    const copy = Buffer.from(bytes);
    copy[2 + (random() % (copy.length - 2))] = random() & 255;
    tryDeserialize(copy);
  }
}
for (let i = 0; i < 2000; i++) {
  const bytes = Buffer.alloc(1 + (random() % 64));
  for (let j = 0; j < bytes.length; j++) bytes[j] = random() & 255;
  bytes[0] = 0xFF;
  bytes[1] = 0x0F;
  tryDeserialize(bytes);
}
