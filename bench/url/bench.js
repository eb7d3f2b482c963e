// Flags: --expose-internals
'use strict';
// The vorn side of bench/url/run.sh, one case a run over the web platform
// table's valid rows; prints the seconds the case took, timed inside the
// process after one untimed run:
//   vorn --expose-internals bench/url/bench.js TABLE CASE
// CASE: url (new URL(input, base), 200,000 parses), binding (the bare
// binding, as often), usp-parse and qs-parse (a 1 MB query of short pairs
// by URLSearchParams and by querystring), usp-serialize and qs-serialize
// (turning those back into text), legacy (url.parse, 200,000 parses).
//   vorn --expose-internals bench/url/bench.js TABLE --dump FILE
// writes the table's valid rows for the C floor: per row a line
// "input-bytes base-bytes has-base" and then the bytes of both.

const fs = require('fs');
const { internalBinding } = require('internal/test/binding');
const { parse } = internalBinding('url');
const querystring = require('querystring');
const url = require('url');

const [table, what, dumpFile] = process.argv.slice(2);
const rows = JSON.parse(fs.readFileSync(table, 'utf8'))
  .filter((row) => typeof row === 'object' && !row.failure)
  .map((row) => [row.input, row.base === null ? undefined : row.base]);

if (what === '--dump') {
  fs.writeFileSync(dumpFile, Buffer.concat(rows.map(([input, base]) => {
    const baseText = base === undefined ? '' : base;
    return Buffer.from(`${Buffer.byteLength(input)} ${Buffer.byteLength(baseText)} ` +
                       `${base === undefined ? 0 : 1}\n${input}${baseText}`);
  })));
  process.exit(0);
}

const TOTAL = 2e5;
const repeat = Math.ceil(TOTAL / rows.length);

let sink = 0;
const cases = {};
cases.url = () => {
  for (let r = 0; r < repeat; r++) {
    for (let i = 0; i < rows.length; i++) {
      const [input, base] = rows[i];
      sink += new URL(input, base).href.length;
    }
  }
};

// The binding with callbacks that only keep the values: the floor of the
// script layer.
let last;
function keep(flags, protocol, username, password, host, port, path, query, fragment) {
  last = { flags, scheme: protocol, username, password, host, port, path, query, fragment };
}
function fail() { last = null; }
cases.binding = () => {
  for (let r = 0; r < repeat; r++) {
    for (let i = 0; i < rows.length; i++) {
      const [input, base] = rows[i];
      let baseContext;
      if (base !== undefined) {
        parse(base, -1, undefined, undefined, keep, fail);
        baseContext = last;
      }
      parse(input, -1, baseContext, undefined, keep, fail);
      sink += last === null ? 0 : 1;
    }
  }
};

// A 1 MB query of short pairs; url_bench builds the same one.
const pairs = [];
let size = 0;
for (let i = 0; size < 1 << 20; i++) {
  const pair = `key${i % 97}=v%20${i}+x%C3%A9`;
  pairs.push(pair);
  size += pair.length + 1;
}
const query = pairs.join('&');
let kept;
const qsParse = () => querystring.parse(query, null, null, { maxKeys: 0 });
cases['qs-parse'] = () => { kept = qsParse(); };
cases['usp-parse'] = () => { kept = new URLSearchParams(query); };
const qsObject = qsParse();
const params = new URLSearchParams(query);
cases['qs-serialize'] = () => { sink += querystring.stringify(qsObject).length; };
cases['usp-serialize'] = () => { sink += params.toString().length; };

const legacyInputs = rows.map(([input]) => input).filter((input) => {
  try { url.parse(input); return true; } catch { return false; }
});
const legacyRepeat = Math.ceil(2e5 / legacyInputs.length);
cases.legacy = () => {
  for (let r = 0; r < legacyRepeat; r++)
    for (let i = 0; i < legacyInputs.length; i++) sink += url.parse(legacyInputs[i]).href.length;
};

const run = cases[what];
if (run === undefined) {
  console.error(`usage: bench.js TABLE ${Object.keys(cases).join('|')}`);
  process.exit(2);
}
run();  // warm-up
const start = process.hrtime.bigint();
run();
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
process.stderr.write(`${sink} ${kept === undefined}\n`);
console.log(seconds);
