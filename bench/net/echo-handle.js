'use strict';
// Echo server for bench/net/run.sh below the streams: each read goes
// straight back out through the TCP handle's own write, with no Readable or
// Writable state and no tick. What is left is the runtime's least cost of a
// message: the read callback into script, a chunk, and a native write.
// Needs --expose-internals; prints its port, echoes until killed.

const net = require('net');
const { internalBinding } = require('internal/test/binding');
const {
  WriteWrap,
  kReadBytesOrError,
  kArrayBufferOffset,
  kLastWriteWasAsync,
  streamBaseState,
  streamReadBlock,
} = internalBinding('stream_wrap');

const readBlock = new Uint8Array(streamReadBlock);

function echo(socket) {
  const handle = socket._handle;
  let req = new WriteWrap();
  // A write that waits holds its chunk and stops reading until it is done.
  function oncomplete() {
    this.buffer = null;
    handle.readStart();
  }
  handle.onread = function(arrayBuffer) {
    const nread = streamBaseState[kReadBytesOrError];
    if (nread <= 0) {
      if (nread < 0) socket.destroy();
      return;
    }
    const chunk = arrayBuffer === undefined ?
      readBlock.slice(0, nread) :
      new Uint8Array(arrayBuffer, streamBaseState[kArrayBufferOffset], nread);
    req.handle = handle;
    req.oncomplete = oncomplete;
    const err = handle.writeBuffer(req, chunk);
    if (err !== 0) {
      socket.destroy();
    } else if (streamBaseState[kLastWriteWasAsync]) {
      req.buffer = chunk;
      req = new WriteWrap();
      handle.readStop();
    }
  };
}

const server = net.createServer({ allowHalfOpen: true }, (socket) => {
  socket.on('error', () => {});
  echo(socket);
});
server.listen({ port: 0, host: '127.0.0.1', backlog: 4096 }, () => {
  console.log(server.address().port);
});
