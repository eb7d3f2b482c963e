'use strict';
// The vorn side of bench/perf: `vorn perf.js CASE N` runs the case's loop
// of N operations twice and prints the nanoseconds per operation of the
// second pass, timed inside the process.
const { performance, createHistogram } = require('perf_hooks');

const [what, count] = [process.argv[2], +process.argv[3]];

function empty() {}

const cases = {
  now() {
    let sum = 0;
    for (let i = 0; i < count; i++) sum += performance.now();
    return sum;
  },
  datenow() {
    let sum = 0;
    for (let i = 0; i < count; i++) sum += Date.now();
    return sum;
  },
  // Values of the spread a latency histogram sees.
  record() {
    const h = createHistogram();
    for (let i = 0; i < count; i++) h.record((i & 0xffff) + 1);
    if (h.count !== count) throw new Error('lost values');
    return h.count;
  },
  // The same loop counting into a typed array: the least a script does.
  int32() {
    const counts = new Int32Array(0x10000);
    for (let i = 0; i < count; i++) counts[i & 0xffff]++;
    return counts[0];
  },
  timerify() {
    const fn = performance.timerify(empty);
    for (let i = 0; i < count; i++) fn(i);
    return 0;
  },
  plain() {
    const fn = empty;
    for (let i = 0; i < count; i++) fn(i);
    return 0;
  },
};

const run = cases[what];
if (run === undefined) throw new Error(`unknown case ${what}`);
function timed() {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / count;
}
timed();
console.log(timed().toFixed(2));
