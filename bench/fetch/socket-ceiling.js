'use strict';
// vorn's own ceiling for bench/fetch: the requests of floor.c over a
// plain "net" socket, answers framed by their Content-Length and nothing
// more. `socket-ceiling.js PORT gets N PATH | PORT body PATH`; prints the
// body bytes read.

const net = require('net');
const [port, mode, ...rest] = process.argv.slice(2);
const path = mode === 'gets' ? rest[1] : rest[0];
let left = mode === 'gets' ? Number(rest[0]) : 1;
const request = `GET ${path} HTTP/1.1\r\nhost: 127.0.0.1\r\nconnection: keep-alive\r\n\r\n`;
let total = 0;
let head = '';
let body = -1;  // bytes of the current body still to come, -1 in a head

const socket = net.connect({ port: Number(port), host: '127.0.0.1', noDelay: true },
                           () => socket.write(request));
socket.on('data', (chunk) => {
  let at = 0;
  while (at < chunk.length) {
    if (body < 0) {
      head += chunk.toString('latin1', at, Math.min(chunk.length, at + 4096));
      const end = head.indexOf('\r\n\r\n');
      if (end === -1) {
        at = chunk.length;
        continue;
      }
      const length = Number(/content-length: *(\d+)/i.exec(head)[1]);
      at += end + 4 - (head.length - Math.min(chunk.length - at, 4096));
      head = '';
      body = length;
      total += length;
    }
    const take = Math.min(body, chunk.length - at);
    body -= take;
    at += take;
    if (body === 0) {
      body = -1;
      if (--left === 0) {
        console.log(total);
        socket.destroy();
        return;
      }
      socket.write(request);
    }
  }
});
