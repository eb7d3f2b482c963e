// Links resolve to their real files, so two links to one file give one
// module; --experimental-specifier-resolution=vorn's search is its own test.

import assert from 'assert';
import fs from 'fs';
import { createRequire } from 'module';
import path from 'path';
import { pathToFileURL } from 'url';

const require = createRequire(import.meta.url);
const { tempTree } = require('../common');
const { root, write } = tempTree('esm-links-');
write('real/counter.mjs', 'globalThis.loads = (globalThis.loads ?? 0) + 1;\n' +
      'export const id = {};\n');
fs.symlinkSync(path.join(root, 'real/counter.mjs'), path.join(root, 'one.mjs'));
fs.symlinkSync(path.join(root, 'real'), path.join(root, 'linkdir'));

const one = await import(pathToFileURL(path.join(root, 'one.mjs')).href);
const two = await import(pathToFileURL(path.join(root, 'linkdir/counter.mjs')).href);
assert.strictEqual(one, two);
assert.strictEqual(globalThis.loads, 1);
assert.strictEqual(import.meta.url, pathToFileURL(process.argv[1]).href);

// Names in a directory whose real path is already known: a link there still
// leads to its target, and what is not a regular file still fails as such.
write('known/first.mjs', 'export const first = true;\n');
write('elsewhere/target.mjs', 'export const target = import.meta.url;\n');
fs.mkdirSync(path.join(root, 'known/sub'));
fs.symlinkSync(path.join(root, 'elsewhere/target.mjs'),
               path.join(root, 'known/link.mjs'));
fs.symlinkSync(path.join(root, 'nowhere.mjs'), path.join(root, 'known/dangling.mjs'));
const fifo = require('child_process').spawnSync(
  'mkfifo', [path.join(root, 'known/pipe.mjs')]).status === 0;
const known = (name) => pathToFileURL(path.join(root, 'known', name)).href;
await import(known('first.mjs'));
const linked = await import(known('link.mjs'));
assert.strictEqual(linked.target,
                   pathToFileURL(path.join(root, 'elsewhere/target.mjs')).href);
const failures = [
  ['sub', 'ERR_UNSUPPORTED_DIR_IMPORT'],
  ['dangling.mjs', 'ERR_MODULE_NOT_FOUND'],
  ['missing.mjs', 'ERR_MODULE_NOT_FOUND'],
  ...(fifo ? [['pipe.mjs', 'ERR_MODULE_NOT_FOUND']] : []),
];
for (const [name, code] of failures) {
  await assert.rejects(import(known(name)), { code }, name);
}
