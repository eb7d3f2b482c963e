'use strict';
// Datagram sockets end to end on loopback, both families: what is sent
// arrives once with its exact bytes, queued sends keep their order, and
// the socket options take effect.

const assert = require('assert');
const dgram = require('dgram');
const { mustCall, mustNotCall } = require('../common.js');

const families = [['udp4', '127.0.0.1', 'IPv4'], ['udp6', '::1', 'IPv6']];

// A receiver that checks every datagram against the expected list, in
// order, then closes.
function receiver(type, address, expected, done) {
  const r = dgram.createSocket({ type, recvBufferSize: 1 << 20 });
  r.on('message', (msg, rinfo) => {
    const want = expected.shift();
    assert.ok(msg.equals(Buffer.from(want)), `${type}: ${msg} instead of ${want}`);
    assert.strictEqual(rinfo.size, msg.length);
    assert.strictEqual(rinfo.address, address);
    assert.strictEqual(rinfo.family, type === 'udp4' ? 'IPv4' : 'IPv6');
    if (expected.length === 0) {
      r.close();
      done();
    }
  });
  return r;
}

for (const [type, address, family] of families) {
  const expected = ['', 'text', 'abc', 'bytes', 'view', 'list of parts', '', 'cut', 'queued 1', 'queued 2'];
  const r = receiver(type, address, expected.slice(), mustCall());
  r.bind(0, address, mustCall(() => {
    const { port, family: boundFamily } = r.address();
    assert.strictEqual(boundFamily, family);
    assert.ok(r.getRecvBufferSize() >= 1 << 20);
    const s = dgram.createSocket(type);
    const sent = [];
    const onSent = (n) => mustCall((err, bytes) => {
      assert.ifError(err);
      sent.push([n, bytes]);
    });
    // Before the implicit bind has finished, sends wait in order.
    s.send(Buffer.alloc(0), port, address, onSent(0));
    s.send('text', port, address, onSent(4));
    s.send(new Uint8Array([97, 98, 99]), port, address, onSent(3));
    s.send(Buffer.from('xbytesx'), 1, 5, port, address, onSent(5));
    s.send(new DataView(new Uint8Array([0, 118, 105, 101, 119]).buffer, 1, 4), port, address);
    s.send(['list', Buffer.from(' of '), new Uint8Array(Buffer.from('parts'))], port, address);
    s.send([], port, address, onSent(0));
    s.sendto('uncut', 2, 3, port, address);
    s.on('listening', mustCall(() => {
      assert.strictEqual(s.address().family, family);
      // Connected: no address per send.
      s.connect(port, address, mustCall(() => {
        assert.strictEqual(s.remoteAddress().port, port);
        s.send('queued 1');
        s.send(Buffer.from('xqueued 2'), 1, 8, mustCall(() => {
          assert.deepStrictEqual(sent, [[0, 0], [4, 4], [3, 3], [5, 5], [0, 0]]);
          s.disconnect();
          assert.throws(() => s.remoteAddress(), { code: 'ERR_SOCKET_DGRAM_NOT_CONNECTED' });
          s.close(mustCall());
        }));
      }));
    }));
  }));
}

// close() right after send on an unbound socket: the send goes out first.
{
  const r = receiver('udp4', '127.0.0.1', ['last words'], mustCall());
  r.bind(0, '127.0.0.1', mustCall(() => {
    const s = dgram.createSocket('udp4');
    s.send('last words', r.address().port, '127.0.0.1');
    s.close(mustCall());
  }));
}

// Sockets sharing a port with reuseAddr; ipv6Only leaves IPv4 alone.
{
  const a = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  a.bind(0, '127.0.0.1', mustCall(() => {
    const b = dgram.createSocket({ type: 'udp4', reuseAddr: true });
    b.bind(a.address().port, '127.0.0.1', mustCall(() => {
      assert.strictEqual(b.address().port, a.address().port);
      a.close();
      b.close();
    }));
  }));
  const c = dgram.createSocket('udp4');
  c.bind(0, '127.0.0.1', mustCall(() => {
    const d = dgram.createSocket('udp4');
    d.on('error', mustCall((err) => {
      assert.strictEqual(err.code, 'EADDRINUSE');
      assert.strictEqual(err.syscall, 'bind');
      d.close();
      c.close();
    }));
    d.bind(c.address().port, '127.0.0.1', mustNotCall());
  }));
  const v6 = dgram.createSocket({ type: 'udp6', ipv6Only: true });
  v6.bind(0, '::', mustCall(() => {
    const v4 = dgram.createSocket('udp4');
    v4.bind(v6.address().port, '0.0.0.0', mustCall(() => {
      v4.close();
      v6.close();
    }));
  }));
}

