'use strict';
// A test add-on's isDate against a builtin binding's native method, each
// called N times in the same loop; prints "addon <ns> builtin <ns> ratio <r>".
// Run with --expose-internals; argv: the add-on directory, N.
const { internalBinding } = require('internal/test/binding');
const path = require('path');

const addon = require(path.resolve(process.argv[2], 'context_aware.vorn'));
const { isDate } = internalBinding('types');
const n = Number(process.argv[3] || 1e7);

function time(fn) {
  let sink = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) if (fn(i, 1)) sink++;
  const ns = Number(process.hrtime.bigint() - start);
  if (sink < 0) throw new Error('unreachable');
  return ns;
}

time(addon.isDate);
time(isDate);
const a = time(addon.isDate);
const b = time(isDate);
console.log(`addon ${a} builtin ${b} ratio ${(a / b).toFixed(2)}`);
