// Flags: --expose-internals
'use strict';
// Writes that a real pipe handle takes at once: the callback runs before
// writeGeneric/writevGeneric return, with no arguments, nothing is kept on
// the request, and the peer receives the bytes of every encoding in order.

const assert = require('assert');
const net = require('net');
const os = require('os');
const { mustCall } = require('../common.js');
const {
  writeGeneric, writevGeneric,
} = require('internal/stream_base_commons');

const path = `${os.tmpdir()}/vorn-sync-write-${process.pid}.sock`;

// [data, encoding]
const writes = [
  ['plain', 'utf8'],
  ['h\u00e9\u20ac', 'utf-8'],
  ['\u00e9\u00ff', 'latin1'],
  ['ok', 'ascii'],
  ['\u00e9', 'ucs2'],
  ['48690a', 'hex'],
  ['aGk=', 'base64'],
  [Buffer.from([1, 2, 3]), 'buffer'],
];

const received = [];
const server = net.createServer(mustCall((socket) => {
  socket.on('data', (chunk) => received.push(chunk));
  socket.on('end', mustCall(() => {
    const expected = Buffer.concat([
      ...writes.map(([d, e]) => Buffer.from(d, e)),
      ...writes.map(([d, e]) => Buffer.from(d, e)),
    ]);
    assert.deepStrictEqual(Buffer.concat(received), expected);
    socket.end();
    server.close();
  }));
}));

server.listen(path, mustCall(() => {
  const client = net.connect(path, mustCall(() => {
    for (const [data, encoding] of writes) {
      let called = false;
      const req = writeGeneric(client, data, encoding, function(...args) {
        assert.strictEqual(args.length, 0, encoding);
        called = true;
      });
      assert.strictEqual(called, true, encoding);
      assert.strictEqual(req.async, false, encoding);
      assert.strictEqual(req.bytes, Buffer.byteLength(data, encoding));
      assert.strictEqual(req.buffer, null, encoding);
    }
    const chunks = writes.map(([chunk, encoding]) => ({ chunk, encoding }));
    let called = false;
    const req = writevGeneric(client, chunks, () => { called = true; });
    assert.strictEqual(called, true);
    assert.strictEqual(req.async, false);
    client.end();
  }));
}));
