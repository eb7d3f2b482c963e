// Flags: --expose-internals --no-warnings
'use strict';
// Module.builtinModules is built from the non-internal ids alone, and
// isBuiltin's name set on its first call: both must give what a walk over
// every builtin id gives, whatever the options and whatever user code did
// to Module.builtinModules before that first call.

require('../common');
const assert = require('assert');
const { spawnSync } = require('child_process');
const { internalBinding } = require('internal/test/binding');

const { builtinIds } = internalBinding('builtins');

// Runs `source` in a fresh process (isBuiltin not yet called) and returns
// what it prints, parsed.
function run(flags, source) {
  const child = spawnSync(process.execPath, [...flags, '-e', source],
                          { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

const names = ['fs', 'vorn:fs', 'test', 'vorn:test', 'wasi', 'vorn:wasi',
               'internal/errors', 'vorn:internal/errors', 'nope', 'vorn:', ''];
const probe = (replace) => `
  const Module = require('module');
  const list = Module.builtinModules;
  const same = list === require('module').builtinModules;
  if (${replace}) Module.builtinModules = ['nope', 'vorn:nope'];
  console.log(JSON.stringify({
    list, same, frozen: Object.isFrozen(list),
    isBuiltin: ${JSON.stringify(names)}.map((n) => Module.isBuiltin(n)),
  }));`;

for (const { flags, wasi, replace } of [
  { flags: [], wasi: false, replace: false },
  { flags: ['--experimental-wasi-unstable-preview1'], wasi: true, replace: false },
  { flags: ['--expose-internals'], wasi: false, replace: false },
  // Replacing the public list before the first isBuiltin call changes
  // nothing for isBuiltin.
  { flags: [], wasi: false, replace: true },
]) {
  const got = run(flags, probe(replace));
  const label = `${flags.join(' ') || 'no flags'}${replace ? ', list replaced' : ''}`;
  const expected = builtinIds.filter((id) =>
    !id.startsWith('internal/') && id !== 'test' && (wasi || id !== 'wasi'));
  assert.deepStrictEqual(got.list, expected, label);
  assert.ok(got.same, label);
  assert.ok(got.frozen, label);
  assert.deepStrictEqual(got.isBuiltin, [
    true, true, false, true, wasi, wasi, false, false, false, false, false,
  ], label);
}
