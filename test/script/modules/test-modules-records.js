'use strict';
// What module records, require functions and the wrapper call show scripts,
// however records are made and whatever scripts replaced before loading.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const Module = require('module');
const { tempTree } = require('../common');

const { root } = tempTree('vorn-records-');

let written = 0;
// A fresh module file each time: every load below compiles anew.
function write(source) {
  const file = path.join(root, `m${written++}.js`);
  fs.writeFileSync(file, source);
  return file;
}

// Parents: [name, make(parent) → record]. Each record answers the parent it
// was made with, takes a new one, and shows no key beyond its fields.
class SubModule extends Module {}
const parentCases = [
  ['plain', (parent) => new Module('/a/b.js', parent)],
  ['subclass', (parent) => new SubModule('/a/b.js', parent)],
  ['other new.target', (parent) => Reflect.construct(Module, ['/a/b.js', parent], SubModule)],
  ['called on an object', (parent) => {
    const record = Object.create(Module.prototype);
    Module.call(record, '/a/b.js', parent);
    return record;
  }],
  ['constructed, then called again', (parent) => {
    const record = new Module('/a/b.js', {});
    Module.call(record, '/a/b.js', parent);
    return record;
  }],
  ['frozen', (parent) => Object.freeze(new Module('/a/b.js', parent))],
];
const fields = ['id', 'path', 'exports', 'filename', 'loaded', 'children'];
for (const [name, make] of parentCases) {
  const parent = new Module('/a/parent.js');
  const record = make(parent);
  assert.strictEqual(record.parent, parent, name);
  assert.deepStrictEqual(Reflect.ownKeys(record), fields, name);
  const other = new Module('/a/other.js');
  Object.getOwnPropertyDescriptor(Module.prototype, 'parent').set.call(record, other);
  assert.strictEqual(record.parent, other, name);
}

// Objects the constructor never saw: no parent until one is set; a
// primitive cannot hold one.
{
  const record = Object.create(Module.prototype);
  assert.strictEqual(record.parent, undefined);
  record.parent = record;
  assert.strictEqual(record.parent, record);
  const proxy = new Proxy(new Module('/a/b.js', record), {});
  assert.strictEqual(proxy.parent, undefined);
  const { get, set } = Object.getOwnPropertyDescriptor(Module.prototype, 'parent');
  assert.strictEqual(get.call(1), undefined);
  assert.throws(() => set.call(1, record), TypeError);
}

// A failed request names every parent up to the first.
{
  const first = new Module(path.join(root, 'first.js'));
  first.filename = first.id;
  first.paths = [];
  const second = new Module(path.join(root, 'second.js'), first);
  second.filename = second.id;
  second.paths = [];
  assert.throws(() => second.require('./missing'), {
    code: 'MODULE_NOT_FOUND',
    requireStack: [second.filename, first.filename],
  });
}

// require.main: an own data property, also where something inherited has
// that name.
{
  const main = () => Object.getOwnPropertyDescriptor(
    require(write('module.exports = require;\n')), 'main');
  const expected = { value: module, writable: true, enumerable: true, configurable: true };
  assert.deepStrictEqual(main(), expected);
  for (const holder of [Function.prototype, Object.prototype]) {
    let setterCalls = 0;
    Object.defineProperty(holder, 'main', {
      configurable: true, get() { return 'inherited'; }, set() { setterCalls++; },
    });
    try {
      assert.deepStrictEqual(main(), expected);
      assert.strictEqual(setterCalls, 0);
    } finally {
      delete holder.main;
    }
  }
}

// The wrapper's this and arguments do not go through a replaced
// Function.prototype.call.
{
  const file = write('module.exports = [this === exports, exports, require, ' +
                     'module, __filename, __dirname];\n');
  const originalCall = Function.prototype.call;
  let replacedCalls = 0;
  Function.prototype.call = function() {
    replacedCalls++;
    return Reflect.apply(originalCall, this, arguments);
  };
  let seen;
  try {
    seen = require(file);
  } finally {
    Function.prototype.call = originalCall;
  }
  assert.strictEqual(replacedCalls, 0);
  const [thisIsExports, exports, moduleRequire, record, filename, dirname] = seen;
  assert.strictEqual(thisIsExports, true);
  assert.deepStrictEqual(exports, {});
  assert.strictEqual(typeof moduleRequire, 'function');
  assert.strictEqual(record, require.cache[file]);
  assert.strictEqual(filename, file);
  assert.strictEqual(dirname, root);
}

// A replaced path.dirname sees the loaded file's directory asked for.
{
  const file = write('module.exports = __dirname;\n');
  const originalDirname = path.dirname;
  const asked = [];
  path.dirname = (p) => {
    asked.push(p);
    return originalDirname(p);
  };
  try {
    assert.strictEqual(require(file), root);
  } finally {
    path.dirname = originalDirname;
  }
  assert.ok(asked.includes(file), asked.join());
  // What a replacement answered is not kept past its replacement.
  path.dirname = () => '/replaced';
  try {
    assert.strictEqual(new Module(file).path, '/replaced');
  } finally {
    path.dirname = originalDirname;
  }
  assert.strictEqual(new Module(file).path, root);
}

// Module texts with a NUL byte in the name fail as readFileSync does.
{
  const filename = path.join(root, 'a\u0000b.js');
  let expected;
  try {
    fs.readFileSync(filename, 'utf8');
  } catch (err) {
    expected = err;
  }
  assert.throws(() => Module._extensions['.js'](new Module(filename), filename),
                { code: expected.code, message: expected.message });
}

// A parent's children list gets each module once, in load order, by
// push's own steps whatever the list is: [name, make() → list, read(list)].
{
  const logged = (log) => new Proxy([], {
    get(target, key, receiver) {
      if (typeof key === 'string') log.push(`get ${key}`);
      return Reflect.get(target, key, receiver);
    },
    set(target, key, value, receiver) {
      log.push(`set ${key}`);
      return Reflect.set(target, key, value, receiver);
    },
  });
  const childrenCases = [
    ['array', () => [], (list) => list.slice()],
    ['array subclass', () => new (class extends Array {})(), (list) => [...list]],
    ['array-like', () => ({ length: '1' }), (list) => [list[1], list[2]]],
  ];
  for (const [name, make, read] of childrenCases) {
    const parent = new Module(path.join(root, 'parent.js'), null);
    parent.filename = parent.id;
    parent.children = make();
    const first = write('module.exports = 1;');
    const second = write('module.exports = 2;');
    parent.require(first);
    parent.require(second);
    parent.require(first);
    assert.deepStrictEqual(read(parent.children),
                           [Module._cache[first], Module._cache[second]], name);
  }

  // A proxy sees the same traps as for Array.prototype.push.
  const pushLog = [];
  Array.prototype.push.call(logged(pushLog), 'x');
  const parent = new Module(path.join(root, 'parent.js'), null);
  const loadLog = [];
  parent.children = logged(loadLog);
  parent.require(write('module.exports = 3;'));
  assert.deepStrictEqual(loadLog.slice(0, pushLog.length), pushLog);

  // A frozen list refuses the child, as push does.
  parent.children = Object.freeze([]);
  assert.throws(() => parent.require(write('module.exports = 4;')), TypeError);
}
