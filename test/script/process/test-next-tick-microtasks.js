'use strict';
// Ticks, promise jobs and rejection reports after a callback, whether the
// event loop (the main script, an I/O callback, the last timer) or script
// (between two timers) runs them: the same order from each.

const assert = require('assert');
const fs = require('fs');

// Ticks first, then promise jobs, again while either adds work; an await
// chain started in a tick keeps its place among the other jobs; a rejection
// nobody handled is reported once both queues are empty, and a tick its
// handler schedules runs before anything else.
const expected = [
  'tick1', 'tick2', 'a0', 'promise1', 'b1', 'a1', 'b2', 'a2',
  'tick3', 'promise3', 'rejection', 'tick after rejection',
];

function scenario(done) {
  const log = [];
  const mark = (tag) => log.push(tag);
  process.nextTick(() => {
    mark('tick1');
    Promise.resolve().then(() => {
      mark('promise1');
      process.nextTick(() => {
        mark('tick3');
        Promise.resolve().then(() => mark('promise3'));
      });
    });
  });
  process.nextTick(async () => {
    mark('tick2');
    Promise.resolve().then(() => mark('b1')).then(() => mark('b2'));
    mark('a0');
    await null;
    mark('a1');
    await null;
    mark('a2');
  });
  const rejected = Promise.reject(new Error('nobody handles this'));
  process.once('unhandledRejection', (reason, promise) => {
    assert.strictEqual(promise, rejected);
    mark('rejection');
    process.nextTick(() => {
      mark('tick after rejection');
      setImmediate(() => done(log));
    });
  });
}

const starts = [
  ['main script', (run) => run()],
  ['I/O callback', (run) => fs.access(__filename, run)],
  ['last timer', (run) => setTimeout(run, 1)],
  ['between timers', (run) => {
    setTimeout(run, 2);
    setTimeout(() => {}, 2);
  }],
];

const results = [];
(function next(i) {
  if (i === starts.length) return;
  const [where, start] = starts[i];
  start(() => scenario((log) => {
    results.push([where, log]);
    next(i + 1);
  }));
})(0);

process.on('exit', () => {
  assert.deepStrictEqual(results,
                         starts.map(([where]) => [where, expected]));
});
