'use strict';

// Calls every public function, method and accessor of every builtin module
// (and of the prototypes of the classes they export) with arguments drawn
// from a table of hostile values. A script must never be able to abort the
// process, hang it or trip a native check this way: coded errors and odd
// results are fine, a signal or a fatal error is a fault.
//
//   vorn api_fuzz.js [--seed N] [--calls N] [--one K] [--from K] [--log FILE]
//                    [--scope newer]
//
// `--scope newer` narrows the targets to http, fetch, zlib, crypto, url,
// dgram, readline, vm and web streams, calls their methods on live
// instances made by factories as well, and adds requests to hostile peers
// on loopback that answer with broken HTTP.
//
// The calls are numbered; each is written to the log (stderr by default)
// before it is made, so the last line names the call that brought the
// process down, and `--one K` with the same seed makes only that call.
// Work happens in a scratch directory; the process exits once the calls are
// made, whatever they left pending.

const fs = require('fs');
const os = require('os');
const path = require('path');

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i === -1 ? fallback : args[i + 1];
}
const seed = Number(option('--seed', 1));
const callCount = Number(option('--calls', 2000));
const only = option('--one', undefined) === undefined ? -1 : Number(option('--one'));
// The first call made: earlier ones are drawn but skipped, to narrow down
// which of a run's calls leaves the state a later one trips on.
const from = Number(option('--from', 0));
const logFile = option('--log', undefined);
const scope = option('--scope', 'all');

