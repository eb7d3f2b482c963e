'use strict';
// A vm context's global forwards to its sandbox: what scripts of the
// context read, write, define, delete and list, and its switches.

const assert = require('assert');
const vm = require('vm');

// Each case runs `code` in a fresh context over `sandbox()` and checks the
// completion value (`result`, compared with deepStrictEqual after a round
// through JSON where given) and then `check(sandbox)`.
const cases = [
  { code: 'a', sandbox: () => ({ a: 1 }), result: 1 },
  { code: 'b = 2; typeof b', result: 'number', check: (s) => s.b === 2 },
  { code: 'var v = 1; function f() { return 2 } v + f()', result: 3,
    check: (s) => s.v === 1 && s.f() === 2 },
  { code: 'this === globalThis', result: true },
  { code: 'globalThis.me === globalThis',
    sandbox: () => { const s = {}; s.me = s; return s; }, result: true },
  { code: 'this.t = 1; globalThis.g = 2; t + g', result: 3,
    check: (s) => s.t === 1 && s.g === 2 },
  // Strict stores to names declared nowhere are the engine's error.
  { code: "'use strict'; undeclared = 1", throws: ReferenceError,
    check: (s) => !('undeclared' in s) },
  { code: "'use strict'; declared = 2; declared",
    sandbox: () => ({ declared: 1 }), result: 2 },
  // A read-only sandbox property keeps its value, sloppy or strict.
  { code: 'ro = 2; ro',
    sandbox: () => Object.defineProperty({}, 'ro', { value: 1, enumerable: true }),
    result: 1, check: (s) => s.ro === 1 },
  { code: 'Object.defineProperty(globalThis, "acc", { get() { return 7 }, configurable: true }); acc',
    result: 7,
    check: (s) => typeof Object.getOwnPropertyDescriptor(s, 'acc').get === 'function' && s.acc === 7 },
  { code: 'delete fixed',
    sandbox: () => Object.defineProperty({}, 'fixed', { value: 1 }),
    result: false, check: (s) => s.fixed === 1 },
  { code: 'loose = 1; delete loose', result: true, check: (s) => !('loose' in s) },
  { code: 'JSON.stringify(Object.keys(globalThis))',
    sandbox: () => Object.defineProperty({ x: 1, y: 2 }, 'hidden', { value: 3 }),
    result: '["x","y"]' },
  { code: 'globalThis[0] + globalThis[4294967294]',
    sandbox: () => ({ 0: 'x', 4294967294: 'y' }), result: 'xy' },
  { code: 'globalThis[3000000000] = "big"; globalThis[3000000000]',
    result: 'big', check: (s) => s['3000000000'] === 'big' },
  { code: 'Object.prototype.toString.call(globalThis)',
    sandbox: () => new (class Box {})(), result: '[object Box]' },
  { code: 'Object.prototype.toString.call(globalThis)',
    result: '[object Object]' },
  { code: 'typeof Array + typeof Promise + typeof eval', result: 'functionfunctionfunction' },
  // A sandbox getter runs once per read of its name.
  { code: 'counted + counted',
    sandbox: () => {
      let reads = 0;
      return Object.defineProperty({}, 'counted', {
        get: () => ++reads, enumerable: true,
      });
    },
    result: 3 },
];

for (const c of cases) {
  const sandbox = c.sandbox ? c.sandbox() : {};
  const context = vm.createContext(sandbox);
  if (c.throws) {
    assert.throws(() => vm.runInContext(c.code, context),
                  (e) => e.name === c.throws.name, c.code);
  } else {
    assert.deepStrictEqual(vm.runInContext(c.code, context), c.result, c.code);
  }
  if (c.check) assert(c.check(sandbox), `check of ${c.code}`);
}

// Nothing of the above reached the main context's global.
for (const name of ['b', 'v', 'f', 't', 'g', 'acc', 'loose'])
  assert.strictEqual(name in globalThis, false, name);

// Code generation switches.
{
  const noStrings = vm.createContext({}, { codeGeneration: { strings: false } });
  for (const code of ['eval("1")', 'new Function("return 1")()']) {
    assert.throws(() => vm.runInContext(code, noStrings),
                  (e) => e.name === 'EvalError', code);
  }
  // A literal script still runs; so does eval of a non-string.
  assert.strictEqual(vm.runInContext('eval(5)', noStrings), 5);

  const wasmBytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
  const noWasm = vm.createContext({ wasmBytes }, { codeGeneration: { wasm: false } });
  assert.throws(() => vm.runInContext('new WebAssembly.Module(wasmBytes)', noWasm));
  const withWasm = vm.createContext({ wasmBytes });
  assert.strictEqual(
    vm.runInContext('new WebAssembly.Module(wasmBytes) instanceof WebAssembly.Module', withWasm),
    true);
}

// An own microtask queue is drained when the run returns and leaves the
// main queue alone; without one, reactions wait for the main checkpoint.
{
  let mainRan = false;
  Promise.resolve().then(() => { mainRan = true; });
  const own = vm.createContext({ log: [] }, { microtaskMode: 'afterEvaluate' });
  vm.runInContext('Promise.resolve().then(() => log.push("own"))', own);
  assert.deepStrictEqual(own.log, ['own']);
  assert.strictEqual(mainRan, false);

  const shared = vm.createContext({ log: [] });
  vm.runInContext('Promise.resolve().then(() => log.push("shared"))', shared);
  assert.deepStrictEqual(shared.log, []);
  queueMicrotask(() => assert.deepStrictEqual(shared.log, ['shared']));
}

// isContext, and createContext of a context, which keeps it and ignores
// the options.
{
  const ctx = vm.createContext({ k: 1 });
  assert.strictEqual(vm.isContext(ctx), true);
  assert.strictEqual(vm.isContext({}), false);
  assert.strictEqual(vm.createContext(ctx, { microtaskMode: 'bogus' }), ctx);
}

// Contexts and their sandboxes go away with the last reference.
{
  for (let i = 0; i < 200; i++) vm.runInNewContext('x = [1, 2, 3]', {});
}

vm.measureMemory({ mode: 'detailed', execution: 'eager' }).then((result) => {
  assert.strictEqual(typeof result.total.jsMemoryEstimate, 'number');
  assert.strictEqual(result.total.jsMemoryRange.length, 2);
  assert(Array.isArray(result.other));
});
