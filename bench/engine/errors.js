// ns per stack capture: `new Error()` or Error.captureStackTrace(obj, fn)
// made `depth` frames down, either from plain code or at the bottom of a
// chain of ten async functions each awaiting the next. No stack is read.
// Runs in vorn and in js102, which has no captureStackTrace: there its
// `capture` row makes an Error instead, the nearest capture it has.
//   errors.js error|capture depth sync|await [count]
const out = typeof print === 'function' ? print : console.log;
const now = typeof process === 'object'
  ? () => Number(process.hrtime.bigint())
  : () => performance.now() * 1e6;
const args = typeof scriptArgs === 'object' ? scriptArgs : process.argv.slice(2);
const [kind, depthText, mode] = args;
const depth = Number(depthText);
const count = Number(args[3] || 100000);
const hasCapture = typeof Error.captureStackTrace === 'function';

const target = {};
function capture() {
  if (hasCapture) Error.captureStackTrace(target, capture);
  else return new Error('x');
}
const work = kind === 'error' ? () => new Error('x') : capture;
if (kind !== 'error' && kind !== 'capture') {
  throw new Error('usage: errors.js error|capture depth sync|await [count]');
}

function down(d) {
  return d > 1 ? down(d - 1) : work();
}
function loop() {
  const start = now();
  for (let i = 0; i < count; i++) down(depth);
  return (now() - start) / count;
}

async function chain(n) {
  if (n === 0) {
    await null;
    return loop();
  }
  return await chain(n - 1);
}

if (mode === 'await') {
  chain(10).then((ns) => out(ns.toFixed(1)));
} else {
  out(loop().toFixed(1));
}
