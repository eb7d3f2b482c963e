'use strict';
// Terminal streams refuse descriptors that are no terminal, and the cursor
// helpers write the ANSI escape sequences.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const tty = require('tty');

// [description, call, expected error]
const refusals = [
  ['negative descriptor', () => new tty.WriteStream(-1), { code: 'ERR_INVALID_FD' }],
  ['fractional descriptor', () => new tty.ReadStream(1.5), { code: 'ERR_INVALID_FD' }],
];
const file = path.join(os.tmpdir(), `vorn-tty-${process.pid}`);
const fd = fs.openSync(file, 'w');
refusals.push(
  ['a regular file', () => new tty.WriteStream(fd), {
    code: 'ERR_TTY_INIT_FAILED',
    name: 'SystemError',
    syscall: 'uv_tty_init',
  }],
  ['a regular file for reading', () => tty.ReadStream(fd),
   { code: 'ERR_TTY_INIT_FAILED' }]);
for (const [description, call, expected] of refusals) {
  assert.throws(call, expected, description);
}
assert.strictEqual(tty.isatty(fd), false);
fs.closeSync(fd);
fs.unlinkSync(file);

// The helpers only write, so any stream with `write` shows what they send.
function sent(method, ...args) {
  const out = [];
  const stream = { write(data, cb) { out.push(data); if (cb) cb(); return true; } };
  tty.WriteStream.prototype[method].apply(stream, args);
  return out.join('');
}

// [method, arguments, written]
const sequences = [
  ['cursorTo', [0], '\x1b[1G'],
  ['cursorTo', [4, 2], '\x1b[3;5H'],
  ['moveCursor', [3, 0], '\x1b[3C'],
  ['moveCursor', [-2, -1], '\x1b[2D\x1b[1A'],
  ['moveCursor', [0, 5], '\x1b[5B'],
  ['moveCursor', [0, 0], ''],
  ['clearLine', [-1], '\x1b[1K'],
  ['clearLine', [1], '\x1b[0K'],
  ['clearLine', [0], '\x1b[2K'],
  ['clearScreenDown', [], '\x1b[0J'],
];
for (const [method, args, expected] of sequences) {
  assert.strictEqual(sent(method, ...args), expected, `${method}(${args})`);
}
assert.throws(() => sent('cursorTo', -1), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => sent('clearLine', 0, 'x'), { code: 'ERR_INVALID_ARG_TYPE' });
