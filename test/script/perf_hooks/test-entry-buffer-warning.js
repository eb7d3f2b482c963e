'use strict';

// Past a million buffered marks one warning is emitted, once for the
// life of the process; nothing is dropped.

const assert = require('assert');
const { mustCall } = require('../common');
const { performance } = require('perf_hooks');

const warnings = [];
process.on('warning', (w) => warnings.push(w));

for (let i = 0; i < 1e6; i++) performance.mark('m', { startTime: 1 });
setImmediate(mustCall(() => {
  assert.strictEqual(warnings.length, 0);
  performance.mark('m', { startTime: 1 });
  setImmediate(mustCall(() => {
    assert.strictEqual(warnings.length, 1);
    const [w] = warnings;
    assert.strictEqual(w.name, 'MaxPerformanceEntryBufferExceededWarning');
    assert.strictEqual(w.entryType, 'mark');
    assert.strictEqual(w.count, 1e6 + 1);
    assert.strictEqual(w.message,
                       'Possible perf_hooks memory leak detected. 1000001 mark ' +
                       'entries added to the global performance entry buffer. ' +
                       'Use performance.clearMarks to clear the buffer.');
    assert.strictEqual(performance.getEntriesByType('mark').length, 1e6 + 1);
    performance.clearMarks();
    for (let i = 0; i < 1e6 + 1; i++) performance.mark('m', { startTime: 1 });
    setImmediate(mustCall(() => assert.strictEqual(warnings.length, 1)));
  }));
}));
