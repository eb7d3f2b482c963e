'use strict';
// The "libuv" section: one entry per handle, with the keys of its type.
const assert = require('assert');
const { spawn } = require('child_process');
const dgram = require('dgram');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { tempTree, mustCall } = require('../common');

const { root, write } = tempTree('report-handles-');
const watched = write('watched.txt', 'x');
const pipePath = path.join(root, 'walk.sock');

const common = ['type', 'is_active', 'is_referenced', 'address'];
const streamTail = ['sendBufferSize', 'recvBufferSize', 'fd', 'writeQueueSize',
                    'readable', 'writable'];

function keysOf(entry) {
  return Object.keys(entry).filter((k) => k !== 'stdio');
}

async function main() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const accepted = new Promise((resolve) => server.once('connection', resolve));
  const client = net.connect(server.address().port, '127.0.0.1');
  await new Promise((resolve) => client.once('connect', resolve));
  const serverSide = await accepted;

  const pipeServer = net.createServer();
  await new Promise((resolve) => pipeServer.listen(pipePath, resolve));
  const pipeClient = net.connect(pipePath);
  await new Promise((resolve) => pipeClient.once('connect', resolve));

  const unbound = dgram.createSocket('udp4');
  const bound = dgram.createSocket('udp4');
  await new Promise((resolve) => bound.bind(0, '127.0.0.1', resolve));
  await new Promise((resolve) => bound.connect(server.address().port, '127.0.0.1', resolve));

  const timer = setTimeout(() => {}, 5000);
  const onHup = () => {};
  process.on('SIGHUP', onHup);
  const watcher = fs.watch(root);
  fs.watchFile(watched, { interval: 5000 }, () => {});
  const child = spawn('sleep', ['30']);
  await new Promise((resolve) => child.once('spawn', resolve));

  const entries = process.report.getReport().libuv;
  const byType = (type) => entries.filter((e) => e.type === type);

  for (const entry of entries) {
    assert.deepStrictEqual(Object.keys(entry).slice(0, entry.type === 'loop' ? 3 : 4),
                           entry.type === 'loop' ? ['type', 'is_active', 'address'] : common);
    assert.match(entry.address, /^0x[0-9a-f]{16}$/);
    assert.strictEqual(typeof entry.is_active, 'boolean');
  }
  for (const type of ['async', 'check', 'idle', 'prepare']) {
    for (const entry of byType(type))
      assert.deepStrictEqual(Object.keys(entry), common, type);
  }

  // TCP: the listener, the connecting end and the accepted end.
  const port = server.address().port;
  const tcp = byType('tcp');
  const endpoint = (e) => [e.localEndpoint && e.localEndpoint.port,
                           e.remoteEndpoint && e.remoteEndpoint.port];
  const listener = tcp.find((e) => e.localEndpoint?.port === port && e.remoteEndpoint === null);
  assert.ok(listener, JSON.stringify(tcp));
  assert.deepStrictEqual(keysOf(listener),
                         [...common, 'localEndpoint', 'remoteEndpoint', ...streamTail]);
  assert.deepStrictEqual(Object.keys(listener.localEndpoint), ['host', 'port']);
  const outgoing = tcp.find((e) => endpoint(e)[1] === port);
  assert.ok(outgoing);
  assert.strictEqual(outgoing.localEndpoint.port, client.localPort);
  assert.strictEqual(typeof outgoing.remoteEndpoint.host, 'string');
  const incoming = tcp.find((e) => endpoint(e)[1] === client.localPort);
  assert.ok(incoming);
  assert.strictEqual(incoming.readable, true);
  assert.strictEqual(incoming.writable, true);
  assert.strictEqual(incoming.fd, serverSide._handle.fd);

  // UDP: an unbound socket still has its sizes and queue.
  const udp = byType('udp');
  const udpTail = ['sendBufferSize', 'recvBufferSize', 'writeQueueSize', 'writeQueueCount'];
  const bare = udp.find((e) => e.localEndpoint === null);
  assert.ok(bare, JSON.stringify(udp));
  assert.deepStrictEqual(Object.keys(bare),
                         [...common, 'localEndpoint', 'remoteEndpoint', ...udpTail]);
  assert.strictEqual(bare.remoteEndpoint, null);
  const connected = udp.find((e) => e.localEndpoint?.port === bound.address().port);
  assert.ok(connected);
  assert.deepStrictEqual(keysOf(connected),
                         [...common, 'localEndpoint', 'remoteEndpoint', 'sendBufferSize',
                          'recvBufferSize', 'fd', ...udpTail.slice(2)]);
  assert.strictEqual(connected.remoteEndpoint.port, port);
  assert.ok(connected.sendBufferSize > 0);

  // Pipes: the listener knows its name; the connected end its peer's.
  const pipes = byType('pipe').filter((e) => e.localEndpoint === pipePath ||
                                             e.remoteEndpoint === pipePath);
  assert.strictEqual(pipes.length, 3, JSON.stringify(byType('pipe')));
  for (const e of pipes) {
    assert.deepStrictEqual(keysOf(e),
                           [...common, 'localEndpoint', 'remoteEndpoint', ...streamTail]);
  }
  assert.ok(pipes.some((e) => e.localEndpoint === null && e.remoteEndpoint === pipePath));

  const timers = byType('timer').filter((e) => e.is_active);
  assert.ok(timers.length >= 1);
  const due = timers.find((e) => e.firesInMsFromNow > 4000);
  assert.ok(due, JSON.stringify(timers));
  assert.ok(due.firesInMsFromNow <= 5000);
  assert.strictEqual(due.expired, false);
  assert.strictEqual(due.repeat, 0);
  for (const e of byType('timer'))
    assert.strictEqual(e.expired, e.firesInMsFromNow <= 0);

  const hup = byType('signal').find((e) => e.signum === 1);
  assert.deepStrictEqual(hup && Object.keys(hup), [...common, 'signum', 'signal']);
  assert.strictEqual(hup.signal, 'SIGHUP');

  assert.ok(byType('fs_event').some((e) => e.filename === root), JSON.stringify(byType('fs_event')));
  assert.ok(byType('fs_poll').some((e) => e.filename === watched));
  const proc = byType('process').find((e) => e.pid === child.pid);
  assert.deepStrictEqual(proc && Object.keys(proc), [...common, 'pid']);

  // An inactive watcher no longer knows its path.
  watcher.close();
  const closing = process.report.getReport().libuv.filter((e) => e.type === 'fs_event');
  for (const e of closing) assert.strictEqual(e.filename, null);

  child.kill();
  clearTimeout(timer);
  process.removeListener('SIGHUP', onHup);
  fs.unwatchFile(watched);
  for (const s of [client, serverSide, pipeClient]) s.destroy();
  server.close();
  pipeServer.close();
  unbound.close();
  bound.close();
}

main().then(mustCall());
