// The js102 side of bench/dispatch: `js102 shell.js CASE N` does what the
// runtime's dispatch does at the least, twice, and prints the nanoseconds
// per callback of the second pass. queue: N closures pushed onto an array
// and drained in order; call: the listener called N times in a loop inside
// a function. ticks and immediates make, besides, one object per callback
// of the shape the runtime's tick and immediate objects have (their
// properties are what scripts see of them), and drain those: what the
// engine itself spends on the objects, beneath any runtime. awaits: one
// async function awaiting N times.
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

const asyncId = Symbol('asyncId');
const triggerId = Symbol('triggerAsyncId');
const refed = Symbol('refed');

function ticks() {
  let n = 0;
  let ns = 0;
  const start = performance.now();
  function callback() {
    if (++n === count) ns = (performance.now() - start) * 1e6 / count;
  }
  const pending = [];
  for (let i = 0; i < count; i++) {
    // Assigned on an empty object, the cheapest way to these properties.
    const tick = {};
    tick[asyncId] = i;
    tick[triggerId] = 1;
    tick.callback = callback;
    tick.args = undefined;
    pending.push(tick);
  }
  for (let i = 0; i < pending.length; i++) {
    const tick = pending[i];
    pending[i] = undefined;
    tick.callback();
  }
  return ns;
}

class Immediate {
  constructor(callback, args, id) {
    this._idleNext = null;
    this._idlePrev = null;
    this._onImmediate = callback;
    this._argv = args;
    this._destroyed = false;
    this[refed] = true;
    this[asyncId] = id;
    this[triggerId] = 1;
  }
}

function immediates() {
  let n = 0;
  let ns = 0;
  const start = performance.now();
  function callback() {
    if (++n === count) ns = (performance.now() - start) * 1e6 / count;
  }
  let head = null;
  let tail = null;
  for (let i = 0; i < count; i++) {
    const item = new Immediate(callback, undefined, i);
    if (tail !== null) {
      tail._idleNext = item;
      item._idlePrev = tail;
    } else {
      head = item;
    }
    tail = item;
  }
  for (let item = head; item !== null; item = item._idleNext) {
    item._destroyed = true;
    item._onImmediate();
    item._onImmediate = null;
  }
  return ns;
}

// N awaits of a settled value in one async function, started from the
// script and run by the shell's job queue after it.
async function awaits() {
  const start = performance.now();
  for (let i = 0; i < count; i++) await undefined;
  return (performance.now() - start) * 1e6 / count;
}

if (what === 'awaits') {
  awaits().then(awaits).then((ns) => print(ns.toFixed(1)));
} else {
  const run = { queue, call, ticks, immediates }[what];
  if (run === undefined) throw new Error(`unknown case ${what}`);
  run();
  print(run().toFixed(1));
}
