'use strict';

// The shape of the module: which flavour it exports, the members of both
// flavour objects and the "path/posix" and "path/win32" ids.

const assert = require('assert');
const path = require('path');

const { posix, win32 } = path;

assert.strictEqual(path, process.platform === 'win32' ? win32 : posix);
assert.strictEqual(require('path/posix'), posix);
assert.strictEqual(require('path/win32'), win32);

const members = [
  'resolve', 'normalize', 'isAbsolute', 'join', 'relative',
  'toNamespacedPath', 'dirname', 'basename', 'extname', 'format', 'parse',
  'sep', 'delimiter', 'win32', 'posix', '_makeLong',
];

// [flavour, sep, delimiter]
for (const [flavour, sep, delimiter] of [
  [posix, '/', ':'],
  [win32, '\\', ';'],
]) {
  assert.deepStrictEqual(Object.keys(flavour), members);
  assert.strictEqual(flavour.sep, sep);
  assert.strictEqual(flavour.delimiter, delimiter);
  assert.strictEqual(flavour.posix, posix);
  assert.strictEqual(flavour.win32, win32);
  assert.strictEqual(flavour._makeLong, flavour.toNamespacedPath);

  // The functions do not depend on their receiver.
  const { join, format } = flavour;
  assert.strictEqual(join('a', 'b'), `a${sep}b`);
  assert.strictEqual(format({ dir: 'a', base: 'b' }), `a${sep}b`);
}

// Resolution reads the current directory at the time of each call.
if (typeof process.chdir === 'function') {
  const start = process.cwd();
  try {
    process.chdir('/');
    assert.strictEqual(posix.resolve('x'), '/x');
    assert.strictEqual(posix.relative('/a', 'x'), '../x');
  } finally {
    process.chdir(start);
  }
  assert.strictEqual(posix.resolve('x'), `${start}/x`);
}

// Scripts that replace string methods do not change what path computes.
{
  const saved = {};
  const names = ['charCodeAt', 'slice', 'lastIndexOf', 'toLowerCase'];
  for (const name of names) {
    saved[name] = String.prototype[name];
    String.prototype[name] = () => {
      throw new Error(`String.prototype.${name} was called`);
    };
  }
  let results;
  try {
    results = [
      posix.join('/a/', '../b'), posix.relative('/a/b', '/a/c'),
      posix.basename('/a/b.js', '.js'), posix.extname('x.y'),
      win32.relative('C:\\A\\b', 'c:\\a\\c'), win32.dirname('C:\\a\\b'),
      win32.toNamespacedPath('C:\\x'), win32.parse('C:\\x.y').ext,
    ];
  } finally {
    for (const name of names)
      String.prototype[name] = saved[name];
  }
  assert.deepStrictEqual(results, [
    '/b', '../c', 'b', '.y', '..\\c', 'C:\\a', '\\\\?\\C:\\x', '.y',
  ]);
}
