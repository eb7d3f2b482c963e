'use strict';
// Loading: caches, cycles, extension handlers, refused ES modules, require
// and createRequire arguments, builtins.

const assert = require('assert');
const path = require('path');
const Module = require('module');
const { mustCall, tempTree } = require('../common');

const fixtures = path.resolve(__dirname, '../../fixtures/modules');
const fixture = (name) => path.join(fixtures, name);

const warnings = [];
process.on('warning', (w) => warnings.push(w));

// Errors of require itself and of files that cannot load, as a table of
// [request, expected error].
const failures = [
  [1, { code: 'ERR_INVALID_ARG_TYPE' }],
  ['', { code: 'ERR_INVALID_ARG_VALUE', message: /must be a non-empty string/ }],
  ['vorn:no-such-builtin', { code: 'ERR_UNKNOWN_BUILTIN_MODULE', message: 'No such built-in module: vorn:no-such-builtin' }],
  [fixture('bad.json'), { name: 'SyntaxError', message: new RegExp(`^${fixture('bad.json')}: `) }],
  [fixture('x.mjs'), { code: 'ERR_REQUIRE_ESM', message: /^require\(\) of ES Module .*x\.mjs not supported\./ }],
  [fixture('esm-scope/esm.js'), {
    code: 'ERR_REQUIRE_ESM',
    message: /Instead change the require of esm\.js in .*test-modules-load\.js to a dynamic import\(\)/,
  }],
  [fixture('esm-scope/plain.js'), {
    code: 'ERR_REQUIRE_ESM',
    message: /plain\.js is treated as an ES module file as it is a \.js file whose nearest parent package\.json contains "type": "module"/,
  }],
  [fixture('requires-chain.js'), {
    code: 'MODULE_NOT_FOUND',
    message: `Cannot find module './missing-dep'\nRequire stack:\n- ${fixture('requires-missing.js')}\n` +
      `- ${fixture('requires-chain.js')}\n- ${__filename}`,
  }],
  [fixture('dir-empty'), { code: 'MODULE_NOT_FOUND' }],
  // Add-ons go to process.dlopen, which refuses anything it cannot load.
  [fixture('not-addon.vorn'), { code: 'ERR_DLOPEN_FAILED' }],
];
for (const [request, expected] of failures) {
  assert.throws(() => require(request), expected, String(request));
}
// A failed load leaves nothing cached.
assert.strictEqual(require.cache[fixture('bad.json')], undefined);

// A refused require from a cached parent points at the require call.
assert.throws(() => require(fixture('esm-scope/requirer.cjs')), (err) => {
  assert.strictEqual(err.code, 'ERR_REQUIRE_ESM');
  return true;
});

// .cjs files run as CommonJS even inside a "type": "module" scope.
assert.strictEqual(require(fixture('esm-scope/ok.cjs')), 'cjs in esm scope');

// JSON: parsed, byte-order mark dropped; a directory's "main" fallback warns.
assert.deepStrictEqual(require(fixture('bom.json')), { bom: true });
assert.deepStrictEqual(require(fixture('a.json')), { from: 'a.json' });
assert.strictEqual(require(fixture('dir-bad-main')), 'dir-bad-main/index.js');

// Cycles: b sees a's partial exports; a missing property warns; after a has
// loaded, its exports have Object.prototype again.
{
  const a = require(fixture('cycle/a.js'));
  assert.deepStrictEqual(a.bSaw, { early: 'a', late: undefined, missing: undefined });
  assert.strictEqual(Object.getPrototypeOf(a), Object.prototype);
  const b = require(fixture('cycle/b.js'));
  assert.strictEqual(b.partial, a);
  assert.strictEqual(require.cache[fixture('cycle/a.js')].children[0],
                     require.cache[fixture('cycle/b.js')]);
}

// A throwing module runs again on the next require; deleting a cache entry
// re-runs the module.
for (let i = 1; i <= 2; i++) {
  assert.throws(() => require(fixture('throws.js')), /throws\.js failed/);
  assert.strictEqual(globalThis.throwsRuns, i);
}
assert.strictEqual(require(fixture('counter.js')), 1);
assert.strictEqual(require(fixture('counter.js')), 1);
delete require.cache[fixture('counter.js')];
assert.strictEqual(require(fixture('counter.js')), 2);

// Builtins with and without the scheme are one object.
assert.strictEqual(require('vorn:fs'), require('fs'));
assert.strictEqual(require('module'), Module);
assert.strictEqual(Module.Module, Module);
for (const [name, builtin] of [['fs', true], ['vorn:fs', true], ['vorn:path', true],
                               ['internal/errors', false], ['nope', false], ['vorn:nope', false]]) {
  assert.strictEqual(Module.isBuiltin(name), builtin, name);
}
assert.ok(Object.isFrozen(Module.builtinModules));
assert.ok(Module.builtinModules.includes('path'));
assert.ok(!Module.builtinModules.some((id) => id.startsWith('internal/')));

