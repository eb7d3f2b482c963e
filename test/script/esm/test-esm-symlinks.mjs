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
