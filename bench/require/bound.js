'use strict';
// The least a file-at-a-time loader in vorn does for the require tree,
// to bound what any loader can reach: each file read by the loader's own
// native call, compiled by the binding call the loader makes and run, in
// shell.js's order, with no resolution, stat or module records at all:
//   vorn --expose-internals bench/require/bound.js TREE
const { internalBinding } = require('internal/test/binding');
const contextify = internalBinding('contextify');
const fsBinding = internalBinding('fs');
const files = JSON.parse(
  fsBinding.readModuleText(`${process.argv[2]}/files.json`));
const params = ['exports', 'require', 'module', '__filename', '__dirname'];
const none = Object.freeze([]);
const made = new Map();
for (let i = files.length - 1; i >= 0; i--) {
  const file = files[i];
  const fn = contextify.compileFunction(
    fsBinding.readModuleText(file), file, 0, 0, undefined, false, undefined,
    none, params).function;
  const module = { exports: {} };
  const dir = file.slice(0, file.lastIndexOf('/'));
  fn.call(module.exports, module.exports, (r) => made.get(dir + r.slice(1)),
          module, file, dir);
  made.set(file, module.exports);
}
