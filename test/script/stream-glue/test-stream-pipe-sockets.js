// Flags: --expose-internals
'use strict';
// StreamPipe between two real pipe handles (the server ends of two local
// connections): a reader that stalls holds the pipe at one write in flight
// with the source stopped, and every byte arrives once, in order, followed
// by the end.

const assert = require('assert');
const net = require('net');
const os = require('os');
const { mustCall } = require('../common.js');
const { internalBinding } = require('internal/test/binding');
const { StreamPipe } = internalBinding('stream_pipe');

const path = `${os.tmpdir()}/vorn-stream-pipe-${process.pid}.sock`;
const size = 4 << 20;
const data = Buffer.alloc(size);
for (let i = 0; i < size; i++) data[i] = (i * 31 + (i >> 16)) & 0xff;

const accepted = [];
// The reader connects only once the writer's connection is accepted, so
// the first accepted socket is the writer's.
const server = net.createServer((socket) => {
  accepted.push(socket);
  if (accepted.length === 1) connectReader();
  else startPipe(...accepted);
});

let writer;
let reader;
const received = [];

function startPipe(sourceSocket, sinkSocket) {
  const pipe = new StreamPipe(sourceSocket._handle, sinkSocket._handle);
  pipe.onunpipe = mustCall(() => {
    assert.strictEqual(pipe.isClosed(), true);
  });
  pipe.start();
  // The source's own socket sees the end once everything went through.
  sourceSocket.on('end', mustCall());
  sourceSocket.on('data', () => assert.fail('the pipe takes the bytes'));

  // The reader is stalled: the sink's kernel buffer fills, a write stays in
  // flight and the pipe stops reading its source.
  const poll = setInterval(() => {
    if (pipe.pendingWrites() === 0) return;
    clearInterval(poll);
    assert.strictEqual(pipe.pendingWrites(), 1);
    reader.resume();
  }, 5);
  writer.end(data);
}

function connectReader() {
  reader = net.connect(path);
  reader.pause();
  reader.on('data', (chunk) => received.push(chunk));
  reader.on('end', mustCall(() => {
    const got = Buffer.concat(received);
    assert.strictEqual(got.length, size);
    assert.ok(got.equals(data), 'bytes lost or reordered');
    for (const s of [...accepted, writer, reader]) s.destroy();
    server.close();
  }));
}

server.listen(path, mustCall(() => {
  writer = net.connect(path);
}));
