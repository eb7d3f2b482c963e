// Flags: --expose-internals
'use strict';
// URL parsing through the script layer against the bare binding, the
// form-urlencoded codec against querystring, and legacy url.parse:
//   vorn --expose-internals bench/url/bench.js TABLE [--dump FILE]
// --dump writes the table's valid rows for the C floor: per row a line
// "input-bytes base-bytes has-base" and then the bytes of both.

const fs = require('fs');
const { internalBinding } = require('internal/test/binding');
const { parse } = internalBinding('url');
const querystring = require('querystring');
const url = require('url');

const [table, flag, dumpFile] = process.argv.slice(2);
const rows = JSON.parse(fs.readFileSync(table, 'utf8'))
  .filter((row) => typeof row === 'object' && !row.failure)
  .map((row) => [row.input, row.base === null ? undefined : row.base]);

if (flag === '--dump') {
  fs.writeFileSync(dumpFile, Buffer.concat(rows.map(([input, base]) => {
    const baseText = base === undefined ? '' : base;
    return Buffer.from(`${Buffer.byteLength(input)} ${Buffer.byteLength(baseText)} ` +
                       `${base === undefined ? 0 : 1}\n${input}${baseText}`);
  })));
  process.exit(0);
}

const TOTAL = 1e6;
const repeat = Math.ceil(TOTAL / rows.length);

function time(fn) {
  fn();  // warm-up
  const start = process.hrtime.bigint();
  fn();
  return Number(process.hrtime.bigint() - start) / 1e9;
}

let sink = 0;
const urlSeconds = time(() => {
  for (let r = 0; r < repeat; r++) {
    for (let i = 0; i < rows.length; i++) {
      const [input, base] = rows[i];
      sink += new URL(input, base).href.length;
    }
  }
});

// The binding with callbacks that only keep the values: the floor of the
// script layer.
let last;
function keep(flags, protocol, username, password, host, port, path, query, fragment) {
  last = { flags, scheme: protocol, username, password, host, port, path, query, fragment };
}
function fail() { last = null; }
const bindingSeconds = time(() => {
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
});

const parses = repeat * rows.length;
const line = (name, seconds, floor) =>
  console.log(`${name.padEnd(44)} ${(seconds * 1e3).toFixed(0).padStart(8)} ms` +
              (floor ? `  ${(seconds / floor).toFixed(2)}x` : ''));
console.log(`${parses} parses of ${rows.length} valid table rows`);
line('binding parse (floor)', bindingSeconds);
line('new URL(input, base)', urlSeconds, bindingSeconds);

// A 1 MB query of short pairs.
const pairs = [];
let size = 0;
for (let i = 0; size < 1 << 20; i++) {
  const pair = `key${i % 97}=v%20${i}+x%C3%A9`;
  pairs.push(pair);
  size += pair.length + 1;
}
const query = pairs.join('&');
let qsObject;
let params;
const qsParse = time(() => { qsObject = querystring.parse(query, null, null, { maxKeys: 0 }); });
const uspParse = time(() => { params = new URLSearchParams(query); });
const qsStringify = time(() => { sink += querystring.stringify(qsObject).length; });
const uspToString = time(() => { sink += params.toString().length; });
console.log(`a ${(query.length / 1e6).toFixed(2)} MB query of ${pairs.length} pairs`);
line('querystring.parse (peer)', qsParse);
line('new URLSearchParams', uspParse, qsParse);
line('querystring.stringify (peer)', qsStringify);
line('URLSearchParams toString', uspToString, qsStringify);

const legacyInputs = rows.map(([input]) => input).filter((input) => {
  try { url.parse(input); return true; } catch { return false; }
});
const legacyRepeat = Math.ceil(2e5 / legacyInputs.length);
const legacySeconds = time(() => {
  for (let r = 0; r < legacyRepeat; r++)
    for (let i = 0; i < legacyInputs.length; i++) sink += url.parse(legacyInputs[i]).href.length;
});
console.log(`url.parse: ${Math.round(legacyRepeat * legacyInputs.length / legacySeconds)} per second`);
if (sink === 0) console.log('');
