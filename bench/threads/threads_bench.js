'use strict';
// The vorn side of bench/threads/run.sh: one measurement per run, chosen by
// the first argument; prints seconds (or a rate, for pingpong), timed inside
// the process so that start-up is not counted.

const cp = require('child_process');
const { Worker } = require('worker_threads');

const [mode, ...args] = process.argv.slice(2);

function elapsed(start) {
  const [s, ns] = process.hrtime(start);
  return s + ns / 1e9;
}

function graph(bytes) {
  // About `bytes` of JSON: objects, arrays, strings and numbers.
  const items = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const item = { id: i, name: `item ${i}`, tags: ['a', 'b', 'c'], score: i / 7, nested: { ok: true } };
    items.push(item);
    size += 90;
  }
  return { items };
}

const modes = {
  // `count` workers, one after the other, each to its first message:
  // seconds per worker.
  worker(count) {
    const start = process.hrtime();
    return new Promise((resolve) => {
      let done = 0;
      function next() {
        const w = new Worker('require("worker_threads").parentPort.postMessage(0)', { eval: true });
        w.once('message', () => {
          w.terminate();
          if (++done === +count) resolve(elapsed(start) / +count);
          else next();
        });
      }
      next();
    });
  },
  // `count` runs of `vorn -e 0`, one after the other: seconds per process.
  spawn(count) {
    const start = process.hrtime();
    return new Promise((resolve) => {
      let done = 0;
      function next() {
        cp.spawn(process.execPath, ['-e', '0'], { stdio: 'ignore' }).on('close', () => {
          if (++done === +count) resolve(elapsed(start) / +count);
          else next();
        });
      }
      next();
    });
  },
  // Small objects to a worker and back for `seconds`, 16 in flight:
  // round trips per second.
  pingpong(seconds) {
    const w = new Worker(`
      const { parentPort } = require('worker_threads');
      parentPort.on('message', (m) => parentPort.postMessage(m));`, { eval: true });
    const message = { text: 'x'.repeat(1000) };
    let count = 0;
    return new Promise((resolve) => {
      let start;
      w.once('online', () => {
        start = process.hrtime();
        for (let i = 0; i < 16; i++) w.postMessage(message);
      });
      w.on('message', () => {
        count++;
        if (elapsed(start) < +seconds) return w.postMessage(message);
        if (count >= 0) {
          resolve(count / elapsed(start));
          count = -Infinity;
          w.terminate();
        }
      });
    });
  },
  // A graph of about `bytes` of JSON copied `rounds` times: seconds each.
  clone(bytes, rounds) {
    const value = graph(+bytes);
    structuredClone(value);
    const start = process.hrtime();
    for (let i = 0; i < +rounds; i++) structuredClone(value);
    return elapsed(start) / +rounds;
  },
  json(bytes, rounds) {
    const value = graph(+bytes);
    JSON.parse(JSON.stringify(value));
    const start = process.hrtime();
    for (let i = 0; i < +rounds; i++) JSON.parse(JSON.stringify(value));
    return elapsed(start) / +rounds;
  },
};

if (!modes[mode]) {
  console.error(`usage: threads_bench.js ${Object.keys(modes).join('|')} ...`);
  process.exit(2);
}
Promise.resolve(modes[mode](...args)).then((result) => {
  if (result !== undefined) console.log(result.toFixed(6));
});
