'use strict';
// The script half of encoding_bench: times the runtime's text conversions
// over the files that the driver wrote, and prints one "name seconds" line
// per case (best of the runs), with no start-up or file reading inside.

const fs = require('fs');
const { transcode } = require('buffer');

const dir = process.argv[2];
const repeat = 5;
const read = (name) => fs.readFileSync(`${dir}/${name}`);

// One untimed run first: the engine's first big strings of a kind come
// slower than the rest.
function best(fn) {
  fn();
  let min = Infinity;
  for (let i = 0; i < repeat; i++) {
    const start = process.hrtime.bigint();
    fn();
    const took = Number(process.hrtime.bigint() - start) / 1e9;
    if (took < min) min = took;
  }
  return min;
}

function report(name, seconds) {
  process.stdout.write(`${name} ${seconds}\n`);
}

const utf8 = read('utf-8.bin');
report('utf8-textdecoder', best(() => new TextDecoder('utf-8').decode(utf8)));
report('utf8-tostring', best(() => utf8.toString('utf8')));

for (const encoding of ['shift_jis', 'gb18030', 'windows-1252']) {
  const bytes = read(`${encoding}.bin`);
  const decoder = new TextDecoder(encoding);
  report(`${encoding}-textdecoder`, best(() => decoder.decode(bytes)));
}

const latin1 = read('latin1.bin');
report('latin1-transcode', best(() => transcode(latin1, 'latin1', 'utf16le')));

const text = utf8.toString();
const encoder = new TextEncoder();
report('utf8-textencoder', best(() => encoder.encode(text)));
report('utf8-bufferfrom', best(() => Buffer.from(text, 'utf8')));
