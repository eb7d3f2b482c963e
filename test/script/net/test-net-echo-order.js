'use strict';
// A socket that writes from its 'data' listener: what runs after the
// listener, in which order and under which async id, and the state flags
// each step sees. Ticks and promise jobs queued around the write, write
// callbacks, 'drain', 'finish', end(), pause(), and async hooks set or not
// all leave the same record.

const assert = require('assert');
const net = require('net');
const async_hooks = require('async_hooks');
const { executionAsyncId, triggerAsyncId, AsyncResource } = async_hooks;
const { mustCall } = require('../common.js');

// Ids relative to a resource made first thing in the listener, so that what
// the process allocated before does not matter.
let base = 0;
const newId = () => new AsyncResource('mark').asyncId() - base;

function snapshot(socket, label) {
  const r = socket._readableState;
  const w = socket._writableState;
  // Promise jobs run outside any resource: id 0.
  const rel = (id) => (id === 0 ? 0 : id - base);
  return `${label} id=${rel(executionAsyncId())} ` +
    `trigger=${rel(triggerAsyncId())} reading=${r.reading} ` +
    `more=${r.readingMore} need=${r.needReadable} ` +
    `pend=${w.pendingcb} len=${w.length} flow=${r.flowing}`;
}

// Each case's listener body runs once, on the first chunk. `log` records a
// step; every case also records a promise job queued at the start of the
// listener (it runs once every tick is done) and the next id after that.
const cases = [
  {
    name: 'plain echo',
    data(socket, chunk, log) { socket.write(chunk); log('after write'); },
  },
  {
    name: 'tick queued before the write',
    data(socket, chunk, log) {
      process.nextTick(() => log('tick before'));
      socket.write(chunk);
    },
  },
  {
    name: 'tick queued after the write',
    data(socket, chunk, log) {
      socket.write(chunk);
      process.nextTick(() => log('tick after'));
    },
  },
  {
    name: 'write callback',
    data(socket, chunk, log) {
      socket.write(chunk, () => {
        log('write cb');
        process.nextTick(() => log('tick from cb'));
      });
    },
  },
  {
    name: 'two writes',
    data(socket, chunk, log) {
      socket.write(chunk);
      socket.write(chunk, () => log('second cb'));
    },
  },
  {
    name: 'drain',
    setup(socket) { socket._writableState.highWaterMark = 1; },
    data(socket, chunk, log) {
      socket.on('drain', () => log('drain'));
      log(`write returned ${socket.write(chunk)}`);
    },
  },
  {
    name: 'end after the write',
    data(socket, chunk, log) {
      socket.on('finish', () => log('finish'));
      socket.write(chunk);
      socket.end();
    },
  },
  {
    name: 'pause in a tick after the listener',
    data(socket, chunk, log) {
      socket.write(chunk, () => {
        socket.pause();
        log('paused in cb');
        setImmediate(() => socket.resume());
      });
    },
  },
  {
    name: 'async hooks set',
    hooks: true,
    data(socket, chunk, log) { socket.write(chunk); log('after write'); },
  },
];

// What each case records, the same whichever way the runtime gets there.
const expected = {
  'plain echo': [
    'after write id=-2 trigger=-8 ' +
      'reading=false more=false need=true pend=1 len=0 flow=true',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 3',
  ],
  'tick queued before the write': [
    'tick before id=1 trigger=-2 ' +
      'reading=false more=true need=true pend=1 len=0 flow=true',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 4',
  ],
  'tick queued after the write': [
    'tick after id=2 trigger=-2 ' +
      'reading=false more=true need=true pend=0 len=0 flow=true',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 4',
  ],
  'write callback': [
    'write cb id=1 trigger=-2 ' +
      'reading=false more=true need=true pend=0 len=0 flow=true',
    'tick from cb id=3 trigger=1 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 4',
  ],
  'two writes': [
    'second cb id=2 trigger=-2 ' +
      'reading=false more=true need=true pend=0 len=0 flow=true',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 4',
  ],
  'drain': [
    'write returned false id=-2 trigger=-8 ' +
      'reading=false more=false need=true pend=1 len=0 flow=true',
    'drain id=1 trigger=-2 ' +
      'reading=false more=true need=true pend=1 len=0 flow=true',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 3',
  ],
  'end after the write': [
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=1 len=0 flow=true',
    'next id 4',
    'finish id=5 trigger=2 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
  ],
  'pause in a tick after the listener': [
    'paused in cb id=1 trigger=-2 ' +
      'reading=false more=true need=true pend=0 len=0 flow=false',
    'promise id=0 trigger=0 ' +
      'reading=true more=false need=true pend=0 len=0 flow=false',
    'next id 4',
  ],
  'async hooks set': [
    'after write id=-2 trigger=-8 ' +
      'reading=false more=false need=true pend=1 len=0 flow=true',
    'promise id=2 trigger=-2 ' +
      'reading=true more=false need=true pend=0 len=0 flow=true',
    'next id 5',
    'init TickObject 3 trigger -2',
    'init TickObject 4 trigger -2',
  ],
};

function runCase(c, done) {
  const log = [];
  const inits = [];
  const hook = c.hooks ? async_hooks.createHook({
    init(id, type, trigger) {
      if (type === 'TickObject') inits.push([id, trigger]);
    },
  }).enable() : null;
  const server = net.createServer((socket) => {
    if (c.setup) c.setup(socket);
    socket.once('data', (chunk) => {
      base = 0;
      base = newId();
      Promise.resolve().then(() => {
        log.push(snapshot(socket, 'promise'));
        log.push(`next id ${newId()}`);
      });
      c.data(socket, chunk, (label) => log.push(snapshot(socket, label)));
    });
    socket.on('end', () => socket.end());
  });
  server.listen(0, '127.0.0.1', () => {
    const client = net.connect(server.address().port, '127.0.0.1');
    client.on('data', () => {
      client.end();
    });
    client.on('close', () => {
      server.close();
      if (hook) {
        hook.disable();
        // The ticks the listener's write queued, in order.
        const mine = inits.filter(([id]) => id > base).slice(0, 2);
        for (const [id, trigger] of mine)
          log.push(`init TickObject ${id - base} trigger ${trigger - base}`);
      }
      assert.deepStrictEqual(log, expected[c.name], c.name);
      done();
    });
    client.write('ab');
  });
}

let i = 0;
const next = mustCall(() => {
  if (i < cases.length) runCase(cases[i++], next);
}, cases.length + 1);
next();
