'use strict';
// resume() of a stream that has ended with nothing queued: what a script
// sees of it (events, the reads a subclass gets, ticks queued around the
// events, state) is the same with an async hook enabled, which takes the
// general path, and without.

const assert = require('assert');
const { Readable } = require('stream');
const { createHook } = require('async_hooks');

let log;
function note(what, s) {
  log.push(`${what} flowing=${s.readableFlowing} ended=${s.readableEnded} ` +
           `destroyed=${s.destroyed} closed=${s.closed}`);
}
function noteAround(what, s) {
  note(what, s);
  process.nextTick(() => {
    note(`${what} +tick`, s);
    process.nextTick(() => note(`${what} +tick+tick`, s));
  });
}

function ended(options = {}) {
  const s = new Readable({ read() {}, ...options });
  s.push(null);
  return s;
}

// [name, make the stream, before resume(), after resume()]
const cases = [
  ['plain', () => ended(), () => {}],
  ['object mode', () => ended({ objectMode: true }), () => {}],
  ['no auto destroy', () => ended({ autoDestroy: false }), () => {}],
  ['end and close listeners', () => ended(), (s) => {
    s.on('end', () => noteAround('end', s));
    s.on('close', () => noteAround('close', s));
  }],
  ['a resume listener', () => ended(), (s) => {
    s.on('resume', () => noteAround('resume', s));
    s.on('end', () => noteAround('end', s));
  }],
  ['a resume listener added after', () => ended(), () => {}, (s) => {
    s.on('resume', () => noteAround('resume', s));
    s.on('end', () => noteAround('end', s));
  }],
  ['a read of its own', () => {
    const s = ended();
    s.read = function(n) {
      note(`read(${n})`, this);
      return Readable.prototype.read.call(this, n);
    };
    return s;
  }, () => {}],
  ['an emit of its own', () => {
    const s = ended();
    s.emit = function(ev, ...args) {
      note(`emit ${ev}`, this);
      return Readable.prototype.emit.call(this, ev, ...args);
    };
    return s;
  }, () => {}],
  ['already ended', () => ended(), (s) => {
    s.on('end', () => noteAround('end', s));
    s.resume();
  }],
  ['readable listener', () => ended(), (s) => {
    s.on('readable', () => {
      note('readable', s);
      s.read();
    });
    s.on('end', () => noteAround('end', s));
  }],
  ['destroyed first', () => ended(), (s) => {
    s.on('close', () => noteAround('close', s));
    s.destroy();
  }],
  // An 'end' listener that revives the stream gets another 'end' from each
  // end check that follows; a tick queued between the end's ticks sees them
  // come later.
  ['revived at its end', () => ended(), (s) => revive(s)],
  ['revived at its end, a tick queued before the resume', () => ended(), (s) => {
    revive(s);
    process.nextTick(() => process.nextTick(() => note('queued on', s)));
  }],
];

function revive(s) {
  let ends = 0;
  s.on('end', () => {
    noteAround('end', s);
    if (++ends <= 3) s._undestroy();
  });
}

(async () => {
  const hook = createHook({ init() {} });
  for (const [name, make, before, after = () => {}] of cases) {
   // Resumed while the tick that follows the end is still queued, or later.
   for (const settled of [false, true]) {
    const logs = [];
    for (const hooked of [true, false]) {
      if (hooked) hook.enable();
      log = [];
      const s = make();
      if (settled) await new Promise(setImmediate);
      before(s);
      s.resume();
      note('resumed', s);
      after(s);
      process.nextTick(() => noteAround('tick', s));
      await new Promise(setImmediate);
      note('at last', s);
      if (hooked) hook.disable();
      logs.push(log);
    }
    assert.deepStrictEqual(logs[1], logs[0], `${name}, settled ${settled}`);
   }
  }

  // A hook sees the same ticks either way: a read of the stream's own keeps
  // it on the general path.
  const seen = [];
  const hook2 = createHook({
    init(id, type, trigger, resource) {
      if (type === 'TickObject') seen.push(resource.callback.name);
    },
  });
  const ticks = async (own) => {
    const s = new Readable({ read() {} });
    if (own) s.read = function(n) { return Readable.prototype.read.call(this, n); };
    s.push(null);
    await new Promise(setImmediate);
    seen.length = 0;
    hook2.enable();
    s.resume();
    await new Promise(setImmediate);
    hook2.disable();
    return seen.slice();
  };
  const plain = await ticks(false);
  assert.deepStrictEqual(plain, await ticks(true));
  assert.ok(plain.includes('endReadableNT'), plain);
})().then(require('../common.js').mustCall());

