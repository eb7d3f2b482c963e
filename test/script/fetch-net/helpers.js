'use strict';
// Shared by the network-layer tests: the library's internals, a request
// through any dispatcher as a promise, scripted raw servers and bounded
// waits (nothing here may hang a test).

const assert = require('assert');
const net = require('net');

require('internal/deps/tolva/tolva');
const tolva = globalThis[Symbol.for('tolva.internals')];

// Dispatches and collects the answer: { statusCode, statusText, headers
// (lower-case names, joined values), body, trailers }. `events` may watch
// or steer the handler calls; collect: false keeps no body.
function request(dispatcher, opts, events = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let statusCode;
    let statusText;
    let headers;
    const ret = dispatcher.dispatch(opts, {
      onConnect(abort) { if (events.onConnect) events.onConnect(abort); },
      onHeaders(code, raw, resume, text) {
        statusCode = code;
        statusText = text;
        headers = toObject(raw);
        return events.onHeaders ? events.onHeaders(code, raw, resume) : true;
      },
      onData(chunk) {
        if (events.collect !== false) chunks.push(Buffer.from(chunk));
        return events.onData ? events.onData(chunk) : true;
      },
      onComplete(trailers) {
        resolve({ statusCode, statusText, headers, body: Buffer.concat(chunks),
                  trailers: toObject(trailers) });
      },
      onError: reject,
      onUpgrade: events.onUpgrade,
      onBodySent: events.onBodySent,
      onRequestSent: events.onRequestSent,
    });
    if (events.returned) events.returned(ret);
  });
}

function toObject(raw) {
  const out = {};
  for (let i = 0; i < raw.length; i += 2) {
    const key = raw[i].toString('latin1').toLowerCase();
    const value = raw[i + 1].toString('latin1');
    out[key] = key in out ? `${out[key]}, ${value}` : value;
  }
  return out;
}

// A net server on 127.0.0.1 that gives every connection to `onConnection`
// (socket, state) and records what each connection received.
async function rawServer(onConnection) {
  const connections = [];
  const server = net.createServer((socket) => {
    const state = { received: '', socket };
    connections.push(state);
    socket.on('data', (chunk) => { state.received += chunk.toString('latin1'); });
    socket.on('error', () => {});
    onConnection(socket, state);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const close = () => {
    for (const { socket } of connections) socket.destroy();
    return new Promise((resolve) => server.close(resolve));
  };
  return { server, origin, connections, close };
}

// Calls `fn` with the request text each time a full request head (and
// its counted or chunked body) has arrived on `socket`.
function onRequests(socket, fn) {
  let buffered = '';
  socket.on('data', (chunk) => {
    buffered += chunk.toString('latin1');
    while (true) {
      const end = buffered.indexOf('\r\n\r\n');
      if (end === -1) return;
      const head = buffered.slice(0, end);
      const length = /\r\ncontent-length: (\d+)/i.exec(head);
      let total = end + 4 + (length ? Number(length[1]) : 0);
      if (/\r\ntransfer-encoding: chunked/i.test(head)) {
        const last = buffered.indexOf('\r\n0\r\n\r\n', end + 2);
        if (last === -1) return;
        total = last + 7;
      }
      if (buffered.length < total) return;
      const text = buffered.slice(0, total);
      buffered = buffered.slice(total);
      fn(text);
    }
  });
}

function withTimeout(promise, ms, name) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`${name}: no outcome within ${ms} ms`)), ms);
    }),
  ]);
}

async function rejects(promise, check, name) {
  const err = await withTimeout(promise.then(
    () => assert.fail(`${name}: resolved`), (e) => e), 10000, name);
  for (const [key, value] of Object.entries(check)) {
    assert.strictEqual(err[key], value, `${name}: ${key} of ${err.stack}`);
  }
  return err;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A port that was free a moment ago, for peers that cannot pick their own.
function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Waits (at most 5 s, and while `alive()`) until 127.0.0.1:port accepts.
async function waitForPort(port, alive = () => true) {
  for (let i = 0; i < 100 && alive(); i++) {
    const up = await new Promise((resolve) => {
      net.connect(port, '127.0.0.1')
        .on('connect', function() { this.destroy(); resolve(true); })
        .on('error', () => resolve(false));
    });
    if (up) return true;
    await sleep(50);
  }
  return false;
}

function findProgram(name) {
  const { spawnSync } = require('child_process');
  const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'latin1' });
  return found.status === 0 ? found.stdout.trim() : null;
}

module.exports = {
  tolva, request, toObject, rawServer, onRequests, withTimeout, rejects, sleep, freePort,
  findProgram, waitForPort,
};

// Starts Debian's nginx on 127.0.0.1 with `servers` (server blocks with
// the listen line left out, one port each) serving `root`; resolves with
// the origins and a stop function, or null when nginx is missing.
async function startNginx(root, servers) {
  const fs = require('fs');
  const path = require('path');
  const { spawn } = require('child_process');
  const nginx = findProgram('nginx') || (fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : null);
  if (nginx === null) return null;
  // Workers may run as another user: everything they read must be open.
  fs.chmodSync(root, 0o755);
  const ports = [];
  for (let i = 0; i < servers.length; i++) ports.push(await freePort());
  const conf = `daemon off;
worker_processes 1;
pid ${root}/nginx.pid;
error_log ${root}/nginx-error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path ${root};
  proxy_temp_path ${root};
  fastcgi_temp_path ${root};
  uwsgi_temp_path ${root};
  scgi_temp_path ${root};
  root ${root}/www;
${servers.map((body, i) => `  server {\n    listen 127.0.0.1:${ports[i]};\n${body}\n  }`).join('\n')}
}
`;
  fs.writeFileSync(path.join(root, 'nginx.conf'), conf);
  const child = spawn(nginx, ['-c', path.join(root, 'nginx.conf'), '-p', root,
                              '-e', path.join(root, 'nginx-error.log')],
                      { stdio: ['ignore', 'ignore', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const stop = () => {
    child.kill();
    return withTimeout(exited, 5000, 'nginx stop');
  };
  if (!await waitForPort(ports[ports.length - 1], () => child.exitCode === null)) {
    await stop().catch(() => {});
    throw new Error(`nginx did not start: ${fs.readFileSync(path.join(root, 'nginx-error.log'), 'latin1')}`);
  }
  return { origins: ports.map((port) => `http://127.0.0.1:${port}`), stop };
}

module.exports.startNginx = startNginx;
