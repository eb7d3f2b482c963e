// The js102 side of the import() row: import() of a module already loaded,
// the engine's own module map alone; prints the seconds of a second pass.
//   ESM_HIT_MODULE=DIR/m.mjs ESM_HITS=N js102 -m shell_hits.mjs
const file = os.getenv('ESM_HIT_MODULE');
const n = +os.getenv('ESM_HITS');
async function run() {
  for (let i = 0; i < n; i++) await import(file);
}
await run();
const start = performance.now();
await run();
print((performance.now() - start) / 1000);
