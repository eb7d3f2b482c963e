'use strict';
// Flags: --expose-internals
// Time-outs and ends of connections: keep-alive expiry, server and client
// inactivity time-outs, abort signals, aborts and resets; after each group
// no socket stays open and no parser stays out of the pool or tracked.

const assert = require('assert');
const http = require('http');
const net = require('net');
const { parsers } = require('_http_common');
const { kConnections } = require('_http_server');

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function openSockets() {
  return process._getActiveHandles().filter((h) => h instanceof net.Socket &&
                                                   !h.destroyed && h.remotePort);
}

// After a group: nothing open, every parser back (none tracked, none in
// use beyond the pool's count at the start).
async function settled(server, poolBefore, name) {
  await sleep(50);
  assert.deepStrictEqual(openSockets(), [], `${name}: open sockets`);
  assert.deepStrictEqual(server[kConnections].all(), [], `${name}: tracked parsers`);
  assert(parsers.list.length >= poolBefore, `${name}: parsers not returned`);
  server.close();
}

(async () => {
  // keepAliveTimeout closes an idle kept-alive connection.
  {
    const pool = parsers.list.length;
    const server = http.createServer({ keepAliveTimeout: 100 }, (req, res) => res.end('x'));
    const port = await listen(server);
    const agent = new http.Agent({ keepAlive: true });
    const socketClosed = await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, agent }, (res) => {
        assert.strictEqual(res.headers['keep-alive'], 'timeout=0');
        res.resume();
        const started = Date.now();
        res.socket.on('close', () => resolve(Date.now() - started));
      });
    });
    assert(socketClosed >= 80 && socketClosed < 2000, `${socketClosed} ms`);
    await settled(server, pool, 'keep-alive');
  }

  // A slow answer on a kept-alive connection outlives the keep-alive
  // time-out: that time-out applies between requests only.
  {
    const pool = parsers.list.length;
    const server = http.createServer({ keepAliveTimeout: 100 }, (req, res) => {
      if (req.url === '/slow') setTimeout(() => res.end('slow'), 300);
      else res.end('fast');
    });
    const port = await listen(server);
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const fetch = (path) => new Promise((resolve, reject) => {
      const req = http.get({ host: '127.0.0.1', port, path, agent }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { body += d; });
        res.on('end', () => resolve([body, req.reusedSocket]));
      });
      req.on('error', reject);
    });
    assert.deepStrictEqual(await fetch('/'), ['fast', false]);
    assert.deepStrictEqual(await fetch('/slow'), ['slow', true]);
    assert.deepStrictEqual(await fetch('/slow'), ['slow', true]);
    agent.destroy();
    await settled(server, pool, 'slow keep-alive');
  }

  // The server's inactivity time-out: 'timeout' on the server, or the
  // socket destroyed when nobody listens.
  {
    const pool = parsers.list.length;
    const server = http.createServer(() => {});
    server.setTimeout(100);
    let timeouts = 0;
    server.on('timeout', (socket) => { timeouts++; socket.destroy(); });
    const port = await listen(server);
    await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, agent: false }).on('error', (err) => {
        assert.strictEqual(err.code, 'ECONNRESET');
        resolve();
      });
    });
    assert.strictEqual(timeouts, 1);
    await settled(server, pool, 'server timeout');
  }

  // The client's timeout option, and an abort signal.
  {
    const pool = parsers.list.length;
    const server = http.createServer(() => {});
    const port = await listen(server);
    await new Promise((resolve) => {
      const req = http.get({ host: '127.0.0.1', port, agent: false, timeout: 50 });
      req.on('timeout', () => req.destroy(new Error('gave up')));
      req.on('error', (err) => {
        assert.strictEqual(err.message, 'gave up');
        resolve();
      });
    });
    const controller = new AbortController();
    await new Promise((resolve) => {
      const req = http.get({ host: '127.0.0.1', port, agent: false, signal: controller.signal });
      req.on('socket', () => setTimeout(() => controller.abort(), 20));
      req.on('error', (err) => {
        assert.strictEqual(err.name, 'AbortError');
        resolve();
      });
    });
    await sleep(50);
    server.closeAllConnections();
    await settled(server, pool, 'client timeout');
  }

  // A response destroyed halfway, and a client reset mid-request.
  {
    const pool = parsers.list.length;
    const server = http.createServer((req, res) => {
      if (req.url === '/half') {
        res.write('part');
        setTimeout(() => res.destroy(), 20);
      }
    });
    const port = await listen(server);
    await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, path: '/half', agent: false }, (res) => {
        res.on('data', () => {});
        res.on('aborted', () => {});
        res.on('error', (err) => {
          assert.strictEqual(err.code, 'ECONNRESET');
          assert.strictEqual(res.aborted, true);
          resolve();
        });
      });
    });
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.write('POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc');
      setTimeout(() => socket.resetAndDestroy(), 20);
    });
    socket.on('error', () => {});
    await new Promise((resolve) => socket.on('close', resolve));
    await settled(server, pool, 'resets');
  }
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
