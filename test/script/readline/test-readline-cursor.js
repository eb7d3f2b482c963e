'use strict';

// Cursor helpers of "readline" and the Readline command batch of
// "readline/promises": the sequences written and the argument checks.

const assert = require('assert');
const readline = require('readline');
const { Readline } = require('readline/promises');
const { Writable } = require('stream');
const { mustCall } = require('../common');

function sink() {
  const stream = new Writable({
    write(chunk, encoding, cb) {
      stream.data += chunk;
      cb();
    },
  });
  stream.data = '';
  return stream;
}

const E = '\x1b';
const writes = [
  [(s, cb) => readline.cursorTo(s, 3, cb), `${E}[4G`],
  [(s, cb) => readline.cursorTo(s, 3, 0, cb), `${E}[1;4H`],
  [(s, cb) => readline.moveCursor(s, 2, -3, cb), `${E}[2C${E}[3A`],
  [(s, cb) => readline.moveCursor(s, -1, 4, cb), `${E}[1D${E}[4B`],
  [(s, cb) => readline.clearLine(s, -1, cb), `${E}[1K`],
  [(s, cb) => readline.clearLine(s, 1, cb), `${E}[0K`],
  [(s, cb) => readline.clearLine(s, 0, cb), `${E}[2K`],
  [(s, cb) => readline.clearScreenDown(s, cb), `${E}[0J`],
];
for (const [call, expected] of writes) {
  const stream = sink();
  assert.strictEqual(call(stream, mustCall((err) => {
    assert.ifError(err);
    assert.strictEqual(stream.data, expected);
  })), true);
}

// Nothing to write (no stream, no movement): true, and the callback on the
// next tick with null.
for (const call of [
  (cb) => readline.cursorTo(null, 1, cb),
  (cb) => readline.cursorTo(sink(), undefined, undefined, cb),
  (cb) => readline.moveCursor(sink(), 0, 0, cb),
  (cb) => readline.moveCursor(undefined, 1, 1, cb),
  (cb) => readline.clearLine(null, 0, cb),
  (cb) => readline.clearScreenDown(null, cb),
]) {
  let sync = true;
  assert.strictEqual(call(mustCall((err) => {
    assert.strictEqual(err, null);
    assert.strictEqual(sync, false);
  })), true);
  sync = false;
}

// Argument errors.
assert.throws(() => readline.cursorTo(sink(), NaN),
              { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => readline.cursorTo(sink(), 1, NaN),
              { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => readline.cursorTo(sink(), undefined, 1), {
  code: 'ERR_INVALID_CURSOR_POS',
  message: 'Cannot set cursor row without setting its column',
});
for (const call of [
  () => readline.cursorTo(sink(), 1, 1, 'cb'),
  () => readline.moveCursor(sink(), 1, 1, 'cb'),
  () => readline.clearLine(sink(), 0, {}),
  () => readline.clearScreenDown(sink(), 1),
]) {
  assert.throws(call, { code: 'ERR_INVALID_ARG_TYPE' });
}

// Readline collects commands until commit; rollback drops them.
(async () => {
  const stream = sink();
  const rl = new Readline(stream);
  rl.cursorTo(0, 2).moveCursor(3, -1).clearLine(1).clearScreenDown();
  assert.strictEqual(stream.data, '');
  await rl.commit();
  assert.strictEqual(stream.data, `${E}[3;1H${E}[3C${E}[1A${E}[0K${E}[0J`);
  rl.cursorTo(5).rollback();
  await rl.commit();
  assert.strictEqual(stream.data, `${E}[3;1H${E}[3C${E}[1A${E}[0K${E}[0J`);

  const auto = sink();
  new Readline(auto, { autoCommit: true }).clearLine(-1).cursorTo(2);
  assert.strictEqual(auto.data, '');
  await new Promise(setImmediate);
  assert.strictEqual(auto.data, `${E}[1K${E}[3G`);

  assert.throws(() => new Readline({}), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => new Readline(sink(), { autoCommit: 1 }),
                { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => rl.cursorTo('1'), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => rl.moveCursor(1.5, 0), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => rl.clearLine(2), { code: 'ERR_OUT_OF_RANGE' });
})().then(mustCall());
