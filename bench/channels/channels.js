'use strict';
// The vorn side of bench/channels: `vorn channels.js CASE N` makes N calls
// twice and prints the nanoseconds per call of the second pass.
// publish: `channel.publish(i)` on a channel nobody subscribed to;
// guarded: the same behind `if (channel.hasSubscribers)`, as the runtime's
// own publishers write it; call: an empty function called with the same
// argument, the least a publish can cost.
const dc = require('diagnostics_channel');

const [what, count] = [process.argv[2], +process.argv[3]];

const channel = dc.channel('bench');
function nothing(message) {}

function publish(target, n) {
  for (let i = 0; i < n; i++) target.publish(i);
}

function guarded(target, n) {
  for (let i = 0; i < n; i++) {
    if (target.hasSubscribers) target.publish(i);
  }
}

const cases = {
  publish: () => publish(channel, count),
  guarded: () => guarded(channel, count),
  call: () => {
    for (let i = 0; i < count; i++) nothing(i);
  },
};

const run = cases[what];
if (run === undefined) throw new Error(`unknown case ${what}`);
run();
const start = process.hrtime.bigint();
run();
console.log((Number(process.hrtime.bigint() - start) / count).toFixed(2));
