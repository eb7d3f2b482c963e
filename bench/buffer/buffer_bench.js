'use strict';
// The vorn side of bench/buffer/run.sh: one case per run, over the inputs
// that buffer_floor prepared; prints the seconds the operation took, timed
// around the operation alone after one untimed run.
//   vorn buffer_bench.js CASE DIR

const fs = require('fs');

const [name, dir] = process.argv.slice(2);
const read = (file) => fs.readFileSync(`${dir}/${file}`);
const needle = 'needle-at-theEND';

const cases = {
  'base64-encode': () => {
    const buf = read('binary');
    return () => buf.toString('base64');
  },
  'base64-decode': () => {
    const str = read('base64').toString('latin1');
    return () => Buffer.from(str, 'base64');
  },
  'hex-encode': () => {
    const buf = read('binary');
    return () => buf.toString('hex');
  },
  'hex-decode': () => {
    const str = read('hex').toString('latin1');
    return () => Buffer.from(str, 'hex');
  },
  'utf8-from-ascii': () => {
    const str = read('ascii').toString('latin1');
    return () => Buffer.from(str, 'utf8');
  },
  'utf8-from-mixed': () => {
    const str = read('mixed').toString('utf8');
    return () => Buffer.from(str, 'utf8');
  },
  'utf8-tostring-mixed': () => {
    const buf = read('mixed');
    return () => buf.toString('utf8');
  },
  'indexof-16': () => {
    const buf = read('haystack');
    return () => buf.indexOf(needle);
  },
  'indexof-byte': () => {
    const buf = read('haystack');
    return () => buf.indexOf('E');
  },
};

if (!cases[name]) {
  console.error(`usage: buffer_bench.js ${Object.keys(cases).join('|')} DIR`);
  process.exit(2);
}
const run = cases[name]();
let result = run();
const start = process.hrtime.bigint();
result = run();
const took = Number(process.hrtime.bigint() - start) / 1e9;
process.stderr.write(`${typeof result === 'number' ? result : result.length}\n`);
process.stdout.write(`${took}\n`);
