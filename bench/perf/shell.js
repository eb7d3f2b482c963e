// The js102 side of bench/perf: `js102 shell.js CASE N` runs the least
// script work of each case twice and prints the nanoseconds per operation
// of the second pass: now, the shell's performance.now(); record, a count
// into an Int32Array; call, a plain call of an empty function.
'use strict';
const [what, count] = [scriptArgs[0], +scriptArgs[1]];

function empty() {}

const cases = {
  now() {
    let sum = 0;
    for (let i = 0; i < count; i++) sum += performance.now();
    return sum;
  },
  record() {
    const counts = new Int32Array(0x10000);
    for (let i = 0; i < count; i++) counts[i & 0xffff]++;
    return counts[0];
  },
  call() {
    const fn = empty;
    for (let i = 0; i < count; i++) fn(i);
    return 0;
  },
};

const run = cases[what];
function timed() {
  const start = performance.now();
  run();
  return (performance.now() - start) * 1e6 / count;
}
timed();
print(timed().toFixed(2));
