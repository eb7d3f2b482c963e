'use strict';
// Slow readers keep memory bounded: a response writer that honours write()
// and 'drain' never holds more than the high-water marks for a client that
// reads slowly, and a request body that nobody reads stops the server
// reading from the socket; both bodies arrive whole in the end.

const assert = require('assert');
const http = require('http');

const total = 64 * 1024 * 1024;
const block = Buffer.alloc(64 * 1024, 'b');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

(async () => {
  // Server to slow client.
  {
    let maxQueued = 0;
    const server = http.createServer((req, res) => {
      let left = total;
      const more = () => {
        while (left > 0) {
          left -= block.length;
          const ok = res.write(block);
          maxQueued = Math.max(maxQueued, res.writableLength);
          if (!ok) return res.once('drain', more);
        }
        res.end();
      };
      more();
    });
    const port = await listen(server);
    const received = await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, agent: false }, (res) => {
        let bytes = 0;
        // Reads in bursts with pauses between them.
        res.on('data', (d) => {
          bytes += d.length;
          res.pause();
          setImmediate(() => res.resume());
        });
        res.on('end', () => resolve(bytes));
      });
    });
    assert.strictEqual(received, total);
    // The socket's and the message's marks, plus the piece in flight.
    assert(maxQueued <= 1024 * 1024, `queued ${maxQueued}`);
    server.close();
  }

  // Client to a server that does not read for a while.
  {
    let buffered = 0;
    let bodyBytes = 0;
    const server = http.createServer((req, res) => {
      setTimeout(() => {
        buffered = req.readableLength;
        req.on('data', (d) => { bodyBytes += d.length; });
        req.on('end', () => res.end('done'));
      }, 300);
    });
    const port = await listen(server);
    const reply = await new Promise((resolve) => {
      const req = http.request({ host: '127.0.0.1', port, method: 'POST', agent: false },
                               (res) => {
                                 res.setEncoding('utf8');
                                 let text = '';
                                 res.on('data', (d) => { text += d; });
                                 res.on('end', () => resolve(text));
                               });
      let left = total;
      const more = () => {
        while (left > 0) {
          left -= block.length;
          if (!req.write(block)) return req.once('drain', more);
        }
        req.end();
      };
      more();
    });
    assert.strictEqual(reply, 'done');
    assert.strictEqual(bodyBytes, total);
    // Reading stopped near the stream's mark, far below the body's size.
    assert(buffered <= 1024 * 1024, `buffered ${buffered}`);
    server.close();
  }
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
