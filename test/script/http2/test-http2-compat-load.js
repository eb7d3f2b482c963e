'use strict';
// Flags: --no-warnings
// A compatibility server kept busy by a client in another process, which
// holds WINDOW requests in flight on each of SESSIONS sessions and sends a
// new one as each answer arrives, many times the server's stream limit in
// all.
// Finished streams must leave the session's count of open streams while
// new ones keep coming, or the server starts refusing them
// (ENHANCE_YOUR_CALM) once the limit is full.

const assert = require('assert');
const http2 = require('http2');
const { execFile } = require('child_process');
const { mustCall } = require('../common');

const LIMIT = 10;
const WINDOW = 8;
const SESSIONS = 4;
const TOTAL = 100 * LIMIT;

if (process.argv[2] === 'client') {
  const failures = [];
  let open = SESSIONS;
  for (let s = 0; s < SESSIONS; s++) {
    const client = http2.connect(`http://127.0.0.1:${process.argv[3]}`);
    let sent = 0;
    let done = 0;
    const next = () => {
      const n = sent++;
      const req = client.request({ ':path': `/${s}/${n}` });
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (d) => { body += d; });
      req.on('error', (err) => failures.push(`${s}/${n}: ${err.code}`));
      req.on('close', () => {
        if (req.rstCode !== 0) failures.push(`${s}/${n}: reset ${req.rstCode}`);
        else if (body !== `/${s}/${n}`) failures.push(`${s}/${n}: body ${body}`);
        if (++done === TOTAL) {
          client.close();
          if (--open === 0)
            console.log(JSON.stringify(failures.slice(0, 5)), failures.length);
        } else if (sent < TOTAL) {
          next();
        }
      });
    };
    for (let i = 0; i < WINDOW; i++) next();
  }
  return;
}

const server = http2.createServer({ settings: { maxConcurrentStreams: LIMIT } },
                                  (req, res) => {
                                    res.setHeader('content-type', 'text/plain');
                                    res.end(req.url);
                                  });
server.listen(0, '127.0.0.1', mustCall(() => {
  execFile(process.execPath, ['--no-warnings', __filename, 'client',
                              server.address().port],
           mustCall((err, stdout, stderr) => {
             assert.ifError(err);
             assert.strictEqual(stdout, '[] 0\n');
             server.close();
           }));
}));
