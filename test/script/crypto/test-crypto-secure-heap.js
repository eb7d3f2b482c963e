'use strict';
// Flags: --secure-heap=65536 --secure-heap-min=64
// With a secure heap, the UUID batch lives in it and is counted.

const assert = require('assert');
const crypto = require('crypto');

const before = crypto.secureHeapUsed();
assert.strictEqual(before.total, 65536);
assert.strictEqual(before.min, 64);
crypto.randomUUID();
const after = crypto.secureHeapUsed();
assert.ok(after.used >= before.used + 2048, `${before.used} -> ${after.used}`);
assert.strictEqual(after.utilization, after.used / after.total);
