'use strict';
// How a request nobody read comes to its end once its response has
// finished: the events, their order against ticks queued around them, and
// the state a script sees at each step. Each case runs twice, once with an
// async hook enabled, which takes every step through its general path, and
// once without; both must tell the same story.

const assert = require('assert');
const http = require('http');
const net = require('net');
const { createHook } = require('async_hooks');

let log = [];
function note(what, req) {
  log.push(`${what} flowing=${req.readableFlowing} ended=${req.readableEnded} ` +
           `destroyed=${req.destroyed} closed=${req.closed} ` +
           `complete=${req.complete} listeners=${req.listenerCount('end')}`);
}
// Notes at once and from a tick and a nested tick queued now.
function noteAround(what, req) {
  note(what, req);
  process.nextTick(() => {
    note(`${what} +tick`, req);
    process.nextTick(() => note(`${what} +tick+tick`, req));
  });
}
function listen(req, label) {
  for (const ev of ['data', 'end', 'close', 'resume', 'pause'])
    req.on(ev, () => note(`${label} req ${ev}`, req));
}

// [name, request, handler]
const get = 'GET / HTTP/1.1\r\nHost: a\r\n\r\n';
const post = 'POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello';
const answer = (req, res) => res.end('ok');
const cases = [
  ['nobody listens', get, answer],
  ['listeners from the start', get, (req, res) => {
    listen(req, 'early');
    answer(req, res);
  }],
  ['listeners added at finish', get, (req, res) => {
    res.on('finish', () => listen(req, 'finish'));
    answer(req, res);
  }],
  ['listeners added at close', get, (req, res) => {
    res.on('close', () => listen(req, 'close'));
    answer(req, res);
  }],
  ['an end listener only', get, (req, res) => {
    req.on('end', () => noteAround('req end', req));
    answer(req, res);
  }],
  ['a close listener only', get, (req, res) => {
    req.on('close', () => noteAround('req close', req));
    answer(req, res);
  }],
  ['a resume listener added at finish', get, (req, res) => {
    res.on('finish', () => req.on('resume', () => noteAround('req resume', req)));
    answer(req, res);
  }],
  ['answered later', get, (req, res) => setImmediate(answer, req, res)],
  ['resumed by the handler', get, (req, res) => {
    req.resume();
    answer(req, res);
  }],
  ['paused by the handler', get, (req, res) => {
    req.pause();
    answer(req, res);
  }],
  ['an unread body', post, answer],
  ['a body read by listeners from the start', post, (req, res) => {
    listen(req, 'early');
    answer(req, res);
  }],
  ['read with a readable listener', post, (req, res) => {
    req.on('readable', () => {
      note('readable', req);
      while (req.read() !== null);
    });
    req.on('end', () => note('req end', req));
    answer(req, res);
  }],
];

function run(port, request) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(request));
    socket.setEncoding('latin1');
    let got = '';
    socket.on('data', (d) => {
      got += d;
      if (got.endsWith('\r\n\r\nok')) {
        // Everything the server does after the answer is over well before.
        setTimeout(() => {
          socket.destroy();
          resolve();
        }, 30);
      }
    });
  });
}

(async () => {
  let handler;
  let last;
  const server = http.createServer((req, res) => {
    last = req;
    res.sendDate = false;
    note('request', req);
    res.on('finish', () => noteAround('res finish', req));
    res.on('close', () => noteAround('res close', req));
    handler(req, res);
    note('handled', req);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();

  const hook = createHook({ init() {} });
  for (const [name, request, fn] of cases) {
    const logs = [];
    for (const hooked of [true, false]) {
      if (hooked) hook.enable();
      log = [];
      handler = fn;
      await run(port, request);
      if (hooked) hook.disable();
      note('at last', last);
      logs.push(log);
    }
    assert.deepStrictEqual(logs[1], logs[0], name);
    // Whichever way, the request did end.
    assert.match(logs[1][logs[1].length - 1],
                 /ended=true destroyed=true closed=true complete=true/, name);
  }
  server.close();
})().then(require('../common.js').mustCall());
