'use strict';
// Flags: --expose-internals
// Keep-alive lifetimes from the Keep-Alive header and the options, and the
// headers, body and idle time-outs.

const assert = require('assert');
const { tolva, request, rawServer, onRequests, rejects, withTimeout, sleep } = require('./helpers');
const { Client } = tolva;

// How long after the answer the client keeps the idle connection open.
async function keptFor(keepAlive, options) {
  let answeredAt;
  const extra = keepAlive ? `Keep-Alive: ${keepAlive}\r\n` : '';
  const server = await rawServer((socket) => onRequests(socket, () => {
    socket.write(`HTTP/1.1 200 OK\r\nContent-Length: 1\r\n${extra}\r\nx`);
  }));
  const client = new Client(server.origin, options);
  const closed = new Promise((resolve) => client.on('disconnect', () => resolve(Date.now())));
  await request(client, { path: '/', method: 'GET' });
  answeredAt = Date.now();
  const at = await withTimeout(closed, 8000, `keep-alive ${keepAlive}`);
  await client.close();
  await server.close();
  return at - answeredAt;
}

async function main() {
  // timeout=5 less the 1000 ms threshold; timeout=1 leaves nothing.
  const cases = [
    ['timeout=5', {}, 3900, 4600],
    ['timeout=1', {}, 0, 150],
    ['timeout=2, max=100', { keepAliveTimeoutThreshold: 1500 }, 400, 900],
    ['timeout=100', { keepAliveMaxTimeout: 300 }, 250, 800],
    ['', { keepAliveTimeout: 300 }, 250, 800],
  ];
  const measured = await Promise.all(cases.map(([header, options]) => keptFor(header, options)));
  cases.forEach(([header, options, low, high], i) => {
    assert(measured[i] >= low && measured[i] <= high,
           `${header || 'no header'} ${JSON.stringify(options)}: closed after ${measured[i]} ms`);
  });

  // headersTimeout: no answer at all; bodyTimeout: an answer that stalls.
  {
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      if (head.startsWith('GET /body')) socket.write('HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc');
    }));
    const client = new Client(server.origin, { headersTimeout: 200, bodyTimeout: 200 });
    await rejects(request(client, { path: '/headers', method: 'GET' }),
                  { code: 'TOL_ERR_HEADERS_TIMEOUT', message: 'Headers Timeout Error' }, 'headers');
    await rejects(request(client, { path: '/body', method: 'GET' }),
                  { code: 'TOL_ERR_BODY_TIMEOUT', message: 'Body Timeout Error' }, 'body');
    // A request's own time-outs win over the client's.
    const started = Date.now();
    await rejects(request(client, { path: '/headers', method: 'GET', headersTimeout: 600 }),
                  { code: 'TOL_ERR_HEADERS_TIMEOUT' }, 'own headers timeout');
    assert(Date.now() - started >= 550);
    await client.close();
    await server.close();
  }

  // A consumer that pauses longer than the body time-out is not failed.
  {
    const server = await rawServer((socket) => onRequests(socket, () => {
      socket.write('HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc');
      setTimeout(() => socket.write('def'), 50);
    }));
    const client = new Client(server.origin, { bodyTimeout: 150 });
    let resumeBody;
    const res = await request(client, { path: '/', method: 'GET' }, {
      onHeaders: (code, raw, resume) => { resumeBody = resume; },
      onData: (chunk) => {
        if (chunk.toString() !== 'abc') return true;
        setTimeout(resumeBody, 400);
        return false;
      },
    });
    assert.strictEqual(res.body.toString(), 'abcdef');
    await client.close();
    await server.close();
  }

  // One connection through idle spells longer than the headers time-out:
  // the headers timer left behind while idle ends nothing when it runs
  // out, and armed again for the next request it still fires.
  {
    const server = await rawServer((socket) => onRequests(socket, (head) => {
      if (!head.startsWith('GET /stall')) socket.write('HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok');
    }));
    const client = new Client(server.origin, { headersTimeout: 100, keepAliveTimeout: 2000 });
    for (let i = 0; i < 3; i++) {
      assert.strictEqual((await request(client, { path: '/', method: 'GET' })).body.toString(), 'ok');
      await sleep(250);
    }
    assert.strictEqual(server.connections.length, 1);
    const started = Date.now();
    await rejects(request(client, { path: '/stall', method: 'GET' }),
                  { code: 'TOL_ERR_HEADERS_TIMEOUT' }, 'headers timeout after idle spells');
    assert(Date.now() - started < 1000);
    await client.close();
    await server.close();
  }

  // The idle time-out does not keep the process alive: an idle client
  // with a long keep-alive lets the script end (checked by the exit).
  {
    const server = await rawServer((socket) => onRequests(socket, () => {
      socket.write('HTTP/1.1 200 OK\r\nContent-Length: 0\r\nKeep-Alive: timeout=600\r\n\r\n');
    }));
    const client = new Client(server.origin);
    await request(client, { path: '/', method: 'GET' });
    await sleep(10);
    assert.strictEqual(server.connections.length, 1);
    server.server.unref();
    for (const { socket } of server.connections) socket.unref();
  }
}

withTimeout(main(), 30000, 'time-outs').then(() => console.log('ok'));
