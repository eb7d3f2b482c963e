// ns per `await`: 2e5 awaits of null in one async function called from the
// top or from 60 frames down (top, deep), or split between two such
// functions running at once, so that the job queue is never empty and
// every await makes its promise (two, deep2). Runs in vorn and in js102.
const out = typeof print === 'function' ? print : console.log;
const now = typeof process === 'object'
  ? () => Number(process.hrtime.bigint())
  : () => performance.now() * 1e6;
const args = typeof scriptArgs === 'object' ? scriptArgs : process.argv.slice(2);
const kind = args[0];
const count = Number(args[1] || 200000);

async function loop(n) {
  for (let i = 0; i < n; i++) await null;
}
function deep(depth, fn) {
  return depth === 0 ? fn() : deep(depth - 1, fn);
}

function both() {
  return Promise.all([loop(count / 2), loop(count / 2)]);
}

const start = now();
let done;
if (kind === 'top') done = loop(count);
else if (kind === 'deep') done = deep(60, () => loop(count));
else if (kind === 'two') done = both();
else if (kind === 'deep2') done = deep(60, both);
else throw new Error('usage: await.js top|deep|two|deep2 [count]');
done.then(() => out(((now() - start) / count).toFixed(1)));
