// The js102 side of bench/channels: `js102 shell.js N` calls an empty
// method N times in a loop inside a function, twice, and prints the
// nanoseconds per call of the second pass: the engine alone.
'use strict';
const count = +scriptArgs[0];
const empty = { publish(message) {} };

function loop(target, n) {
  for (let i = 0; i < n; i++) target.publish(i);
}

loop(empty, count);
const start = performance.now();
loop(empty, count);
print(((performance.now() - start) * 1e6 / count).toFixed(2));
