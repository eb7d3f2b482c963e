// A module file's bytes become its text as UTF-8 with replacement of
// malformed sequences and without a leading byte order mark, the same
// whether the file comes in one read or, past the size of one read, from
// the open descriptor.

import assert from 'assert';
import { createRequire } from 'module';
import path from 'path';
import { pathToFileURL } from 'url';

const require = createRequire(import.meta.url);
const { tempTree } = require('../common');
const { root, write } = tempTree('esm-source-text-');

const kOneRead = 512 * 1024;
const bom = Buffer.from([0xef, 0xbb, 0xbf]);

// [name, bytes inside the string literal, the string the module exports]
const cases = [
  ['ascii', Buffer.from('plain'), 'plain'],
  ['two-byte', Buffer.from([0xc3, 0xa9]), '\u00e9'],
  ['four-byte', Buffer.from([0xf0, 0x9f, 0x98, 0x80]), '\u{1f600}'],
  ['lone byte', Buffer.from([0xff]), '\ufffd'],
  ['truncated', Buffer.from([0xe2, 0x82]), '\ufffd'],
  ['overlong', Buffer.from([0xc0, 0xaf]), '\ufffd\ufffd'],
  ['surrogate', Buffer.from([0xed, 0xa0, 0x80]), '\ufffd\ufffd\ufffd'],
  ['inner mark', bom, '\ufeff'],
];

// The module's text, and the stack of an error made on its first line,
// whose column shows whether a leading mark was left in.
function moduleBytes(inner, { leadingMark = false, large = false } = {}) {
  const parts = [
    Buffer.from('export const stack = new Error().stack; export default "'),
    inner,
    Buffer.from('";\n'),
  ];
  if (leadingMark) parts.unshift(bom);
  if (large) parts.push(Buffer.from(`//${'x'.repeat(kOneRead)}\n`));
  return Buffer.concat(parts);
}

async function load(file, bytes) {
  write(file, bytes);
  return import(pathToFileURL(path.join(root, file)).href);
}

for (const large of [false, true]) {
  for (const [name, inner, expected] of cases) {
    const file = `${name.replace(' ', '-')}-${large ? 'large' : 'small'}.mjs`;
    const ns = await load(file, moduleBytes(inner, { large }));
    assert.strictEqual(ns.default, expected, `${name}, large: ${large}`);
  }

  // A leading mark is dropped: the first line's columns are as without it.
  const plain = await load(`unmarked-${large}.mjs`,
                           moduleBytes(Buffer.from('x'), { large }));
  const marked = await load(`marked-${large}.mjs`,
                            moduleBytes(Buffer.from('x'),
                                        { large, leadingMark: true }));
  const column = (stack) => /:1:(\d+)\)?$/m.exec(stack)[1];
  assert.strictEqual(column(marked.stack), column(plain.stack),
                     `large: ${large}`);
  assert.strictEqual(marked.default, 'x');

  // A file that is only a mark is an empty module.
  const empty = await load(`mark-only-${large}.mjs`,
                           large ? Buffer.concat([bom, Buffer.from(
                             `//${'x'.repeat(kOneRead)}\n`)]) : bom);
  assert.deepStrictEqual(Object.keys(empty), []);
}
