// The js102 side of bench/readline: the for-await loop of lines.js over an
// iterator whose lines are already there, with nothing of the runtime
// beneath it; prints the seconds the loop took.
//   js102 shell.js N
'use strict';
const n = +scriptArgs[0];
let i = 0;
const done = { value: undefined, done: true };
const iterator = {
  next() {
    return Promise.resolve(i < n ? { value: 'line', done: false } : done);
  },
  [Symbol.asyncIterator]() { return this; },
};
(async () => {
  const start = performance.now();
  let count = 0;
  for await (const line of iterator) {
    i++;
    count++;
  }
  const seconds = (performance.now() - start) / 1000;
  if (count !== n) throw new Error(`${count} steps of ${n}`);
  print(seconds);
})();
