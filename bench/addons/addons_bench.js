'use strict';
// add(a, b) made with vrapi_create_function against the same made from a
// FunctionTemplate, each called N times; argv: the add-on directory, N.
const path = require('path');

const dir = path.resolve(process.argv[2]);
const vrapi = require(path.join(dir, 'vrapi_basics.vorn')).add;
const template = require(path.join(dir, 'template_add.vorn')).add;
const n = Number(process.argv[3] || 1e7);

function time(fn) {
  let sum = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) sum = fn(sum & 0xffff, 1);
  const ns = Number(process.hrtime.bigint() - start);
  if (sum < 0) throw new Error('unreachable');
  return ns;
}

time(vrapi);
time(template);
const a = time(vrapi);
const b = time(template);
console.log(`vrapi ${a} template ${b} ratio ${(a / b).toFixed(2)}`);
