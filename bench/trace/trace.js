'use strict';
// The vorn side of bench/trace: `vorn [tracing options] trace.js N` calls
// fs.statSync('.') N times twice and prints the nanoseconds per call of the
// second pass, timed inside the process.
const fs = require('fs');

const count = +process.argv[2];

function pass() {
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) fs.statSync('.');
  return Number(process.hrtime.bigint() - start) / count;
}

pass();
console.log(pass().toFixed(1));
