'use strict';
// process.allowedVornEnvironmentFlags: a frozen set with normalised lookups.

const assert = require('assert');

const flags = process.allowedVornEnvironmentFlags;
const lookups = [
  ['--require', true],
  ['-r', true],
  ['--no-warnings', true],
  ['no-warnings', true],
  ['--max-old-space-size=100', true],
  ['max_old_space_size', true],
  ['--unhandled-rejections=strict', true],
  ['--eval', false],
  ['--check', false],
  ['--no-such-flag', false],
  [1, false],
];
for (const [key, expected] of lookups) {
  assert.strictEqual(flags.has(key), expected, String(key));
}

const size = flags.size;
assert.strictEqual(flags.add('--eval'), flags);
assert.strictEqual(flags.delete('--require'), false);
flags.clear();
assert.strictEqual(flags.size, size);
assert.strictEqual(flags.has('--require'), true);
assert.ok(Object.isFrozen(flags));
assert.strictEqual([...flags].length, size);
let visited = 0;
flags.forEach((value, key, set) => {
  assert.strictEqual(value, key);
  assert.strictEqual(set, flags);
  visited++;
});
assert.strictEqual(visited, size);

// The getter turns into a plain value, and assignment replaces it.
assert.strictEqual(process.allowedVornEnvironmentFlags, flags);
process.allowedVornEnvironmentFlags = 'replaced';
assert.strictEqual(process.allowedVornEnvironmentFlags, 'replaced');
