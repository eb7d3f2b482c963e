'use strict';
// Flags: --expose-gc
// What runs between two timers, two immediates or after an I/O callback:
// every tick, promise job and await those queued, in their order, before
// the next callback; and what happens when one of them throws.

const assert = require('assert');
const fs = require('fs');
const { executionAsyncId, executionAsyncResource, triggerAsyncId } =
  require('async_hooks');

let log;
const mark = (tag) => log.push(tag);

// Ticks, a promise job queuing a tick, and an await chain interleaved with
// a promise chain.
function work(name) {
  process.nextTick(() => {
    mark(`${name}.tick`);
    Promise.resolve().then(() => {
      mark(`${name}.promise`);
      process.nextTick(() => mark(`${name}.tick2`));
    });
  });
  (async () => {
    mark(`${name}.a0`);
    Promise.resolve().then(() => mark(`${name}.b1`))
      .then(() => mark(`${name}.b2`));
    await undefined;
    mark(`${name}.a1`);
    await null;
    mark(`${name}.a2`);
  })();
}
const worked = (name) => [
  `${name}.a0`, `${name}.tick`, `${name}.b1`, `${name}.a1`, `${name}.promise`,
  `${name}.b2`, `${name}.a2`, `${name}.tick2`,
];

function boom(tag) {
  const error = new Error(tag);
  error.tag = tag;
  return error;
}

function onCaught(error) {
  mark(`caught:${error.tag}`);
  process.nextTick(() => mark(`caught:${error.tag}.tick`));
}
process.on('uncaughtException', onCaught);
process.on('unhandledRejection', (error) => mark(`rejected:${error.tag}`));

