'use strict';
// Shared by the fetch tests: a local HTTP server for each test, and, while
// the library has no dispatcher of its own, a small one over "http" with
// the same interface.

const http = require('http');
const { once } = require('events');

const kDispatcher = Symbol.for('tolva.globalDispatcher.1');

function httpDispatcher() {
  const agent = new http.Agent();
  return {
    dispatch(opts, handler) {
      const headers = {};
      for (let i = 0; i < opts.headers.length; i += 2) {
        const name = opts.headers[i];
        headers[name] = name in headers ?
          `${headers[name]}, ${opts.headers[i + 1]}` : opts.headers[i + 1];
      }
      const url = new URL(opts.origin);
      const req = http.request({
        host: url.hostname, port: url.port, path: opts.path,
        method: opts.method, headers, agent,
      });
      let aborted = false;
      handler.onConnect((err) => {
        if (aborted) return;
        aborted = true;
        req.destroy(err);
        handler.onError(err);
      });
      req.on('response', (res) => {
        const raw = [];
        for (const s of res.rawHeaders) raw.push(Buffer.from(s, 'latin1'));
        const resume = () => res.resume();
        if (handler.onHeaders(res.statusCode, raw, resume,
                              res.statusMessage) === false) res.pause();
        res.on('data', (chunk) => {
          if (handler.onData(chunk) === false) res.pause();
        });
        res.on('end', () => { if (!aborted) handler.onComplete([]); });
        res.on('error', (err) => {
          if (!aborted) {
            aborted = true;
            handler.onError(err);
          }
        });
      });
      req.on('error', (err) => {
        if (!aborted) {
          aborted = true;
          handler.onError(err);
        }
      });
      const body = opts.body;
      if (body == null || typeof body === 'string' || Buffer.isBuffer(body)) {
        req.end(body ?? undefined);
      } else {
        (async () => {
          for await (const chunk of body) {
            if (!req.write(chunk)) await once(req, 'drain');
          }
          req.end();
        })().catch((err) => req.destroy(err));
      }
      return true;
    },
  };
}

// Loads the library (reading a class does) and gives it a dispatcher when
// it has none.
function ensureDispatcher() {
  void globalThis.Headers;
  if (typeof globalThis[kDispatcher]?.dispatch === 'function') return;
  Object.defineProperty(globalThis, kDispatcher, {
    value: httpDispatcher(), writable: true, configurable: true,
  });
}

// Runs `fn(base)` against a server on 127.0.0.1 made from `handler`, then
// closes it.
async function withServer(handler, fn) {
  ensureDispatcher();
  const server = http.createServer(handler);
  server.keepAliveTimeout = 100;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await fn(`http://127.0.0.1:${server.address().port}`);
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

// Rejects after `ms` so that a test that would hang fails instead.
function deadline(promise, ms = 10000, what = 'operation') {
  let timer;
  return Promise.race([
    promise,
    new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`${what} timed out`)), ms);
    }),
  ]).finally(() => clearTimeout(timer));
}

module.exports = { deadline, ensureDispatcher, withServer };
