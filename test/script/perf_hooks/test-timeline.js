'use strict';

// Marks, measures, the global buffers and observers.

const assert = require('assert');
const { mustCall } = require('../common');
const {
  performance,
  PerformanceEntry,
  PerformanceMark,
  PerformanceMeasure,
  PerformanceObserver,
  PerformanceObserverEntryList,
  PerformanceResourceTiming,
} = require('perf_hooks');

// Marks: names, start times and cloned details.
{
  const detail = { a: [1] };
  const m = performance.mark('a', { startTime: 10, detail });
  detail.a.push(2);
  assert.deepStrictEqual(m.detail, { a: [1] });
  assert(m instanceof PerformanceEntry);
  assert.strictEqual(Object.prototype.toString.call(m), '[object PerformanceMark]');
  assert.deepStrictEqual(m.toJSON(),
                         { name: 'a', entryType: 'mark', startTime: 10,
                           duration: 0, detail: { a: [1] } });
  // A constructed mark sets the mark time but is not buffered.
  const own = new PerformanceMark('own', { startTime: 3 });
  assert.strictEqual(own.detail, null);
  assert.deepStrictEqual(performance.getEntriesByName('own'), []);
  performance.mark('b', { startTime: 20 });

  const errors = [
    [() => performance.mark('vornStart'), 'ERR_INVALID_ARG_VALUE'],
    [() => performance.mark('x', 1), 'ERR_INVALID_ARG_TYPE'],
    [() => performance.mark('x', { startTime: '1' }), 'ERR_INVALID_ARG_TYPE'],
    [() => performance.mark('x', { startTime: -1 }),
     'ERR_PERFORMANCE_INVALID_TIMESTAMP', /-1 is not a valid timestamp/],
    [() => performance.clearMarks('loopStart'), 'ERR_INVALID_ARG_VALUE'],
    [() => new PerformanceEntry(), 'ERR_ILLEGAL_CONSTRUCTOR'],
    [() => new PerformanceResourceTiming(), 'ERR_ILLEGAL_CONSTRUCTOR'],
    [() => performance.getEntriesByName(), 'ERR_MISSING_ARGS'],
    [() => performance.getEntriesByType(), 'ERR_MISSING_ARGS'],
    [() => new PerformanceObserverEntryList({ length: 2 ** 32 + 1 }),
     'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [fn, code, message] of errors) {
    assert.throws(fn, (err) => {
      assert.strictEqual(err.code, code, `${fn}: ${err.message}`);
      if (message) assert.match(err.message, message);
      return true;
    });
  }
  // A detail that cannot be cloned is refused as the web platform does.
  assert.throws(() => performance.mark('x', { detail: () => {} }),
                { name: 'DataCloneError' });
  assert.throws(() => performance.measure('x', { detail: Symbol('s') }),
                { name: 'DataCloneError' });
}

// Every option combination of measure(): start and end as mark names,
// numbers, milestones and durations.
{
  const before = performance.now();
  const cases = [
    // [args, start, duration] (null: up to now)
    [['m'], 0, null],
    [['m', undefined], 0, null],
    [['m', 5], 0, null],
    [['m', 'a'], 10, null],
    [['m', 'a', 'b'], 10, 10],
    [['m', null, 'b'], 0, 20],
    [['m', { start: 'a' }], 10, null],
    [['m', { end: 'b' }], 0, 20],
    [['m', { start: 'a', end: 'b' }], 10, 10],
    [['m', { start: 'a', duration: 5 }], 10, 5],
    [['m', { start: 2, end: 7 }], 2, 5],
    [['m', { end: 10, duration: 4 }], 6, 4],
    [['m', { start: 'b', end: 'a' }], 20, -10],
    [['m', { duration: 4 }], 0, null],
    [['m', 'vornStart', 'b'], performance.vornTiming.vornStart, null],
  ];
  for (const [args, start, duration] of cases) {
    const m = performance.measure(...args);
    assert(m instanceof PerformanceMeasure);
    assert.strictEqual(m.entryType, 'measure');
    assert.strictEqual(m.startTime, start, `${JSON.stringify(args)}`);
    if (args[2] === 'b' && args[1] === 'vornStart')
      assert.strictEqual(m.duration, 20 - start);
    else if (duration === null)
      assert(m.startTime + m.duration >= before, `${JSON.stringify(args)}`);
    else
      assert.strictEqual(m.duration, duration, `${JSON.stringify(args)}`);
    assert.strictEqual(m.detail, null);
  }
  const detail = { x: 1 };
  const withDetail = performance.measure('d', { start: 'a', detail });
  detail.x = 2;
  assert.deepStrictEqual(withDetail.detail, { x: 1 });
  // Before the loop starts its milestone reads -1.
  assert.strictEqual(performance.measure('l', 'loopStart', 'a').startTime, -1);

  const errors = [
    [['m', { start: 1 }, 'b'], 'ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS',
     /endMark must not be specified/],
    [['m', { start: 1, end: 2, duration: 1 }],
     'ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS',
     /Must not have options.start, options.end, and options.duration/],
    [['m', { start: -1 }], 'ERR_PERFORMANCE_INVALID_TIMESTAMP'],
    [[1], 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [args, code, message] of errors) {
    assert.throws(() => performance.measure(...args), (err) => {
      assert.strictEqual(err.code, code);
      if (message) assert.match(err.message, message);
      return true;
    });
  }
  assert.throws(() => performance.measure('m', 'nope'), {
    name: 'SyntaxError',
    message: 'The "nope" performance mark has not been set',
  });
}

// The buffers: sorted by start time, filtered, cleared.
{
  const names = performance.getEntriesByType('mark').map((e) => e.name);
  assert.deepStrictEqual(names, ['a', 'b']);
  const all = performance.getEntries();
  for (let i = 1; i < all.length; i++)
    assert(all[i - 1].startTime <= all[i].startTime);
  assert.strictEqual(performance.getEntriesByType('gc').length, 0);
  assert.strictEqual(performance.getEntriesByName('m').length, 15);
  performance.clearMeasures('m');
  assert.strictEqual(performance.getEntriesByName('m').length, 0);
  assert(performance.getEntriesByType('measure').length > 0);
  performance.clearMarks('a');
  assert.deepStrictEqual(performance.getEntriesByType('mark').map((e) => e.name), ['b']);
  assert.throws(() => performance.measure('m', 'a'), { name: 'SyntaxError' });
  performance.clearMarks();
  performance.clearMeasures();
  assert.deepStrictEqual(performance.getEntries(), []);
}

// Observer registration forms and their errors.
{
  const obs = new PerformanceObserver(() => {});
  const errors = [
    [() => new PerformanceObserver(1), 'ERR_INVALID_ARG_TYPE'],
    [() => obs.observe(1), 'ERR_INVALID_ARG_TYPE'],
    [() => obs.observe({}), 'ERR_MISSING_ARGS'],
    [() => obs.observe({ entryTypes: ['mark'], type: 'mark' }),
     'ERR_INVALID_ARG_VALUE'],
    [() => obs.observe({ entryTypes: 'mark' }), 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [fn, code] of errors)
    assert.throws(fn, { code });

  const inspectState = (o) => require('util').inspect(o);
  // Unknown single types neither throw nor connect.
  obs.observe({ type: 'unknown' });
  assert.match(inspectState(obs), /connected: false/);
  obs.observe({ type: 'mark' });
  assert.match(inspectState(obs), /connected: true/);
  assert.throws(() => obs.observe({ entryTypes: ['mark'] }),
                { name: 'InvalidModificationError' });
  obs.disconnect();
  obs.observe({ entryTypes: ['mark'] });
  assert.throws(() => obs.observe({ type: 'mark' }),
                { name: 'InvalidModificationError' });
  // Only unknown types in multiple mode disconnect.
  obs.observe({ entryTypes: ['unknown'] });
  assert.match(inspectState(obs), /connected: false/);
  assert.deepStrictEqual(PerformanceObserver.supportedEntryTypes,
                         ['dns', 'function', 'gc', 'http', 'http2', 'mark',
                          'measure', 'net', 'resource']);
  assert(Object.isFrozen(PerformanceObserver.supportedEntryTypes));
}

// One batched, sorted delivery per turn; every entry exactly once; nothing
// after disconnect; takeRecords empties the buffer.
{
  const seen = [];
  const obs = new PerformanceObserver(mustCall((list, observer) => {
    assert.strictEqual(observer, obs);
    assert(list instanceof PerformanceObserverEntryList);
    const entries = list.getEntries();
    seen.push(...entries.map((e) => `${e.entryType}:${e.name}`));
    // Sorted by start time, stable for equal times.
    assert.deepStrictEqual(entries.map((e) => e.name), ['x', 'z', 'z2', 'y', 'taken']);
    assert.deepStrictEqual(list.getEntriesByType('measure').map((e) => e.name), ['z']);
    assert.deepStrictEqual(list.getEntriesByName('y').length, 1);
    assert.deepStrictEqual(list.getEntriesByName('y', 'measure').length, 0);
    obs.disconnect();
    performance.mark('late');
  }));
  obs.observe({ entryTypes: ['mark', 'measure'] });
  performance.mark('y', { startTime: 3 });
  performance.mark('x', { startTime: 1 });
  performance.measure('z', { start: 2, end: 4 });

  const taker = new PerformanceObserver(() => assert.fail('delivered after takeRecords'));
  taker.observe({ type: 'mark' });
  performance.mark('taken');
  assert.deepStrictEqual(taker.takeRecords().map((e) => e.name), ['taken']);
  taker.disconnect();

  // buffered: the buffered marks, and a call even when there are none.
  const buffered = new PerformanceObserver(mustCall((list) => {
    assert.deepStrictEqual(list.getEntries().map((e) => e.name).slice(0, 4),
                           ['x', 'z2', 'y', 'taken']);
    buffered.disconnect();
  }));
  performance.mark('z2', { startTime: 2 });
  buffered.observe({ type: 'mark', buffered: true });
  const empty = new PerformanceObserver(mustCall((list) => {
    assert.deepStrictEqual(list.getEntries(), []);
    empty.disconnect();
  }));
  empty.observe({ type: 'function', buffered: true });

  setImmediate(() => setImmediate(mustCall(() => {
    assert.deepStrictEqual(seen, ['mark:x', 'measure:z', 'mark:z2', 'mark:y', 'mark:taken']);
  })));
}

// Resource entries and the buffer-full event.
{
  const timing = (start) => ({
    startTime: start, endTime: start + 5, encodedBodySize: 10,
    decodedBodySize: 20, finalConnectionTimingInfo: null,
  });
  const local = performance.markResourceTiming(timing(1), 'http://x/1', 'fetch',
                                               globalThis, 'local');
  assert(local instanceof PerformanceResourceTiming);
  assert.strictEqual(local.transferSize, 0);
  assert.strictEqual(local.duration, 5);
  assert.strictEqual(local.name, 'http://x/1');
  assert.strictEqual(
    performance.markResourceTiming(timing(2), 'http://x/2', 'fetch', globalThis, '')
      .transferSize, 310);
  assert.strictEqual(Object.keys(local.toJSON())[4], 'initiatorType');
  performance.setResourceTimingBufferSize(2);
  performance.markResourceTiming(timing(3), 'http://x/3', 'fetch', globalThis, '');
  performance.markResourceTiming(timing(4), 'http://x/4', 'fetch', globalThis, '');
  let full = 0;
  performance.addEventListener('resourcetimingbufferfull', () => {
    full++;
    if (full === 1) performance.clearResourceTimings();
  });
  setImmediate(mustCall(() => {
    assert.strictEqual(full, 1);
    // Cleared by the listener: the waiting entries moved in, in order.
    assert.deepStrictEqual(performance.getEntriesByType('resource').map((e) => e.name),
                           ['http://x/3', 'http://x/4']);
  }));
}
