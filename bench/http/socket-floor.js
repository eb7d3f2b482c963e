'use strict';
// vorn's own floor for the hello-world figure: the same answer written from
// a "net" server for every read, without HTTP parsing or message objects.
const net = require('net');

const answer = Buffer.from('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n' +
                           'Content-Length: 14\r\nConnection: keep-alive\r\n\r\n' +
                           'Hello, world!\n');
const server = net.createServer({ noDelay: true }, (socket) => {
  // wrk sends one request at a time per connection: one read, one answer.
  socket.on('data', () => socket.write(answer));
  socket.on('error', () => {});
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
// idle.sh asks for a full collection before it reads the RSS a second time.
if (typeof globalThis.gc === 'function') process.on('SIGUSR2', () => globalThis.gc());
