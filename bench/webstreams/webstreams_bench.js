'use strict';
// One web stream workload per run, chosen by the first argument; prints the
// seconds it took, timed inside the process:
//   chain BYTES            ReadableStream -> identity TransformStream -> WritableStream
//   pipeline BYTES         the same through stream.pipeline with a PassThrough
//   byob FILE              a file through readableWebStream with a BYOB reader
//   webfile FILE           the same with a default reader
//   readstream FILE        the same file through fs.createReadStream
//   gzip IN OUT            IN through CompressionStream('gzip') into OUT

const fs = require('fs');
const { pipeline, Readable, Writable, PassThrough } = require('stream');

const kChunk = 64 * 1024;
const [mode, a, b] = process.argv.slice(2);

async function chain(total) {
  const chunk = new Uint8Array(kChunk);
  let sent = 0;
  let received = 0;
  const source = new ReadableStream({
    pull(c) {
      if (sent >= total) return c.close();
      sent += kChunk;
      c.enqueue(chunk);
    },
  }, { highWaterMark: 16 });
  await source.pipeThrough(new TransformStream()).pipeTo(new WritableStream({
    write(c) { received += c.byteLength; },
  }));
  if (received !== total) throw new Error(`received ${received} of ${total}`);
}

function nodePipeline(total) {
  const chunk = Buffer.alloc(kChunk);
  let sent = 0;
  let received = 0;
  return new Promise((resolve, reject) => {
    pipeline(
      new Readable({ read() { if (sent >= total) this.push(null); else { sent += kChunk; this.push(chunk); } } }),
      new PassThrough(),
      new Writable({ write(c, e, cb) { received += c.length; cb(); } }),
      (err) => (err ? reject(err) : received === total ? resolve() : reject(new Error('short'))));
  });
}

async function byob(file) {
  const fh = await fs.promises.open(file);
  const reader = fh.readableWebStream().getReader({ mode: 'byob' });
  let buffer = new ArrayBuffer(kChunk);
  let total = 0;
  for (;;) {
    const { value, done } = await reader.read(new Uint8Array(buffer));
    if (done) break;
    total += value.byteLength;
    buffer = value.buffer;
  }
  await fh.close();
  if (total !== fs.statSync(file).size) throw new Error('short read');
}

async function webFile(file) {
  const fh = await fs.promises.open(file);
  const reader = fh.readableWebStream().getReader();
  let total = 0;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    total += value.byteLength;
  }
  await fh.close();
  if (total !== fs.statSync(file).size) throw new Error('short read');
}

function readStream(file) {
  return new Promise((resolve, reject) => {
    let total = 0;
    fs.createReadStream(file, { highWaterMark: kChunk })
      .on('data', (c) => { total += c.length; })
      .on('end', () => (total === fs.statSync(file).size ? resolve() : reject(new Error('short'))))
      .on('error', reject);
  });
}

async function gzip(input, output) {
  await Readable.toWeb(fs.createReadStream(input, { highWaterMark: kChunk }))
    .pipeThrough(new CompressionStream('gzip'))
    .pipeTo(Writable.toWeb(fs.createWriteStream(output)));
}

const modes = {
  chain: () => chain(+a),
  pipeline: () => nodePipeline(+a),
  byob: () => byob(a),
  webfile: () => webFile(a),
  readstream: () => readStream(a),
  gzip: () => gzip(a, b),
};
const start = process.hrtime.bigint();
modes[mode]().then(() => {
  console.log(Number(process.hrtime.bigint() - start) / 1e9);
}, (err) => {
  console.error(err);
  process.exitCode = 1;
});
