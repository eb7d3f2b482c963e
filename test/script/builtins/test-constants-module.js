// Flags: --expose-internals
'use strict';

// The deprecated "constants" module: the os groups, fs and crypto of the
// constants binding merged in that order, then frozen.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const constants = require('constants');

assert.ok(Object.isFrozen(constants));
for (const [name, value] of [
  ['RTLD_NOW', 2], ['ENOENT', 2], ['SIGKILL', 9], ['O_RDONLY', 0],
  ['UV_FS_SYMLINK_DIR', 1],
]) {
  assert.strictEqual(constants[name], value, name);
}

// Every member of every group, and the order of the groups.
const binding = internalBinding('constants');
const groups = [binding.os.dlopen, binding.os.errno, binding.os.priority,
                binding.os.signals, binding.fs, binding.crypto];
assert.deepStrictEqual(Object.keys(constants),
                       groups.flatMap((group) => Object.keys(group)));
for (const group of groups) {
  for (const [name, value] of Object.entries(group))
    assert.strictEqual(constants[name], value, name);
}

assert.throws(() => { constants.ENOENT = 1; }, TypeError);
assert.strictEqual(constants.ENOENT, 2);