// A small deterministic generator, so that a seed replays exactly.
let state = (seed * 2654435761) >>> 0 || 1;
function random() {
  state ^= state << 13; state >>>= 0;
  state ^= state >>> 17;
  state ^= state << 5; state >>>= 0;
  return state / 0x100000000;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-api-fuzz-'));
process.chdir(scratch);
fs.writeFileSync('file', 'content');
fs.mkdirSync('dir');

// Names resolve to loopback only.
require('dns').setServers(['127.0.0.1']);

function throwing(name) {
  return () => { throw new Error(`hostile ${name}`); };
}

// The hostile values. Functions build them fresh, so that one call cannot
// change what the next one receives.
const hostile = [
  () => undefined, () => null, () => 0, () => -0, () => NaN, () => Infinity,
  () => -Infinity, () => 1.5, () => -1, () => 2 ** 31, () => -(2 ** 31) - 1,
  () => 2 ** 32, () => 2 ** 32 + 1, () => 2 ** 53, () => 2 ** 62, () => 1e308,
  () => 0n, () => -1n, () => 2n ** 64n, () => true, () => false, () => '',
  () => 'a', () => 'file', () => 'dir', () => '\0', () => 'a\0b', () => '\ud800',
  () => '\udc00x', () => 'x'.repeat(70000), () => Symbol('s'), () => ({}),
  () => [], () => [1, 2, 3], () => ({ length: 2 ** 32 + 1 }),
  () => ({ length: -1 }), () => Object.create(null),
  () => new Proxy({}, { get: throwing('get'), has: throwing('has'),
                        ownKeys: throwing('ownKeys'),
                        getOwnPropertyDescriptor: throwing('descriptor'),
                        getPrototypeOf: throwing('getPrototypeOf') }),
  () => ({ valueOf: throwing('valueOf'), toString: throwing('toString') }),
  () => ({ [Symbol.toPrimitive]: throwing('toPrimitive') }),
  () => Buffer.alloc(8), () => Buffer.alloc(0), () => new Uint8Array(3),
  () => new Float64Array(2), () => new DataView(new ArrayBuffer(4)),
  () => new ArrayBuffer(16), () => new SharedArrayBuffer(8),
  () => { const b = new ArrayBuffer(8); structuredClone(b, { transfer: [b] }); return b; },
  () => function() {}, () => () => { throw new Error('hostile callback'); },
  () => new Date(NaN), () => /x/g, () => new Error('e'), () => new Map(),
  () => Promise.resolve(1), () => new AbortController().signal,
  () => { const c = new AbortController(); c.abort(); return c.signal; },
];

// Calls that would leave the scratch directory, loopback or this process,
// or that wait for input by design.
const skipped = new Set([
  'process.exit', 'process.reallyExit', 'process.abort', 'process.kill',
  'process.chdir', 'process.dlopen', 'process.setuid', 'process.setgid',
  'process.seteuid', 'process.setegid', 'process.setgroups', 'process.initgroups',
  'process._kill', 'process._rawDebug', 'process.binding', 'process._linkedBinding',
  'process.emit', 'process.on', 'process.once', 'process.addListener',
  'process.prependListener', 'process.prependOnceListener',
  'process.setUncaughtExceptionCaptureCallback', 'process._fatalException',
  'process.removeAllListeners', 'process.stdin', 'process.openStdin',
  'os.setPriority', 'dns.lookup', 'dns.lookupService', 'dns.promises.lookup',
  'dns/promises.lookup', 'dns.promises.lookupService', 'dns/promises.lookupService',
  'net.connect', 'net.createConnection', 'net.Socket.prototype.connect',
  'net.Server.prototype.listen', 'dgram.Socket.prototype.bind',
  'dgram.Socket.prototype.send', 'dgram.Socket.prototype.connect',
  'fs.watch', 'fs.watchFile', 'fs.promises.watch', 'fs/promises.watch',
  'tty.ReadStream', 'console.table',
  'http.request', 'http.get', 'http.ClientRequest', 'http.Agent.prototype.addRequest',
  'http.Agent.prototype.createConnection', 'http.Agent.prototype.createSocket',
  'http.Server.prototype.listen', 'http.Server.prototype.closeAllConnections',
  // Engine flags change the rest of the run; snapshots land in the cwd.
  'v8.setFlagsFromString', 'v8.writeHeapSnapshot', 'v8.setHeapSnapshotNearHeapLimit',
]);
// Whole modules that start servers, copies of this process or terminals,
// or are the host's own.
const skippedModules = new Set([
  'cluster', 'repl', 'inspector', 'worker_threads',
  'https', 'http2', 'tls', 'pelk', 'pelk-server', 'pelk-shared', 'wasi',
]);

// Every function reachable from the module objects, named by its path.
function collectTargets() {
  const targets = [];
  const seen = new Set();
  function visit(object, name, depth) {
    if (object === null || (typeof object !== 'object' && typeof object !== 'function')) return;
    if (seen.has(object) || depth > 2) return;
    seen.add(object);
    let keys;
    try {
      keys = Reflect.ownKeys(object);
    } catch {
      return;
    }
    for (const key of keys) {
      if (typeof key === 'symbol') continue;
      const full = `${name}.${key}`;
      if (skipped.has(full) || key === 'constructor' && depth > 0) continue;
      const desc = Object.getOwnPropertyDescriptor(object, key);
      if (desc === undefined) continue;
      if (typeof desc.get === 'function') targets.push({ name: `get ${full}`, fn: desc.get, holder: object });
      if (typeof desc.set === 'function') targets.push({ name: `set ${full}`, fn: desc.set, holder: object });
      const value = desc.value;
      if (typeof value === 'function') {
        targets.push({ name: full, fn: value, holder: object });
        if (value.prototype && typeof value.prototype === 'object')
          visit(value.prototype, `${full}.prototype`, depth + 1);
        visit(value, full, depth + 1);
      } else if (value !== null && typeof value === 'object' && depth < 1) {
        visit(value, full, depth + 1);
      }
    }
  }
  const modules = require('module').builtinModules
    .filter((id) => !skippedModules.has(id) && !id.startsWith('_'))
    .filter((id) => scope === 'all' || newerModules.has(id))
    .sort();
  for (const id of modules) {
    let exports;
    try {
      exports = require(id);
    } catch {
      continue;
    }
    visit(exports, id, 0);
  }
  // Web classes that only the global object holds (fetch itself would go to
  // the network).
  for (const name of ['Headers', 'Request', 'Response', 'FormData'])
    visit({ [name]: globalThis[name] }, 'globalThis', 0);
  return targets;
}

// The modules of `--scope newer`.
const newerModules = new Set([
  'http', 'zlib', 'crypto', 'url', 'dgram', 'readline', 'readline/promises',
  'vm', 'stream/web',
]);

// Hostile HTTP peers on loopback: each connection gets one broken answer,
// chosen by the seed, then an end or a reset.
const brokenAnswers = [
  'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;' + 'e'.repeat(40000),
  'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n',
  'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort',
  'HTTP/1.1 2x0 OK\r\n\r\n',
  'HTTP/1.1 200 OK\r\n' + 'X: y\r\n'.repeat(5000) + '\r\n',
  'HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nrest',
  'HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n',
  'HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nnope',
  '\x00\xff garbage \r\n\r\n',
  '',
];
let peerPort = 0;
// The peer draws from a generator of its own: its connections come in an
// order the calls do not fix, and a replay must draw the same calls.
let peerState = (seed * 40503) >>> 0 || 1;
function peerRandom() {
  peerState = (Math.imul(peerState, 1103515245) + 12345) >>> 0;
  return peerState / 0x100000000;
}
function startPeer(then) {
  const server = require('net').createServer((socket) => {
    socket.on('error', () => {});
    socket.write(brokenAnswers[Math.floor(peerRandom() * brokenAnswers.length)], 'latin1');
    if (peerRandom() < 0.5) socket.end(); else socket.resetAndDestroy();
  });
  server.listen(0, '127.0.0.1', () => {
    peerPort = server.address().port;
    server.unref();
    then();
  });
}

// Live instances for the methods of their prototypes.
const key = Buffer.alloc(16, 1);
const factories = scope === 'all' ? [] : [
  () => require('zlib').createGzip(), () => require('zlib').createInflate(),
  () => require('zlib').createBrotliCompress(), () => require('zlib').createDeflateRaw(),
  () => require('crypto').createHash('sha256'),
  () => require('crypto').createHmac('sha256', 'k'),
  () => require('crypto').createCipheriv('aes-128-cbc', key, key),
  () => require('crypto').createDecipheriv('aes-128-gcm', key, key.subarray(0, 12)),
  () => require('crypto').createSecretKey(key),
  () => require('crypto').generateKeyPairSync('ec', { namedCurve: 'P-256' }).privateKey,
  () => require('crypto').createECDH('prime256v1'),
  () => require('crypto').createSign('sha256'), () => require('crypto').createVerify('sha256'),
  () => new URL('http://u:p@a.b:81/c/d?e=f#g'), () => new URLSearchParams('a=1&b=2&a=3'),
  () => require('dgram').createSocket('udp4'),
  () => {
    const { PassThrough } = require('stream');
    return require('readline').createInterface({ input: new PassThrough(),
                                                 output: new PassThrough(), terminal: true });
  },
  () => require('vm').createContext({}), () => new (require('vm').Script)('1'),
  () => new ReadableStream({ pull(c) { c.enqueue(new Uint8Array(4)); } }),
  () => new WritableStream(), () => new TransformStream(),
  () => new TextEncoderStream(), () => new TextDecoderStream(),
  () => new CompressionStream('gzip'), () => new DecompressionStream('deflate'),
  () => require('http').createServer(), () => new (require('http').OutgoingMessage)(),
  () => new (require('http').IncomingMessage)(new (require('net').Socket)()),
  () => peerPort && require('http').get(`http://127.0.0.1:${peerPort}/`),
  () => new Request('http://127.0.0.1/x', { method: 'POST', body: 'b' }),
  () => new Response('body'), () => new Headers({ a: '1' }), () => new FormData(),
];
// Requests to the hostile peers, with hostile values where the caller
// would put its own.
const peerTargets = scope === 'all' ? [] : [
  { name: 'peer http.get', holder: null,
    fn: (path, options) => require('http').get(
      `http://127.0.0.1:${peerPort}/${typeof path === 'string' ? encodeURIComponent(path.slice(0, 50)) : ''}`,
      typeof options === 'object' && options !== null ? options : {}) },
  { name: 'peer fetch', holder: null,
    fn: (init) => fetch(`http://127.0.0.1:${peerPort}/`, init) },
  { name: 'peer fetch body', holder: null,
    fn: (how) => fetch(`http://127.0.0.1:${peerPort}/`).then((r) => (
      typeof how === 'number' ? r.arrayBuffer() : how ? r.text() : r.body.getReader().read())) },
];

const targets = [...collectTargets(), ...peerTargets];
// For each target, the factories whose instances inherit its holder.
const instanceFactories = new Map();
if (factories.length > 0) {
  const samples = factories.map((make) => {
    try { return make(); } catch { return undefined; }
  });
  for (const target of targets) {
    const holder = target.holder;
    if (holder === null || typeof holder !== 'object') continue;
    const matching = factories.filter((make, i) => {
      const sample = samples[i];
      return sample !== null && typeof sample === 'object' &&
        Object.prototype.isPrototypeOf.call(holder, sample);
    });
    if (matching.length > 0) instanceFactories.set(target, matching);
  }
  for (const sample of samples) silence(sample);
}

// Errors emitted by what a call returned or by an instance are answers too.
function silence(value) {
  if (value && typeof value.then === 'function') value.then(undefined, () => {});
  if (value && typeof value.on === 'function' && typeof value.emit === 'function') {
    try { value.on('error', () => {}); } catch { /* a forged emitter */ }
  }
}
const log = logFile === undefined ?
  (line) => fs.writeSync(2, `${line}\n`) :
  (() => { const fd = fs.openSync(logFile, 'w'); return (line) => fs.writeSync(fd, `${line}\n`); })();

function describe(i) {
  return hostile[i].toString().replace(/^\(\) => /, '').slice(0, 60);
}

// Receivers: the holder, a forged object that only inherits the holder, a
// hostile value, or (where a factory makes one) a live instance.
function receiver(target, kind, value) {
  if (kind === 3) {
    const makers = instanceFactories.get(target);
    const instance = makers[value % makers.length]();
    silence(instance);
    return instance;
  }
  if (kind === 0) return target.holder;
  if (kind === 1) return Object.create(target.holder);
  return hostile[value]();
}

function runCalls() {
  for (let call = 0; call < callCount; call++) {
    const target = pick(targets);
    const argc = Math.floor(random() * 4);
    const picks = [];
    for (let i = 0; i < argc; i++) picks.push(Math.floor(random() * hostile.length));
    let receiverKind = Math.floor(random() * 3);
    const receiverValue = Math.floor(random() * hostile.length);
    const construct = random() < 0.25;
    // Live instances take half the calls of the methods that have them.
    if (instanceFactories.has(target) && random() < 0.5) receiverKind = 3;
    if ((only !== -1 && call !== only) || call < from) continue;
    const thisText = ['holder', 'forged', describe(receiverValue), 'instance'][receiverKind];
    log(`${call} ${construct ? 'new ' : ''}${target.name}(${picks.map(describe).join(', ')}) this=${thisText}`);
    try {
      const argv = picks.map((i) => hostile[i]());
      let result;
      if (construct) {
        result = Reflect.construct(target.fn, argv);
      } else {
        result = Reflect.apply(target.fn, receiver(target, receiverKind, receiverValue), argv);
      }
      silence(result);
    } catch {
      // Thrown errors are the expected answer to most of these calls.
    }
  }
}
// Errors reported outside the calls (asynchronous ones, and those of hooks a
// call installed, such as promise hooks) are theirs to report, not faults.
process.on('uncaughtException', () => {});
process.on('unhandledRejection', () => {});
if (scope === 'newer') startPeer(runCalls); else runCalls();

setTimeout(() => {
  log('done');
  process.chdir(os.tmpdir());
  fs.rmSync(scratch, { recursive: true, force: true });
  process.reallyExit(0);
}, 200);
