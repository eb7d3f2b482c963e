'use strict';
// vorn's side of the HTTP benchmark: the hello-world answer, and BIG bytes
// of body for GET /big, written in 64 KiB pieces with backpressure.
const http = require('http');

const big = +process.argv[2] || 0;
const block = Buffer.alloc(65536, 'x');

const server = http.createServer((req, res) => {
  if (req.url !== '/big') {
    res.setHeader('Content-Type', 'text/plain');
    res.end('Hello, world!\n');
    return;
  }
  res.setHeader('Content-Length', big);
  let left = big;
  const more = () => {
    while (left > 0) {
      const n = Math.min(left, block.length);
      left -= n;
      if (!res.write(n === block.length ? block : block.subarray(0, n))) {
        res.once('drain', more);
        return;
      }
    }
    res.end();
  };
  more();
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
// idle.sh asks for a full collection before it reads the RSS a second time.
if (typeof globalThis.gc === 'function') process.on('SIGUSR2', () => globalThis.gc());
