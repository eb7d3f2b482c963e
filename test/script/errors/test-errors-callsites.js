'use strict';

// What call sites say of the receiver and callee of their frames, and the
// frame texts made from it: "Repo.load", "new HttpError", "Object.<anonymous>"
// for a CommonJS module's own code, "Array.map (<anonymous>)" for built-ins.
// The code under test is in files of its own, sloppy or strict as each case
// needs, since strict code hides receivers and callees.

const assert = require('assert');
const { tempTree } = require('../common');

const { write } = tempTree('vorn-callsites-');

// The call sites of the stack `make` captures (with `new Error().stack`).
function sitesOf(make) {
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (error, sites) => sites;
  try {
    return make();
  } finally {
    Error.prepareStackTrace = saved;
  }
}

const sloppy = require(write('sloppy.js', `
function plain() { return new Error().stack; }
function Foo() { this.stack = new Error().stack; }
function strictInside() { 'use strict'; return new Error().stack; }
const obj = { meth() { return new Error().stack; } };
const lit = { named: function () { return new Error().stack; } };
exports.obj = obj;
exports.lit = lit;
exports.plain = plain;
exports.Foo = Foo;
exports.strictInside = strictInside;
exports.callPlain = () => plain();
exports.callStrict = () => strictInside();
exports.mapped = function () {
  return [1].map(function () { return new Error().stack; })[0];
};
exports.onString = function () { return new Error().stack; };
`));

const strict = require(write('strict.js', `'use strict';
class Repo {
  load() { return new Error().stack; }
  static make() { return new Error().stack; }
  get g() { return new Error().stack; }
}
class HttpError extends Error {
  constructor(message) { super(message); }
}
String.prototype.strictSite = function () { return new Error().stack; };
exports.Repo = Repo;
exports.HttpError = HttpError;
`));

// Each case: what runs, and what its first call site (or the one at
// `index`) answers.
const repo = new strict.Repo();
const foo = sitesOf(() => new sloppy.Foo().stack);
const cases = [
  ['a method of a plain object', () => sloppy.obj.meth(), 0, {
    getThis: sloppy.obj, getTypeName: 'Object', getMethodName: 'meth',
    getFunction: sloppy.obj.meth, isConstructor: false, isToplevel: false,
    text: /^Object\.meth \(.*sloppy\.js:5:/,
  }],
  ['a function stored under another name', () => sloppy.lit.named(), 0, {
    getThis: sloppy.lit, getTypeName: 'Object', getMethodName: 'named',
    text: /^Object\.named \(/,
  }],
  ['a sloppy function called plainly', () => sloppy.callPlain(), 0, {
    getThis: globalThis, getTypeName: null, getFunction: sloppy.plain,
    isConstructor: false, isToplevel: true, text: /^plain \(/,
  }],
  ['a strict function called plainly', () => sloppy.callStrict(), 0, {
    getThis: undefined, getFunction: undefined, isToplevel: true,
    text: /^strictInside \(/,
  }],
  ['a class method (strict)', () => repo.load(), 0, {
    getThis: undefined, getFunction: undefined, getTypeName: 'Repo',
    getMethodName: 'load', isConstructor: false, isToplevel: false,
    text: /^Repo\.load \(.*strict\.js:3:/,
  }],
  ['a static method', () => strict.Repo.make(), 0, {
    getTypeName: 'Repo', getMethodName: 'make', text: /^Repo\.make \(/,
  }],
  ['a getter', () => repo.g, 0, {
    getTypeName: 'Repo', getMethodName: 'g', text: /^Repo\.get g \[as g\] \(/,
  }],
  ['a strict method of a string', () => 'abc'.strictSite(), 0, {
    getThis: undefined, getTypeName: 'String', getMethodName: 'strictSite',
    text: /^String\.strictSite \(/,
  }],
  ['a sloppy constructor', () => foo, 0, {
    getTypeName: null, isConstructor: true, isToplevel: false,
    text: /^new Foo \(/,
  }],
  ['a built-in calling back', () => sloppy.mapped(), 1, {
    getFunctionName: 'map', getTypeName: 'Array', isToplevel: false,
    text: /^Array\.map \(<anonymous>\)$/,
  }],
  ['the caller of a built-in', () => sloppy.mapped(), 2, {
    getTypeName: 'Object', getMethodName: 'mapped',
    getFunctionName: 'exports.mapped', text: /^Object\.exports\.mapped \(/,
  }],
  ['a method called with another receiver',
   () => sloppy.onString.call(new Map()), 0, {
     getTypeName: 'Map', getMethodName: null,
     text: /^Map\.exports\.onString \(/,
   }],
];

for (const [what, make, index, expected] of cases) {
  const sites = sitesOf(make);
  assert.ok(Array.isArray(sites), what);
  const site = sites[index];
  for (const [method, value] of Object.entries(expected)) {
    if (method === 'text') {
      assert.match(String(site), value, what);
    } else {
      assert.strictEqual(site[method](), value, `${what}: ${method}()`);
    }
  }
}

// A constructor's receiver is the object it makes.
assert.ok(foo[0].getThis() instanceof sloppy.Foo);

// Error.captureStackTrace with a function to cut, as deprecation helpers
// use it: the sites start at that function's caller, receivers included.
{
  function callerSites() {
    const holder = {};
    const saved = Error.prepareStackTrace;
    Error.prepareStackTrace = (error, sites) => sites;
    Error.captureStackTrace(holder, callerSites);
    const sites = holder.stack;
    Error.prepareStackTrace = saved;
    return sites;
  }
  const api = require(write('api.js', `
module.exports = (grab) => ({ run() { return grab(); } });
`))(callerSites);
  const [site] = api.run();
  assert.strictEqual(site.getThis(), api);
  assert.strictEqual(site.getMethodName(), 'run');
  assert.match(String(site), /^Object\.run \(.*api\.js:2:/);
}

// A CommonJS module's own code runs with `exports` as its receiver.
{
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (error, sites) => sites;
  let mod;
  try {
    mod = require(write('top.js', 'exports.sites = new Error().stack;\n'));
  } finally {
    Error.prepareStackTrace = saved;
  }
  const [site] = mod.sites;
  assert.strictEqual(site.getTypeName(), 'Object');
  assert.strictEqual(site.getFunctionName(), null);
  assert.strictEqual(site.getThis(), mod);
  assert.match(String(site), /^Object\.<anonymous> \(.*top\.js:1:/);
}

// The same texts in `stack` strings, with no prepareStackTrace.
{
  const frames = (stack) => stack.split('\n').slice(1, 3).join('\n');
  const texts = [
    [new strict.HttpError('boom').stack, /^ {4}at new HttpError \(.*strict\.js:8:/],
    [repo.load(), /^ {4}at Repo\.load \(.*\n {4}at Object\.<anonymous> \(/],
    [sloppy.mapped(), /^ {4}at .*sloppy\.js:15:.*\n {4}at Array\.map \(<anonymous>\)$/],
    [strict.Repo.make(), /^ {4}at Repo\.make \(.*strict\.js:4:/],
    [sloppy.obj.meth(), /^ {4}at Object\.meth \(/],
  ];
  for (const [stack, expected] of texts) {
    assert.match(frames(stack), expected);
  }
}

// A stack captured again from the same place reads the same
// (the first capture asks about the live frames, the others find them noted).
{
  const stacks = [];
  for (let i = 0; i < 100; i++) stacks.push(repo.load());
  assert.match(stacks[0], /^ {4}at Repo\.load \(/m);
  for (const stack of stacks) assert.strictEqual(stack, stacks[0]);
}
