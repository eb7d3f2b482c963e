'use strict';
// bench/report: vorn report.js MODE N
//   report  the time of one diagnostic report of a process that holds N
//           loopback TCP connections (each end an entry with two reverse
//           lookups)
//   lookup  the time of N dns.lookupService calls made one after another
//           in the same process
//   idle    prints one compact report of an idle process, then its time
// Prints milliseconds on the last line.
const dns = require('dns');
const net = require('net');
const { performance } = require('perf_hooks');

const [mode, count] = [process.argv[2], Number(process.argv[3] || 2000)];

async function connections(n) {
  const server = net.createServer();
  const accepted = [];
  server.on('connection', (s) => accepted.push(s));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const clients = [];
  for (let i = 0; i < n; i++) {
    const c = net.connect(server.address().port, '127.0.0.1');
    await new Promise((resolve) => c.once('connect', resolve));
    clients.push(c);
  }
  while (accepted.length < n) await new Promise((resolve) => setImmediate(resolve));
  return { server, port: server.address().port, sockets: [...clients, ...accepted] };
}

async function main() {
  if (mode === 'idle') {
    process.report.compact = true;
    const start = performance.now();
    process.report.writeReport('stdout');
    console.log((performance.now() - start).toFixed(3));
    return;
  }
  const { server, port, sockets } = await connections(count);
  const start = performance.now();
  if (mode === 'report') {
    // The document goes to /dev/null: the walk is what is measured.
    process.report.directory = '/dev';
    process.report.writeReport('null');
  } else {
    for (let i = 0; i < count; i++) await dns.promises.lookupService('127.0.0.1', port);
  }
  const ms = performance.now() - start;
  for (const s of sockets) s.destroy();
  server.close();
  console.log(ms.toFixed(3));
}

main();
