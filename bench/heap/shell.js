// The js102 side of bench/heap: `js102 shell.js N` builds the same heap of
// N small objects and prints the milliseconds of one full collection.
'use strict';
const count = +scriptArgs[0];
const kept = [];
for (let i = 0; i < count; i++) kept.push({ i });
gc();
const start = performance.now();
gc();
print((performance.now() - start).toFixed(1));
if (kept.length !== count) throw new Error('lost objects');
