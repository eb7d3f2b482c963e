'use strict';
// vorn zlib_bench.js <what> [<in> <out>]: the vorn side of bench/zlib/run.sh
// (the stream rows read standard input and write standard output).
const fs = require('fs');
const zlib = require('zlib');
const { pipeline } = require('stream');

const [,, what, input, output] = process.argv;
switch (what) {
  case 'gzipSync':
    fs.writeFileSync(output, zlib.gzipSync(fs.readFileSync(input), { level: 6 }));
    break;
  case 'gunzipSync':
    fs.writeFileSync(output, zlib.gunzipSync(fs.readFileSync(input)));
    break;
  case 'brotliSync':
    fs.writeFileSync(output, zlib.brotliCompressSync(fs.readFileSync(input), {
      params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 5 },
    }));
    break;
  case 'pipeline':
    pipeline(fs.createReadStream(input), zlib.createGzip({ level: 6 }),
             fs.createWriteStream(output), (err) => { if (err) throw err; });
    break;
  // Standard input to standard output through a decompression stream.
  case 'gunzipStream':
    pipeline(process.stdin, zlib.createGunzip(), process.stdout,
             (err) => { if (err) throw err; });
    break;
  case 'brotliDecompressStream':
    pipeline(process.stdin, zlib.createBrotliDecompress(), process.stdout,
             (err) => { if (err) throw err; });
    break;
  default:
    throw new Error(`unknown benchmark ${what}`);
}