// [name, start(done), expected log]
const cases = [
  ['immediates', (done) => {
    setImmediate(() => { mark('i1'); work('i1'); });
    setImmediate(() => { mark('i2'); work('i2'); });
    setImmediate(() => { mark('i3'); done(); });
  }, ['i1', ...worked('i1'), 'i2', ...worked('i2'), 'i3']],

  ['timers in one list', (done) => {
    setTimeout(() => { mark('t1'); work('t1'); }, 1);
    setTimeout(() => { mark('t2'); work('t2'); }, 1);
    setTimeout(() => { mark('t3'); done(); }, 1);
  }, ['t1', ...worked('t1'), 't2', ...worked('t2'), 't3']],

  ['timers in two lists', (done) => {
    setTimeout(() => { mark('t1'); work('t1'); }, 1);
    setTimeout(() => { mark('t2'); work('t2'); setTimeout(done, 1); }, 2);
  }, ['t1', ...worked('t1'), 't2', ...worked('t2')]],

  ['an immediate queued by one in the same run waits', (done) => {
    setImmediate(() => {
      mark('i1');
      setImmediate(() => { mark('i3'); done(); });
      Promise.resolve().then(() => mark('i1.promise'));
    });
    setImmediate(() => mark('i2'));
  }, ['i1', 'i1.promise', 'i2', 'i3']],

  ['I/O callbacks', (done) => {
    // Named in the order they complete: the pool may finish either first.
    let completed = 0;
    for (let i = 0; i < 2; i++) {
      fs.stat(__filename, () => {
        const name = `io${++completed}`;
        mark(name);
        work(name);
        if (completed === 2) setImmediate(done);
      });
    }
  }, ['io1', ...worked('io1'), 'io2', ...worked('io2')]],

  // The callbacks after the one that threw run before what it queued.
  ...[['immediate', 'i', (fn) => setImmediate(fn)],
      ['timer', 't', (fn) => setTimeout(fn, 1)]].map(([kind, p, schedule]) => [
    `a throwing ${kind}`, (done) => {
      schedule(() => {
        mark(`${p}1`);
        process.nextTick(() => mark(`${p}1.tick`));
        Promise.resolve().then(() => mark(`${p}1.promise`));
        throw boom(`${p}1`);
      });
      schedule(() => mark(`${p}2`));
      schedule(() => { mark(`${p}3`); done(); });
    }, [`${p}1`, `caught:${p}1`, `${p}2`, `${p}1.tick`, `caught:${p}1.tick`,
        `${p}1.promise`, `${p}3`]]),

  ['a throwing tick between immediates', (done) => {
    setImmediate(() => {
      mark('i1');
      process.nextTick(() => { mark('i1.tick'); throw boom('tick'); });
      process.nextTick(() => mark('i1.tick2'));
      Promise.resolve().then(() => mark('i1.promise'));
    });
    setImmediate(() => mark('i2'));
    setImmediate(() => { mark('i3'); done(); });
  }, ['i1', 'i1.tick', 'caught:tick', 'i2', 'i1.tick2', 'caught:tick.tick',
      'i1.promise', 'i3']],

  ['a throwing promise job between timers', (done) => {
    setTimeout(() => {
      mark('t1');
      (async () => { await null; mark('t1.a1'); throw boom('t1.async'); })();
      Promise.resolve().then(() => mark('t1.promise'));
    }, 1);
    setTimeout(() => mark('t2'), 1);
    setTimeout(() => { mark('t3'); done(); }, 1);
  }, ['t1', 't1.a1', 't1.promise', 'rejected:t1.async', 't2', 't3']],

  ['immediates cleared between two of a run', (done) => {
    const cleared = [];
    setImmediate(() => {
      mark('i1');
      process.nextTick(() => clearImmediate(cleared[0]));
      Promise.resolve().then(() => clearImmediate(cleared[1]));
    });
    cleared.push(setImmediate(() => mark('i2')));
    cleared.push(setImmediate(() => mark('i3')));
    setImmediate(() => { mark('i4'); done(); });
  }, ['i1', 'i4']],

  // With nothing queued, the checkpoint between two callbacks still ends
  // the first one's hold on the targets of the WeakRefs it made.
  ...[['immediates', (fn) => setImmediate(fn)],
      ['timers', (fn) => setTimeout(fn, 1)]].map(([kind, schedule]) => [
    `weak targets between ${kind}`, (done) => {
      let ref;
      schedule(() => { ref = new WeakRef({}); });
      schedule(() => {
        globalThis.gc();
        mark(`released:${ref.deref() === undefined}`);
        done();
      });
    }, ['released:true']]),

  ['ids and resources seen between immediates', (done) => {
    const ids = (tag) => {
      const resource = executionAsyncResource();
      mark(`${tag}:${executionAsyncId() > 1}:${triggerAsyncId() > 0}:` +
           `${typeof resource}`);
      return [executionAsyncId(), triggerAsyncId(), resource];
    };
    let outer;
    setImmediate(function first() {
      outer = ids('i1');
      process.nextTick(function tick() {
        const [id, trigger, resource] = ids('i1.tick');
        assert.strictEqual(trigger, outer[0]);
        assert.notStrictEqual(id, outer[0]);
        assert.strictEqual(resource.callback, tick);
        assert.notStrictEqual(resource, outer[2]);
      });
    });
    setImmediate(() => {
      const [id, , resource] = ids('i2');
      assert.notStrictEqual(id, outer[0]);
      assert.notStrictEqual(resource, outer[2]);
      done();
    });
  }, ['i1:true:true:object', 'i1.tick:true:true:object',
      'i2:true:true:object']],
];

const results = [];
(function next(i) {
  if (i === cases.length) return;
  const [name, start] = cases[i];
  log = [];
  start(() => {
    results.push([name, log]);
    // A fresh turn, with nothing of this case left queued.
    setTimeout(() => next(i + 1), 5);
  });
})(0);

process.on('exit', () => {
  // A failed check below is reported, not caught as one of the cases'.
  process.off('uncaughtException', onCaught);
  assert.deepStrictEqual(results,
                         cases.map(([name, , expected]) => [name, expected]));
});
