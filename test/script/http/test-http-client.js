'use strict';
// Client requests: the request head, argument errors, agent reuse and
// scheduling, 1xx, upgrade and CONNECT, and failures.

const assert = require('assert');
const http = require('http');
const net = require('net');

// A raw server that records each request head and answers `reply`.
function rawServer(reply = 'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok') {
  const heads = [];
  const server = net.createServer((socket) => {
    let buf = '';
    socket.setEncoding('latin1');
    socket.on('data', (d) => {
      buf += d;
      let end;
      while ((end = buf.indexOf('\r\n\r\n')) !== -1) {
        heads.push(buf.slice(0, end));
        buf = buf.slice(end + 4);
        if (reply === null) socket.destroy();
        else socket.write(reply);
      }
    });
    socket.on('error', () => {});
  });
  server.heads = heads;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function fetchHead(server, options) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.address().port,
                               agent: false, ...options }, (res) => {
      res.resume();
      res.on('end', () => resolve(server.heads.at(-1)));
    });
    req.on('error', reject);
    req.end();
  });
}

(async () => {
  const server = await rawServer();
  const port = server.address().port;

  // [options, expected request line, expected Host header]
  const heads = [
    [{ path: '/a?b' }, 'GET /a?b HTTP/1.1', `127.0.0.1:${port}`],
    [{ method: 'post', path: '/p' }, 'POST /p HTTP/1.1', `127.0.0.1:${port}`],
    [{ setHost: false }, 'GET / HTTP/1.1', undefined],
    [{ headers: { host: 'given' } }, 'GET / HTTP/1.1', 'given'],
    [{ defaultPort: port }, 'GET / HTTP/1.1', '127.0.0.1'],
  ];
  for (const [options, line, host] of heads) {
    const head = await fetchHead(server, options);
    const lines = head.split('\r\n');
    assert.strictEqual(lines[0], line);
    const hostLine = lines.find((l) => /^host:/i.test(l));
    assert.strictEqual(hostLine?.replace(/^host: /i, ''), host, JSON.stringify(options));
  }

  // From a URL string and a URL object, options merged over it.
  for (const input of [`http://localhost:${port}/a?b`, new URL(`http://localhost:${port}/a?b`)]) {
    const head = await new Promise((resolve, reject) => {
      http.get(input, { agent: false, headers: { 'X-Given': 'yes' } }, (res) => {
        res.resume();
        res.on('end', () => resolve(server.heads.at(-1)));
      }).on('error', reject);
    });
    assert.match(head, new RegExp(`^GET /a\\?b HTTP/1.1\r\n`));
    assert.match(head, new RegExp(`\r\nHost: localhost:${port}(\r|$)`));
    assert.match(head, /\r\nX-Given: yes/);
  }
  {
    // The default port is the agent's, so it is left out.
    const req = http.request('http://localhost/x');
    assert.strictEqual(req.getHeader('host'), 'localhost');
    req.on('error', () => {});
    req.destroy();
  }

  // IPv6 hosts go in brackets; the header is built before connecting.
  for (const [host, port, expected] of [['::1', 80, '[::1]'],
                                        ['::1', 8080, '[::1]:8080'],
                                        ['[::1]', 80, '[::1]']]) {
    const req = http.request({ host, port, defaultPort: 80,
                               createConnection: () => new net.Socket() });
    assert.strictEqual(req.getHeader('host'), expected);
    req.on('error', () => {});
    req.destroy();
  }

  // auth becomes a Basic Authorization header.
  const authHead = await fetchHead(server, { auth: 'user:pass' });
  assert.match(authHead, /\r\nAuthorization: Basic dXNlcjpwYXNz/);

  // Argument errors.
  for (const [options, code] of [
    [{ method: 'G T' }, 'ERR_INVALID_HTTP_TOKEN'],
    [{ method: 1 }, 'ERR_INVALID_ARG_TYPE'],
    [{ path: '/a b' }, 'ERR_UNESCAPED_CHARACTERS'],
    [{ path: '/\u2603' }, 'ERR_UNESCAPED_CHARACTERS'],
    [{ protocol: 'https:' }, 'ERR_INVALID_PROTOCOL'],
    [{ host: 1 }, 'ERR_INVALID_ARG_TYPE'],
    [{ agent: {} }, 'ERR_INVALID_ARG_TYPE'],
    [{ maxHeaderSize: -1 }, 'ERR_OUT_OF_RANGE'],
    [{ insecureHTTPParser: 1 }, 'ERR_INVALID_ARG_TYPE'],
  ]) {
    assert.throws(() => http.request({ port, ...options }), { code }, JSON.stringify(options));
  }
  assert.throws(() => http.request({ protocol: 'https:' }),
                { message: 'Protocol "https:" not supported. Expected "http:"' });
  assert.throws(() => new http.Agent({ maxTotalSockets: 0 }), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => new http.Agent({ scheduling: 'x' }), { code: 'ERR_INVALID_ARG_VALUE' });

  // Keep-alive reuse: one socket, later requests reused.
  {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const results = await Promise.all([0, 1, 2].map((i) => new Promise((resolve) => {
      const req = http.get({ host: '127.0.0.1', port, path: `/${i}`, agent }, (res) => {
        res.resume();
        res.on('end', () => resolve([req.reusedSocket, req.socket.localPort]));
      });
    })));
    assert.deepStrictEqual(results.map((r) => r[0]), [false, true, true]);
    assert.strictEqual(new Set(results.map((r) => r[1])).size, 1);
    agent.destroy();
  }

  // A pooled socket carries the same listeners after its 1000th request as
  // after its first, with or without timeouts, and nothing warns.
  {
    const warnings = [];
    const onWarning = (w) => warnings.push(w.message);
    process.on('warning', onWarning);
    const counts = (socket) => Object.fromEntries(
      socket.eventNames().map((name) => [String(name), socket.listenerCount(name)]));
    for (const [agentOptions, requestOptions] of [
      [{}, {}],
      [{ timeout: 5000 }, {}],
      [{}, { timeout: 5000 }],
    ]) {
      const agent = new http.Agent({ keepAlive: true, maxSockets: 1, ...agentOptions });
      let socket;
      let first;
      for (let i = 0; i < 1000; i++) {
        await new Promise((resolve, reject) => {
          http.get({ host: '127.0.0.1', port, agent, ...requestOptions }, (res) => {
            socket = res.socket;
            res.resume();
            res.on('end', resolve);
          }).on('error', reject);
        });
        // The socket returns to the pool on the next tick.
        await new Promise(setImmediate);
        first ??= counts(socket);
      }
      const label = JSON.stringify([agentOptions, requestOptions]);
      assert.strictEqual(agent.freeSockets[Object.keys(agent.freeSockets)[0]][0], socket, label);
      assert.deepStrictEqual(counts(socket), first, label);
      agent.destroy();
    }
    process.removeListener('warning', onWarning);
    assert.deepStrictEqual(warnings, []);
  }

  // fifo takes the oldest free socket, lifo the newest.
  for (const scheduling of ['fifo', 'lifo']) {
    const agent = new http.Agent({ keepAlive: true, scheduling });
    // Two sockets at once, both free afterwards.
    await Promise.all([0, 1].map(() => new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, agent }, (res) => {
        res.resume();
        res.on('end', resolve);
      });
    })));
    await new Promise((r) => setTimeout(r, 50));
    const free = agent.freeSockets[Object.keys(agent.freeSockets)[0]].map((s) => s.localPort);
    const next = await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, agent }, (res) => {
        res.resume();
        resolve(res.socket.localPort);
      });
    });
    assert.strictEqual(next, scheduling === 'fifo' ? free[0] : free.at(-1), scheduling);
    assert.strictEqual(free.length, 2);
    agent.destroy();
  }

  // maxTotalSockets holds a second origin back until a socket closes;
  // maxFreeSockets bounds the idle ones.
  {
    const agent = new http.Agent({ maxTotalSockets: 1 });
    let most = 0;
    const origins = ['127.0.0.1', 'localhost', '127.0.0.1'];
    await Promise.all(origins.map((host) => new Promise((resolve, reject) => {
      http.get({ host, port, agent, family: 4 }, (res) => {
        most = Math.max(most, agent.totalSocketCount);
        res.resume();
        res.on('end', resolve);
      }).on('error', reject);
    })));
    assert.strictEqual(most, 1);
  }
  {
    const agent = new http.Agent({ keepAlive: true, maxFreeSockets: 1 });
    await Promise.all([0, 1, 2].map(() => new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port, agent }, (res) => {
        res.resume();
        res.on('end', resolve);
      });
    })));
    await new Promise((r) => setTimeout(r, 50));
    const free = Object.values(agent.freeSockets).flat();
    assert.strictEqual(free.length, 1);
    assert.strictEqual(agent.totalSocketCount, 1);
    agent.destroy();
  }

  // No answer at all: "socket hang up".
  {
    const silent = await rawServer(null);
    await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port: silent.address().port }, () => {
        assert.fail('no response expected');
      }).on('error', (err) => {
        assert.strictEqual(err.message, 'socket hang up');
        assert.strictEqual(err.code, 'ECONNRESET');
        resolve();
      });
    });
    silent.close();
  }

  // A malformed response is a parse error on the request.
  {
    const bad = await rawServer('HTTP/1.1 2x0 OK\r\n\r\n');
    await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port: bad.address().port, agent: false })
        .on('error', (err) => {
          assert.strictEqual(err.code, 'HPE_INVALID_STATUS');
          assert.match(err.message, /^Parse Error: /);
          assert.strictEqual(err.rawPacket.toString(), 'HTTP/1.1 2x0 OK\r\n\r\n');
          resolve();
        });
    });
    bad.close();
  }

  // Chunk extensions past their bound fail the request, however much the
  // peer would go on sending.
  {
    const ext = await rawServer('HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n' +
                                `2;${'e'.repeat(1 << 20)}`);
    await new Promise((resolve) => {
      http.get({ host: '127.0.0.1', port: ext.address().port, agent: false }, (res) => res.resume())
        .on('error', (err) => {
          assert.strictEqual(err.code, 'HPE_CHUNK_EXTENSIONS_OVERFLOW');
          assert.strictEqual(err.reason, 'Chunk extensions overflow');
          resolve();
        });
    });
    ext.close();
  }

  // 1xx responses are information; the final response follows.
  {
    const early = await rawServer('HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n' +
                                  'HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n');
    const info = [];
    await new Promise((resolve) => {
      const req = http.get({ host: '127.0.0.1', port: early.address().port, agent: false },
                           (res) => { res.resume(); res.on('end', resolve); });
      req.on('information', (i) => info.push([i.statusCode, i.headers.link]));
    });
    assert.deepStrictEqual(info, [[103, '</a>']]);
    early.close();
  }

  // An upgrade hands over the socket with the bytes after the head.
  {
    const up = await rawServer('HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n' +
                               'Connection: Upgrade\r\n\r\nrest');
    await new Promise((resolve) => {
      const req = http.request({ host: '127.0.0.1', port: up.address().port,
                                 headers: { Connection: 'Upgrade', Upgrade: 'x' } });
      req.on('upgrade', (res, socket, head) => {
        assert.strictEqual(res.statusCode, 101);
        assert.strictEqual(head.toString(), 'rest');
        socket.destroy();
        resolve();
      });
      req.end();
    });
    up.close();
  }

  server.close();
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
