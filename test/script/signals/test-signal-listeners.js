'use strict';
// process.on(<signal>) starts watching, the event carries the name and the
// number, and removing the last listener stops watching.

const assert = require('assert');
const os = require('os');

const cases = ['SIGUSR2', 'SIGHUP', 'SIGPROF'];
const received = [];

function next(i) {
  if (i === cases.length) {
    assert.deepStrictEqual(received,
                           cases.map((n) => [n, os.constants.signals[n]]));
    return;
  }
  const name = cases[i];
  const other = () => {};
  process.on(name, other);
  process.on(name, function listener(signal, signum) {
    received.push([signal, signum]);
    process.off(name, listener);
    process.off(name, other);
    assert.strictEqual(process.listenerCount(name), 0);
    next(i + 1);
  });
  process.kill(process.pid, name);
}

next(0);
// The watchers do not keep the loop alive; this timer does until the end.
const keep = setInterval(() => {
  if (received.length === cases.length) clearInterval(keep);
}, 5);
