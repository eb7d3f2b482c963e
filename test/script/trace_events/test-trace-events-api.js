'use strict';
// The trace_events module: argument checks, Tracing objects and the union
// of their categories, the leak warning and the inspection form.
const { mustCall, tempTree } = require('../common');
const assert = require('assert');
const util = require('util');

// enable() starts the trace-file client, which writes where the process is.
process.chdir(tempTree('trace-api-').root);

const { createTracing, getEnabledCategories } = require('trace_events');

for (const [options, code, message] of [
  [{ categories: [] }, 'ERR_TRACE_EVENTS_CATEGORY_REQUIRED',
   'At least one category is required'],
  [{ categories: 'v8' }, 'ERR_INVALID_ARG_TYPE', /"options\.categories"/],
  [{}, 'ERR_INVALID_ARG_TYPE', /"options\.categories"/],
  [null, 'ERR_INVALID_ARG_TYPE', /"options"/],
  [[], 'ERR_INVALID_ARG_TYPE', /"options"/],
  ['x', 'ERR_INVALID_ARG_TYPE', /"options"/],
]) {
  assert.throws(() => createTracing(options), { code, message },
                util.inspect(options));
}
assert.throws(() => createTracing({ categories: [Symbol('s')] }), TypeError);
assert.throws(() => createTracing({ categories: [{ toString() { throw new Error('boom'); } }] }),
              { message: 'boom' });

// Nothing asked for yet.
assert.strictEqual(getEnabledCategories(), undefined);

const a = createTracing({ categories: ['v8', 'test.a'] });
const b = createTracing({ categories: ['v8'] });
assert.strictEqual(a.enabled, false);
a.enable();
a.enable();
assert.strictEqual(a.enabled, true);
b.enable();
assert.strictEqual(getEnabledCategories(), 'test.a,v8');
a.disable();
assert.strictEqual(getEnabledCategories(), 'v8');
a.disable();
assert.strictEqual(a.enabled, false);
b.disable();
assert.strictEqual(getEnabledCategories(), undefined);

// Non-string categories are converted; the getter shows the array as kept.
const cats = [1, 'v8', 'v8'];
const mixed = createTracing({ categories: cats });
assert.strictEqual(mixed.categories, '1,v8,v8');
cats.push('later');
assert.strictEqual(mixed.categories, '1,v8,v8,later');
mixed.enable();
assert.strictEqual(getEnabledCategories(), '1,v8');
mixed.disable();

assert.strictEqual(util.inspect(mixed),
                   "Tracing { enabled: false, categories: '1,v8,v8,later' }");
assert.strictEqual(util.inspect({ t: mixed }, { depth: -1 }), '[Object]');

// More than ten enabled objects warn at every further enable.
const warnings = [];
process.on('warning', (w) => warnings.push(w));
const many = [];
for (let i = 0; i < 12; i++) {
  const t = createTracing({ categories: [`test.many${i}`] });
  t.enable();
  many.push(t);
}
setImmediate(mustCall(() => {
  assert.strictEqual(warnings.length, 2);
  for (const w of warnings) {
    assert.strictEqual(w.name, 'Warning');
    assert.strictEqual(w.code, undefined);
    assert.strictEqual(w.message,
                       'Possible trace_events memory leak detected. There ' +
                       'are more than 10 enabled Tracing objects.');
  }
  for (const t of many) t.disable();
}));
