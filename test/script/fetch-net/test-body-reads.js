'use strict';
// Flags: --expose-internals
// Answers that arrive in several reads: a counted body whose tail shares a
// read with the next answer's head, chunk data running over into the next
// chunk's size line, a body read until the connection closes, a head cut
// inside its reason, a name and a value; each byte arrives where it was
// sent. Then what the chunks and headers are: Buffers for a handler's
// onData, plain Uint8Arrays for fetch, and a socket that someone else also
// reads keeps giving everyone Buffers; a diagnostics subscriber sees
// header Buffers whatever the handler takes. Heads longer than what the
// parser decodes at once, and answers laid out alike, read right.

const assert = require('assert');
const diagnosticsChannel = require('diagnostics_channel');
const { tolva, request, rawServer, onRequests, withTimeout, sleep } = require('./helpers');

const head = 'HTTP/1.1 200 OK\r\n';

// [name, requests, pieces written with a pause between them (after the
//  last, the connection ends), expected [status, body] per request]
const cases = [
  ['counted-then-next-head', 2, [
    `${head}Content-Length: 10\r\n\r\nhello`,
    'worldHTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nabc',
  ], [[200, 'helloworld'], [201, 'abc']]],
  ['chunk-data-over-reads', 2, [
    `${head}Transfer-Encoding: chunked\r\n\r\na\r\n01234`,
    '56789\r\n3\r\nab',
    `c\r\n0\r\n\r\n${head}Content-Length: 2\r\n\r\nok`,
  ], [[200, '0123456789abc'], [200, 'ok']]],
  ['until-close', 1, [
    `${head}Connection: close\r\n\r\nfirst `, 'second ', 'third',
  ], [[200, 'first second third']]],
];

// A server that waits for `count` request heads, then writes `pieces`
// 30 ms apart, each in a read of its own.
function piecesServer(count, pieces) {
  return rawServer((socket) => {
    socket.setNoDelay(true);
    let heads = 0;
    onRequests(socket, async () => {
      if (++heads !== count) return;
      for (const piece of pieces) {
        await sleep(30);
        socket.write(piece, 'latin1');
      }
      socket.end();
    });
  });
}

async function splitReads() {
  for (const [name, count, pieces, expected] of cases) {
    const server = await piecesServer(count, pieces);
    const client = new tolva.Client(server.origin, { pipelining: count });
    const answers = await withTimeout(Promise.all(Array.from({ length: count }, (_, i) =>
      request(client, { path: `/${i}`, method: 'GET' }))), 5000, name);
    assert.deepStrictEqual(answers.map((a) => [a.statusCode, a.body.toString('latin1')]),
                           expected, name);
    await client.destroy();
    await server.close();
  }
}

// A counted body of `size` bytes in pieces of 64 KiB after its head.
function largeBody(size) {
  const body = Buffer.alloc(size);
  for (let i = 0; i < size; i++) body[i] = (i * 7 + (i >> 12)) & 0xff;
  const pieces = [`${head}Content-Length: ${size}\r\n\r\n`];
  for (let at = 0; at < size; at += 65536) pieces.push(body.subarray(at, at + 65536));
  return { body, pieces };
}

async function chunkKinds() {
  const { body, pieces } = largeBody(1 << 20);
  const serve = () => rawServer((socket) => {
    onRequests(socket, () => { for (const piece of pieces) socket.write(piece); });
  });

  // The dispatcher's onData: Buffers.
  {
    const server = await serve();
    const client = new tolva.Client(server.origin);
    const kinds = new Set();
    const res = await withTimeout(request(client, { path: '/', method: 'GET' }, {
      onData(chunk) { kinds.add(Buffer.isBuffer(chunk)); },
    }), 5000, 'onData');
    assert(res.body.equals(body), 'onData bytes');
    assert.deepStrictEqual([...kinds], [true]);
    await client.destroy();
    await server.close();
  }

  // fetch: plain Uint8Arrays, however the reads fell; and again with a
  // second reader on the socket, which must see only Buffers.
  for (const watched of [false, true]) {
    const server = await serve();
    const seen = new Set();
    const watch = ({ socket }) => {
      socket.on('data', (chunk) => seen.add(Buffer.isBuffer(chunk)));
    };
    if (watched) diagnosticsChannel.subscribe('tolva:client:connected', watch);
    try {
      const res = await fetch(`${server.origin}/`);
      const chunks = [];
      for await (const chunk of res.body) {
        assert.strictEqual(Object.getPrototypeOf(chunk), Uint8Array.prototype);
        chunks.push(chunk);
      }
      assert(Buffer.concat(chunks).equals(body), `fetch bytes (watched: ${watched})`);
      assert.deepStrictEqual([...seen], watched ? [true] : []);
    } finally {
      if (watched) diagnosticsChannel.unsubscribe('tolva:client:connected', watch);
    }
    await server.close();
  }
}

