'use strict';
// Small writes into a socket whose peer has stopped reading: the kernel
// takes the first ones whole, one often only in part, and the rest wait.
// Every kind of small buffer (chunks just read from another socket, buffers
// with bytes inside their cell or not, views into larger memory) and short
// strings must reach the peer whole and in order.

const assert = require('assert');
const net = require('net');
const { mustCall } = require('../common.js');

let seed = 0;
function pattern(view) {
  seed++;
  for (let i = 0; i < view.length; i++) view[i] = (i * 13 + seed * 7) & 0xff;
  return view;
}

// Each kind makes a fresh buffer of `n` patterned bytes.
const kKinds = [
  { make: (n) => pattern(Buffer.alloc(n)), sizes: [1, 256, 3000] },
  { make: (n) => pattern(Buffer.from(new ArrayBuffer(n))), sizes: [100, 257] },
  {
    make: (n) => pattern(Buffer.allocUnsafe(n + 64)).subarray(32, 32 + n),
    sizes: [200, 3000],
  },
  {
    make: (n) => pattern(new Uint8Array(new ArrayBuffer(n + 10), 5, n)),
    sizes: [255, 4000],
  },
  // Strings are encoded natively, each on its own.
  {
    make: (n) => pattern(Buffer.alloc(n)).toString('latin1'),
    sizes: [100, 3000, 16384],
    encoding: 'latin1',
  },
  // Corked batches go out in one writev: strings (empty ones too) and
  // buffers mixed, the strings of a small batch encoded together, a large
  // batch's apart.
  {
    make: (n) => (n % 2 ? pattern(Buffer.alloc(n)) :
      pattern(Buffer.alloc(n)).toString('latin1')),
    sizes: [100, 3001, 0, 200, 1501],
    encoding: 'latin1',
    corked: true,
  },
  {
    make: (n) => pattern(Buffer.alloc(n)).toString('latin1'),
    sizes: [40, 3000, 5000],
    encoding: 'latin1',
    corked: true,
  },
];

function listen(onSocket) {
  return new Promise((resolve) => {
    const server = net.createServer(mustCall(onSocket));
    server.listen(0, '127.0.0.1', mustCall(() => resolve(server)));
  });
}

// A reader that reads nothing until resumed, so that the writer fills the
// kernel's buffers; `done` resolves with what it got.
function slowReader(port) {
  const client = net.connect(port, '127.0.0.1');
  client.pause();
  const got = [];
  client.on('data', (chunk) => got.push(chunk));
  const done = new Promise((resolve) => {
    client.on('end', mustCall(() => resolve(Buffer.concat(got))));
  });
  return { client, done };
}

// Writes `next()` until writes stop completing at once, then a few more;
// every byte is counted once written.
function fill(socket, next, encoding, corked, sent, reader) {
  let rounds = 0;
  while (rounds < 3) {
    if (socket.writableLength > 0) rounds++;
    if (corked) socket.cork();
    for (let i = 0; i < 8; i++) {
      const buf = next();
      sent.push(Buffer.from(buf, encoding));
      socket.write(buf, encoding);
    }
    if (corked) socket.uncork();
  }
  socket.end();
  socket.on('finish', mustCall(() => {
    assert.strictEqual(socket.bytesWritten, Buffer.concat(sent).length);
  }));
  reader.client.resume();
}

async function direct({ make, sizes, encoding, corked }) {
  const sent = [];
  let i = 0;
  let reader;
  const server = await listen((socket) => {
    fill(socket, () => make(sizes[i++ % sizes.length]), encoding, corked,
         sent, reader);
  });
  reader = slowReader(server.address().port);
  const got = await reader.done;
  assert(got.equals(Buffer.concat(sent)), `${make}: bytes lost or reordered`);
  server.close();
}

// Chunks as a socket reads them, passed on as they are: a peer sends
// messages of these sizes one at a time, each after the last was relayed.
async function relay(sizes) {
  const sent = [];
  let out;
  let relayed = 0;
  const outServer = await listen((socket) => { out = socket; });
  const reader = slowReader(outServer.address().port);
  const inServer = await listen((socket) => {
    socket.on('data', (chunk) => {
      relayed += chunk.length;
      out.write(chunk);
    });
    socket.on('end', () => out.end());
  });
  const source = net.connect(inServer.address().port, '127.0.0.1');
  await new Promise((resolve) => source.on('connect', resolve));
  while (out === undefined) await new Promise((resolve) => setImmediate(resolve));
  let rounds = 0;
  let total = 0;
  for (let i = 0; rounds < 3; i++) {
    if (out.writableLength > 0) rounds++;
    const buf = pattern(Buffer.alloc(sizes[i % sizes.length]));
    sent.push(buf);
    total += buf.length;
    source.write(buf);
    while (relayed < total)
      await new Promise((resolve) => setImmediate(resolve));
  }
  source.end();
  reader.client.resume();
  const all = await reader.done;
  assert(all.equals(Buffer.concat(sent)), 'relayed bytes lost or reordered');
  inServer.close();
  outServer.close();
}

(async () => {
  for (const kind of kKinds) await direct(kind);
  await relay([100, 3000, 16384]);
})().then(mustCall());
