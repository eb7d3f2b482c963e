// Flags: --expose-internals
'use strict';

// Relative specifiers from plain file parents are resolved on their texts
// alone. Each case is resolved that way (the default conditions) and the
// full way (the same conditions in another array, which that shortcut
// leaves alone): URL, format and any error must be the same. The parent is
// then resolved itself, so that the case runs once more from a parent that
// an earlier resolution on the texts made, as a module's imports do.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const {
  DEFAULT_CONDITIONS,
  defaultResolve,
} = require('internal/modules/esm/resolve');
const { tempTree } = require('../common');

const { root, write } = tempTree('esm-resolve-plain-');
write('a.mjs', '');
write('c.js', '');
write('d.json', '{}');
write('e.txt', '');
write('dir/x.mjs', '');
write('typed/package.json', '{"type":"module"}');
write('typed/b.js', '');
write('sp ace/s.mjs', '');
for (const dir of ['.', 'dir', 'typed', 'sp ace', 'deep/er/still'])
  write(`${dir}/main.mjs`, '');
fs.symlinkSync(path.join(root, 'a.mjs'), path.join(root, 'link.mjs'));
fs.symlinkSync(path.join(root, 'dir'), path.join(root, 'linked'));

const parent = (rel) => pathToFileURL(path.join(root, rel)).href;
const cases = [
  ['./a.mjs', 'main.mjs'],
  ['./c.js', 'main.mjs'],
  ['./b.js', 'typed/main.mjs'],
  ['./d.json', 'main.mjs'],
  ['./e.txt', 'main.mjs'],
  ['../a.mjs', 'dir/main.mjs'],
  ['./dir/../a.mjs', 'main.mjs'],
  ['./dir/./x.mjs', 'main.mjs'],
  ['../../../../../../../../..' + root + '/a.mjs', 'main.mjs'],
  ['./dir//x.mjs', 'main.mjs'],
  ['./link.mjs', 'main.mjs'],
  ['./linked/x.mjs', 'main.mjs'],
  ['./x.mjs', 'linked/main.mjs'],
  ['./dir', 'main.mjs'],
  ['./dir/', 'main.mjs'],
  ['.', 'main.mjs'],
  ['..', 'dir/main.mjs'],
  ['./gone.mjs', 'main.mjs'],
  ['./a.mjs/', 'main.mjs'],
  ['./s.mjs', 'sp ace/main.mjs'],
  ['./sp%20ace/s.mjs', 'main.mjs'],
  ['./a.mjs?x', 'main.mjs'],
  ['./a.mjs#x', 'main.mjs'],
  ['.\\a.mjs', 'main.mjs'],
  // File URLs, from a file and from elsewhere.
  [parent('a.mjs'), 'dir/main.mjs'],
  [parent('dir/x.mjs').replace('/dir/', '/dir/../dir/'), 'main.mjs'],
  [parent('link.mjs'), 'main.mjs'],
  [parent('gone.mjs'), 'main.mjs'],
  [parent('dir'), 'main.mjs'],
  [parent('sp ace/s.mjs'), 'main.mjs'],
  [`${parent('a.mjs')}?x`, 'main.mjs'],
  [parent('a.mjs'), 'sp ace/main.mjs'],
  [parent('a.mjs'), 'https://example.com/main.mjs'],
  ['./a.mjs', 'https://example.com/main.mjs'],
  // Dot segments that climb from deeper parents, and past the root.
  ['../../../a.mjs', 'deep/er/still/main.mjs'],
  ['../../x.mjs', 'deep/er/still/main.mjs'],
  ['./../.././../../dir/x.mjs', 'deep/er/still/main.mjs'],
  ['..' + '/..'.repeat(20) + root + '/dir/x.mjs', 'deep/er/still/main.mjs'],
  ['../..', 'deep/er/still/main.mjs'],
  ['../../', 'deep/er/still/main.mjs'],
  ['./main.mjs', 'deep/er/still/main.mjs'],
  ['./a:b.mjs', 'main.mjs'],
  ['./a|b.mjs', 'main.mjs'],
  ['./\u00e9.mjs', 'main.mjs'],
];

function outcome(specifier, context) {
  try {
    const { url, format } = defaultResolve(specifier, context);
    return { url, format };
  } catch (err) {
    return { code: err.code, message: err.message, url: err.url };
  }
}

for (const [specifier, from] of cases) {
  const parentURL = /^[a-z]+:/.test(from) ? from : parent(from);
  const label = `${specifier} from ${from}`;
  const full = outcome(specifier,
                       { parentURL, conditions: [...DEFAULT_CONDITIONS] });
  assert.deepStrictEqual(outcome(specifier, { parentURL }), full, label);
  // Once more, now that the file and its real path are known.
  assert.deepStrictEqual(outcome(specifier, { parentURL }), full, label);
  // And from a parent that a resolution on the texts gave (a parent behind
  // a link resolves to another URL, and stays unknown).
  if (parentURL.startsWith('file:')) {
    outcome(`./${path.basename(from)}`, { parentURL });
    assert.deepStrictEqual(outcome(specifier, { parentURL }), full, label);
  }
}

// What the shortcut gives for the plain cases, in case both ways agree on
// something wrong.
assert.deepStrictEqual(
  outcome('./dir/../a.mjs', { parentURL: parent('main.mjs') }),
  { url: parent('a.mjs'), format: 'module' });
assert.deepStrictEqual(
  outcome('./b.js', { parentURL: parent('typed/main.mjs') }),
  { url: parent('typed/b.js'), format: 'module' });
assert.deepStrictEqual(
  outcome('./link.mjs', { parentURL: parent('main.mjs') }),
  { url: parent('a.mjs'), format: 'module' });
assert.deepStrictEqual(
  outcome(`${parent('dir')}/./x.mjs`, { parentURL: parent('main.mjs') }),
  { url: parent('dir/x.mjs'), format: 'module' });

// The pathname from a parent that an earlier resolution made is worked out
// on the texts; it must be what the parse of the parent's URL gives, for
// inputs taken and refused alike.
{
  const { plainFilePathname } = require('internal/url');
  const bases = ['file:///', 'file:///x.mjs', 'file:///a/b/c.mjs',
                 'file:///a//c.mjs', 'file:///a/b/', 'file:///a',
                 'file:///a/b/c/d/e/f.mjs'];
  const inputs = [
    '.', '..', './', '../', './a', '../a', '../../a', '../'.repeat(9) + 'x',
    './a/../b', './a/./b', './a//b', './a/', './a/..', './a/.', './/a',
    './..', './.', 'a', 'a/b', '...', './...', './.a', './a.', '..a', '.a/..',
    "./!$&'()*+,;=@-_~", './a:b', './a|b', './C:/x', './a%20b', './a?b',
    './a#b', './a\\b', './\u00e9', './a b', '', '/abs', '//host/x',
    'file:///x.mjs', 'file:///a/./b/../c', 'file:y', 'file:',
  ];
  for (const base of bases) {
    const basePathname = base.slice('file://'.length);
    assert.strictEqual(plainFilePathname(`.${basePathname}`, 'file:///'),
                       basePathname === '/' ? '/' : basePathname, base);
    for (const input of inputs) {
      assert.strictEqual(plainFilePathname(input, base, basePathname),
                         plainFilePathname(input, base), `${input} on ${base}`);
    }
  }
}
