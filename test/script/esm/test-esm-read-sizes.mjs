// Module files of every size load whole: an empty one, small ones read in
// one request, and ones past the size of a single read, which are read
// from the open descriptor instead. A module's last line proves its whole
// text arrived.

import assert from 'assert';
import { createRequire } from 'module';
import path from 'path';
import { pathToFileURL } from 'url';

const require = createRequire(import.meta.url);
const { tempTree } = require('../common');
const { root, write } = tempTree('esm-read-sizes-');

const kOneRead = 512 * 1024;
const tail = "export const tail = 'end';\n";
// A module of exactly `size` bytes ending in `tail`, or empty.
function moduleOf(size) {
  if (size === 0) return '';
  const pad = size - tail.length - 3;
  return `//${'x'.repeat(pad)}\n${tail}`;
}

const sizes = [0, 64, kOneRead - 1, kOneRead, kOneRead + 1, 3 * kOneRead];
for (const size of sizes) {
  const text = moduleOf(size);
  assert.strictEqual(Buffer.byteLength(text), size);
  write(`m${size}.mjs`, text);
}
// Imported statically too, beside a small module.
write('all.mjs', sizes.map((size) =>
  `export * as m${size} from './m${size}.mjs';\n`).join(''));

for (const size of sizes) {
  const ns = await import(pathToFileURL(path.join(root, `m${size}.mjs`)).href);
  assert.deepStrictEqual(Object.keys(ns), size === 0 ? [] : ['tail'],
                         `${size} bytes`);
  if (size !== 0) assert.strictEqual(ns.tail, 'end', `${size} bytes`);
}
const all = await import(pathToFileURL(path.join(root, 'all.mjs')).href);
assert.strictEqual(all[`m${3 * kOneRead}`].tail, 'end');
