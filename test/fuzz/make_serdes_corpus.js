'use strict';
// Seeds for the serdes_fuzz target: the engine's wire form of the cloneable
// kinds, each behind the mode byte (0: the value alone, 1: with fields).
//   vorn test/fuzz/make_serdes_corpus.js DIR
const fs = require('fs');
const path = require('path');
const v8 = require('v8');

const dir = process.argv[2];
fs.mkdirSync(dir, { recursive: true });
const cycle = { a: 1 };
cycle.self = cycle;
const values = [
  undefined, null, true, 0, -0, 1.5, 2n ** 80n, 'text', 'ünïcødé', [1, , 3], // eslint-disable-line no-sparse-arrays
  { a: [1, { b: 'c' }] }, cycle, new Date(0), /x+/gi, new Map([[1, 2]]), new Set(['s']),
  new Uint8Array([1, 2, 3]), new Float64Array([0.5]), new DataView(new ArrayBuffer(4)),
  new BigInt64Array([-1n]), new Error('e'), new RangeError('r'), new ArrayBuffer(8),
  [new Number(1), new String('s'), new Boolean(false)],
];
values.forEach((value, i) => {
  const bytes = v8.serialize(value);
  for (const mode of [0, 1]) {
    fs.writeFileSync(path.join(dir, `seed-${i}-${mode}`),
                     Buffer.concat([Buffer.from([mode]), bytes]));
  }
});
