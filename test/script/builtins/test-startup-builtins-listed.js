'use strict';

// Every builtin that start-up compiles is named in tools/startup_builtins.txt,
// which lays their code caches out first in the library: one left out is
// read from wherever it lies, and start-up grows by the pages around it.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { tempTree } = require('../common');

const listed = new Set(
  fs.readFileSync(path.join(__dirname, '../../../tools/startup_builtins.txt'), 'utf8')
    .split('\n').filter((line) => line !== '' && !line.startsWith('#')));

// The builtins compiled before the first line of user code and those a
// first console.log to a file adds, printed as the last line.
const report = `
console.log('x');
console.log(JSON.stringify(process.moduleLoadList
  .filter((entry) => entry.startsWith('NativeModule '))
  .map((entry) => entry.slice('NativeModule '.length))));
`;
const { root, write } = tempTree('startup-builtins-');
const runs = [
  ['-e', ['-e', report]],
  ['a script file', [write('main.js', report)]],
];
for (const [name, args] of runs) {
  const stdout = path.join(root, 'stdout');
  const child = spawnSync(process.execPath, args, {
    stdio: ['ignore', fs.openSync(stdout, 'w'), 'pipe'],
  });
  assert.strictEqual(child.status, 0, `${name}: ${child.stderr}`);
  const lines = fs.readFileSync(stdout, 'utf8').trim().split('\n');
  const missing = JSON.parse(lines[lines.length - 1])
    .filter((id) => !listed.has(id));
  assert.deepStrictEqual(missing, [],
                         `${name} compiles builtins the list leaves out`);
}