// A head in pieces, through the dispatcher (Buffers) and fetch (strings).
async function splitHead() {
  const pieces = ['HTTP/1.1 200 Al', 'l Good\r\nX-Spl', 'it: val',
                  'ue\r\nContent-Length: 2\r\n\r\nok'];
  {
    const server = await piecesServer(1, pieces);
    const client = new tolva.Client(server.origin);
    const res = await withTimeout(request(client, { path: '/', method: 'GET' }), 5000, 'head');
    assert.deepStrictEqual([res.statusText, res.headers['x-split'], res.body.toString()],
                           ['All Good', 'value', 'ok']);
    await client.destroy();
    await server.close();
  }
  const seen = [];
  const watch = ({ response }) => seen.push(response.headers.every(Buffer.isBuffer));
  for (const watched of [false, true]) {
    const server = await piecesServer(1, pieces);
    if (watched) diagnosticsChannel.subscribe('tolva:request:headers', watch);
    try {
      const res = await withTimeout(fetch(`${server.origin}/`), 5000, 'fetch head');
      assert.deepStrictEqual([res.statusText, res.headers.get('x-split'), await res.text()],
                             ['All Good', 'value', 'ok']);
    } finally {
      if (watched) diagnosticsChannel.unsubscribe('tolva:request:headers', watch);
    }
    await server.close();
  }
  assert.deepStrictEqual(seen, [true]);
}

// Heads in one read each, read by fetch as strings: one longer than any
// stretch the parser decodes at once, with a value longer than that and
// latin1 bytes; then answers of the same layout, whose reasons and values
// sit where the last read's did.
async function headText() {
  const names = Array.from({ length: 60 }, (_, i) => `x-header-${i}`);
  const long = 'v'.repeat(3000);
  const big = `HTTP/1.1 200 Long Head\r\n${names.map((n, i) => `${n}: value ${i}\r\n`).join('')}` +
    `x-long: ${long}\r\nx-latin1: caf\xe9\r\nContent-Length: 2\r\n\r\nok`;
  const same = (tag) => `HTTP/1.1 200 ${tag.repeat(4)}\r\nX-Tag: ${tag.repeat(8)}\r\n` +
    'Content-Length: 1\r\n\r\n.';
  const answers = [big, same('a'), same('b'), same('c')];
  let next = 0;
  const server = await rawServer((socket) => {
    onRequests(socket, () => socket.write(answers[next++], 'latin1'));
  });
  try {
    const res = await withTimeout(fetch(`${server.origin}/`), 5000, 'long head');
    assert.strictEqual(res.statusText, 'Long Head');
    assert.deepStrictEqual(names.map((n) => res.headers.get(n)),
                           names.map((n, i) => `value ${i}`));
    assert.strictEqual(res.headers.get('x-long'), long);
    assert.strictEqual(res.headers.get('x-latin1'), 'caf\xe9');
    assert.strictEqual(await res.text(), 'ok');
    for (const tag of ['a', 'b', 'c']) {
      const r = await withTimeout(fetch(`${server.origin}/${tag}`), 5000, tag);
      assert.deepStrictEqual([r.statusText, r.headers.get('x-tag'), await r.text()],
                             [tag.repeat(4), tag.repeat(8), '.']);
    }
  } finally {
    await server.close();
  }
}

(async () => {
  await splitReads();
  await chunkKinds();
  await splitHead();
  await headText();
})().then(() => console.log('ok'));
