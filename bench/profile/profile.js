'use strict';
// bench/profile: a compute-bound script (recursion, a numeric loop, short
// lived objects and closures), run whole under each profiler. Prints the
// checksum; the benchmark times the process.
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
function numeric(n) {
  let s = 0;
  for (let i = 0; i < n; i++) s += Math.sqrt(i) * (i & 7);
  return s;
}
function objects(n) {
  let s = 0;
  for (let i = 0; i < n; i++) {
    const p = { x: i, y: i * 2 };
    const add = (q) => q.x + q.y;
    s += add(p) & 0xff;
  }
  return s;
}
let total = 0;
for (let round = 0; round < 64; round++) {
  total += fib(27) + numeric(2e6) + objects(1e6);
}
console.log(Math.round(total));
