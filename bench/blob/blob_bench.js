'use strict';
// The vorn side of bench/blob: each mode prints the seconds of the Blob
// path and of its Buffer peer, both timed inside this process.
//   vorn blob_bench.js read | slice COUNT | stream PATH | webstream PATH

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
const print = (a, b) => console.log(`${a.toFixed(6)} ${b.toFixed(6)}`);

async function main() {
  const [mode, arg] = process.argv.slice(2);
  switch (mode) {
    case 'read': {
      const peer = await time(() => Buffer.concat(parts));
      print(await time(() => blob.arrayBuffer()), peer);
      break;
    }
    case 'slice': {
      const count = Number(arg);
      const buffer = Buffer.concat(parts);
      const span = 1024 * MiB - 4096;
      const peer = await time(() => {
        for (let i = 0; i < count; i++)
          buffer.subarray(i % span, i % span + 4096);
      });
      print(await time(() => {
        for (let i = 0; i < count; i++) blob.slice(i % span, i % span + 4096);
      }), peer);
      break;
    }
    case 'stream': {
      const bytes = Buffer.concat(parts);
      const peer = await time(() => fs.promises.writeFile(arg, bytes));
      fs.unlinkSync(arg);
      const own = await time(async () => {
        const fd = fs.openSync(arg, 'w');
        for await (const chunk of blob.stream()) fs.writeSync(fd, chunk);
        fs.closeSync(fd);
      });
      print(own, peer);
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
