// A module graph links and evaluates once whatever its shape, and a failure
// anywhere in it rejects the import that asked for it, again on every retry,
// without an unhandled rejection from the jobs it leaves behind.

import assert from 'assert';
import { createRequire } from 'module';
import { pathToFileURL } from 'url';

const require = createRequire(import.meta.url);
const { tempTree } = require('../common');
const { root, write } = tempTree('esm-graph-');
const url = (name) => pathToFileURL(`${root}/${name}`).href;

const unhandled = [];
process.on('unhandledRejection', (error) => unhandled.push(error));

// A diamond with a cycle in it: every module evaluates once, dependencies
// first.
globalThis.order = [];
write('top.mjs', "import './left.mjs'; import './right.mjs'; order.push('top');\n");
write('left.mjs', "import './bottom.mjs'; order.push('left');\n");
write('right.mjs', "import './bottom.mjs'; import './top.mjs'; order.push('right');\n");
write('bottom.mjs', "order.push('bottom');\n");
await import(url('top.mjs'));
assert.deepStrictEqual(globalThis.order, ['bottom', 'left', 'right', 'top']);

write('bad.mjs', 'export const = ;\n');
write('fine.mjs', 'export default 1;\n');
const failures = [
  // [graph root, its modules, the error's code or name]
  ['missing.mjs', { 'missing.mjs': "import './nowhere.mjs';\n" },
   'ERR_MODULE_NOT_FOUND'],
  ['syntax.mjs', { 'syntax.mjs': "import './fine.mjs'; import './bad.mjs';\n" },
   'SyntaxError'],
  ['deep.mjs', { 'deep.mjs': "import './mid.mjs';\n",
                 'mid.mjs': "import './fine.mjs'; import './bad.mjs';\n" },
   'SyntaxError'],
  ['cycle.mjs', { 'cycle.mjs': "import './cycle2.mjs';\n",
                  'cycle2.mjs': "import './cycle.mjs'; import './gone.mjs';\n" },
   'ERR_MODULE_NOT_FOUND'],
  ['export.mjs', { 'export.mjs': "import { nothing } from './fine.mjs';\n" },
   'SyntaxError'],
  // Past the size of a single read, so read from the open descriptor.
  ['large.mjs', { 'large.mjs': "import './fine.mjs'; import './huge.mjs';\n",
                  'huge.mjs': `//${'x'.repeat(600 * 1024)}\nexport const = ;\n` },
   'SyntaxError'],
];
for (const [entry, files, expected] of failures) {
  for (const [name, text] of Object.entries(files)) write(name, text);
  for (let attempt = 0; attempt < 2; attempt++) {
    await assert.rejects(import(url(entry)), (error) => {
      assert.strictEqual(error.code ?? error.name, expected, entry);
      return true;
    });
  }
}
// A graph that fails in two places: the import fails once, with one of
// them, and the job it never reached fails on its own without a word.
write('orphan.mjs', 'export const = ;\n');
write('twice.mjs', "import './orphan.mjs'; import './nowhere.mjs';\n");
await assert.rejects(import(url('twice.mjs')), (error) =>
  ['ERR_MODULE_NOT_FOUND', 'SyntaxError'].includes(error.code ?? error.name));

// Evaluation: a module that throws fails every import with the same error;
// one still waiting on a top-level await is not handed out before it ends,
// and the namespace of one that finished is the same every time.
write('throws.mjs', "import './fine.mjs'; throw new Error('at evaluation');\n");
const thrown = await import(url('throws.mjs')).catch((error) => error);
assert.strictEqual(thrown.message, 'at evaluation');
assert.strictEqual(await import(url('throws.mjs')).catch((error) => error), thrown);
write('slow.mjs', 'await new Promise((resolve) => setTimeout(resolve, 10));\n' +
      'export const done = true;\n');
// Reading an export before its module ran throws.
const imports = [import(url('slow.mjs')), import(url('slow.mjs'))];
assert.deepStrictEqual(
  await Promise.all(imports.map((p) => p.then((namespace) => namespace.done))),
  [true, true]);
const first = await imports[0];
assert.strictEqual(await imports[1], first);
assert.strictEqual(await import(url('slow.mjs')), first);

await new Promise((resolve) => setTimeout(resolve, 20));
assert.deepStrictEqual(unhandled, []);
