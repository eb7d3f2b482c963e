// Promise-heavy loops, each timed inside the process; prints the seconds
// the loop took. Runs in vorn and in js102 alike:
//   promises.js await|then|generator|iterator|new [count]
const out = typeof print === 'function' ? print : console.log;
const now = typeof process === 'object'
  ? () => Number(process.hrtime.bigint()) / 1e9
  : () => performance.now() / 1e3;
const args = typeof scriptArgs === 'object' ? scriptArgs : process.argv.slice(2);
const kind = args[0];
const count = Number(args[1] || 500000);

// An async function awaiting another one at each step.
async function value(i) { return i; }
async function awaitLoop(n) {
  let sum = 0;
  for (let i = 0; i < n; i++) sum += await value(i);
  return sum;
}

// A chain of n reactions made at once, then run.
function thenChain(n) {
  let p = Promise.resolve(0);
  for (let i = 0; i < n; i++) p = p.then((v) => v + 1);
  return p;
}

async function* numbers(n) {
  for (let i = 0; i < n; i++) yield i;
}
async function generatorLoop(n) {
  let sum = 0;
  for await (const x of numbers(n)) sum += x;
  return sum;
}

// An async iterator of plain objects, each step a resolved promise.
function counter(n) {
  let i = 0;
  return {
    [Symbol.asyncIterator]() { return this; },
    next() {
      return Promise.resolve(i < n ? { value: i++, done: false }
                                   : { value: undefined, done: true });
    },
  };
}
async function iteratorLoop(n) {
  let sum = 0;
  for await (const x of counter(n)) sum += x;
  return sum;
}

async function newLoop(n) {
  let sum = 0;
  for (let i = 0; i < n; i++) sum += await new Promise((resolve) => resolve(i));
  return sum;
}

const kinds = {
  await: awaitLoop,
  then: thenChain,
  generator: generatorLoop,
  iterator: iteratorLoop,
  new: newLoop,
};
if (!(kind in kinds)) {
  throw new Error('usage: promises.js ' + Object.keys(kinds).join('|') + ' [count]');
}
// Nested calls, as where a server's handler runs: a capture would walk them.
function deep(depth, fn) {
  return depth === 0 ? fn() : deep(depth - 1, fn);
}
const start = now();
deep(20, () => kinds[kind](count)).then(() => out((now() - start).toFixed(6)));
