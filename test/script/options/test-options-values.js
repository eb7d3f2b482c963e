// Flags: --expose-internals --no-deprecation --title=abc -C x -C y
'use strict';

// Option values as scripts read them through internal/options.

const assert = require('assert');
const {
  getOptionValue,
  getEmbedderOptions,
  refreshOptions,
} = require('internal/options');
const optionsModule = require('internal/options');

const cases = [
  ['--no-deprecation', true],
  ['--deprecation', false],
  ['--no-warnings', false],
  ['--no-such-option', undefined],
  ['--such-option', undefined],
  ['--title', 'abc'],
  ['--conditions', ['x', 'y']],
  ['--require', []],
  ['--v8-pool-size', 4],
  ['--max-http-header-size', 16384],
  ['--inspect-port', { host: '127.0.0.1', port: 9229 }],
  ['--abort-on-uncaught-exception', false],
  ['--prof', undefined],
  ['--experimental-top-level-await', undefined],
  ['--use-largepages', 'off'],
];
for (const [name, expected] of cases) {
  assert.deepStrictEqual(getOptionValue(name), expected, name);
}

const { options, aliases } = optionsModule;
assert.strictEqual(options.size, 145);
assert.strictEqual(aliases.size, 22);
assert.deepStrictEqual(aliases.get('-pe'), ['--print', '--eval']);
assert.deepStrictEqual(Object.keys(options.get('--title')),
                       ['helpText', 'envVarSettings', 'type', 'defaultIsTrue',
                        'value']);
assert.strictEqual(options.get('--warnings').defaultIsTrue, true);
assert.strictEqual(options.get('--expose-internals').envVarSettings, 1);
assert.strictEqual(options.get('--title').envVarSettings, 0);

// The Maps are cached until refreshOptions().
assert.strictEqual(optionsModule.options, options);
refreshOptions();
assert.notStrictEqual(optionsModule.options, options);

assert.deepStrictEqual(
  { ...getEmbedderOptions() },
  { shouldNotRegisterESMLoader: false, noGlobalSearchPaths: false });

const { internalBinding } = require('internal/test/binding');
const binding = internalBinding('options');
const typeNames = ['kNoOp', 'kV8Option', 'kBoolean', 'kInteger', 'kUInteger',
                   'kString', 'kHostPort', 'kStringList'];
typeNames.forEach((name, value) => {
  assert.strictEqual(binding.types[name], value, name);
});
assert.strictEqual(options.get('--title').type, binding.types.kString);
assert.strictEqual(binding.envSettings.kAllowedInEnvironment, 0);
assert.strictEqual(binding.envSettings.kDisallowedInEnvironment, 1);
// Read-only and not deletable.
assert.throws(() => { binding.types.kBoolean = 9; }, TypeError);
assert.throws(() => { delete binding.envSettings.kAllowedInEnvironment; },
              TypeError);
