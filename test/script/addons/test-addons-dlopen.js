'use strict';
// process.dlopen and require() of ".vorn" files: how each kind of library
// announces itself, every refusal with its exact text, and that a refused
// library is unmapped again.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = process.env.VORN_TEST_ADDONS;
assert.ok(dir, 'VORN_TEST_ADDONS names the built test add-ons');
const addon = (name) => path.join(dir, `${name}.vorn`);
const mapped = (file) => fs.readFileSync('/proc/self/maps', 'latin1')
  .includes(fs.realpathSync(file));

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-addons-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

// A copy of a good library whose ELF machine field names AArch64.
const foreign = path.join(tmp, 'foreign.vorn');
{
  const bytes = fs.readFileSync(addon('registers_nothing'));
  bytes.writeUInt16LE(183, 18);
  fs.writeFileSync(foreign, bytes);
}
const notElf = path.resolve(__dirname, '../../fixtures/modules/not-addon.vorn');
const zlib = ['/lib/x86_64-linux-gnu/libz.so.1', '/usr/lib/x86_64-linux-gnu/libz.so.1']
  .find((f) => fs.existsSync(f));

const versionMessage = (file, version) => [
  `The module '${file}'`,
  'was compiled against a different Vorn.js version using',
  `VORN_MODULE_VERSION ${version}. This version of Vorn.js requires`,
  'VORN_MODULE_VERSION 108. Please try re-compiling or re-installing',
  'the module (for instance, using `vorn-pkg rebuild` or `vorn-pkg install`).',
].join('\n');
const selfRegister = (file) => `Module did not self-register: '${file}'.`;

// [what, file, extra arguments, expected exports or error, unmapped after]
const cases = [
  ['context-aware record', addon('context_aware'), [], { loads: 1 }],
  ['context-aware record again: registered into the new exports',
   addon('context_aware'), [], { loads: 2 }],
  ['old-style record', addon('old_style'), [], { style: 'old' }],
  ['old-style record again: nothing registers',
   addon('old_style'), [],
   { code: 'ERR_DLOPEN_FAILED', message: selfRegister(addon('old_style')) }],
  ['exported entry replaces module.exports', addon('module_init'), [],
   { entry: true }],
  ['version 107 record', addon('version_107'), [],
   { code: 'ERR_DLOPEN_FAILED',
     message: versionMessage(addon('version_107'), 107) }, true],
  ['version 107 record with the 108 entry', addon('version_107_entry'), [],
   { from: 'entry' }],
  ['record without entry point', addon('no_entry_point'), [],
   { code: 'ERR_DLOPEN_FAILED', message: 'Module has no declared entry point.' },
   true],
  ['library that registers nothing', addon('registers_nothing'), [],
   { code: 'ERR_DLOPEN_FAILED',
     message: selfRegister(addon('registers_nothing')) }, true],
  ['system library', zlib, [],
   { code: 'ERR_DLOPEN_FAILED', message: selfRegister(zlib) }],
  ['register function throws', addon('register_throws'), [],
   { name: 'Error', message: 'register failed' }],
  ['a record that loads another add-on', addon('loads_other_record'), [],
   { inner: { loads: 3 } }],
  ['an entry that loads another add-on', addon('loads_other_entry'), [],
   { inner: { loads: 4 } }],
  ['missing file', '/no/such/file.vorn', [],
   { code: 'ERR_DLOPEN_FAILED',
     message: '/no/such/file.vorn: cannot open shared object file: ' +
              'No such file or directory' }],
  ['not a shared object', notElf, [],
   { code: 'ERR_DLOPEN_FAILED', message: new RegExp(`^${notElf}: `) }],
  ['another architecture', foreign, [],
   { code: 'ERR_DLOPEN_FAILED', message: new RegExp(`^${foreign}: `) }, true],
  // Flags reach the loader unchanged: "abc" converts to 0, which glibc
  // refuses, and RTLD_NOLOAD finds nothing not loaded yet.
  ['flags "abc" convert to 0', addon('registers_nothing'), ['abc'],
   { code: 'ERR_DLOPEN_FAILED', message: /invalid mode/ }, true],
  ['RTLD_NOLOAD', addon('registers_nothing'),
   [os.constants.dlopen.RTLD_LAZY | os.constants.dlopen.RTLD_NOLOAD],
   { code: 'ERR_DLOPEN_FAILED' }, true],
  ['RTLD_NOW | RTLD_GLOBAL', addon('context_aware'),
   [os.constants.dlopen.RTLD_NOW | os.constants.dlopen.RTLD_GLOBAL],
   { loads: 5 }],
  ['flags that throw on conversion', addon('context_aware'), [Symbol('f')],
   { code: 'ERR_INVALID_ARG_TYPE', message: 'flag argument must be an integer.' }],
];

for (const [what, file, extra, expected, unmapped] of cases) {
  const module = { exports: {} };
  const load = () => process.dlopen(module, file, ...extra);
  if (expected.message !== undefined || expected.code !== undefined) {
    assert.throws(load, expected, what);
  } else {
    load();
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === 'object') {
        assert.strictEqual(module.exports[key].loads, value.loads, what);
      } else {
        assert.strictEqual(module.exports[key], value, what);
      }
    }
  }
  if (unmapped) assert.ok(!mapped(file), `${what}: still mapped`);
}

// Argument checks come before anything is opened.
assert.throws(() => process.dlopen({ exports: {} }), {
  name: 'TypeError', code: 'ERR_MISSING_ARGS',
  message: 'process.dlopen needs at least 2 arguments',
});
assert.throws(() => process.dlopen(null, addon('context_aware')), TypeError);
assert.throws(() => process.dlopen({}, addon('context_aware')), TypeError);

// require() goes through the same loader; the module is cached.
const viaRequire = require(addon('version_107_entry'));
assert.strictEqual(viaRequire.from, 'entry');
assert.strictEqual(require(addon('version_107_entry')), viaRequire);
assert.throws(() => require(addon('version_107')), {
  code: 'ERR_DLOPEN_FAILED', message: versionMessage(addon('version_107'), 107),
});

// The method of a loaded add-on is a plain function.
const { add } = require(addon('context_aware'));
assert.strictEqual(add(2, 40), 42);
