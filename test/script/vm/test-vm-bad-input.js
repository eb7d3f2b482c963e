'use strict';
// Flags: --experimental-vm-modules --no-warnings
// Every misuse of the vm module reachable from scripts gives a coded
// error, never a native assertion.

const assert = require('assert');
const vm = require('vm');

const ctx = vm.createContext({});
const script = new vm.Script('1');

const cases = [
  [() => vm.createContext('string'), 'ERR_INVALID_ARG_TYPE', /"object"/],
  [() => vm.createContext({}, 'opts'), 'ERR_INVALID_ARG_TYPE', /"options"/],
  [() => vm.createContext({}, { name: 1 }), 'ERR_INVALID_ARG_TYPE', /options\.name/],
  [() => vm.createContext({}, { origin: 1 }), 'ERR_INVALID_ARG_TYPE', /options\.origin/],
  [() => vm.createContext({}, { codeGeneration: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => vm.createContext({}, { codeGeneration: { strings: 1 } }),
   'ERR_INVALID_ARG_TYPE', /options\.codeGeneration\.strings/],
  [() => vm.createContext({}, { microtaskMode: 'never' }),
   'ERR_INVALID_ARG_VALUE', /'afterEvaluate', undefined/],
  [() => vm.isContext(1), 'ERR_INVALID_ARG_TYPE', /"object"/],
  [() => vm.runInContext('1', 1), 'ERR_INVALID_ARG_TYPE', /"object"/],
  [() => vm.runInContext('1', {}), 'ERR_INVALID_ARG_TYPE',
   /"contextifiedObject".*vm\.Context/],
  [() => script.runInContext({}), 'ERR_INVALID_ARG_TYPE', /contextifiedObject/],
  [() => script.runInThisContext({ timeout: 0 }), 'ERR_OUT_OF_RANGE',
   /options\.timeout.*>= 1/],
  [() => script.runInThisContext({ timeout: -1 }), 'ERR_OUT_OF_RANGE'],
  [() => script.runInThisContext({ timeout: 2 ** 32 }), 'ERR_OUT_OF_RANGE'],
  [() => script.runInThisContext({ timeout: 1.5 }), 'ERR_OUT_OF_RANGE'],
  [() => script.runInThisContext({ timeout: '1' }), 'ERR_INVALID_ARG_TYPE'],
  [() => script.runInThisContext({ displayErrors: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => script.runInThisContext({ breakOnSigint: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => script.runInThisContext('opts'), 'ERR_INVALID_ARG_TYPE'],
  [() => script.runInNewContext({}, { contextCodeGeneration: 1 }),
   'ERR_INVALID_ARG_TYPE', /options\.contextCodeGeneration/],
  [() => new vm.Script('1', 5), 'ERR_INVALID_ARG_TYPE', /"options"/],
  [() => new vm.Script('1', { filename: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => new vm.Script('1', { lineOffset: 0.5 }), 'ERR_OUT_OF_RANGE'],
  [() => new vm.Script('1', { columnOffset: 2 ** 31 }), 'ERR_OUT_OF_RANGE'],
  [() => new vm.Script('1', { cachedData: 'x' }), 'ERR_INVALID_ARG_TYPE',
   /Buffer, TypedArray, or DataView/],
  [() => new vm.Script('1', { produceCachedData: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => new vm.Script('1', { importModuleDynamically: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => vm.compileFunction(1), 'ERR_INVALID_ARG_TYPE', /"code"/],
  [() => vm.compileFunction('', 'a'), 'ERR_INVALID_ARG_TYPE', /"params"/],
  [() => vm.compileFunction('', [1]), 'ERR_INVALID_ARG_TYPE', /params\[0\]/],
  [() => vm.compileFunction('', [], { filename: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => vm.compileFunction('', [], { lineOffset: -1 }), 'ERR_OUT_OF_RANGE'],
  [() => vm.compileFunction('', [], { parsingContext: {} }),
   'ERR_INVALID_ARG_TYPE', /options\.parsingContext.*Context/],
  [() => vm.compileFunction('', [], { contextExtensions: {} }),
   'ERR_INVALID_ARG_TYPE', /options\.contextExtensions/],
  [() => vm.compileFunction('', [], { contextExtensions: [null] }),
   'ERR_INVALID_ARG_TYPE', /options\.contextExtensions\[0\]/],
  [() => vm.compileFunction('', [], { contextExtensions: [{}, 1] }),
   'ERR_INVALID_ARG_TYPE', /options\.contextExtensions\[1\]/],
  [() => vm.compileFunction('', [], { importModuleDynamically: 1 }),
   'ERR_INVALID_ARG_TYPE', /options\.importModuleDynamically/],
  [() => vm.measureMemory({ mode: 'all' }), 'ERR_INVALID_ARG_VALUE'],
  [() => vm.measureMemory({ execution: 'later' }), 'ERR_INVALID_ARG_VALUE'],
  [() => new vm.SourceTextModule(1), 'ERR_INVALID_ARG_TYPE', /"sourceText"/],
  [() => new vm.SourceTextModule('', { context: {} }), 'ERR_INVALID_ARG_TYPE',
   /options\.context/],
  [() => new vm.SourceTextModule('', { identifier: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => new vm.SourceTextModule('', { initializeImportMeta: 1 }),
   'ERR_INVALID_ARG_TYPE'],
  [() => new vm.SourceTextModule('', { cachedData: 1 }), 'ERR_INVALID_ARG_TYPE'],
  [() => new vm.SyntheticModule('x', () => {}), 'ERR_INVALID_ARG_TYPE',
   /Array of unique strings/],
  [() => new vm.SyntheticModule(['x', 'x'], () => {}), 'ERR_INVALID_ARG_VALUE',
   /'exportNames\.x' is duplicated/],
  [() => new vm.SyntheticModule([], 1), 'ERR_INVALID_ARG_TYPE', /evaluateCallback/],
  [() => new vm.SyntheticModule([], () => {}).setExport(1),
   'ERR_INVALID_ARG_TYPE'],
  [() => new vm.SourceTextModule('').namespace, 'ERR_VM_MODULE_STATUS',
   /must not be unlinked or linking/],
  [() => new vm.SourceTextModule('').error, 'ERR_VM_MODULE_STATUS', /must be errored/],
  [() => Object.getOwnPropertyDescriptor(vm.Module.prototype, 'status').get.call({}),
   'ERR_VM_MODULE_NOT_MODULE'],
];

for (const [fn, code, message] of cases) {
  assert.throws(fn, (e) => {
    assert.strictEqual(e.code, code, `${fn}: ${e.stack}`);
    if (message) assert.match(e.message, message, `${fn}`);
    return true;
  }, `${fn}`);
}

// vm.Script's parent class and its methods are reachable too; what the
// subclass always passes is checked there, never asserted.
{
  const Parent = Object.getPrototypeOf(vm.Script);
  const { runInContext } = Parent.prototype;
  const parentCases = [
    ['no arguments', () => runInContext.call(script)],
    ['one argument', () => runInContext.call(script, null)],
    ['a plain object', () => runInContext.call(script, {}, -1, true, false, false)],
    ['a string timeout', () => runInContext.call(script, null, '1', true, false, false)],
    ['a number flag', () => runInContext.call(script, ctx, -1, 1, false, false)],
    ['six arguments', () => runInContext.call(script, null, -1, true, false, false, 1)],
    ['constructed with one argument', () => new Parent('1')],
    ['constructed with a number', () => new Parent(1, 'f')],
    ['constructed with bad options', () => new Parent('1', 'f', 0, 0, 'x', false, undefined)],
    ['constructed with a plain parsing context', () => new Parent('1', 'f', 0, 0, undefined, false, {})],
  ];
  for (const [label, fn] of parentCases)
    assert.throws(fn, { code: 'ERR_INVALID_ARG_TYPE' }, label);
  assert.throws(() => Parent('1', 'f'), { code: 'ERR_CONSTRUCT_CALL_REQUIRED' });
  assert.strictEqual(runInContext.call(script, null, -1, true, false, false), 1);
  assert.strictEqual(runInContext.call(new vm.Script('this.x = 2'), ctx, -1, true, false, false), 2);
}

// Script methods refuse other receivers (the binding's receiver check).
assert.throws(() => vm.Script.prototype.runInThisContext.call({}), TypeError);
assert.throws(() => vm.Script.prototype.createCachedData.call({}), TypeError);

// The asynchronous members reject with their codes.
(async () => {
  const asyncCases = [
    [() => new vm.SourceTextModule('').evaluate(), 'ERR_VM_MODULE_STATUS'],
    [() => new vm.SourceTextModule('').evaluate({ timeout: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => new vm.SourceTextModule('').evaluate(1), 'ERR_INVALID_ARG_TYPE'],
    [() => new vm.SourceTextModule('').link(1), 'ERR_INVALID_ARG_TYPE'],
    [() => vm.Module.prototype.link.call({}, () => {}), 'ERR_VM_MODULE_NOT_MODULE'],
  ];
  for (const [fn, code] of asyncCases)
    await assert.rejects(fn(), { code }, `${fn}`);
  // The context stays usable after all of it.
  assert.strictEqual(vm.runInContext('1 + 1', ctx), 2);
})().then(() => { process.exitCode = 0; });
process.exitCode = 1;
