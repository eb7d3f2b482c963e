'use strict';
// Flags: --expose-internals
// The data structures under the timers and the tick queue, and the timer
// helpers other modules use.

const assert = require('assert');
const PriorityQueue = require('internal/priority_queue');
const L = require('internal/linkedlist');
const FixedQueue = require('internal/fixed_queue');
const {
  TIMEOUT_MAX,
  getTimerDuration,
  setUnrefTimeout,
  getTimerCounts,
  kTimeout,
  timerListMap,
} = require('internal/timers');

// PriorityQueue: shift returns items in order whatever the insertion and
// removal pattern, and positions stay right for removeAt.
{
  const orders = [
    [5, 1, 4, 2, 3],
    [1, 2, 3, 4, 5, 6, 7, 8, 9, 10],
    [10, 9, 8, 7, 6, 5, 4, 3, 2, 1],
    [3, 3, 1, 1, 2, 2],
    // More than the initial capacity of 64.
    Array.from({ length: 200 }, (_, i) => (i * 7919) % 200),
  ];
  for (const input of orders) {
    const q = new PriorityQueue();
    for (const n of input) q.insert(n);
    assert.strictEqual(q.size, input.length);
    const out = [];
    while (q.size > 0) out.push(q.shift());
    assert.deepStrictEqual(out, [...input].sort((a, b) => a - b));
    assert.strictEqual(q.shift(), undefined);
  }

  const q = new PriorityQueue((a, b) => a.v - b.v, (item, pos) => { item.pos = pos; });
  const items = [9, 2, 7, 4, 5, 1, 8].map((v) => ({ v }));
  for (const n of items) q.insert(n);
  // Remove from the middle by position, then change a key in place.
  q.removeAt(items[3].pos); // 4
  q.removeAt(items[0].pos); // 9
  items[2].v = 0; // 7 -> 0
  q.percolateUp(items[2].pos);
  const out = [];
  while (q.size > 0) out.push(q.shift().v);
  assert.deepStrictEqual(out, [0, 1, 2, 5, 8]);
}

// Intrusive linked list.
{
  const list = L.init({});
  assert.strictEqual(L.isEmpty(list), true);
  assert.strictEqual(L.peek(list), null);
  const a = { n: 'a' };
  const b = { n: 'b' };
  const c = { n: 'c' };
  L.append(list, a);
  L.append(list, b);
  L.append(list, c);
  assert.strictEqual(L.peek(list), a);
  L.remove(a);
  assert.strictEqual(L.peek(list), b);
  // Appending an item already on the list moves it to the young end.
  L.append(list, b);
  assert.strictEqual(L.peek(list), c);
  L.remove(c);
  L.remove(b);
  assert.strictEqual(L.isEmpty(list), true);
  // Removing twice is harmless.
  L.remove(b);
}

// FixedQueue keeps order across several of its internal buffers.
for (const count of [0, 1, 2047, 2048, 5000]) {
  const q = new FixedQueue();
  for (let i = 0; i < count; i++) q.push(i);
  let expected = 0;
  let item;
  while ((item = q.shift()) !== null) {
    assert.strictEqual(item, expected++);
    // Interleave pushes with shifts once, halfway.
    if (count >= 2 && expected === (count >> 1)) q.push(count);
  }
  assert.strictEqual(expected, count >= 2 ? count + 1 : count);
  assert.strictEqual(q.isEmpty(), true);
}

// getTimerDuration.
{
  assert.strictEqual(TIMEOUT_MAX, 2 ** 31 - 1);
  for (const [value, expected] of [[0, 0], [1.5, 1.5], [TIMEOUT_MAX, TIMEOUT_MAX]]) {
    assert.strictEqual(getTimerDuration(value, 'msecs'), expected);
  }
  for (const [value, code] of [
    ['1', 'ERR_INVALID_ARG_TYPE'],
    [undefined, 'ERR_INVALID_ARG_TYPE'],
    [-1, 'ERR_OUT_OF_RANGE'],
    [Infinity, 'ERR_OUT_OF_RANGE'],
    [NaN, 'ERR_OUT_OF_RANGE'],
  ]) {
    assert.throws(() => getTimerDuration(value, 'msecs'), { code });
  }
  const warnings = [];
  process.on('warning', (w) => warnings.push(w));
  assert.strictEqual(getTimerDuration(TIMEOUT_MAX + 1, 'msecs'), TIMEOUT_MAX);
  setImmediate(() => {
    assert.strictEqual(warnings.length, 1);
    assert.strictEqual(warnings[0].name, 'TimeoutOverflowWarning');
  });
}

