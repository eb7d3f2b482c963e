'use strict';
// Ordering of ticks, microtasks, timers and immediates, and cancellation.

const assert = require('assert');

const log = [];

// All scenarios start from the main script, so their outputs interleave by
// phase; each is checked on its own at exit.
const scenarios = [];
function add(name, setup, expected) {
  scenarios.push({ name, expected });
  setup((tag) => log.push(`${name}:${tag}`));
}

add('tick-before-promise', (mark) => {
  Promise.resolve().then(() => mark('promise'));
  queueMicrotask(() => mark('microtask'));
  process.nextTick(() => mark('tick'));
  process.nextTick((a, b) => mark(`tick-args-${a}${b}`), 1, 2);
  mark('sync');
}, ['sync', 'tick', 'tick-args-12', 'promise', 'microtask']);

add('promise-before-timer', (mark) => {
  setTimeout(() => mark('timeout'), 0);
  Promise.resolve().then(() => mark('promise'));
}, ['promise', 'timeout']);

add('timeouts-by-expiry', (mark) => {
  setTimeout(() => mark('20'), 20);
  setTimeout(() => mark('5a'), 5);
  setTimeout(() => mark('10'), 10);
  setTimeout(() => mark('5b'), 5);
  // 0 and 1 are the same delay: creation order decides.
  setTimeout(() => mark('1'), 1);
  setTimeout(() => mark('0'), 0);
}, ['1', '0', '5a', '5b', '10', '20']);

add('ticks-between-timers', (mark) => {
  setTimeout(() => {
    mark('t1');
    process.nextTick(() => mark('t1-tick'));
    Promise.resolve().then(() => mark('t1-promise'));
  }, 2);
  setTimeout(() => mark('t2'), 2);
}, ['t1', 't1-tick', 't1-promise', 't2']);

add('immediates-in-order', (mark) => {
  setImmediate(() => {
    mark('i1');
    // Queued during the run: waits for the next turn, after i2.
    setImmediate(() => mark('i3'));
    process.nextTick(() => mark('i1-tick'));
  });
  setImmediate((a) => mark(`i2-${a}`), 'x');
}, ['i1', 'i1-tick', 'i2-x', 'i3']);

add('clear', (mark) => {
  const t = setTimeout(() => mark('cleared-timeout'), 1);
  clearTimeout(t);
  const i = setImmediate(() => mark('cleared-immediate'));
  clearImmediate(i);
  // Clearing one immediate from another that runs first.
  let later;
  setImmediate(() => { mark('first'); clearImmediate(later); });
  later = setImmediate(() => mark('cleared-by-first'));
  // A numeric id clears too, once the timer became a primitive.
  const byId = setTimeout(() => mark('cleared-by-id'), 1);
  clearTimeout(+byId);
  clearInterval(setInterval(() => mark('cleared-interval'), 1));
  // Clearing nothing is fine.
  clearTimeout(undefined);
  clearTimeout(null);
  clearTimeout({});
  clearImmediate(undefined);
}, ['first']);

// The immediate after one that threw, cleared by the exception handler:
// the rest of the run goes on from the one after it.
add('clear-after-throw', (mark) => {
  let next;
  const onThrow = (error) => {
    process.off('uncaughtException', onThrow);
    mark(`caught-${error.message}`);
    clearImmediate(next);
  };
  process.on('uncaughtException', onThrow);
  setImmediate(() => { mark('threw'); throw new Error('x'); });
  next = setImmediate(() => mark('cleared-by-handler'));
  setImmediate(() => mark('after'));
}, ['threw', 'caught-x', 'after']);

add('interval', (mark) => {
  let n = 0;
  const iv = setInterval((arg) => {
    mark(`${arg}${++n}`);
    if (n === 3) clearInterval(iv);
  }, 3, 'n');
}, ['n1', 'n2', 'n3']);

add('refresh-and-unref', (mark) => {
  // refresh() restarts the countdown, so the 20 ms one fires after 30 ms.
  // The gaps are wide so that a slow start-up cannot reorder them.
  const t = setTimeout(() => mark('refreshed'), 20);
  setTimeout(() => { mark('10'); t.refresh(); }, 10);
  setTimeout(() => mark('25'), 25);
  // An unreferenced timer still runs while something else keeps the loop.
  const u = setTimeout(() => mark('unref-ran'), 1).unref();
  assert.strictEqual(u.hasRef(), false);
  assert.strictEqual(u.ref().hasRef(), true);
  u.unref();
  // One that alone would keep the loop never runs.
  setTimeout(() => mark('never'), 60 * 60 * 1000).unref();
}, ['unref-ran', '10', '25', 'refreshed']);

