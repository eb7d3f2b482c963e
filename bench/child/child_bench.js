'use strict';
// The vorn side of bench/child/run.sh: one measurement per run, chosen by the
// first argument; prints the seconds it took (or the rate, for ipc), timed
// inside the process so that start-up is not counted.

const cp = require('child_process');

const [mode, ...args] = process.argv.slice(2);

function elapsed(start) {
  const [s, ns] = process.hrtime(start);
  return s + ns / 1e9;
}

const modes = {
  // `count` children of /bin/true, `parallel` of them in flight.
  spawn(count, parallel) {
    const start = process.hrtime();
    let started = 0;
    let done = 0;
    return new Promise((resolve) => {
      function next() {
        if (started === +count) return;
        started++;
        cp.spawn('/bin/true', { stdio: 'ignore' }).on('close', () => {
          if (++done === +count) resolve(elapsed(start));
          else next();
        });
      }
      for (let i = 0; i < +parallel; i++) next();
    });
  },
  spawnSync(count) {
    const start = process.hrtime();
    for (let i = 0; i < +count; i++)
      cp.spawnSync('/bin/true', { stdio: 'ignore' });
    return elapsed(start);
  },
  // All of FILE through a cat child's stdout.
  readCat(file) {
    const start = process.hrtime();
    return new Promise((resolve) => {
      const child = cp.spawn('cat', [file], { stdio: ['ignore', 'pipe', 'inherit'] });
      child.stdout.on('data', () => {});
      child.on('close', () => resolve(elapsed(start)));
    });
  },
  // 1 KiB messages echoed by a forked child for `seconds`: round trips/s.
  ipc(serialization, seconds) {
    if (process.send) {
      // Answers may still be in flight when the parent hangs up.
      process.on('message', (m) => process.send(m, () => {}));
      return;
    }
    const child = cp.fork(__filename, ['ipc'], { serialization });
    const message = { text: 'x'.repeat(1000) };
    let count = 0;
    const start = process.hrtime();
    return new Promise((resolve) => {
      // 16 in flight keeps the pipe busy in both directions.
      child.on('message', () => {
        count++;
        if (elapsed(start) < +seconds) return child.send(message);
        if (child.connected) {
          resolve(count / elapsed(start));
          child.disconnect();
        }
      });
      for (let i = 0; i < 16; i++) child.send(message);
    });
  },
};

if (!modes[mode]) {
  console.error(`usage: child_bench.js ${Object.keys(modes).join('|')} ...`);
  process.exit(2);
}
Promise.resolve(modes[mode](...args)).then((result) => {
  if (result !== undefined) console.log(result.toFixed(3));
});
