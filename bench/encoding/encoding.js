'use strict';
// The vorn side of bench/encoding/run.sh: one case per run over the files
// that encoding_floor prepared; prints the seconds the conversion took,
// timed around it alone after one untimed run (the engine's first big
// strings of a kind come slower than the rest).
//   vorn encoding.js CASE DIR

const fs = require('fs');
const { transcode } = require('buffer');

const [name, dir] = process.argv.slice(2);
const read = (file) => fs.readFileSync(`${dir}/${file}`);

const cases = {
  'utf8-textdecoder': () => {
    const bytes = read('utf-8.bin');
    return () => new TextDecoder('utf-8').decode(bytes);
  },
  'utf8-tostring': () => {
    const bytes = read('utf-8.bin');
    return () => bytes.toString('utf8');
  },
  'latin1-transcode': () => {
    const bytes = read('latin1.bin');
    return () => transcode(bytes, 'latin1', 'utf16le');
  },
  'utf8-textencoder': () => {
    const text = read('utf-8.bin').toString();
    const encoder = new TextEncoder();
    return () => encoder.encode(text);
  },
  'utf8-bufferfrom': () => {
    const text = read('utf-8.bin').toString();
    return () => Buffer.from(text, 'utf8');
  },
};
for (const encoding of ['shift_jis', 'gb18030', 'windows-1252']) {
  cases[`${encoding}-textdecoder`] = () => {
    const bytes = read(`${encoding}.bin`);
    const decoder = new TextDecoder(encoding);
    return () => decoder.decode(bytes);
  };
}

if (!cases[name]) {
  console.error(`usage: encoding.js ${Object.keys(cases).join('|')} DIR`);
  process.exit(2);
}
const run = cases[name]();
run();
const start = process.hrtime.bigint();
const result = run();
const took = Number(process.hrtime.bigint() - start) / 1e9;
process.stderr.write(`${result.length}\n`);
process.stdout.write(`${took}\n`);
