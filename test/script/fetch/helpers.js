'use strict';
// Shared by the fetch tests: a local HTTP server for each test and a time
// limit for what might hang.

const http = require('http');

// Runs `fn(base)` against a server on 127.0.0.1 made from `handler`, then
// closes it.
async function withServer(handler, fn) {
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

module.exports = { deadline, withServer };
