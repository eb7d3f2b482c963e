'use strict';

// Each row calls one function of one flavour and gives the exact result.

const assert = require('assert');
const path = require('path');

const { posix, win32 } = path;
const cwd = process.cwd();
const flavours = { posix, win32 };

// The current directory as the Windows flavour sees it on this system.
const winCwd = cwd.replace(/\//g, '\\');

// [function, flavour, arguments, expected result]
const cases = [
  // resolve
  ['resolve', 'posix', ['/foo', './baz'], '/foo/baz'],
  ['resolve', 'posix', ['/foo/bar', '/tmp/file/'], '/tmp/file'],
  ['resolve', 'posix', ['/a', '', 'b/../c'], '/a/c'],
  ['resolve', 'posix', ['/..', '..', '.'], '/'],
  ['resolve', 'posix', ['a', 'b'], `${cwd}/a/b`],
  ['resolve', 'posix', [], cwd],
  ['resolve', 'posix', [''], cwd],
  // Inputs that are already clean, alone or with a plain relative name.
  ['resolve', 'posix', ['/a/b.js'], '/a/b.js'],
  ['resolve', 'posix', ['/'], '/'],
  ['resolve', 'posix', ['/a/b/'], '/a/b'],
  ['resolve', 'posix', ['/a//b/./c/..'], '/a/b'],
  ['resolve', 'posix', ['/a/..b/...'], '/a/..b/...'],
  ['resolve', 'posix', ['/a', './././b.js'], '/a/b.js'],
  ['resolve', 'posix', ['/', './b'], '/b'],
  ['resolve', 'posix', ['/a', './'], '/a'],
  ['resolve', 'posix', ['/a', '.'], '/a'],
  ['resolve', 'posix', ['/a', './b/'], '/a/b'],
  ['resolve', 'posix', ['/a', './b//c'], '/a/b/c'],
  ['resolve', 'posix', ['/a', './/b'], '/a/b'],
  ['resolve', 'posix', ['/a/b', './../c'], '/a/c'],
  ['resolve', 'posix', ['/a/b', 'c/..'], '/a/b'],
  ['resolve', 'posix', ['/a/', 'b'], '/a/b'],
  ['resolve', 'posix', ['a', './b'], `${cwd}/a/b`],
  ['resolve', 'win32', ['C:\\foo', 'bar'], 'C:\\foo\\bar'],
  ['resolve', 'win32', ['c:/ignore', 'd:\\a/b\\c/d', '\\e.exe'], 'd:\\e.exe'],
  ['resolve', 'win32', ['c:/blah\\blah', 'd:/games', 'c:../a'],
   'c:\\blah\\a'],
  ['resolve', 'win32', ['d:/ignore', 'd:some/dir//'], 'd:\\ignore\\some\\dir'],
  ['resolve', 'win32', ['//server/share', '..', 'relative\\'],
   '\\\\server\\share\\relative'],
  ['resolve', 'win32', ['\\\\server\\share\\x', '..\\..\\..'],
   '\\\\server\\share\\'],
  ['resolve', 'win32', ['C:\\', '..'], 'C:\\'],
  ['resolve', 'win32', ['foo'], `${winCwd}\\foo`],

  // normalize
  ['normalize', 'posix', ['/foo/bar//baz/asdf/quux/..'], '/foo/bar/baz/asdf'],
  ['normalize', 'posix', [''], '.'],
  ['normalize', 'posix', ['a/..'], '.'],
  ['normalize', 'posix', ['a/../'], './'],
  ['normalize', 'posix', ['../a/..'], '..'],
  ['normalize', 'posix', ['/..'], '/'],
  ['normalize', 'posix', ['./fixtures///b/../b/c.js'], 'fixtures/b/c.js'],
  ['normalize', 'posix', ['../../a/./b/'], '../../a/b/'],
  ['normalize', 'posix', ['a/b/../../../c'], '../c'],
  ['normalize', 'posix', ['/a/.../b'], '/a/.../b'],
  ['normalize', 'posix', ['bar/foo../../'], 'bar/'],
  ['normalize', 'posix', ['//'], '/'],
  ['normalize', 'posix', ['/a/b/./c/d/../e//f'], '/a/b/c/e/f'],
  ['normalize', 'posix', ['a/./b/../../..'], '..'],
  ['normalize', 'posix', ['../a/b/../../c'], '../c'],
  ['normalize', 'posix', ['./a/b'], 'a/b'],
  ['normalize', 'win32', ['\\\\server\\share'], '\\\\server\\share\\'],
  ['normalize', 'win32', ['//server/share/a/../b'], '\\\\server\\share\\b'],
  ['normalize', 'win32', ['D:'], 'D:.'],
  ['normalize', 'win32', ['/'], '\\'],
  ['normalize', 'win32', ['a'], 'a'],
  ['normalize', 'win32', [''], '.'],
  ['normalize', 'win32', ['c:/a/../../b/'], 'c:\\b\\'],
  ['normalize', 'win32', ['c:..\\x'], 'c:..\\x'],
  ['normalize', 'win32', ['./fixtures///b/../b/c.js'], 'fixtures\\b\\c.js'],
  ['normalize', 'win32', ['//server'], '\\server'],
  ['normalize', 'win32', ['\\\\.\\foo'], '\\\\.\\foo\\'],
  ['normalize', 'win32', ['C:\\..\\..\\a'], 'C:\\a'],
  ['normalize', 'win32', ['..\\..\\a'], '..\\..\\a'],
  ['normalize', 'win32', ['a/b\\'], 'a\\b\\'],

  // isAbsolute
  ['isAbsolute', 'posix', ['/a'], true],
  ['isAbsolute', 'posix', ['a/b'], false],
  ['isAbsolute', 'posix', [''], false],
  ['isAbsolute', 'win32', ['C:\\a'], true],
  ['isAbsolute', 'win32', ['C:/'], true],
  ['isAbsolute', 'win32', ['C:'], false],
  ['isAbsolute', 'win32', ['C:a'], false],
  ['isAbsolute', 'win32', ['\\\\server'], true],
  ['isAbsolute', 'win32', ['/a'], true],
  ['isAbsolute', 'win32', [''], false],

  // join
  ['join', 'posix', [], '.'],
  ['join', 'posix', ['', ''], '.'],
  ['join', 'posix', ['/foo', 'bar', 'baz/asdf', 'quux', '..'],
   '/foo/bar/baz/asdf'],
  ['join', 'posix', ['foo/', '', '/bar'], 'foo/bar'],
  ['join', 'posix', ['', '/foo'], '/foo'],
  ['join', 'posix', ['a', '../..'], '..'],
  ['join', 'win32', ['//server', 'share'], '\\\\server\\share\\'],
  ['join', 'win32', ['///server', 'share'], '\\server\\share'],
  ['join', 'win32', ['/', '//server', 'share'], '\\server\\share'],
  ['join', 'win32', ['\\\\', 'server'], '\\server'],
  ['join', 'win32', ['c:', 'file'], 'c:\\file'],
  ['join', 'win32', ['a', 'b/c', '..'], 'a\\b'],
  ['join', 'win32', [''], '.'],

  // relative
  ['relative', 'posix', ['/foo/bar', '/foo/bar/baz'], 'baz'],
  ['relative', 'posix', ['/', '/foo'], 'foo'],
  ['relative', 'posix', ['/foo/bar/baz', '/foo/bar'], '..'],
  ['relative', 'posix', ['/foo/bar', '/'], '../..'],
  ['relative', 'posix', ['/a/b', '/a/c'], '../c'],
  ['relative', 'posix', ['/foo/bar', '/foo/barx'], '../barx'],
  ['relative', 'posix', ['/foo/barx', '/foo/bar'], '../bar'],
  ['relative', 'posix', ['/a', '/a/'], ''],
  ['relative', 'posix', ['a', 'a/b'], 'b'],
  ['relative', 'posix', ['/page1/page2/foo', '/'], '../../..'],
  ['relative', 'win32', ['D:\\orandea\\test\\aaa', 'D:\\orandea\\impl\\bbb'],
   '..\\..\\impl\\bbb'],
  ['relative', 'win32', ['D:\\foo\\bar', 'D:\\foo\\bar\\baz'], 'baz'],
  ['relative', 'win32', ['D:\\', 'D:\\foo'], 'foo'],
  ['relative', 'win32', ['D:\\foo', 'D:\\'], '..'],
  ['relative', 'win32', ['d:\\FOO\\bar', 'D:\\foo\\Bar\\Baz'], 'Baz'],
  ['relative', 'win32', ['C:\\foo', 'c:\\FOO'], ''],
  ['relative', 'win32', ['C:\\foo', 'D:\\bar'], 'D:\\bar'],
  ['relative', 'win32', ['\\\\foo\\bar', '\\\\foo\\bar\\baz'], 'baz'],
  ['relative', 'win32', ['\\\\foo\\bar\\baz', '\\\\foo\\bar'], '..'],
  ['relative', 'win32', ['C:\\baz-quux', 'C:\\baz'], '..\\baz'],

  // toNamespacedPath
  ['toNamespacedPath', 'posix', ['/a/b'], '/a/b'],
  ['toNamespacedPath', 'posix', [42], 42],
  ['toNamespacedPath', 'win32', ['D:\\foo'], '\\\\?\\D:\\foo'],
  ['toNamespacedPath', 'win32', ['C:/a/../b'], '\\\\?\\C:\\b'],
  ['toNamespacedPath', 'win32', ['\\\\server\\share\\x'],
   '\\\\?\\UNC\\server\\share\\x'],
  ['toNamespacedPath', 'win32', ['\\\\?\\C:\\x'], '\\\\?\\C:\\x'],
  ['toNamespacedPath', 'win32', ['\\\\.\\pipe\\x'], '\\\\.\\pipe\\x'],
  ['toNamespacedPath', 'win32', ['C:'], `\\\\?\\C:${winCwd}`],
  ['toNamespacedPath', 'win32', [''], ''],
  ['toNamespacedPath', 'win32', [null], null],

  // dirname
  ['dirname', 'posix', ['/a/b'], '/a'],
  ['dirname', 'posix', ['/a/b/'], '/a'],
  ['dirname', 'posix', ['/a'], '/'],
  ['dirname', 'posix', ['//a'], '//'],
  ['dirname', 'posix', ['a'], '.'],
  ['dirname', 'posix', ['/a//b'], '/a/'],
  ['dirname', 'posix', [''], '.'],
  ['dirname', 'posix', ['/'], '/'],
  ['dirname', 'posix', ['////'], '/'],
  ['dirname', 'win32', ['c:\\foo\\bar'], 'c:\\foo'],
  ['dirname', 'win32', ['c:\\foo'], 'c:\\'],
  ['dirname', 'win32', ['c:foo'], 'c:'],
  ['dirname', 'win32', ['c:'], 'c:'],
  ['dirname', 'win32', ['\\\\server\\share'], '\\\\server\\share'],
  ['dirname', 'win32', ['\\\\server\\share\\x'], '\\\\server\\share\\'],
  ['dirname', 'win32', ['/a/b/'], '/a'],
  ['dirname', 'win32', ['\\'], '\\'],
  ['dirname', 'win32', ['x'], '.'],
  ['dirname', 'win32', ['foo\\bar'], 'foo'],

  // basename
  ['basename', 'posix', ['/a/b.txt'], 'b.txt'],
  ['basename', 'posix', ['/a/b.txt', '.txt'], 'b'],
  ['basename', 'posix', ['/a/b.txt', 'b.txt'], 'b.txt'],
  ['basename', 'posix', ['/a/bc/', 'xbc'], 'bc'],
  ['basename', 'posix', ['bc/', 'xbc'], 'bc'],
  ['basename', 'posix', ['///', 'abc'], ''],
  ['basename', 'posix', ['/a/b.txt/', '.txt'], 'b'],
  ['basename', 'posix', ['/a/b.txt', ''], 'b.txt'],
  ['basename', 'posix', ['/a/b.txt', 'x.txt'], 'b.txt'],
  ['basename', 'posix', ['.js', '.js'], ''],
  ['basename', 'posix', ['/dir/.js', '.js'], '.js'],
  ['basename', 'posix', ['a', 'longer-suffix'], 'a'],
  ['basename', 'posix', ['/a/b/'], 'b'],
  ['basename', 'posix', ['//a//b//'], 'b'],
  ['basename', 'posix', ['a'], 'a'],
  ['basename', 'posix', ['/'], ''],
  ['basename', 'posix', [''], ''],
  ['basename', 'posix', ['.bashrc'], '.bashrc'],
  ['basename', 'posix', ['a\\b'], 'a\\b'],
  ['basename', 'win32', ['a\\b'], 'b'],
  ['basename', 'win32', ['C:\\x\\y.txt', '.txt'], 'y'],
  ['basename', 'win32', ['C:'], ''],
  ['basename', 'win32', ['C:foo'], 'foo'],
  ['basename', 'win32', ['C:foo', 'C:foo'], ''],
  ['basename', 'win32', ['C:\\bc\\', 'xbc'], 'bc'],
  ['basename', 'win32', ['/a/b/'], 'b'],

  // extname
  ['extname', 'posix', ['index.html'], '.html'],
  ['extname', 'posix', ['.index'], ''],
  ['extname', 'posix', ['index.'], '.'],
  ['extname', 'posix', ['.index.md'], '.md'],
  ['extname', 'posix', ['..'], ''],
  ['extname', 'posix', ['...'], '.'],
  ['extname', 'posix', ['/a/..'], ''],
  ['extname', 'posix', ['a.b/'], '.b'],
  ['extname', 'posix', ['a.b/c'], ''],
  ['extname', 'posix', ['..file'], '.file'],
  ['extname', 'posix', [''], ''],
  ['extname', 'posix', ['a.b\\c'], '.b\\c'],
  ['extname', 'win32', ['a.b\\c'], ''],
  ['extname', 'win32', ['C:.x'], ''],
  ['extname', 'win32', ['C:a.x'], '.x'],
  ['extname', 'win32', ['C:\\..'], ''],

  // format
  ['format', 'posix', [{ root: '/', base: 'file.txt' }], '/file.txt'],
  ['format', 'posix', [{ dir: '/home', base: 'x' }], '/home/x'],
  ['format', 'posix', [{ name: 'a', ext: '.b' }], 'a.b'],
  ['format', 'posix', [{ dir: '/d', base: 'b', name: 'n', ext: '.e' }],
   '/d/b'],
  ['format', 'posix', [{ root: '/r', dir: '/r' }], '/r'],
  ['format', 'posix', [{}], ''],
  ['format', 'win32', [{ dir: 'C:\\x', base: 'y' }], 'C:\\x\\y'],
  ['format', 'win32', [{ root: 'C:\\', name: 'y' }], 'C:\\y'],
];

// [flavour, path, expected parsed path]
const parseCases = [
  ['posix', '/home/user/file.txt',
   { root: '/', dir: '/home/user', base: 'file.txt', ext: '.txt',
     name: 'file' }],
  // ".." has no extension, as extname says.
  ['posix', '/..', { root: '/', dir: '/', base: '..', ext: '', name: '..' }],
  ['posix', '..', { root: '', dir: '', base: '..', ext: '', name: '..' }],
  ['posix', '', { root: '', dir: '', base: '', ext: '', name: '' }],
  ['posix', '/', { root: '/', dir: '/', base: '', ext: '', name: '' }],
  ['posix', '/x', { root: '/', dir: '/', base: 'x', ext: '', name: 'x' }],
  ['posix', 'a/b/', { root: '', dir: 'a', base: 'b', ext: '', name: 'b' }],
  ['posix', '.bashrc',
   { root: '', dir: '', base: '.bashrc', ext: '', name: '.bashrc' }],
  ['posix', 'x.tar.gz',
   { root: '', dir: '', base: 'x.tar.gz', ext: '.gz', name: 'x.tar' }],
  ['win32', 'D:\\abc',
   { root: 'D:\\', dir: 'D:\\', base: 'abc', ext: '', name: 'abc' }],
  ['win32', 'D:\\abc\\def',
   { root: 'D:\\', dir: 'D:\\abc', base: 'def', ext: '', name: 'def' }],
  ['win32', 'D:', { root: 'D:', dir: 'D:', base: '', ext: '', name: '' }],
  ['win32', 'D:\\', { root: 'D:\\', dir: 'D:\\', base: '', ext: '', name: '' }],
  ['win32', 'D:f.x', { root: 'D:', dir: 'D:', base: 'f.x', ext: '.x',
                       name: 'f' }],
  ['win32', '\\', { root: '\\', dir: '\\', base: '', ext: '', name: '' }],
  ['win32', 'x', { root: '', dir: '', base: 'x', ext: '', name: 'x' }],
  ['win32', '\\\\server\\share',
   { root: '\\\\server\\share', dir: '\\\\server\\share', base: '', ext: '',
     name: '' }],
  ['win32', '\\\\server\\share\\f.txt',
   { root: '\\\\server\\share\\', dir: '\\\\server\\share\\',
     base: 'f.txt', ext: '.txt', name: 'f' }],
  ['win32', '//a', { root: '/', dir: '/', base: 'a', ext: '', name: 'a' }],
  ['win32', 'C:/a/b.c/',
   { root: 'C:/', dir: 'C:/a', base: 'b.c', ext: '.c', name: 'b' }],
];

for (const [fn, flavour, args, expected] of cases) {
  const actual = flavours[flavour][fn](...args);
  assert.strictEqual(actual, expected,
                     `${flavour}.${fn}(${JSON.stringify(args)}) gave ` +
                     `${JSON.stringify(actual)}`);
}

for (const [flavour, input, expected] of parseCases) {
  const parsed = flavours[flavour].parse(input);
  assert.deepStrictEqual(parsed, expected,
                         `${flavour}.parse(${JSON.stringify(input)})`);
  assert.deepStrictEqual(Object.keys(parsed),
                         ['root', 'dir', 'base', 'ext', 'name']);
  // What parse takes apart, format puts back together (trailing and
  // repeated separators aside).
  if (!/[\\/]$|^[\\/]{2}[^\\/]*$/.test(input))
    assert.strictEqual(flavours[flavour].format(parsed), input);
}

// A relative path on a drive resolves against the drive's own current
// directory from its "=X:" variable, against the drive root when that names
// another drive, and against process.cwd() when it is unset or empty. Such
// names cannot be set in this system's environment, so a plain object
// stands in for it.
const realEnv = process.env;
for (const [value, expected] of [
  [undefined, `D:${winCwd}\\foo`],
  ['', `D:${winCwd}\\foo`],
  ['D:\\work', 'D:\\work\\foo'],
  ['d:\\work', 'D:\\work\\foo'],
  ['C:\\other', 'D:\\foo'],
]) {
  process.env = value === undefined ? {} : { '=D:': value };
  try {
    assert.strictEqual(win32.resolve('D:foo'), expected,
                       `with =D: set to ${value}`);
  } finally {
    process.env = realEnv;
  }
}
