'use strict';
// Raw exchanges with a server: bytes written as given, everything read until
// the server closes (or `idleMs` of silence), Date headers removed.

const net = require('net');

function exchange(port, data, { idleMs = 0, endAfterWrite = false } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      if (data) socket.write(data);
      if (endAfterWrite) socket.end();
    });
    let out = '';
    let timer;
    const arm = () => {
      if (!idleMs) return;
      clearTimeout(timer);
      timer = setTimeout(() => socket.destroy(), idleMs);
    };
    arm();
    socket.setEncoding('latin1');
    socket.on('data', (d) => { out += d; arm(); });
    socket.on('error', () => {});
    socket.on('close', () => {
      clearTimeout(timer);
      resolve(out.replace(/Date: [^\r]*\r\n/g, ''));
    });
  });
}

// A listening server and its port, closed after `fn` settles.
async function withServer(server, fn) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await fn(server.address().port);
  } finally {
    server.closeAllConnections();
    server.close();
  }
}

module.exports = { exchange, withServer };
