// Files whose URLs need escapes load from the right path, whether their
// importer's path is plain or escaped itself, and each is one module
// however its URL is spelled.

import assert from 'assert';
import { createRequire } from 'module';
import path from 'path';
import { pathToFileURL } from 'url';

const require = createRequire(import.meta.url);
const { tempTree } = require('../common');
const { root, write } = tempTree('esm-escaped-');
const names = ['plain.mjs', 'sp ace.mjs', 'per%cent.mjs', 'h#sh.mjs',
               'q?mark.mjs', '\u00e9t\u00e9.mjs', 'dir with space/inner.mjs'];
for (const name of names) {
  write(name, 'export const url = import.meta.url;\n' +
        'globalThis.loads = (globalThis.loads ?? 0) + 1;\n');
}
// A plain-path importer of every other one, and an escaped-path importer.
const relative = (name) =>
  `./${name.split('/').map(encodeURIComponent).join('/')}`;
write('all.mjs', names.map((name, i) =>
  `export { url as u${i} } from '${relative(name)}';\n`).join(''));
write('with space/back.mjs',
      "export { url } from '../sp%20ace.mjs';\n" +
      "export { url as dotted } from './%2e/../per%25cent.mjs';\n");

const all = await import(pathToFileURL(path.join(root, 'all.mjs')).href);
names.forEach((name, i) => {
  assert.strictEqual(all[`u${i}`], pathToFileURL(path.join(root, name)).href,
                     name);
});
const back = await import(
  pathToFileURL(path.join(root, 'with space/back.mjs')).href);
assert.strictEqual(back.url, all.u1);
assert.strictEqual(back.dotted, all.u2);
// The same files under other spellings of their URLs.
await import(`${pathToFileURL(root).href}/sp%20ace.mjs`);
await import(`${pathToFileURL(root).href}/./%C3%A9t%C3%A9.mjs`);
assert.strictEqual(globalThis.loads, names.length);

// A missing file with an escaped name is reported by its path.
await assert.rejects(import(`${pathToFileURL(root).href}/no%20such.mjs`), {
  code: 'ERR_MODULE_NOT_FOUND',
  message: new RegExp(`'${path.join(root, 'no such.mjs')}'`),
});
