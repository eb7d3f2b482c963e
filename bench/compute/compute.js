// Compute-bound loops that run the same in vorn and in js102 (the engine
// alone); prints the seconds the loop took.
//   vorn compute.js CASE N   |   js102 compute.js CASE N
// CASE: json (parse and stringify a 200 KB document), regexp (global
// matches and a replace over 100 KB of text), alloc (short-lived objects,
// arrays and closures).
'use strict';
const args = typeof scriptArgs !== 'undefined' ? scriptArgs : process.argv.slice(2);
const out = typeof print === 'function' ? print : console.log;
const now = typeof process !== 'undefined' ?
  () => Number(process.hrtime.bigint()) / 1e9 : () => performance.now() / 1e3;
const [what, count] = [args[0], +args[1]];

function doc() {
  const items = [];
  for (let i = 0; i < 2000; i++) {
    items.push({ id: i, name: `item-${i}`, price: i * 1.25, tags: ['a', 'b', String(i % 9)],
                 nested: { ok: i % 2 === 0, note: 'x'.repeat(i % 17) } });
  }
  return JSON.stringify({ version: 3, items });
}

const text = 'The quick brown fox jumps over the lazy dog 1234 times; ' +
  'mail me at someone@example.org or call 555-0199. ';
const big = text.repeat(1000);

const cases = {
  json() {
    const src = doc();
    let n = 0;
    for (let i = 0; i < count; i++) n += JSON.stringify(JSON.parse(src)).length;
    return n;
  },
  regexp() {
    let n = 0;
    for (let i = 0; i < count; i++) {
      n += big.match(/\b\w+@\w+\.\w+\b/g).length;
      n += big.replace(/(\d+)-(\d+)/g, '$2-$1').length;
      for (const m of big.matchAll(/(qu|l)\w+/g)) n += m.index & 1;
    }
    return n;
  },
  alloc() {
    let n = 0;
    for (let i = 0; i < count; i++) {
      const o = { a: i, b: [i, i + 1, i + 2], c: () => i };
      const p = { ...o, d: o.b.map((x) => x * 2) };
      n += p.d[2] + p.c();
    }
    return n;
  },
};

const run = cases[what];
if (!run) throw new Error(`unknown case ${what}`);
run();  // one warm-up pass, as a long-running script has
const start = now();
const result = run();
const seconds = now() - start;
if (!(result > 0)) throw new Error('no work done');
out(seconds.toFixed(6));
