'use strict';
// randomInt: a synchronous call that refills the cache while an async
// refill runs never shares bytes with the callers of that refill.

const assert = require('assert');
const crypto = require('crypto');
const { mustCall } = require('../common');

const max = 2 ** 48 - 1;
const seen = new Set();
function record(n) {
  assert.ok(!seen.has(n), `value ${n} handed out twice`);
  seen.add(n);
}

// The cache starts empty, so these queue behind one refill on the pool.
for (let i = 0; i < 4; i++)
  crypto.randomInt(max, mustCall((err, n) => record(n)));

// Let the pool thread finish its fill before the loop thread learns of it,
// then drain the cache synchronously, twice over.
const until = Date.now() + 50;
while (Date.now() < until);
for (let i = 0; i < 2048; i++) record(crypto.randomInt(max));

// Once more, interleaved with the refills that follow.
setImmediate(mustCall(() => {
  for (let round = 0; round < 8; round++) {
    crypto.randomInt(max, mustCall((err, n) => record(n)));
    for (let i = 0; i < 300; i++) record(crypto.randomInt(max));
  }
}));
