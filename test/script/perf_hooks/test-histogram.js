'use strict';

// Recordable histograms: empty and edge values, the coded errors of bad
// options and arguments, merges, and statistics against exact values.

const assert = require('assert');
const { createHistogram } = require('perf_hooks');

{
  const h = createHistogram();
  assert.strictEqual(h.count, 0);
  assert.strictEqual(h.min, 2 ** 63);
  assert.strictEqual(h.minBigInt, 9223372036854775807n);
  assert.strictEqual(h.max, 0);
  assert(Number.isNaN(h.mean));
  assert(Number.isNaN(h.stddev));
  assert.deepStrictEqual([...h.percentiles], [[100, 0]]);
  assert.deepStrictEqual(h.toJSON().percentiles, { 100: 0 });
  assert(h.percentiles instanceof Map);
  // One map, cleared and refilled on every read.
  const kept = h.percentiles;
  h.record(1);
  h.record(3);
  assert.strictEqual(h.percentiles, kept);
  assert.strictEqual(kept.get(100), 3);
  assert.deepStrictEqual([h.count, h.min, h.max, h.mean],
                         [2, 1, 3, 2]);
  assert.strictEqual(h.countBigInt, 2n);
  assert.strictEqual(h.maxBigInt, 3n);
  assert.strictEqual(h.percentileBigInt(50), 1n);
  h.reset();
  assert.strictEqual(h.count, 0);
  assert.strictEqual(h.min, 2 ** 63);
}

// Values beyond the buckets count as exceeding; the buckets of lowest 1,
// highest 10 still reach 1000.
{
  const h = createHistogram({ lowest: 1, highest: 10, figures: 3 });
  h.record(1000);
  h.record(1000000);
  assert.strictEqual(h.count, 1);
  assert.strictEqual(h.exceeds, 1);
  assert.strictEqual(h.exceedsBigInt, 1n);

  const big = createHistogram();
  big.record(2n ** 53n);
  assert.strictEqual(big.exceeds, 1);
  big.record(2n ** 40n);
  assert.strictEqual(big.count, 1);
  assert.strictEqual(big.min, 2 ** 40);

  // add() answers undefined even when values were dropped.
  const wide = createHistogram();
  wide.record(5);
  wide.record(2 ** 40);
  assert.strictEqual(h.add(wide), undefined);
  assert.strictEqual(h.count, 3);
  // A histogram added to itself doubles.
  wide.add(wide);
  assert.strictEqual(wide.count, 4);
}

// recordDelta: the first call only remembers the time.
{
  const h = createHistogram();
  h.recordDelta();
  assert.strictEqual(h.count, 0);
  const until = Date.now() + 5;
  while (Date.now() < until);
  h.recordDelta();
  assert.strictEqual(h.count, 1);
  assert(h.min >= 4e6, `${h.min}`);
}

