'use strict';
// The vorn side of bench/heap: `vorn --expose-gc heap.js snapshot|gc N`
// builds a heap of N small objects and prints the milliseconds of one
// full collection (gc) or of one heap snapshot written to /dev/null
// (snapshot), each after a warming collection.
const v8 = require('v8');

const [what, count] = [process.argv[2], +process.argv[3]];
const kept = [];
for (let i = 0; i < count; i++) kept.push({ i });

globalThis.gc();
const start = process.hrtime.bigint();
if (what === 'gc') {
  globalThis.gc();
} else if (what === 'snapshot') {
  v8.writeHeapSnapshot('/dev/null');
} else {
  throw new Error(`unknown case ${what}`);
}
console.log((Number(process.hrtime.bigint() - start) / 1e6).toFixed(1));
if (kept.length !== count) throw new Error('lost objects');