// setUnrefTimeout runs only while something else keeps the loop alive;
// the counts see referenced timers and immediates only.
{
  const base = getTimerCounts();
  let ran = false;
  setUnrefTimeout(() => { ran = true; }, 1);
  assert.deepStrictEqual(getTimerCounts(), base);
  const t = setTimeout(() => {
    assert.strictEqual(ran, true);
    // A running timer or immediate no longer counts.
    setImmediate(() => {
      assert.deepStrictEqual(getTimerCounts(), { timeoutCount: 0, immediateCount: 0 });
    });
  }, 5);
  const i = setImmediate(() => {});
  assert.deepStrictEqual(getTimerCounts(), {
    timeoutCount: base.timeoutCount + 1,
    immediateCount: base.immediateCount + 1,
  });
  assert.ok(t.hasRef());
  assert.ok(i.hasRef());
  assert.strictEqual(typeof kTimeout, 'symbol');
}

// refresh() leaves each list in start order and the reference count as it
// was, whether the timer is already its list's youngest (only its start
// moves), elsewhere in the list, or no longer on the list its duration
// names.
{
  // The timers of a list, oldest first.
  function order(msecs) {
    const list = timerListMap[msecs];
    const names = [];
    if (list === undefined) return names;
    for (let t = list._idlePrev; t !== list; t = t._idlePrev) names.push(t.name);
    return names;
  }
  const cases = [
    // [what, refreshed timer, prepare, lists after: { msecs: names }]
    ['youngest', 'c', () => {}, { 100000: ['a', 'b', 'c'] }],
    ['oldest', 'a', () => {}, { 100000: ['b', 'c', 'a'] }],
    ['middle', 'b', () => {}, { 100000: ['a', 'c', 'b'] }],
    ['duration changed while youngest', 'c', (t) => { t.c._idleTimeout = 200000; },
     { 100000: ['a', 'b'], 200000: ['c'] }],
    ['unreferenced youngest', 'c', (t) => { t.c.unref(); }, { 100000: ['a', 'b', 'c'] }],
    ['unreferenced oldest', 'a', (t) => { t.a.unref(); }, { 100000: ['b', 'c', 'a'] }],
    ['duration changed to a list that exists', 'b', (t) => {
      t.d = setTimeout(() => {}, 200000);
      t.d.name = 'd';
      t.b._idleTimeout = 200000;
    }, { 100000: ['a', 'c'], 200000: ['d', 'b'] }],
    ['cleared', 'b', (t) => { clearTimeout(t.b); }, { 100000: ['a', 'c'] }],
  ];
  for (const [what, name, prepare, lists] of cases) {
    const t = {};
    for (const n of ['a', 'b', 'c']) {
      t[n] = setTimeout(() => {}, 100000);
      t[n].name = n;
    }
    prepare(t);
    const counts = getTimerCounts();
    const timer = t[name];
    const start = timer._idleStart;
    assert.strictEqual(timer.refresh(), timer);
    assert.ok(timer._idleStart >= start, what);
    for (const msecs of Object.keys(lists))
      assert.deepStrictEqual(order(msecs), lists[msecs], what);
    assert.deepStrictEqual(getTimerCounts(), counts, what);
    for (const timer of Object.values(t)) clearTimeout(timer);
    assert.strictEqual(timerListMap[100000], undefined, what);
    assert.strictEqual(timerListMap[200000], undefined, what);
  }
}
