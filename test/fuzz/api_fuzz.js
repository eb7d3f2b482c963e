'use strict';

// Calls every public function, method and accessor of every builtin module
// (and of the prototypes of the classes they export) with arguments drawn
// from a table of hostile values. A script must never be able to abort the
// process, hang it or trip a native check this way: coded errors and odd
// results are fine, a signal or a fatal error is a fault.
//
//   vorn api_fuzz.js [--seed N] [--calls N] [--one K] [--from K] [--log FILE]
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
  'https', 'http2', 'tls', 'pelk', 'pelk-server', 'pelk-shared', 'wasi', 'trace_events',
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

const targets = collectTargets();
const log = logFile === undefined ?
  (line) => fs.writeSync(2, `${line}\n`) :
  (() => { const fd = fs.openSync(logFile, 'w'); return (line) => fs.writeSync(fd, `${line}\n`); })();

function describe(i) {
  return hostile[i].toString().replace(/^\(\) => /, '').slice(0, 60);
}

// Receivers: the holder, a forged object that only inherits the holder, or
// a hostile value.
function receiver(target, kind, value) {
  if (kind === 0) return target.holder;
  if (kind === 1) return Object.create(target.holder);
  return hostile[value]();
}

for (let call = 0; call < callCount; call++) {
  const target = pick(targets);
  const argc = Math.floor(random() * 4);
  const picks = [];
  for (let i = 0; i < argc; i++) picks.push(Math.floor(random() * hostile.length));
  const receiverKind = Math.floor(random() * 3);
  const receiverValue = Math.floor(random() * hostile.length);
  const construct = random() < 0.25;
  if ((only !== -1 && call !== only) || call < from) continue;
  const thisText = ['holder', 'forged', describe(receiverValue)][receiverKind];
  log(`${call} ${construct ? 'new ' : ''}${target.name}(${picks.map(describe).join(', ')}) this=${thisText}`);
  try {
    const argv = picks.map((i) => hostile[i]());
    let result;
    if (construct) {
      result = Reflect.construct(target.fn, argv);
    } else {
      result = Reflect.apply(target.fn, receiver(target, receiverKind, receiverValue), argv);
    }
    if (result && typeof result.then === 'function') result.then(undefined, () => {});
    if (result && typeof result.on === 'function' && typeof result.emit === 'function') {
      try { result.on('error', () => {}); } catch { /* a forged emitter */ }
    }
  } catch {
    // Thrown errors are the expected answer to most of these calls.
  }
}

// Asynchronous errors of the calls above are theirs to report, not faults.
process.on('uncaughtException', () => {});
process.on('unhandledRejection', () => {});
setTimeout(() => {
  log('done');
  process.chdir(os.tmpdir());
  fs.rmSync(scratch, { recursive: true, force: true });
  process.reallyExit(0);
}, 200);
