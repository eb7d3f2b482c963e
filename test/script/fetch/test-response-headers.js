'use strict';
// The headers of a response from the network read the same whatever is
// asked of them first: names in several cases, repeated names, set-cookie
// and Latin-1 bytes, through each reading method, copies and clones, in
// each order; each read is checked against Headers made by appending the
// same pairs.

const assert = require('assert');
const net = require('net');
const { deadline } = require('./helpers');

const pairs = [
  ['X-Dup', 'one'], ['Content-Type', 'text/plain'], ['x-dup', 'two'],
  ['Set-Cookie', 'a=1'], ['X-Latin', 'caf\u00e9 \u00ff'], ['set-cookie', 'b=2'],
  ['X-DUP', ''], ['Location', '/elsewhere'], ['x-Dup2', 'last'],
];

// Each read gives a value that is compared; `use` picks the response's
// headers or a copy of them.
const reads = {
  get: (h) => ['x-dup', 'X-Dup', 'set-cookie', 'content-type', 'x-latin',
               'x-missing', 'location', 'x-dup2'].map((n) => h.get(n)),
  has: (h) => ['x-dup', 'SET-COOKIE', 'x-missing', 'x-du'].map((n) => h.has(n)),
  cookies: (h) => h.getSetCookie(),
  entries: (h) => [...h],
  keys: (h) => [...h.keys()],
  forEach: (h) => {
    const seen = [];
    h.forEach((value, name) => seen.push([name, value]));
    return seen;
  },
  copy: (h) => {
    const copy = new Headers(h);
    copy.append('x-dup', 'three');
    copy.delete('set-cookie');
    return [...copy];
  },
};

// Orders of reading: each starts on a fresh response.
const orders = [
  ['get', 'has', 'cookies', 'entries'],
  ['has', 'get'],
  ['cookies', 'get', 'keys'],
  ['entries', 'get', 'has', 'cookies'],
  ['forEach', 'get'],
  ['copy', 'get', 'cookies'],
  ['clone:get', 'get', 'clone:entries', 'cookies'],
  ['clone:copy', 'clone:cookies', 'entries'],
];

function rawServer() {
  const head = 'HTTP/1.1 200 OK\r\n' +
    pairs.map(([n, v]) => `${n}: ${v}\r\n`).join('') +
    'Content-Length: 2\r\n\r\nok';
  const server = net.createServer((socket) => {
    let seen = '';
    socket.setEncoding('latin1');
    socket.on('data', (data) => {
      seen += data;
      while (seen.includes('\r\n\r\n')) {
        seen = seen.slice(seen.indexOf('\r\n\r\n') + 4);
        socket.write(head, 'latin1');
      }
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

(async () => {
  const server = await rawServer();
  const url = `http://127.0.0.1:${server.address().port}/`;
  const expected = new Headers();
  for (const [name, value] of [...pairs, ['Content-Length', '2']])
    expected.append(name, value);
  try {
    for (const order of orders) {
      const res = await deadline(fetch(url), 5000, order.join());
      let clone = null;
      for (const step of order) {
        const [from, read] = step.startsWith('clone:') ?
          [clone ??= res.clone(), step.slice(6)] : [res, step];
        assert.deepStrictEqual(reads[read](from.headers), reads[read](expected),
                               `${order.join()}: ${step}`);
      }
      assert.throws(() => res.headers.append('x-new', '1'), TypeError);
      assert.strictEqual(await res.text(), 'ok');
      if (clone !== null) assert.strictEqual(await clone.text(), 'ok');
    }
  } finally {
    server.close();
  }
})().then(() => {}, (err) => {
  console.error(err);
  process.exit(1);
});
