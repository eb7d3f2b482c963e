'use strict';
// The vorn side of bench/blob: each mode prints the seconds of the Blob
// path (SIDE blob) or of its Buffer peer (SIDE buffer), timed inside this
// process.
//   vorn blob_bench.js read SIDE | slice COUNT SIDE | stream PATH SIDE |
//     webstream PATH

const fs = require('fs');

const MiB = 1 << 20;
const part = Buffer.alloc(16 * 1024, 'x');
const parts = new Array(64 * 1024).fill(part);
const blob = new Blob(parts);

function time(fn) {
  const start = process.hrtime.bigint();
  return Promise.resolve(fn()).then(
    () => Number(process.hrtime.bigint() - start) / 1e9);
}

async function main() {
  const [mode, ...args] = process.argv.slice(2);
  const side = args.at(-1);
  // Times the Blob path or the Buffer peer, as SIDE asks.
  const run = async (blobSide, bufferSide) => {
    const seconds = await time(side === 'buffer' ? bufferSide : blobSide);
    console.log(seconds.toFixed(6));
  };
  const arg = args[0];
  switch (mode) {
    case 'read': {
      await run(() => blob.arrayBuffer(), () => Buffer.concat(parts));
      break;
    }
    case 'slice': {
      const count = Number(arg);
      const buffer = side === 'buffer' ? Buffer.concat(parts) : null;
      const span = 1024 * MiB - 4096;
      await run(() => {
        for (let i = 0; i < count; i++) blob.slice(i % span, i % span + 4096);
      }, () => {
        for (let i = 0; i < count; i++)
          buffer.subarray(i % span, i % span + 4096);
      });
      break;
    }
    case 'stream': {
      const bytes = side === 'buffer' ? Buffer.concat(parts) : null;
      await run(async () => {
        const fd = fs.openSync(arg, 'w');
        for await (const chunk of blob.stream()) fs.writeSync(fd, chunk);
        fs.closeSync(fd);
      }, () => fs.promises.writeFile(arg, bytes));
      fs.unlinkSync(arg);
      break;
    }
    case 'webstream': {
      // What web streams alone cost: the same chunks from a bare byte
      // stream that copies nothing, written the same way.
      const chunk = new Uint8Array(65536);
      let left = 1024 * MiB / chunk.byteLength;
      const bare = new ReadableStream({
        type: 'bytes',
        pull(controller) {
          controller.enqueue(new Uint8Array(chunk));
          if (--left === 0) controller.close();
        },
      });
      const own = await time(async () => {
        const fd = fs.openSync(arg, 'w');
        for await (const piece of bare) fs.writeSync(fd, piece);
        fs.closeSync(fd);
      });
      console.log(own.toFixed(6));
      break;
    }
  }
}
main();
