'use strict';
// Setting TZ through process.env moves Date to the new zone at once.
const assert = require('assert');

const noonUtc = new Date(Date.UTC(2020, 0, 1, 12));
const cases = [
  ['UTC', 12],
  ['Asia/Tokyo', 21],
  ['America/New_York', 7],
];
for (const [zone, hour] of cases) {
  process.env.TZ = zone;
  assert.strictEqual(noonUtc.getHours(), hour, zone);
}
