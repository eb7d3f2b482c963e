'use strict';
// vorn udp_bench.js recv <port> | send <port> <count> <size>: the vorn side
// of bench/udp/run.sh. The receiver prints how many datagrams came, once
// none has come for half a second.
const dgram = require('dgram');

const [,, mode, port, count, size] = process.argv;
const socket = dgram.createSocket({ type: 'udp4', recvBufferSize: 8 << 20, sendBufferSize: 8 << 20 });

if (mode === 'recv') {
  let received = 0;
  let bytes = 0;
  let idle;
  socket.on('message', (msg) => {
    received++;
    bytes += msg.length;
    clearTimeout(idle);
    idle = setTimeout(() => {
      console.log(`${received} ${bytes}`);
      socket.close();
    }, 500);
  });
  socket.bind(+port, '127.0.0.1', () => console.log('ready'));
} else {
  const payload = Buffer.alloc(+size, 'x');
  let left = +count;
  socket.bind(0, '127.0.0.1', () => {
    socket.connect(+port, '127.0.0.1', function burst() {
      // Batches keep the loop turning; a full kernel queue waits for libuv.
      for (let i = 0; i < 256 && left > 0; i++, left--) socket.send(payload);
      if (left === 0) return socket.close();
      if (socket.getSendQueueCount() > 1024) setTimeout(burst, 1);
      else setImmediate(burst);
    });
  });
}