// Options applied once listening, and the plain setters.
{
  const s = dgram.createSocket({ type: 'udp4', sendBufferSize: 65536, recvBufferSize: 65536 });
  s.bind(0, '127.0.0.1', mustCall(() => {
    assert.ok(s.getSendBufferSize() >= 65536);
    s.setRecvBufferSize(32768);
    assert.ok(s.getRecvBufferSize() >= 32768);
    assert.strictEqual(s.setTTL(16), 16);
    assert.strictEqual(s.setMulticastTTL(2), 2);
    assert.strictEqual(s.setMulticastLoopback(true), true);
    s.setBroadcast(true);
    s.setBroadcast(false);
    assert.strictEqual(s.getSendQueueSize(), 0);
    assert.strictEqual(s.getSendQueueCount(), 0);
    assert.strictEqual(s.unref(), s);
    assert.strictEqual(s.ref(), s);
    // Multicast on loopback where the kernel allows it; otherwise the call
    // fails with a system error named after the method.
    try {
      s.setMulticastInterface('127.0.0.1');
      s.addMembership('224.0.0.114', '127.0.0.1');
      s.dropMembership('224.0.0.114', '127.0.0.1');
      s.addSourceSpecificMembership('127.0.0.1', '232.1.1.1', '127.0.0.1');
      s.dropSourceSpecificMembership('127.0.0.1', '232.1.1.1', '127.0.0.1');
    } catch (err) {
      assert.match(err.syscall, /Membership|MulticastInterface/);
      assert.strictEqual(typeof err.errno, 'number');
    }
    s.close();
  }));
}

// A multicast datagram comes back to its sender over loopback, when the
// kernel routes it there.
{
  const m = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  m.bind(0, mustCall(() => {
    let joined = true;
    try {
      m.addMembership('239.255.0.77', '127.0.0.1');
      m.setMulticastInterface('127.0.0.1');
      m.setMulticastLoopback(true);
    } catch {
      joined = false;
    }
    if (!joined) return m.close();
    const timer = setTimeout(() => m.close(), 1000);  // no multicast route
    m.on('message', mustCall((msg) => {
      assert.strictEqual(msg.toString(), 'group');
      clearTimeout(timer);
      m.close();
    }, 1));
    m.send('group', m.address().port, '239.255.0.77');
  }));
}

// An abort signal closes the socket, also one aborted before.
{
  const ac = new AbortController();
  const s = dgram.createSocket({ type: 'udp4', signal: ac.signal });
  s.on('close', mustCall());
  s.bind(0, mustCall(() => ac.abort()));
  const done = new AbortController();
  done.abort();
  const t = dgram.createSocket({ type: 'udp4', signal: done.signal });
  t.on('close', mustCall());
  assert.throws(() => t.bind(0), { code: 'ERR_SOCKET_DGRAM_NOT_RUNNING' });
}

// The deprecated private members warn once under DEP0112.
{
  const warnings = [];
  process.on('warning', (w) => warnings.push(w.code));
  const s = dgram.createSocket('udp4');
  assert.strictEqual(s._bindState, 0);
  assert.strictEqual(s._receiving, false);
  assert.ok(s._handle);
  s._healthCheck();
  s.close();
  assert.throws(() => s._healthCheck(), { code: 'ERR_SOCKET_DGRAM_NOT_RUNNING' });
  const handle = dgram._createSocketHandle('127.0.0.1', 0, 'udp4', -1, 0);
  assert.strictEqual(typeof handle.recvStart, 'function');
  handle.close();
  assert.strictEqual(dgram._createSocketHandle('127.0.0.1', 0, 'udp4', 1, 0), -22);
  setImmediate(mustCall(() => assert.deepStrictEqual(warnings, ['DEP0112'])));
}

// A handle given to bind is adopted.
{
  const handle = dgram._createSocketHandle('127.0.0.1', 0, 'udp4', -1, 0);
  const s = dgram.createSocket('udp4');
  s.bind(handle, mustCall(() => {
    const port = s.address().port;
    assert.ok(port > 0);
    s.close();
  }));
}

// Paced sends with raised socket buffers arrive once each, with their
// exact bytes, empty ones included.
for (const [type, address] of families) {
  const total = 2000;
  const payload = (i) => Buffer.alloc(i % 1500, String(i % 10));
  const seen = new Map();
  const r = dgram.createSocket({ type, recvBufferSize: 4 << 20 });
  r.on('message', (msg) => {
    const i = seen.size;
    assert.ok(!seen.has(i));
    assert.ok(msg.equals(payload(i)), `${type}: datagram ${i}`);
    seen.set(i, msg.length);
    if (seen.size === total) r.close();
  });
  r.bind(0, address, mustCall(() => {
    const s = dgram.createSocket({ type, sendBufferSize: 4 << 20 });
    let next = 0;
    s.connect(r.address().port, address, mustCall(function burst() {
      for (let k = 0; k < 20 && next < total; k++) s.send(payload(next++));
      if (next < total) setTimeout(burst, 1);
      else s.close();
    }));
  }));
  process.on('exit', () => assert.strictEqual(seen.size, total, type));
}
