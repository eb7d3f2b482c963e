'use strict';
// Flags: --experimental-vm-modules --expose-internals --expose-gc --no-warnings
// Module records and the vm module classes: link, instantiate and evaluate
// in order and their errors, synthetic modules, identifiers, code caches,
// import() and import.meta.

const assert = require('assert');
const vm = require('vm');
const { internalBinding } = require('internal/test/binding');
const { ModuleWrap } = internalBinding('module_wrap');
const { SourceTextModule, SyntheticModule, Module } = vm;

async function linked(source, options, linker = () => {}) {
  const m = new SourceTextModule(source, options);
  await m.link(linker);
  return m;
}

(async () => {
  // The binding's link and instantiate, request by request.
  {
    const wrap = new ModuleWrap('two.mjs', undefined,
                                'import "a"; import "b";', 0, 0);
    const order = [];
    const promises = wrap.link((specifier, assertions) => {
      order.push(specifier);
      assert.strictEqual(Object.getPrototypeOf(assertions), null);
      return new Promise(() => {});
    });
    assert.deepStrictEqual(order, ['a', 'b']);
    assert.strictEqual(promises.length, 2);
    assert(promises.every((p) => p instanceof Promise));
    // A second link does nothing.
    assert.strictEqual(wrap.link(() => {}), undefined);
    assert.throws(() => wrap.instantiate(), {
      code: 'ERR_VM_MODULE_LINK_FAILURE',
      message: "request for 'a' is not yet fulfilled",
    });
    // The cache went with that instantiate.
    assert.throws(() => wrap.instantiate(), {
      message: "request for 'a' is not in cache",
    });
    assert.throws(() => wrap.getNamespace(), {
      message: 'cannot get namespace, module has not been instantiated',
    });

    const bad = new ModuleWrap('bad.mjs', undefined, 'import "a"; import "b";',
                               0, 0);
    assert.throws(() => bad.link(() => 42), {
      code: 'ERR_VM_MODULE_LINK_FAILURE',
      message: "request for 'a' did not return promise",
    });

    const withAssert = new ModuleWrap(
      'json.mjs', undefined, 'import data from "d" assert { type: "json" };',
      0, 0);
    withAssert.link((specifier, assertions) => {
      assert.strictEqual(Object.getPrototypeOf(assertions), null);
      assert.deepStrictEqual({ ...assertions }, { type: 'json' });
      return Promise.resolve();
    });
  }

  // Status through link and evaluate; the linker sees the assertions.
  {
    const dep = new SourceTextModule('export const x = 40;');
    const root = new SourceTextModule(
      'import { x } from "dep"; export default x + 2;');
    assert.deepStrictEqual(root.dependencySpecifiers, ['dep']);
    assert.strictEqual(root.status, 'unlinked');
    const linking = root.link(async (specifier, referrer, { assert: a }) => {
      assert.strictEqual(specifier, 'dep');
      assert.strictEqual(referrer, root);
      assert.strictEqual(Object.getPrototypeOf(a), null);
      return dep;
    });
    assert.strictEqual(root.status, 'linking');
    await linking;
    assert.strictEqual(root.status, 'linked');
    assert.strictEqual(dep.status, 'linked');
    await assert.rejects(root.link(() => dep),
                         { code: 'ERR_VM_MODULE_ALREADY_LINKED' });
    await root.evaluate();
    assert.strictEqual(root.status, 'evaluated');
    assert.strictEqual(root.namespace.default, 42);
  }

  // Linker results that fail.
  {
    const ctx = vm.createContext({});
    const thrower = await linked('throw new Error("boom")');
    await assert.rejects(thrower.evaluate(), { message: 'boom' });
    assert.strictEqual(thrower.status, 'errored');
    const cases = [
      { result: () => 42, code: 'ERR_VM_MODULE_NOT_MODULE' },
      { result: () => new SourceTextModule('', { context: ctx }),
        code: 'ERR_VM_MODULE_DIFFERENT_CONTEXT' },
      { result: () => thrower, code: 'ERR_VM_MODULE_LINK_FAILURE',
        message: "request for 'dep' resolved to an errored module" },
    ];
    for (const c of cases) {
      const m = new SourceTextModule('import "dep";');
      await assert.rejects(m.link(c.result), (e) => {
        assert.strictEqual(e.code, c.code);
        if (c.message) {
          assert.strictEqual(e.message, c.message);
          assert.strictEqual(e.cause.message, 'boom');
        }
        return true;
      });
      assert.strictEqual(m.status, 'errored');
    }
  }

  // Synthetic modules: exports set by their steps, which run once.
  {
    let runs = 0;
    const syn = new SyntheticModule(['default'], function() {
      runs++;
      this.setExport('default', 42);
    });
    assert.throws(() => syn.setExport('default', 1),
                  { code: 'ERR_VM_MODULE_STATUS' });
    await syn.link(() => {});
    await syn.evaluate();
    await syn.evaluate();
    assert.strictEqual(runs, 1);
    assert.strictEqual(syn.namespace.default, 42);
    syn.setExport('default', 43);
    assert.strictEqual(syn.namespace.default, 43);
    assert.throws(() => syn.setExport('other', 1));
  }

  // Default identifiers: per context from 0, else one process-wide count.
  {
    const ctx = vm.createContext({});
    const ids = [0, 1, 2].map(() =>
      new SourceTextModule('', { context: ctx }).identifier);
    assert.deepStrictEqual(ids, ['vm:module(0)', 'vm:module(1)',
                                 'vm:module(2)']);
    const a = new SourceTextModule('').identifier;
    const b = new SourceTextModule('').identifier;
    assert.strictEqual(Number(b.slice(10, -1)), Number(a.slice(10, -1)) + 1);
    assert.strictEqual(new SourceTextModule('', { identifier: 'x' }).identifier,
                       'x');
  }

  // A module of a context sees its sandbox.
  {
    const ctx = vm.createContext({ seen: 1 });
    const m = await linked('seen += 1; export const global = typeof Array;',
                           { context: ctx });
    await m.evaluate();
    assert.strictEqual(ctx.seen, 2);
    assert.strictEqual(m.namespace.global, 'function');
  }

  // Code caches of modules.
  {
    const source = 'export const v = 7;';
    const m = new SourceTextModule(source, { identifier: 'cached.mjs' });
    const cache = m.createCachedData();
    assert(cache.length > 0);
    const again = await linked(source, { identifier: 'cached.mjs',
                                         cachedData: cache });
    await again.evaluate();
    assert.strictEqual(again.namespace.v, 7);
    assert.throws(() => again.createCachedData(),
                  { code: 'ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA' });
    assert.throws(() => new SourceTextModule('export const v = 8;',
                                             { identifier: 'cached.mjs',
                                               cachedData: cache }), {
      code: 'ERR_VM_MODULE_CACHED_DATA_REJECTED',
      message: 'cachedData buffer was rejected',
    });
  }

  // Evaluation under a timeout.
  {
    const loop = await linked('while (true) {}');
    await assert.rejects(loop.evaluate({ timeout: 5 }), {
      code: 'ERR_SCRIPT_EXECUTION_TIMEOUT',
      message: 'Script execution timed out after 5ms',
    });
  }

  // import.meta and import() of modules, scripts and compiled functions.
  {
    const target = new SyntheticModule(['default'], function() {
      this.setExport('default', 'target');
    });
    await target.link(() => {});
    await target.evaluate();
    const referrers = [];
    const importer = (specifier, referrer) => {
      referrers.push(referrer);
      return target;
    };
    const meta = await linked(
      'export const url = import.meta.url; export const p = import("t");', {
        initializeImportMeta(metaObject, module) {
          metaObject.url = module.identifier;
        },
        importModuleDynamically: importer,
        identifier: 'meta.mjs',
      });
    await meta.evaluate();
    assert.strictEqual(meta.namespace.url, 'meta.mjs');
    const script = new vm.Script('import("t")',
                                 { importModuleDynamically: importer });
    const fn = vm.compileFunction('return import("t")', [],
                                  { importModuleDynamically: importer });
    const results = await Promise.all([meta.namespace.p,
                                       script.runInThisContext(), fn()]);
    assert.deepStrictEqual(results.map((ns) => ns.default),
                           ['target', 'target', 'target']);
    assert.deepStrictEqual(referrers, [meta, script, fn]);
  }

  // import() from code whose script record was collected is refused.
  {
    const late = new vm.Script('() => import("gone")', {
      importModuleDynamically: () => assert.fail('not reached'),
    }).runInThisContext();
    for (let i = 0; i < 3; i++) {
      globalThis.gc();
      await new Promise((resolve) => setImmediate(resolve));
    }
    await assert.rejects(late(), (e) => {
      assert.strictEqual(e.constructor, TypeError);
      assert.strictEqual(e.message, 'Invalid host defined options');
      return true;
    });
  }

  assert.throws(() => new Module(), {
    name: 'TypeError', message: 'Module is not a constructor',
  });
})().then(() => { process.exitCode = 0; }, (e) => {
  console.error(e);
  process.exitCode = 1;
});
process.exitCode = 1;
