'use strict';
// Flags: --expose-internals
// The client's main paths against a scripted server: keep-alive reuse,
// pipelining (answers go to their own requests, in order), what may be
// written behind running requests, 'drain', re-sending after a dropped
// connection, request and response bodies, HEAD, trailers, upgrades,
// aborts, maxRequestsPerClient, Pool and Agent over clients, and the ways
// of connecting.

const assert = require('assert');
const crypto = require('crypto');
const { Readable } = require('stream');
const { Blob } = require('buffer');
const { tolva, request, rawServer, onRequests, rejects, withTimeout, sleep } = require('./helpers');
const { Client, Pool, Agent } = tolva;

const ok = (body, extra = '') =>
  `HTTP/1.1 200 OK\r\nContent-Length: ${Buffer.byteLength(body)}\r\n${extra}\r\n${body}`;
const pathOf = (head) => head.split(' ')[1];
const methodOf = (head) => head.split(' ')[0];

// Answers each request with its own path, echoing a counted body's hash.
function echo(socket) {
  onRequests(socket, (head) => {
    const body = head.slice(head.indexOf('\r\n\r\n') + 4);
    socket.write(ok(`${methodOf(head)} ${pathOf(head)} ${body.length}`));
  });
}

async function main() {
  // Keep-alive: sequential requests share one connection.
  {
    const server = await rawServer(echo);
    const client = new Client(server.origin);
    for (let i = 0; i < 3; i++) {
      const res = await request(client, { path: `/${i}`, method: 'GET' });
      assert.strictEqual(res.body.toString(), `GET /${i} 0`);
    }
    assert.strictEqual(server.connections.length, 1);
    await client.close();
    await server.close();
  }

  // Pipelining: three heads arrive before any answer; five answers in order.
  {
    const server = await rawServer((socket) => {
      const heads = [];
      let batched = false;
      onRequests(socket, (head) => {
        heads.push(head);
        if (batched || heads.length === 3) {
          batched = true;
          for (const h of heads.splice(0)) socket.write(ok(pathOf(h)));
        }
      });
    });
    const client = new Client(server.origin, { pipelining: 3 });
    const results = await withTimeout(Promise.all([0, 1, 2, 3, 4].map((i) =>
      request(client, { path: `/${i}`, method: 'GET' }))), 5000, 'pipelining');
    assert.deepStrictEqual(results.map((r) => r.body.toString()), ['/0', '/1', '/2', '/3', '/4']);
    assert.strictEqual(server.connections.length, 1);
    await client.close();
    await server.close();
  }

  // Behind a running request: another GET is written, a POST, a streamed
  // body and an upgrade wait until nothing runs.
  {
    for (const [second, writtenEarly] of [
      [{ path: '/b', method: 'GET' }, true],
      [{ path: '/b', method: 'POST', body: 'x' }, false],
      [{ path: '/b', method: 'GET', idempotent: true, body: Readable.from(['x']) }, false],
    ]) {
      let release;
      const seen = [];
      const server = await rawServer((socket) => onRequests(socket, (head) => {
        seen.push(pathOf(head));
        if (pathOf(head) === '/a') release = () => socket.write(ok('a'));
        else socket.write(ok('b'));
      }));
      const client = new Client(server.origin, { pipelining: 4 });
      const first = request(client, { path: '/a', method: 'GET' });
      const other = request(client, second);
      await sleep(100);
      assert.deepStrictEqual(seen, writtenEarly ? ['/a', '/b'] : ['/a'], JSON.stringify(second.method));
      release();
      await Promise.all([first, other]);
      assert.deepStrictEqual(seen, ['/a', '/b']);
      await client.close();
      await server.close();
    }
  }

  // 'drain': a busy client asks the caller to wait and says when to go on.
  {
    const server = await rawServer(echo);
    const client = new Client(server.origin, { pipelining: 2 });
    await request(client, { path: '/warm', method: 'GET' });
    const returns = [];
    const done = [];
    for (let i = 0; i < 3; i++) {
      done.push(request(client, { path: `/${i}`, method: 'GET' }, { returned: (r) => returns.push(r) }));
    }
    assert.deepStrictEqual(returns, [true, false, false]);
    let drained = 0;
    client.on('drain', (origin, targets) => {
      assert.strictEqual(origin.origin, server.origin);
      assert.deepStrictEqual(targets, [client]);
      drained++;
    });
    await Promise.all(done);
    await sleep(10);
    assert(drained >= 1, 'no drain');
    await client.close();
    await server.close();
  }

  // A connection dropped with pipelined requests in flight: the answered
  // one is not sent again, the first unanswered fails, the rest go out on
  // a new connection.
  {
    const seen = [];
    const server = await rawServer((socket, state) => {
      const index = server.connections.length;
      let count = 0;
      onRequests(socket, (head) => {
        seen.push(`${index}${pathOf(head)}`);
        if (index === 1 && ++count === 1) socket.write(ok('first'));
        else if (index === 1 && count === 3) socket.destroy();
        else if (index > 1) socket.write(ok(pathOf(head)));
      });
    });
    const client = new Client(server.origin, { pipelining: 3 });
    const disconnects = [];
    client.on('disconnect', (origin, targets, err) => disconnects.push(err.code));
    const outcomes = await Promise.allSettled(['/1', '/2', '/3'].map((path) =>
      request(client, { path, method: 'GET' })));
    assert.strictEqual(outcomes[0].value.body.toString(), 'first');
    assert.strictEqual(outcomes[1].status, 'rejected');
    assert.strictEqual(outcomes[1].reason.code, 'TOL_ERR_SOCKET');
    assert.strictEqual(outcomes[2].value.body.toString(), '/3');
    assert.deepStrictEqual(seen, ['1/1', '1/2', '1/3', '2/3']);
    assert.deepStrictEqual(disconnects, ['TOL_ERR_SOCKET']);
    await client.close();
    await server.close();
  }

  // A server that ends an idle kept-alive connection: the next request
  // simply connects again.
  {
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      socket.end(ok(pathOf(head)));
    }));
    const client = new Client(server.origin);
    for (const path of ['/x', '/y']) {
      assert.strictEqual((await request(client, { path, method: 'GET' })).body.toString(), path);
      await sleep(20);
    }
    assert.strictEqual(server.connections.length, 2);
    await client.close();
    await server.close();
  }

  // pipelining 0: no keep-alive at all.
  {
    const heads = [];
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      heads.push(head);
      socket.write(ok('z'));
    }));
    const client = new Client(server.origin, { pipelining: 0 });
    await request(client, { path: '/', method: 'GET' });
    await request(client, { path: '/', method: 'GET' });
    assert.match(heads[0], /\r\nconnection: close\r\n/);
    assert.strictEqual(server.connections.length, 2);
    await client.close();
    await server.close();
  }

  // Request bodies of every kind arrive whole, counted or chunked.
  {
    const received = [];
    const server = await rawServer((socket, state) => {
      socket.on('data', () => {
        const text = state.received;
        const end = text.indexOf('\r\n\r\n');
        if (end === -1) return;
        const head = text.slice(0, end);
        let body = text.slice(end + 4);
        const length = /content-length: (\d+)/.exec(head);
        if (length) {
          if (body.length < Number(length[1])) return;
        } else if (/transfer-encoding: chunked/.test(head)) {
          if (!body.endsWith('\r\n0\r\n\r\n')) return;
          let out = '';
          let rest = body;
          while (true) {
            const line = rest.indexOf('\r\n');
            const size = parseInt(rest.slice(0, line), 16);
            if (size === 0) break;
            out += rest.slice(line + 2, line + 2 + size);
            rest = rest.slice(line + 4 + size);
          }
          body = out;
        }
        received.push({ framing: length ? 'length' : 'chunked', body });
        state.received = '';
        socket.write(ok('done'));
      });
    });
    const client = new Client(server.origin);
    const big = crypto.randomBytes(3 << 20).toString('latin1');
    const bodies = [
      ['buffer', Buffer.from('abc'), 'length', 'abc'],
      ['typed array', new Uint8Array([104, 105]), 'length', 'hi'],
      ['stream', Readable.from([Buffer.from('ab'), Buffer.from('cd')]), 'chunked', 'abcd'],
      ['iterable', [Buffer.from('it'), 'er'], 'chunked', 'iter'],
      ['async iterable', (async function* () { yield 'as'; yield Buffer.from('ync'); })(), 'chunked', 'async'],
      ['large stream', Readable.from([Buffer.from(big, 'latin1')]), 'chunked', big],
      ['blob', new Blob(['bl', 'ob']), 'length', 'blob'],
    ];
    const sent = [];
    for (const [name, body, framing, text] of bodies) {
      received.length = 0;
      await request(client, { path: '/', method: 'POST', body }, { onRequestSent: () => sent.push(name) });
      assert.deepStrictEqual(received.map((r) => r.framing), [framing], name);
      assert.strictEqual(received[0].body, text, name);
    }
    assert.deepStrictEqual(sent, bodies.map(([name]) => name));
    await client.close();
    await server.close();
  }

  // Response framings: chunked with trailers, HEAD with a Content-Length,
  // an answer read to the end of the connection, 204.
  {
    const answers = {
      '/chunked': 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\nX-T: 1\r\n\r\n',
      '/head': 'HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n',
      '/eof': 'HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end',
      '/204': 'HTTP/1.1 204 No Content\r\n\r\n',
    };
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      const answer = answers[pathOf(head)];
      if (pathOf(head) === '/eof') socket.end(answer);
      else socket.write(answer);
    }));
    const client = new Client(server.origin);
    const chunked = await request(client, { path: '/chunked', method: 'GET' });
    assert.deepStrictEqual([chunked.body.toString(), chunked.trailers], ['abcde', { 'x-t': '1' }]);
    const head = await request(client, { path: '/head', method: 'HEAD' });
    assert.deepStrictEqual([head.statusCode, head.body.length], [200, 0]);
    const eof = await request(client, { path: '/eof', method: 'GET' });
    assert.strictEqual(eof.body.toString(), 'until the end');
    const empty = await request(client, { path: '/204', method: 'GET' });
    assert.deepStrictEqual([empty.statusCode, empty.statusText, empty.body.length], [204, 'No Content', 0]);
    await client.close();
    await server.close();
  }

  // A paused consumer gets the rest after resume, the bytes unchanged.
  {
    const body = crypto.randomBytes(1 << 20);
    const server = await rawServer((socket) => onRequests(socket, () => {
      socket.write(`HTTP/1.1 200 OK\r\nContent-Length: ${body.length}\r\n\r\n`);
      socket.write(body);
    }));
    const client = new Client(server.origin);
    let resumeFn;
    let pauses = 0;
    const res = await request(client, { path: '/', method: 'GET' }, {
      onHeaders: (code, raw, resume) => { resumeFn = resume; return true; },
      onData: () => {
        pauses++;
        setTimeout(resumeFn, 1);
        return false;
      },
    });
    assert(pauses > 1);
    assert(res.body.equals(body));
    await client.close();
    await server.close();
  }

  // Upgrade: the socket is handed over with the bytes after the answer.
  {
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      assert.match(head, /\r\nconnection: upgrade\r\nupgrade: echo\r\n/);
      socket.write('HTTP/1.1 101 Switching Protocols\r\nConnection: upgrade\r\nUpgrade: echo\r\n\r\nhello');
      socket.on('data', (d) => socket.write(d));
    }));
    const client = new Client(server.origin);
    const upgraded = await new Promise((resolve, reject) => client.dispatch(
      { path: '/', method: 'GET', upgrade: 'echo' }, {
        onConnect() {}, onHeaders() {}, onData() {}, onComplete() {}, onError: reject,
        onUpgrade: (statusCode, headers, socket) => resolve({ statusCode, socket }),
      }));
    assert.strictEqual(upgraded.statusCode, 101);
    const first = await new Promise((resolve) => upgraded.socket.once('data', resolve));
    assert.strictEqual(first.toString(), 'hello');
    upgraded.socket.write('again');
    const echoed = await new Promise((resolve) => upgraded.socket.once('data', resolve));
    assert.strictEqual(echoed.toString(), 'again');
    upgraded.socket.destroy();
    await client.close();
    await server.close();
  }

  // Aborting through onConnect's abort, and maxRequestsPerClient.
  {
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      if (pathOf(head) !== '/never') socket.write(ok('x'));
    }));
    const client = new Client(server.origin, { maxRequestsPerClient: 2 });
    let abort;
    const pending = request(client, { path: '/never', method: 'GET' }, { onConnect: (a) => { abort = a; } });
    await sleep(50);
    abort();
    await rejects(pending, { name: 'AbortError', code: 'TOL_ERR_ABORTED' }, 'abort');
    for (let i = 0; i < 4; i++) await request(client, { path: '/', method: 'GET' });
    // /never on the first connection; on the second two requests and the
    // one past the limit, after which it closes; the fourth on a third.
    assert.strictEqual(server.connections.length, 3);
    await client.close();
    await server.close();
  }

  // Pool spreads concurrent requests over up to `connections` clients;
  // Agent keeps one dispatcher per origin and forwards its events.
  {
    let release = [];
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      release.push(() => socket.write(ok(pathOf(head))));
    }));
    const pool = new Pool(server.origin, { connections: 2 });
    const all = [1, 2, 3, 4].map((i) => request(pool, { path: `/${i}`, method: 'GET' }));
    await sleep(100);
    assert.strictEqual(server.connections.length, 2);
    while (release.length || server.connections.length < 2) {
      for (const r of release.splice(0)) r();
      await sleep(20);
    }
    const bodies = (await Promise.all(all)).map((r) => r.body.toString()).sort();
    assert.deepStrictEqual(bodies, ['/1', '/2', '/3', '/4']);
    await pool.close();

    release = [];
    const agent = new Agent({ connections: 1 });
    const events = [];
    agent.on('connect', (origin, targets) => {
      events.push(['connect', origin.origin, targets.length, targets[0] === agent,
                   targets[1] instanceof Client]);
    });
    const a = request(agent, { origin: server.origin, path: '/a', method: 'GET' });
    await sleep(50);
    for (const r of release.splice(0)) r();
    await a;
    assert.deepStrictEqual(events, [['connect', server.origin, 2, true, true]]);
    await agent.close();
    await server.close();
  }

  // Redirects followed by an Agent given maxRedirections, up to the limit.
  {
    const seen = [];
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      const [method, target] = head.split(' ');
      seen.push(`${method} ${target}`);
      const hop = Number(target.slice(1));
      if (hop < 3) {
        socket.write(`HTTP/1.1 ${hop === 1 ? 303 : 302} Found\r\nLocation: /${hop + 1}\r\nContent-Length: 4\r\n\r\nnope`);
      } else {
        socket.write(ok('arrived'));
      }
    }));
    const agent = new Agent({ maxRedirections: 3 });
    const res = await request(agent, { origin: server.origin, path: '/0', method: 'POST', body: 'b' });
    assert.deepStrictEqual([res.statusCode, res.body.toString()], [200, 'arrived']);
    assert.deepStrictEqual(seen, ['POST /0', 'POST /1', 'GET /2', 'GET /3']);
    const limited = await request(agent, { origin: server.origin, path: '/0', method: 'GET', maxRedirections: 1 });
    assert.deepStrictEqual([limited.statusCode, limited.headers.location], [303, '/2']);
    await agent.close();
    // A Client follows redirects within its own origin only.
    const client = new Client(server.origin, { maxRedirections: 5 });
    seen.length = 0;
    assert.strictEqual((await request(client, { path: '/1', method: 'GET' })).body.toString(), 'arrived');
    assert.deepStrictEqual(seen, ['GET /1', 'GET /2', 'GET /3']);
    const away = await rawServer((socket) => onRequests(socket, () => {
      socket.write(`HTTP/1.1 307 Moved\r\nLocation: ${server.origin}/3\r\nContent-Length: 0\r\n\r\n`);
    }));
    const stays = new Client(away.origin, { maxRedirections: 5 });
    assert.strictEqual((await request(stays, { path: '/', method: 'GET' })).statusCode, 307);
    await Promise.all([client.close(), stays.close()]);
    await away.close();
    await server.close();
  }

  // Connecting: a refused connection fails what waits and says so; a Unix
  // socket and a local address; https with and without trust in the server.
  {
    const free = await rawServer(() => {});
    const refusedOrigin = free.origin;
    await free.close();
    const client = new Client(refusedOrigin);
    const errors = [];
    client.on('connectionError', (origin, targets, err) => errors.push(err.code));
    const outcomes = await Promise.allSettled([1, 2].map(() => request(client, { path: '/', method: 'GET' })));
    assert.deepStrictEqual(outcomes.map((o) => o.reason && o.reason.code), ['ECONNREFUSED', 'ECONNREFUSED']);
    assert.deepStrictEqual(errors, ['ECONNREFUSED']);
    await client.close();

    const { root } = require('../common').tempTree('fetch-net-unix-');
    const socketPath = `${root}/http.sock`;
    const unix = require('net').createServer((socket) => echo(socket));
    await new Promise((resolve) => unix.listen(socketPath, resolve));
    const viaPath = new Client('http://localhost', { socketPath });
    assert.strictEqual((await request(viaPath, { path: '/u', method: 'GET' })).body.toString(), 'GET /u 0');
    await viaPath.close();
    unix.close();

    const server = await rawServer(echo);
    const local = new Client(server.origin, { localAddress: '127.0.0.1' });
    await request(local, { path: '/', method: 'GET' });
    assert.strictEqual(server.connections[0].socket.remoteAddress, '127.0.0.1');
    await local.close();
    await server.close();

    // An IPv6 origin, where the host has a loopback address for it.
    const v6 = require('net').createServer(echo);
    const listening = await new Promise((resolve) => {
      v6.once('error', () => resolve(false)).listen(0, '::1', () => resolve(true));
    });
    if (listening) {
      const client6 = new Client(`http://[::1]:${v6.address().port}`);
      assert.strictEqual((await request(client6, { path: '/6', method: 'GET' })).body.toString(), 'GET /6 0');
      await client6.close();
      v6.close();
    }

    // https: a TLS server whose certificate the client is told to trust.
    const { makeCA, makeLeaf } = require('../tls/pki');
    const ca = makeCA('fetch-ca', 'ec');
    const leaf = makeLeaf('fetch-leaf', 'fetch-ca',
                          { type: 'ec', ext: ['subjectAltName=DNS:localhost'] });
    const tlsServer = require('tls').createServer({ key: leaf.key, cert: leaf.pem }, echo);
    await new Promise((resolve) => tlsServer.listen(0, '127.0.0.1', resolve));
    const secure = new Client(`https://localhost:${tlsServer.address().port}`,
                              { connect: { ca: ca.pem, host: '127.0.0.1' } });
    for (let i = 0; i < 2; i++) {
      const res = await request(secure, { path: `/s${i}`, method: 'GET' });
      assert.strictEqual(res.body.toString(), `GET /s${i} 0`);
    }
    await secure.close();
    const untrusted = new Client(`https://localhost:${tlsServer.address().port}`);
    await rejects(request(untrusted, { path: '/', method: 'GET' }),
                  { code: 'UNABLE_TO_VERIFY_LEAF_SIGNATURE' }, 'untrusted https');
    await untrusted.close();
    tlsServer.close();
  }
}

withTimeout(main(), 50000, 'client tests').then(() => console.log('ok'));
