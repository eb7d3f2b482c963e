// The js102 side of bench/dispatch: `js102 shell.js CASE N` does what the
// runtime's dispatch does at the least, twice, and prints the nanoseconds
// per callback of the second pass. queue: N closures pushed onto an array
// and drained in order; call: the listener called N times in a loop inside
// a function.
'use strict';
const [what, count] = [scriptArgs[0], +scriptArgs[1]];

function queue() {
  let n = 0;
  let ns = 0;
  const start = performance.now();
  function callback() {
    if (++n === count) ns = (performance.now() - start) * 1e6 / count;
  }
  const pending = [];
  for (let i = 0; i < count; i++) pending.push(callback);
  for (let i = 0; i < pending.length; i++) {
    const fn = pending[i];
    pending[i] = undefined;
    fn();
  }
  return ns;
}

function call() {
  let sum = 0;
  const listener = (a) => { sum += a; };
  function loop(fn, n) {
    for (let i = 0; i < n; i++) fn(i);
  }
  const start = performance.now();
  loop(listener, count);
  const ns = (performance.now() - start) * 1e6 / count;
  if (sum !== count * (count - 1) / 2) throw new Error('lost calls');
  return ns;
}

const run = { queue, call }[what];
if (run === undefined) throw new Error(`unknown case ${what}`);
run();
print(run().toFixed(1));
