'use strict';
// The loop of the "lines ready" row, shared by lines.js (vorn requires it)
// and shell.js (js102 runs it first as a plain script): n for-await steps
// over an iterator answering with resolved promises. Resolves to the
// milliseconds the loop took by `now` (a clock in milliseconds).
async function readyLines(n, now) {
  let i = 0;
  const done = { value: undefined, done: true };
  const iterator = {
    next() {
      return Promise.resolve(i < n ? { value: 'line', done: false } : done);
    },
    [Symbol.asyncIterator]() { return this; },
  };
  const start = now();
  let count = 0;
  for await (const line of iterator) {
    i++;
    count++;
  }
  const took = now() - start;
  if (count !== n) throw new Error(`${count} steps of ${n}`);
  return took;
}
if (typeof module === 'object') module.exports = readyLines;