// A timeout refreshed from its own callback is off its list by then: it
// goes back on and runs again; refreshed twice there, it still runs once.
add('refresh-in-own-callback', (mark) => {
  let runs = 0;
  setTimeout(function() {
    mark(`run${++runs}`);
    if (runs === 1) {
      this.refresh();
      this.refresh();
    }
  }, 1);
}, ['run1', 'run2']);

// Where it falls among the timers depends on how long start-up took; only
// that it runs is certain.
add('unref-immediate', (mark) => {
  const imm = setImmediate(() => mark('imm')).unref();
  assert.strictEqual(imm.hasRef(), false);
  assert.strictEqual(imm.ref().hasRef(), true);
  imm.unref();
}, ['imm']);

add('timeout-this-and-args', (mark) => {
  const t = setTimeout(function(a, b, c, d) {
    mark(`${this === t}${a}${b}${c}${d}`);
  }, 1, 1, 2, 3, 4);
}, ['true1234']);

// Every argument count reaches the callback as given, whichever way it is
// scheduled: none, the named ones, and more than those. (Timers and
// immediates from the main script run in either order, so sorted.)
{
  const seen = [];
  const expected = [];
  const kinds = {
    timeout: (fn, args) => setTimeout(fn, 1, ...args),
    interval: (fn, args) => {
      const t = setInterval(function() {
        clearInterval(t);
        fn.apply(this, arguments);
      }, 1, ...args);
    },
    immediate: (fn, args) => setImmediate(fn, ...args),
    tick: (fn, args) => process.nextTick(fn, ...args),
  };
  for (const [kind, schedule] of Object.entries(kinds)) {
    for (let count = 0; count <= 5; count++) {
      const args = Array.from({ length: count }, (_, i) => i);
      expected.push(`${kind}${count}:${args}`);
      schedule(function() { seen.push(`${kind}${count}:${[...arguments]}`); }, args);
    }
  }
  process.on('exit', () => assert.deepStrictEqual(seen.sort(), expected.sort()));
}

// A tick is the same plain object whether or not Object.prototype has an
// accessor for one of its keys, and that accessor never runs.
{
  const { executionAsyncResource } = require('async_hooks');
  const shapes = [];
  const record = () => {
    const tick = executionAsyncResource();
    shapes.push(Reflect.ownKeys(tick).map((k) => {
      const d = Object.getOwnPropertyDescriptor(tick, k);
      return `${String(k)}:${'value' in d && d.writable && d.enumerable}`;
    }).join());
  };
  process.nextTick(record);
  let setterRan = false;
  Object.defineProperty(Object.prototype, 'callback', {
    set() { setterRan = true; }, configurable: true,
  });
  process.nextTick(record);
  delete Object.prototype.callback;
  process.on('exit', () => {
    assert.strictEqual(setterRan, false);
    assert.strictEqual(shapes.length, 2);
    assert.strictEqual(shapes[0], shapes[1]);
    assert.match(shapes[0], /^callback:true,args:true,Symbol\(.*\):true,Symbol\(.*\):true$/);
  });
}

// Bad callbacks and odd delays.
for (const fn of [setTimeout, setInterval, setImmediate]) {
  for (const bad of [undefined, null, 1, 'code', {}]) {
    assert.throws(() => fn(bad, 1), { code: 'ERR_INVALID_ARG_TYPE' });
  }
}
add('odd-delays', (mark) => {
  // Not a number, negative or too large: treated as 1 ms.
  setTimeout(() => mark('nan'), 'abc');
  setTimeout(() => mark('neg'), -5);
  setTimeout(() => mark('huge'), 2 ** 31);
  setTimeout(() => mark('2ms'), 2);
}, ['nan', 'neg', 'huge', '2ms']);

process.on('exit', () => {
  for (const { name, expected } of scenarios) {
    const seen = log.filter((e) => e.startsWith(`${name}:`))
      .map((e) => e.slice(name.length + 1));
    assert.deepStrictEqual(seen, expected, name);
  }
});