// Coded errors, never an end of the process.
{
  const cases = [
    [() => createHistogram(1), 'ERR_INVALID_ARG_TYPE'],
    [() => createHistogram({ lowest: 'x' }), 'ERR_INVALID_ARG_TYPE'],
    [() => createHistogram({ lowest: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => createHistogram({ lowest: 1.5 }), 'ERR_OUT_OF_RANGE'],
    [() => createHistogram({ lowest: 10, highest: 15 }), 'ERR_OUT_OF_RANGE',
     /options\.highest/],
    [() => createHistogram({ highest: 10n, lowest: 10n }), 'ERR_INVALID_ARG_VALUE',
     /options\.highest/],
    [() => createHistogram({ figures: 6 }), 'ERR_OUT_OF_RANGE'],
    // Mixed kinds give the coded errors too.
    [() => createHistogram({ lowest: 10n, highest: 15 }), 'ERR_OUT_OF_RANGE',
     /options\.highest/],
    [() => createHistogram({ lowest: 10, highest: 15n }), 'ERR_INVALID_ARG_VALUE'],
    [() => createHistogram({ figures: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => createHistogram({ figures: '3' }), 'ERR_INVALID_ARG_TYPE'],
    // Layouts the HDR algorithm refuses although the checks above pass.
    [() => createHistogram({ lowest: 0n }), 'ERR_OUT_OF_RANGE'],
    [() => createHistogram({ lowest: 2n ** 61n, highest: 2n ** 62n, figures: 5 }),
     'ERR_OUT_OF_RANGE'],
    [() => createHistogram({ lowest: 2n ** 62n, highest: 2n ** 64n }),
     'ERR_OUT_OF_RANGE'],
  ];
  for (const [fn, code, message] of cases) {
    assert.throws(fn, (err) => {
      assert.strictEqual(err.code, code, `${fn}: ${err.message}`);
      if (message) assert.match(err.message, message);
      return true;
    }, `${fn}`);
  }

  const h = createHistogram();
  const owner = (name) => {
    let o = h;
    while (!Object.hasOwn(o, name)) o = Object.getPrototypeOf(o);
    return o;
  };
  const bad = [
    [() => h.record(1.5), 'ERR_INVALID_ARG_TYPE'],
    [() => h.record('1'), 'ERR_INVALID_ARG_TYPE'],
    [() => h.record(0), 'ERR_OUT_OF_RANGE'],
    [() => h.record(-5), 'ERR_OUT_OF_RANGE'],
    [() => h.record(2 ** 53), 'ERR_OUT_OF_RANGE'],
    [() => h.record(0n), 'ERR_OUT_OF_RANGE', /value is out of range/],
    [() => h.record(2n ** 64n), 'ERR_OUT_OF_RANGE', /value is out of range/],
    [() => h.percentile('50'), 'ERR_INVALID_ARG_TYPE'],
    [() => h.percentile(NaN), 'ERR_INVALID_ARG_VALUE'],
    [() => h.percentile(0), 'ERR_INVALID_ARG_VALUE'],
    [() => h.percentile(100.5), 'ERR_INVALID_ARG_VALUE'],
    [() => h.add({}), 'ERR_INVALID_ARG_TYPE'],
    [() => Object.getOwnPropertyDescriptor(owner('count'), 'count').get.call({}),
     'ERR_INVALID_THIS'],
    [() => h.record.call({}, 1), 'ERR_INVALID_THIS'],
    [() => new (owner('count').constructor)(), 'ERR_ILLEGAL_CONSTRUCTOR'],
    [() => new (owner('record').constructor)(), 'ERR_ILLEGAL_CONSTRUCTOR'],
  ];
  for (const [fn, code, message] of bad) {
    assert.throws(fn, (err) => {
      assert.strictEqual(err.code, code, `${fn}: ${err.message}`);
      if (message) assert.match(err.message, message);
      return true;
    }, `${fn}`);
  }
  assert.strictEqual(h.count, 0);
  assert.throws(() => h.percentile(-1), RangeError);
}

// Percentiles, mean and deviation of a large random table against exact
// values, within what three significant figures promise.
{
  let seed = 12345;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const values = [];
  const h = createHistogram();
  for (let i = 0; i < 100000; i++) {
    const v = Math.floor(2 ** (rand() * 40)) + 1;
    values.push(v);
    h.record(v);
  }
  values.sort((a, b) => a - b);
  const within = (got, exact) => got >= exact && got - exact <= exact / 1000 + 1;
  for (const p of [1, 10, 50, 90, 99, 99.9, 100]) {
    const rank = Math.max(1, Math.round(p / 100 * values.length));
    assert(within(h.percentile(p), values[rank - 1]),
           `p${p}: ${h.percentile(p)} vs ${values[rank - 1]}`);
  }
  assert(within(h.max, values.at(-1)));
  assert(h.min <= values[0] && values[0] - h.min <= values[0] / 1000);
  const mean = values.reduce((a, b) => a + b, 0) / values.length;
  const stddev = Math.sqrt(values.reduce((a, v) => a + (v - mean) ** 2, 0) / values.length);
  assert(Math.abs(h.mean - mean) <= mean / 1000, `${h.mean} vs ${mean}`);
  assert(Math.abs(h.stddev - stddev) <= (mean + stddev) / 1000, `${h.stddev} vs ${stddev}`);
  // Every step of the walk is a value the table could give.
  let last = 0;
  for (const [p, v] of h.percentiles) {
    assert(p >= last && p <= 100);
    last = p;
    assert(v >= values[0] / 2 && v <= h.max);
  }
  assert.strictEqual(last, 100);
}

// Values wait in a buffer between native calls: every read, merge and
// reset sees all of them, at any fill of the buffer.
{
  for (const n of [1, 1023, 1024, 1025, 5000]) {
    const h = createHistogram({ lowest: 1, highest: 10 });
    for (let i = 1; i <= n; i++) h.record(i % 7 === 0 ? 1e6 : 5);
    const exceeding = Math.floor(n / 7);
    assert.strictEqual(h.count, n - exceeding, `${n}`);
    assert.strictEqual(h.exceeds, exceeding, `${n}`);
    h.record(3);
    h.record(4n);
    assert.strictEqual(h.min, 3);
    const other = createHistogram();
    other.record(7);
    h.add(other);
    other.record(8);
    assert.strictEqual(other.count, 2);
    assert.strictEqual(h.count, n - exceeding + 3, `${n}`);
    h.record(9);
    h.reset();
    assert.strictEqual(h.count, 0);
    assert.strictEqual(h.percentiles.size, 1);
  }
}
