'use strict';
// Items per second that four threads hand to the loop through one
// thread-safe function; argv: the add-on directory, items per thread.
const path = require('path');

const dir = path.resolve(process.argv[2]);
const { tsfnFlood } = require(path.join(dir, 'vrapi_async.vorn'));
const perThread = Number(process.argv[3] || 1e6);

const start = process.hrtime.bigint();
tsfnFlood(perThread, (delivered) => {
  const ns = Number(process.hrtime.bigint() - start);
  if (delivered !== perThread * 4) throw new Error(`delivered ${delivered}`);
  console.log(Math.round(delivered / (ns / 1e9)));
});
