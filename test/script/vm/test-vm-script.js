'use strict';
// Scripts and compiled functions: compile errors, code caches, running in
// any context, execution timeouts, and import() reaching the referrer.

const assert = require('assert');
const vm = require('vm');
const { mustCall } = require('../common');

// A compile error carries the file name, the line and the source arrow.
{
  const cases = [
    { code: 'a b', filename: undefined, where: 'evalmachine.<anonymous>:1' },
    { code: '\n\nlet let = 1', filename: 'bad.js', where: 'bad.js:3' },
  ];
  for (const { code, filename, where } of cases) {
    assert.throws(() => new vm.Script(code, { filename }), (e) => {
      assert.strictEqual(e.name, 'SyntaxError');
      assert(e.stack.startsWith(where), e.stack);
      assert(e.stack.includes(code.trim()), e.stack);
      assert(/\n\s*\^/.test(e.stack), e.stack);
      return true;
    });
  }
}

// Code caches: produced, accepted, rejected (and the code still runs).
{
  const code = 'function f(n) { return n * 2 } f(21)';
  const produced = new vm.Script(code, { produceCachedData: true });
  assert.strictEqual(produced.cachedDataProduced, true);
  assert(produced.cachedData.length > 0);
  const again = produced.createCachedData();
  assert(again.length > 0);
  // Made after a run as well.
  produced.runInThisContext();
  assert(produced.createCachedData().length > 0);

  const cases = [
    { cachedData: produced.cachedData, code, rejected: false },
    { cachedData: again, code, rejected: false },
    { cachedData: produced.cachedData, code: '40 + 2', rejected: true },
    { cachedData: Buffer.from('not a cache at all'), code, rejected: true },
    { cachedData: new Uint8Array(0), code, rejected: true },
  ];
  for (const c of cases) {
    const script = new vm.Script(c.code, { cachedData: c.cachedData });
    assert.strictEqual(script.cachedDataRejected, c.rejected, c.code);
    assert.strictEqual(script.runInThisContext(), 42);
  }

  const fn = vm.compileFunction('return a * b', ['a', 'b'],
                                { produceCachedData: true });
  assert.strictEqual(fn.cachedDataProduced, true);
  assert(fn.cachedData.length > 0);
  const cached = vm.compileFunction('return a * b', ['a', 'b'],
                                    { cachedData: fn.cachedData });
  assert.strictEqual(cached(6, 7), 42);
  // A rejected cache is silent for functions.
  assert.strictEqual(
    vm.compileFunction('return 1', [], { cachedData: Buffer.from('x') })(), 1);
}

// One unbound script runs in the main context and in any vm context.
{
  const script = new vm.Script('typeof where === "string" ? where : "main"');
  const a = vm.createContext({ where: 'a' });
  const b = vm.createContext({ where: 'b' });
  assert.strictEqual(script.runInThisContext(), 'main');
  assert.strictEqual(script.runInContext(a), 'a');
  assert.strictEqual(script.runInContext(b), 'b');
  assert.strictEqual(script.runInNewContext({ where: 'new' }), 'new');
  assert.strictEqual(script.runInContext(a), 'a');
}

// compileFunction: parameters, context extensions, parsing context.
{
  assert.strictEqual(vm.compileFunction('return a + b', ['a', 'b'])(1, 2), 3);
  assert.strictEqual(
    vm.compileFunction('return x + y', [],
                       { contextExtensions: [{ x: 1 }, { y: 2 }] })(), 3);
  const context = vm.createContext({ inside: 'ctx' });
  assert.strictEqual(
    vm.compileFunction('return inside', [], { parsingContext: context })(),
    'ctx');
  const lined = vm.compileFunction('throw new Error("here")', [],
                                   { filename: 'fn.js', lineOffset: 4 });
  assert.throws(lined, (e) => /fn\.js:5/.test(e.stack));
}

// Timeouts: the run ends with the coded error and the process goes on;
// a nested run inside a timed-out outer one gives up quietly and the outer
// run reports its own timeout.
{
  const cases = [
    { timeout: 1, code: 'while (true) {}' },
    { timeout: 20, code: 'for (;;) { Math.random() }' },
  ];
  for (const { timeout, code } of cases) {
    assert.throws(() => vm.runInNewContext(code, {}, { timeout }), {
      code: 'ERR_SCRIPT_EXECUTION_TIMEOUT',
      message: `Script execution timed out after ${timeout}ms`,
    });
  }
  const context = vm.createContext({ vm, innerResult: 'unset' });
  assert.throws(() => vm.runInContext(`
    try {
      vm.runInThisContext('while (true) {}', { timeout: 100000 });
      innerResult = 'returned';
    } catch (e) {
      innerResult = e.code;
    }`, context, { timeout: 20 }), { code: 'ERR_SCRIPT_EXECUTION_TIMEOUT' });
  assert.strictEqual(context.innerResult, 'unset');
  // A run that ends in time leaves no termination behind.
  assert.strictEqual(vm.runInThisContext('1 + 1', { timeout: 1000 }), 2);
}

// SIGINT breaks: the newest watchdog stops the signal, the outer run goes
// on; listeners of the process are off during the run and back after it.
{
  const listener = mustCall(() => {}, 0);
  process.on('SIGINT', listener);
  const inner = `
    process.kill(process.pid, 'SIGINT');
    while (true) {}`;
  const outer = new vm.Script(`
    let code = 'none';
    try {
      new vm.Script(inner).runInThisContext({ breakOnSigint: true });
    } catch (e) {
      code = e.code;
    }
    code + ' ' + process.listenerCount('SIGINT');`);
  globalThis.vm = vm;
  globalThis.inner = inner;
  assert.strictEqual(outer.runInThisContext({ breakOnSigint: true }),
                     'ERR_SCRIPT_EXECUTION_INTERRUPTED 0');
  assert.deepStrictEqual(process.listeners('SIGINT'), [listener]);
  assert.throws(() => new vm.Script(inner).runInThisContext({
    breakOnSigint: true,
  }), { code: 'ERR_SCRIPT_EXECUTION_INTERRUPTED' });
  assert.deepStrictEqual(process.listeners('SIGINT'), [listener]);
  process.removeListener('SIGINT', listener);
  delete globalThis.vm;
  delete globalThis.inner;
}

// import() reaches the callback of the script or function it came from,
// with that referrer and a null-prototype assertions object; what the
// callback gives must be a module (test-vm-module.js imports real ones).
{
  const fromScript = new vm.Script('import("spec-a")', {
    importModuleDynamically: mustCall((specifier, referrer, assertions) => {
      assert.strictEqual(specifier, 'spec-a');
      assert.strictEqual(referrer, fromScript);
      assert.strictEqual(Object.getPrototypeOf(assertions), null);
      return {};
    }),
  });
  const fn = vm.compileFunction('return import("spec-b")', [], {
    importModuleDynamically: mustCall((specifier, referrer) => {
      assert.strictEqual(specifier, 'spec-b');
      assert.strictEqual(referrer, fn);
      return {};
    }),
  });
  for (const pending of [fromScript.runInThisContext(), fn()]) {
    pending.catch(mustCall((e) => {
      assert.strictEqual(e.code, 'ERR_VM_MODULE_NOT_MODULE');
    }));
  }
  // Without a callback of its own, import() of vm code is refused.
  vm.runInThisContext('import("x")').catch(mustCall((e) => {
    assert.strictEqual(e.code, 'ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING');
  }));
}
