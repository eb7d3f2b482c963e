// Flags: --expose-gc
'use strict';

// Forced minor and major collections each give one "gc" entry with the
// engine's kind and the forced flag, delivered after the collection.

const assert = require('assert');
const { mustCall } = require('../common');
const { PerformanceObserver, constants } = require('perf_hooks');

const cases = [
  [{ type: 'minor' }, constants.VORN_PERFORMANCE_GC_MINOR],
  [{ type: 'major' }, constants.VORN_PERFORMANCE_GC_MAJOR],
];

function run(i) {
  if (i === cases.length) return;
  const [options, kind] = cases[i];
  const obs = new PerformanceObserver(mustCall((list) => {
    const entries = list.getEntries();
    assert.strictEqual(entries.length, 1, `${JSON.stringify(options)}`);
    const [entry] = entries;
    assert.strictEqual(entry.name, 'gc');
    assert.strictEqual(entry.entryType, 'gc');
    assert(entry.startTime > 0 && entry.duration >= 0);
    assert.deepStrictEqual(entry.detail,
                           { kind, flags: constants.VORN_PERFORMANCE_GC_FLAGS_FORCED });
    obs.disconnect();
    setImmediate(() => run(i + 1));
  }));
  obs.observe({ entryTypes: ['gc'] });
  gc(options);
}
run(0);

// The old accessors on the entry still work, deprecated once (DEP0152).
{
  const warnings = [];
  process.on('warning', (w) => warnings.push(w.code));
  const obs = new PerformanceObserver(mustCall((list) => {
    const [entry] = list.getEntries();
    assert.strictEqual(entry.kind, entry.detail.kind);
    assert.strictEqual(entry.flags, entry.detail.flags);
    obs.disconnect();
    setImmediate(mustCall(() => {
      assert.deepStrictEqual(warnings, ['DEP0152']);
    }));
  }));
  setTimeout(() => {
    obs.observe({ type: 'gc' });
    gc();
  }, 50);
}