// A handler for a longer extension wins; the shebang line keeps line numbers.
Module._extensions['.test.js'] = (module, filename) => {
  module.exports = `handled ${path.basename(filename)}`;
};
assert.strictEqual(require(fixture('thing.test.js')), 'handled thing.test.js');
delete Module._extensions['.test.js'];
assert.match(require(fixture('shebang.js')), /shebang\.js:2:/);

// Which handler a file name picks: the first dot of the name (a leading one
// aside) whose extension is registered, else ".js"; dots in directories
// do not count.
{
  const { write } = tempTree('modules-ext-');
  const jsHandler = Module._extensions['.js'];
  const picked = (ext) => (module) => { module.exports = ext; };
  Module._extensions['.js'] = picked('.js');
  Module._extensions['.x.js'] = picked('.x.js');
  try {
    for (const [name, ext] of [
      ['plain.js', '.js'],
      ['two.x.js', '.x.js'],
      ['.x.js', '.js'],
      ['.hidden.x.js', '.x.js'],
      ['dir.x.js/inner.js', '.js'],
      ['noext', '.js'],
      ['other.y', '.js'],
    ]) {
      assert.strictEqual(require(write(name, '')), ext, name);
    }
  } finally {
    Module._extensions['.js'] = jsHandler;
    delete Module._extensions['.x.js'];
  }
}

// module and require fields.
assert.strictEqual(require.main, module);
assert.strictEqual(module.id, '.');
assert.strictEqual(process.mainModule, module);
assert.strictEqual(require.cache, Module._cache);
assert.strictEqual(require.extensions, Module._extensions);
assert.deepStrictEqual(Object.keys(Module._extensions), ['.js', '.json', '.vorn']);
assert.strictEqual(module.paths[0], path.join(__dirname, 'vorn_modules'));
assert.strictEqual(module.parent, null);
assert.strictEqual(require.cache[fixture('a.js')], undefined);
require(fixture('a.js'));
assert.strictEqual(require.cache[fixture('a.js')].parent, module);
assert.strictEqual(module.isPreloading, false);
assert.strictEqual(Module.findSourceMap(__filename), undefined);

// createRequire: absolute paths, file URLs, directories.
{
  const fromDir = Module.createRequire(fixtures + '/');
  assert.strictEqual(fromDir('./a'), 'a.js');
  const fromUrl = Module.createRequire(`file://${fixture('cycle/a.js')}`);
  assert.strictEqual(fromUrl('../a'), 'a.js');
  assert.strictEqual(fromUrl.main, module);
  const fromFile = Module.createRequire(fixture('dir-main/lib/x.js'));
  assert.strictEqual(fromFile('pkg-main'), 'pkg-main');
  for (const bad of ['relative/path.js', 'http://x/y.js', 1, null, {}]) {
    assert.throws(() => Module.createRequire(bad), {
      code: 'ERR_INVALID_ARG_VALUE',
      message: /must be a file URL object, file URL string, or absolute path string/,
    }, String(bad));
  }
}

// A patched wrapper compiles later modules through the string form.
{
  const original = Module.wrapper[0];
  Module.wrapper[0] = original + 'const patchedWrapper = true; ';
  const m = new Module(fixture('wrapped.js'));
  m._compile('module.exports = patchedWrapper;', fixture('wrapped.js'));
  assert.strictEqual(m.exports, true);
  Module.wrapper[0] = original;
  assert.strictEqual(Module.wrap('x'), `${original}x\n});`);
}

// Replacing Module._stat warns once as experimental, and the loader uses it.
{
  const original = Module._stat;
  const seen = [];
  Module._stat = (p) => {
    seen.push(p);
    return original(p);
  };
  assert.strictEqual(Module._findPath('./dir-index', [fixtures]), fixture('dir-index/index.js'));
  Module._stat = original;
  assert.ok(seen.includes(fixture('dir-index')));
}

setImmediate(mustCall(() => {
  const texts = warnings.map((w) => `${w.name}|${w.code}|${w.message}`);
  assert.ok(texts.includes(
    `Warning|undefined|Accessing non-existent property 'missing' of module exports inside circular dependency`),
            texts.join('\n'));
  assert.ok(texts.includes(
    `DeprecationWarning|DEP0128|Invalid 'main' field in '${fixture('dir-bad-main/package.json')}' ` +
    "of 'missing.js'. Please either fix that or report it to the module author"), texts.join('\n'));
  assert.strictEqual(texts.filter((t) => t.startsWith('ExperimentalWarning|undefined|Module._stat is an experimental')).length, 1,
                     texts.join('\n'));
}));
