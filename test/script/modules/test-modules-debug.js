'use strict';
// VORN_DEBUG=module traces every request, lookup and load; without it the
// loader prints nothing, though it makes the same calls.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { tempTree } = require('../common');

const { root, write } = tempTree('modules-debug-');
// The second request is answered from the cache: only its REQUEST line.
const entry = write('a.js', "require('./b.js');\nrequire('./b.js');\n");
const b = write('b.js', 'module.exports = 1;\n');

function stderrOf(env) {
  const child = spawnSync(process.execPath, [entry], { env, encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  return child.stderr;
}

const { VORN_DEBUG, ...quiet } = process.env;
assert.strictEqual(stderrOf(quiet), '');

const lines = stderrOf({ ...quiet, VORN_DEBUG: 'module' }).split('\n')
  .filter((l) => l.startsWith('MODULE '))
  .map((l) => l.replace(/^MODULE \d+: /, ''));
assert.deepStrictEqual(lines.slice(1), [
  `load "${entry}" for module "."`,
  'Module._load REQUEST ./b.js parent: .',
  'RELATIVE: requested: ./b.js from parent.id .',
  `looking for ["${root}"]`,
  `load "${b}" for module "${b}"`,
  'Module._load REQUEST ./b.js parent: .',
]);
