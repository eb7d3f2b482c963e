'use strict';
// The vorn side of bench/dispatch: `vorn dispatch.js CASE N` schedules N
// callbacks (or makes N emits) twice and prints the nanoseconds per
// callback of the second pass, timed inside the process.
const EventEmitter = require('events');

const [what, count] = [process.argv[2], +process.argv[3]];

// Schedules `count` callbacks with `schedule` and calls `done(ns)` when the
// last one has run.
function scheduled(schedule, done) {
  let n = 0;
  const start = process.hrtime.bigint();
  function callback() {
    if (++n === count) done(Number(process.hrtime.bigint() - start) / count);
  }
  for (let i = 0; i < count; i++) schedule(callback);
}

const cases = {
  nexttick: (done) => scheduled((fn) => process.nextTick(fn), done),
  immediate: (done) => scheduled((fn) => setImmediate(fn), done),
  timeout: (done) => scheduled((fn) => setTimeout(fn, 0), done),
  // An await chain in a timer with another timer due after it: what runs
  // between the two, `count` awaits of a settled value.
  await(done) {
    setTimeout(async () => {
      const start = process.hrtime.bigint();
      for (let i = 0; i < count; i++) await undefined;
      done(Number(process.hrtime.bigint() - start) / count);
    }, 1);
    setTimeout(() => {}, 1);
  },
  emit(done) {
    const emitter = new EventEmitter();
    let sum = 0;
    emitter.on('x', (a) => { sum += a; });
    const start = process.hrtime.bigint();
    for (let i = 0; i < count; i++) emitter.emit('x', i);
    const ns = Number(process.hrtime.bigint() - start) / count;
    if (sum !== count * (count - 1) / 2) throw new Error('lost emits');
    done(ns);
  },
};

const run = cases[what];
if (run === undefined) throw new Error(`unknown case ${what}`);
// The first pass lets the engine compile the paths the second one times;
// the second starts from a fresh turn of the loop.
run(() => setImmediate(() => run((ns) => console.log(ns.toFixed(1)))));
