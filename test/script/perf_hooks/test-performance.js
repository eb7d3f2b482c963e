'use strict';

// The performance object: the clock, the milestones, loop utilization,
// timerify and the module's shape.

const assert = require('assert');
const { mustCall } = require('../common');
const perfHooks = require('perf_hooks');
const { performance, Performance, PerformanceObserver, createHistogram } = perfHooks;

assert.strictEqual(globalThis.performance, performance);
assert.strictEqual(globalThis.Performance, Performance);
assert(performance instanceof Performance);
assert(performance instanceof EventTarget);
assert.throws(() => new Performance(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
assert.deepStrictEqual(Object.keys(perfHooks), [
  'Performance', 'PerformanceEntry', 'PerformanceMark', 'PerformanceMeasure',
  'PerformanceObserver', 'PerformanceObserverEntryList',
  'PerformanceResourceTiming', 'monitorEventLoopDelay', 'createHistogram',
  'performance', 'constants',
]);
// Only the collection constants are listed; the others read by name.
assert.deepStrictEqual(Object.keys(perfHooks.constants), [
  'VORN_PERFORMANCE_GC_MAJOR', 'VORN_PERFORMANCE_GC_MINOR',
  'VORN_PERFORMANCE_GC_INCREMENTAL', 'VORN_PERFORMANCE_GC_WEAKCB',
  'VORN_PERFORMANCE_GC_FLAGS_NO', 'VORN_PERFORMANCE_GC_FLAGS_CONSTRUCT_RETAINED',
  'VORN_PERFORMANCE_GC_FLAGS_FORCED',
  'VORN_PERFORMANCE_GC_FLAGS_SYNCHRONOUS_PHANTOM_PROCESSING',
  'VORN_PERFORMANCE_GC_FLAGS_ALL_AVAILABLE_GARBAGE',
  'VORN_PERFORMANCE_GC_FLAGS_ALL_EXTERNAL_MEMORY',
  'VORN_PERFORMANCE_GC_FLAGS_SCHEDULE_IDLE',
]);
assert.strictEqual(perfHooks.constants.VORN_PERFORMANCE_GC_MAJOR, 4);
assert.strictEqual(perfHooks.constants.VORN_PERFORMANCE_MILESTONE_LOOP_EXIT, 4);
assert.strictEqual(perfHooks.constants.VORN_PERFORMANCE_ENTRY_TYPE_DNS, 4);

// The clock: monotonic, from the library's load, on the wall clock's scale.
{
  let last = performance.now();
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    assert(t >= last);
    last = t;
  }
  assert(last > 0 && last < process.uptime() * 1000 + 1000);
  assert(Math.abs(performance.timeOrigin + performance.now() - Date.now()) < 50);
  assert.deepStrictEqual(Object.keys(JSON.parse(JSON.stringify(performance))),
                         ['vornTiming', 'timeOrigin', 'eventLoopUtilization']);
}

// Milestones in the order they happen; the loop ones wait for the loop.
{
  const t = performance.vornTiming;
  assert.strictEqual(t.name, 'vorn');
  assert.deepStrictEqual(Object.keys(t.toJSON()), [
    'name', 'entryType', 'startTime', 'duration', 'vornStart', 'v8Start',
    'bootstrapComplete', 'environment', 'loopStart', 'loopExit', 'idleTime',
  ]);
  const order = ['vornStart', 'v8Start', 'environment', 'bootstrapComplete'];
  for (let i = 0; i < order.length; i++) {
    assert(t[order[i]] > 0, order[i]);
    if (i > 0) assert(t[order[i - 1]] <= t[order[i]], `${order[i - 1]} <= ${order[i]}`);
  }
  assert(t.bootstrapComplete < performance.now());
  assert.strictEqual(t.loopStart, -1);
  assert.strictEqual(t.loopExit, -1);
  assert.deepStrictEqual(performance.eventLoopUtilization(),
                         { idle: 0, active: 0, utilization: 0 });
  setImmediate(mustCall(() => {
    assert(t.loopStart > t.bootstrapComplete);
    assert.strictEqual(t.loopExit, -1);
  }));
  process.on('exit', () => assert(t.loopExit >= t.loopStart));
}

// Loop utilization over a loop that sleeps about 100 ms, then spins 100 ms.
setTimeout(mustCall(() => {
  const a = performance.eventLoopUtilization();
  setTimeout(mustCall(() => {
    const b = performance.eventLoopUtilization();
    const slept = performance.eventLoopUtilization(b, a);
    assert(slept.idle >= 80, `${JSON.stringify(slept)}`);
    assert(slept.utilization < 0.3, `${JSON.stringify(slept)}`);
    const end = Date.now() + 100;
    while (Date.now() < end);
    const spun = performance.eventLoopUtilization(b);
    assert(spun.active >= 95, `${JSON.stringify(spun)}`);
    assert(spun.utilization > 0.8, `${JSON.stringify(spun)}`);
    // Between two readings no clock is read.
    assert.deepStrictEqual(performance.eventLoopUtilization(b, a), slept);
  }), 100);
}), 10);

// timerify: entries for calls, construct calls and async functions, an
// optional histogram, and the argument checks.
{
  function add(a, b) { return a + b; }
  class Point { constructor(x) { this.x = x; } }
  async function later(v) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    return v;
  }
  const histogram = createHistogram();
  const tAdd = performance.timerify(add, { histogram });
  assert.strictEqual(tAdd.name, 'timerified add');
  assert.strictEqual(tAdd.length, 2);
  const tPoint = performance.timerify(Point);
  const tLater = performance.timerify(later);

  const entries = [];
  const obs = new PerformanceObserver((list) => {
    entries.push(...list.getEntries());
  });
  obs.observe({ type: 'function' });
  assert.strictEqual(tAdd(1, 2), 3);
  assert.strictEqual(histogram.count, 1);
  assert(histogram.min >= 1);
  const p = new tPoint(7);
  assert(p instanceof Point);
  assert.strictEqual(p.x, 7);
  assert.throws(() => performance.timerify(() => { throw new Error('boom'); })(),
                /boom/);
  tLater(5).then(mustCall((v) => {
    assert.strictEqual(v, 5);
    setImmediate(mustCall(() => {
      assert.deepStrictEqual(entries.map((e) => e.name), ['add', 'Point', 'later']);
      for (const e of entries) assert.strictEqual(e.entryType, 'function');
      assert.deepStrictEqual(entries[0].detail, [1, 2]);
      assert.strictEqual(entries[0][1], 2);
      assert(entries[2].duration >= 15, `${entries[2].duration}`);
      // Function entries never reach the global buffers.
      assert.strictEqual(performance.getEntriesByType('function').length, 0);
      obs.disconnect();
    }));
  }));

  const errors = [
    [() => performance.timerify(1), 'ERR_INVALID_ARG_TYPE', /"fn"/],
    [() => performance.timerify(add, 1), 'ERR_INVALID_ARG_TYPE', /"options"/],
    [() => performance.timerify(add, { histogram: {} }), 'ERR_INVALID_ARG_TYPE',
     /options\.histogram/],
  ];
  for (const [fn, code, message] of errors)
    assert.throws(fn, (err) => err.code === code && message.test(err.message));
}
