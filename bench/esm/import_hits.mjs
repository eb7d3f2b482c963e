// import() of a module already loaded, or as many require() cache hits;
// prints the seconds of a second pass of N, timed inside the process:
//   vorn import_hits.mjs import|require DIR N
// DIR holds m.mjs and c.cjs (run.sh writes them).
import { createRequire } from 'module';
import path from 'path';

const [what, dir, count] = process.argv.slice(2);
const n = +count;
let run;
if (what === 'import') {
  const url = new URL(`file://${path.resolve(dir)}/m.mjs`).href;
  run = async () => { for (let i = 0; i < n; i++) await import(url); };
} else if (what === 'require') {
  const require = createRequire(path.join(path.resolve(dir), 'main.cjs'));
  run = async () => { for (let i = 0; i < n; i++) require('./c.cjs'); };
} else {
  console.error('usage: import_hits.mjs import|require DIR N');
  process.exit(2);
}
await run();
const start = process.hrtime.bigint();
await run();
console.log(Number(process.hrtime.bigint() - start) / 1e9);
