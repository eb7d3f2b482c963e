// Flags: --expose-internals
'use strict';
// The HTTP layer reads its category's enabled byte in place: it must follow
// tracing starting and stopping at once, as the binding's own check does.
const { tempTree } = require('../common');
const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { isTraceHTTPEnabled } = require('internal/http');
const { isTraceCategoryEnabled, getCategoryEnabledFlag } =
  internalBinding('trace_events');
const { createTracing } = require('trace_events');

process.chdir(tempTree('trace-flag-').root);

function check(expected, what) {
  assert.strictEqual(isTraceHTTPEnabled(), expected, what);
  assert.strictEqual(isTraceCategoryEnabled('vorn.http'), expected, what);
}

check(false, 'before any tracing');
const http = createTracing({ categories: ['vorn.http'] });
const other = createTracing({ categories: ['vorn.fs.sync'] });
for (let round = 0; round < 2; round++) {
  http.enable();
  check(true, 'enabled');
  other.enable();
  check(true, 'another category added');
  http.disable();
  check(false, 'disabled while another records');
  other.disable();
  check(false, 'all disabled');
}

// The flag of a group no one asked for reads as off; names that are not
// strings get none.
assert.strictEqual(getCategoryEnabledFlag('test.never')[0], 0);
for (const bad of [undefined, 1, {}])
  assert.strictEqual(getCategoryEnabledFlag(bad), undefined);
