'use strict';
// The order of init, before, after, destroy and promiseResolve events for
// timers, immediates, ticks, microtasks and promises, one scenario at a
// time so that each sees only its own resources.

const assert = require('assert');
const async_hooks = require('async_hooks');

// Each scenario starts its work from `start(done)` and calls `done` from
// its last callback; events are named "<event>:<type><n>" where n counts
// the resources of the scenario in creation order.
const scenarios = [
  {
    name: 'timeout',
    start(done) { setTimeout(done, 1); },
    expected: ['init:Timeout0', 'before:Timeout0', 'after:Timeout0',
               'destroy:Timeout0'],
  },
  {
    name: 'cleared timeout is destroyed without running',
    start(done) {
      clearTimeout(setTimeout(() => assert.fail('ran'), 1));
      setImmediate(done);
    },
    // Queued destroys are delivered before the script immediates run.
    expected: ['init:Timeout0', 'init:Immediate1', 'destroy:Timeout0',
               'before:Immediate1', 'after:Immediate1', 'destroy:Immediate1'],
  },
  {
    name: 'interval runs until cleared',
    start(done) {
      let n = 0;
      const t = setInterval(() => {
        if (++n === 2) { clearInterval(t); done(); }
      }, 1);
    },
    expected: ['init:Timeout0', 'before:Timeout0', 'after:Timeout0',
               'before:Timeout0', 'after:Timeout0', 'destroy:Timeout0'],
  },
  {
    name: 'immediate then nested tick',
    start(done) { setImmediate(() => process.nextTick(done)); },
    expected: ['init:Immediate0', 'before:Immediate0', 'init:TickObject1',
               'after:Immediate0', 'before:TickObject1', 'after:TickObject1',
               'destroy:Immediate0', 'destroy:TickObject1'],
  },
  {
    name: 'cleared immediate',
    start(done) {
      clearImmediate(setImmediate(() => assert.fail('ran')));
      setTimeout(done, 1);
    },
    expected: ['init:Immediate0', 'init:Timeout1', 'destroy:Immediate0',
               'before:Timeout1', 'after:Timeout1', 'destroy:Timeout1'],
  },
  {
    name: 'queueMicrotask',
    start(done) { queueMicrotask(done); },
    expected: ['init:Microtask0', 'before:Microtask0', 'after:Microtask0',
               'destroy:Microtask0'],
  },
  {
    name: 'promise chain',
    types: ['PROMISE'],
    start(done) { Promise.resolve(1).then(done); },
    expected: ['init:PROMISE0', 'promiseResolve:PROMISE0', 'init:PROMISE1',
               'before:PROMISE1', 'promiseResolve:PROMISE1',
               'after:PROMISE1'],
  },
];

// Promises are only followed where a scenario asks for them: the harness
// makes some of its own.
function runScenario({ name, start, expected, types = [] }) {
  return new Promise((resolve) => {
    const ids = new Map();
    const events = [];
    const label = (id) => ids.get(id);
    let finished = false;
    const hook = async_hooks.createHook({
      init(id, type, triggerId) {
        if (finished || (type === 'PROMISE' && !types.includes(type))) return;
        ids.set(id, `${type}${ids.size}`);
        events.push(`init:${label(id)}`);
      },
      before(id) { if (ids.has(id)) events.push(`before:${label(id)}`); },
      after(id) { if (ids.has(id)) events.push(`after:${label(id)}`); },
      destroy(id) { if (ids.has(id)) events.push(`destroy:${label(id)}`); },
      promiseResolve(id) {
        if (ids.has(id)) events.push(`promiseResolve:${label(id)}`);
      },
    }).enable();
    start(() => {
      finished = true;
      // Destroy events are delivered from a later turn of the loop.
      setTimeout(() => {
        hook.disable();
        // The engine may make promises of its own around a chain: only the
        // resources the expectation names are compared then.
        const named = new Set(expected.map((e) => e.split(':')[1]));
        const seen = types.length === 0 ? events :
          events.filter((e) => named.has(e.split(':')[1]));
        assert.deepStrictEqual(seen, expected, name);
        resolve();
      }, 5);
    });
  });
}

(async () => {
  for (const scenario of scenarios) await runScenario(scenario);
})().then(() => { process.exitCode = 0; }, (err) => {
  process._rawDebug(err.stack);
  process.exit(1);
});
