// Flags: --expose-internals --no-warnings
'use strict';
// User and group identities, the guarded setters and safeGetenv.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');

const ids = [process.getuid(), process.geteuid(), process.getgid(),
             process.getegid()];
for (const id of ids) assert.ok(Number.isInteger(id) && id >= 0);

// The effective group is always listed, at the end when the system omits it.
const groups = process.getgroups();
assert.ok(groups.includes(process.getegid()));

// Every case fails before any identity changes.
const cases = [
  [() => process.setuid({}), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => process.setgid(-1), { code: 'ERR_OUT_OF_RANGE' }],
  [() => process.setuid('no-such-user-vorn'),
   { code: 'ERR_UNKNOWN_CREDENTIAL',
     message: 'User identifier does not exist: no-such-user-vorn' }],
  [() => process.setegid('no-such-group-vorn'),
   { code: 'ERR_UNKNOWN_CREDENTIAL',
     message: 'Group identifier does not exist: no-such-group-vorn' }],
  [() => process.setgroups('x'), { code: 'ERR_INVALID_ARG_TYPE' }],
  [() => process.setgroups([0, 'no-such-group-vorn']),
   { code: 'ERR_UNKNOWN_CREDENTIAL',
     message: 'Group identifier does not exist: no-such-group-vorn' }],
  [() => process.initgroups(4000000000, 0),
   { code: 'ERR_UNKNOWN_CREDENTIAL', message: /^User/ }],
  [() => process.initgroups('root', 'no-such-group-vorn'),
   { code: 'ERR_UNKNOWN_CREDENTIAL', message: /^Group/ }],
];
for (const [fn, expected] of cases) assert.throws(fn, expected);
assert.deepStrictEqual(process.getgroups(), groups);

const { safeGetenv } = internalBinding('credentials');
assert.strictEqual(safeGetenv('HOME'), process.env.HOME);
assert.strictEqual(safeGetenv('NO_SUCH_VARIABLE_VORN'), undefined);
process.env.VORN_SEEN_BY_NATIVE = 'yes';
assert.strictEqual(safeGetenv('VORN_SEEN_BY_NATIVE'), 'yes');

// The placeholders of environments that do not own the process state.
const { unavailable } = require('internal/process/worker_thread_only');
const placeholder = unavailable('process.chdir()');
assert.strictEqual(placeholder.disabled, true);
assert.throws(placeholder, { code: 'ERR_WORKER_UNSUPPORTED_OPERATION',
                             message: /process\.chdir\(\)/ });
