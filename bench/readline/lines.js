'use strict';
// Counts the lines of a file with `for await (const line of rl)`; prints
// the count. With --await-floor N it runs the same loop over N lines that
// are already there, an iterator answering with resolved promises (what one
// for-await step costs in this engine), and prints the seconds it took.
const fs = require('fs');
const readline = require('readline');

async function awaitFloor(n) {
  let i = 0;
  const done = { value: undefined, done: true };
  const iterator = {
    next() {
      return Promise.resolve(i < n ? { value: 'line', done: false } : done);
    },
    [Symbol.asyncIterator]() { return this; },
  };
  const start = process.hrtime.bigint();
  let count = 0;
  for await (const line of iterator) {
    i++;
    count++;
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (count !== n) throw new Error(`${count} steps of ${n}`);
  console.log(seconds);
}

if (process.argv[2] === '--await-floor') {
  awaitFloor(Number(process.argv[3]));
} else (async () => {
  const rl = readline.createInterface({
    input: fs.createReadStream(process.argv[2]),
    crlfDelay: Infinity,
  });
  let n = 0;
  for await (const line of rl) n++;
  console.log(n);
})();
