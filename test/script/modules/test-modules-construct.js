'use strict';
// A module record's exports is an own writable data property however the
// record is made and whatever its prototypes define; paths that look like
// builtin names stay files.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const Module = require('module');
const { tempTree } = require('../common');

function assertOwnExports(module) {
  assert.deepStrictEqual(Object.getOwnPropertyDescriptor(module, 'exports'), {
    value: {}, writable: true, enumerable: true, configurable: true,
  });
}

class SubModule extends Module {}

// A module made while `holder` has an `exports` accessor: the constructor
// must define its own property without running the setter.
function withExportsSetter(holder) {
  let setterCalls = 0;
  Object.defineProperty(holder, 'exports', {
    configurable: true, set() { setterCalls++; }, get() {},
  });
  try {
    const module = new Module('/a/b.js');
    assert.strictEqual(setterCalls, 0);
    return module;
  } finally {
    delete holder.exports;
  }
}

const cases = [
  ['plain', () => new Module('/a/b.js')],
  ['subclass', () => new SubModule('/a/b.js')],
  ['called on an object', () => {
    const record = Object.create(Module.prototype);
    Module.call(record, '/a/b.js');
    return record;
  }],
  ['prototype setter', () => withExportsSetter(Module.prototype)],
  ['Object.prototype setter', () => withExportsSetter(Object.prototype)],
];
for (const [name, make] of cases) {
  const module = make();
  assertOwnExports(module);
  assert.strictEqual(module.id, '/a/b.js', name);
  assert.strictEqual(module.path, '/a', name);
}

// A remembered search path list never answers for a missing directory.
Module._vornModulePaths('/a');
assert.throws(() => Module._vornModulePaths(undefined),
              { code: 'ERR_INVALID_ARG_TYPE' });

// Relative and absolute requests naming a builtin's file load the file.
{
  const { root } = tempTree('vorn-construct-');
  fs.writeFileSync(path.join(root, 'fs.js'), 'module.exports = "local fs";');
  fs.writeFileSync(path.join(root, 'main.js'),
                   'module.exports = [require("./fs"), require("fs")];');
  const [local, builtin] = require(path.join(root, 'main.js'));
  assert.strictEqual(local, 'local fs');
  assert.strictEqual(builtin, fs);
  assert.strictEqual(require(path.join(root, 'fs.js')), 'local fs');
}
