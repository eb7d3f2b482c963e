'use strict';
// A fixed number of kept-alive GETs of "/" for instructions.sh: CONNS
// connections, each sending its next request once the previous answer
// (told by its "Hello, world!\n" body) is in.
//   vorn keepalive-client.js PORT COUNT [CONNS]
const net = require('net');

const [port, count, conns = 4] = process.argv.slice(2).map(Number);
const request = 'GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n';
const body = 'Hello, world!\n';

for (let c = 0; c < conns; c++) {
  const socket = net.connect(port, '127.0.0.1');
  socket.setNoDelay(true);
  socket.setEncoding('latin1');
  let left = count;
  let tail = '';
  socket.on('connect', () => socket.write(request));
  socket.on('data', (text) => {
    // Only the end of the previous piece can hold the start of a body.
    text = tail + text;
    let at = text.indexOf(body);
    while (at !== -1) {
      if (--left === 0) {
        socket.end();
        return;
      }
      socket.write(request);
      text = text.slice(at + body.length);
      at = text.indexOf(body);
    }
    tail = text.slice(-body.length);
  });
}
