'use strict';
// process.config: reading is free, the first write anywhere inside it warns
// once (DEP0150), and writes still take effect.

const assert = require('assert');

const warnings = [];
process.on('warning', (w) => warnings.push(w));

const { variables } = process.config;
assert.strictEqual(variables.vorn_module_version, 108);
assert.strictEqual(variables.vorn_no_browser_globals, false);
assert.strictEqual(typeof process.config.target_defaults, 'object');

const writes = [
  () => { process.config.variables.vorn_module_version = 1; },
  () => { delete process.config.variables.asan; },
  () => { Object.defineProperty(process.config, 'extra', { value: 1 }); },
  () => { process.config = { replaced: true }; },
];
for (const write of writes) write();
assert.strictEqual(process.config.replaced, true);

setImmediate(() => {
  const deprecations = warnings.filter((w) => w.code === 'DEP0150');
  assert.strictEqual(deprecations.length, 1);
  assert.strictEqual(deprecations[0].message,
                     'Setting process.config is deprecated. ' +
                     'In the future the property will be read-only.');
});
