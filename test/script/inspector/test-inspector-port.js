'use strict';
// The debugging port from the command line, from the inspector module and
// from SIGUSR1: the address each form listens on, the publish flags, a port
// already taken, the discovery documents answered while the main thread is
// blocked, and closing and reopening the port.

const assert = require('assert');
const { execFileSync, spawn, spawnSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const inspector = require('inspector');
const net = require('net');
const { mustCall } = require('../common');

const listening = /^Debugger listening on ws:\/\/(.+):(\d+)\/([0-9a-f-]{36})$/mg;

function run(args) {
  const child = spawnSync(process.execPath, [...args, '-e', 'console.log("ran")'],
                          { encoding: 'utf8', timeout: 20000 });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stdout, 'ran\n');
  return child.stderr;
}

// Option forms: where each listens, and what it prints.
const forms = [
  { args: ['--inspect=0'], hosts: ['127.0.0.1'] },
  { args: ['--inspect=127.0.0.1:0'], hosts: ['127.0.0.1'] },
  { args: ['--inspect-port=0', '--inspect'], hosts: ['127.0.0.1'] },
  { args: ['--inspect', '--inspect-port=127.0.0.1:0'], hosts: ['127.0.0.1'] },
  { args: ['--inspect=0', '--inspect-publish-uid=stderr,http'], hosts: ['127.0.0.1'] },
  // No server without --inspect; none printed without stderr publishing.
  { args: ['--inspect-port=0'], hosts: [] },
  { args: ['--inspect=0', '--inspect-publish-uid=http'], hosts: [] },
];
for (const { args, hosts } of forms) {
  const stderr = run(args);
  const found = [...stderr.matchAll(listening)];
  assert.deepStrictEqual(found.map((m) => m[1]), hosts, `${args}: ${stderr}`);
  for (const m of found) assert.notStrictEqual(m[2], '0');
  assert.strictEqual(/For help, see: /.test(stderr), hosts.length > 0, stderr);
}

// An IPv6 address is written in brackets (where this machine has IPv6).
{
  const stderr = run(['--inspect=[::1]:0']);
  if (!/^Starting inspector on ::1:0 failed/m.test(stderr))
    assert.match(stderr, /^Debugger listening on ws:\/\/\[::1\]:[1-9]\d*\//m);
}

// Every address a name resolves to gets a socket, one line each, with the
// name as given.
{
  const stderr = run(['--inspect=localhost:0']);
  const found = [...stderr.matchAll(listening)];
  assert.ok(found.length >= 1, stderr);
  for (const m of found) assert.strictEqual(m[1], 'localhost');
}

// A port that is taken: the reason is printed and the script still runs.
const taken = net.createServer().listen(0, '127.0.0.1', mustCall(() => {
  const { port } = taken.address();
  const stderr = run([`--inspect=127.0.0.1:${port}`]);
  assert.match(stderr,
               new RegExp(`^Starting inspector on 127\\.0\\.0\\.1:${port} failed: address already in use$`, 'm'));
  taken.close();
  inProcess();
}));

function getJson(port, path) {
  return JSON.parse(execFileSync('curl', ['-s', '--max-time', '10',
                                          `http://127.0.0.1:${port}${path}`],
                                 { encoding: 'utf8' }));
}

function inProcess() {
  assert.strictEqual(inspector.url(), undefined);
  inspector.open(0);
  assert.throws(() => inspector.open(0), { code: 'ERR_INSPECTOR_ALREADY_ACTIVATED' });
  const url = inspector.url();
  const [, host, port, id] = /^ws:\/\/(.+):(\d+)\/(.+)$/.exec(url);
  assert.strictEqual(host, '127.0.0.1');
  assert.strictEqual(process.debugPort, Number(port));

  // curl runs while this thread waits for it: the port's own thread answers.
  const [target] = getJson(port, '/json/list');
  assert.strictEqual(target.id, id);
  assert.strictEqual(target.webSocketDebuggerUrl, url);
  assert.strictEqual(target.url, `file://${fs.realpathSync(__filename)}`);
  assert.strictEqual(getJson(port, '/json/version')['Protocol-Version'], '1.1');

  inspector.close();
  assert.strictEqual(inspector.url(), undefined);
  net.connect(Number(port), '127.0.0.1').on('error', mustCall((err) => {
    assert.strictEqual(err.code, 'ECONNREFUSED');
    // Opened again: a new server with a new target id.
    inspector.open(0);
    assert.notStrictEqual(inspector.url(), url);
    http.get(inspector.url().replace('ws:', 'http:').replace(/\/[^/]+$/, '/json'),
             mustCall((res) => {
               assert.strictEqual(res.statusCode, 200);
               res.resume();
               res.on('end', mustCall(() => {
                 inspector.close();
                 signal();
               }));
             }));
  }));
}

// SIGUSR1 opens the port of --inspect-port in a running process.
function signal() {
  const child = spawn(process.execPath, [
    '--inspect-port=0', '-e',
    'process.stdout.write("up\\n"); setInterval(() => {}, 1000)',
  ]);
  let stderr = '';
  child.stdout.once('data', mustCall(() => process.kill(child.pid, 'SIGUSR1')));
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    if (/For help, see: /.test(stderr)) child.kill();
  });
  child.on('exit', mustCall(() => {
    assert.match(stderr, /^Debugger listening on ws:\/\/127\.0\.0\.1:[1-9]\d*\//m);
  }));
}
