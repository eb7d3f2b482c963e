'use strict';
// Call-count checks shared by the script tests, verified when the process exits.

const assert = require('assert');

const checks = [];

function mustCall(fn = () => {}, times = 1) {
  const rec = { fn: fn.name || '<anonymous>', times, calls: 0, stack: new Error().stack };
  checks.push(rec);
  return function(...args) {
    rec.calls++;
    return fn.apply(this, args);
  };
}

function mustNotCall(msg = 'function should not have been called') {
  return function mustNotCall(...args) {
    assert.fail(`${msg} (called with ${args.length} argument(s))`);
  };
}

process.on('exit', () => {
  for (const c of checks)
    assert.strictEqual(c.calls, c.times, `${c.fn} called ${c.calls} times, not ${c.times}\n${c.stack}`);
});

module.exports = { mustCall, mustNotCall };
