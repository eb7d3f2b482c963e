'use strict';

// util.parseArgs: argument shapes, strict-mode errors, configuration checks.

const assert = require('assert');
const { parseArgs } = require('util');

const vals = (obj) => Object.assign({ __proto__: null }, obj);
const bool = { type: 'boolean' };
const str = { type: 'string' };

// [description, config, expected values, expected positionals]
const results = [
  ['long boolean', { args: ['--f'], options: { f: bool } }, { f: true }, []],
  ['long string, next argument', { args: ['--s', 'v'], options: { s: str } }, { s: 'v' }, []],
  ['long string, inline', { args: ['--s=v=w'], options: { s: str } }, { s: 'v=w' }, []],
  ['long string, empty inline', { args: ['--s='], options: { s: str } }, { s: '' }, []],
  ['short alias', { args: ['-f'], options: { flag: { type: 'boolean', short: 'f' } } }, { flag: true }, []],
  ['short string with value', { args: ['-sVAL'], options: { s: { type: 'string', short: 's' } } }, { s: 'VAL' }, []],
  ['short string, next argument', { args: ['-s', '-'], options: { s: { type: 'string', short: 's' } } }, { s: '-' }, []],
  ['short group', { args: ['-ab'], options: { a: { type: 'boolean', short: 'a' }, b: { type: 'boolean', short: 'b' } } },
   { a: true, b: true }, []],
  ['group ending in a string option',
   { args: ['-abc', 'x'], options: { a: { type: 'boolean', short: 'a' }, c: { type: 'string', short: 'c' }, b: { type: 'boolean', short: 'b' } } },
   { a: true, b: true, c: 'x' }, []],
  ['string option inside a group takes the rest',
   { args: ['-asVALUE'], options: { a: { type: 'boolean', short: 'a' }, s: { type: 'string', short: 's' } } },
   { a: true, s: 'VALUE' }, []],
  ['multiple', { args: ['--m', 'a', '--m=b'], options: { m: { type: 'string', multiple: true } } }, { m: ['a', 'b'] }, []],
  ['last one wins', { args: ['--s', 'a', '--s', 'b'], options: { s: str } }, { s: 'b' }, []],
  ['defaults', { args: [], options: { s: { type: 'string', default: 'd' }, b: { type: 'boolean', default: false },
                                      m: { type: 'string', multiple: true, default: ['x'] } } },
   { s: 'd', b: false, m: ['x'] }, []],
  ['default not used when given', { args: ['--s', 'g'], options: { s: { type: 'string', default: 'd' } } }, { s: 'g' }, []],
  ['positionals and terminator', { args: ['a', '--', '--f', '-x'], options: { f: bool }, allowPositionals: true },
   {}, ['a', '--f', '-x']],
  ['lone dash is positional', { args: ['-'], allowPositionals: true }, {}, ['-']],
  ['non-strict unknown options', { args: ['--u', '--v=1', '-x', 'p'], strict: false },
   { u: true, v: '1', x: true }, ['p']],
  ['non-strict string missing its value', { args: ['--s'], options: { s: str }, strict: false }, { s: true }, []],
  ['__proto__ is never stored', { args: ['--__proto__'], strict: false }, {}, []],
];
for (const [name, config, values, positionals] of results) {
  const result = parseArgs(config);
  assert.deepStrictEqual(result.values, vals(values), name);
  assert.deepStrictEqual(result.positionals, positionals, name);
  assert.strictEqual(Object.getPrototypeOf(result.values), null, name);
}

// A default list is not the one the configuration holds.
const defaults = ['x'];
const copied = parseArgs({ args: [], options: { m: { type: 'string', multiple: true, default: defaults } } });
assert.notStrictEqual(copied.values.m, defaults);

// Tokens keep each argument's index; a group shares one.
assert.deepStrictEqual(
  parseArgs({ args: ['-ab', '--s', 'v', 'p', '--'], tokens: true, allowPositionals: true,
              options: { a: { type: 'boolean', short: 'a' }, b: { type: 'boolean', short: 'b' }, s: str } }).tokens,
  [
    { kind: 'option', name: 'a', rawName: '-a', index: 0, value: undefined, inlineValue: undefined },
    { kind: 'option', name: 'b', rawName: '-b', index: 0, value: undefined, inlineValue: undefined },
    { kind: 'option', name: 's', rawName: '--s', index: 1, value: 'v', inlineValue: false },
    { kind: 'positional', index: 3, value: 'p' },
    { kind: 'option-terminator', index: 4 },
  ]);

// [config, code, message pattern]
const errors = [
  [{ args: ['--nope'] }, 'ERR_PARSE_ARGS_UNKNOWN_OPTION', /^Unknown option '--nope'$/],
  [{ args: ['-n'], allowPositionals: true }, 'ERR_PARSE_ARGS_UNKNOWN_OPTION',
   /Unknown option '-n'\. To specify a positional argument starting with a '-'/],
  [{ args: ['p'] }, 'ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL', /^Unexpected argument 'p'/],
  [{ args: ['--s'], options: { s: str } }, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE', /^Option '--s <value>' argument missing$/],
  [{ args: ['-s'], options: { s: { type: 'string', short: 's' } } }, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE',
   /^Option '-s, --s <value>' argument missing$/],
  [{ args: ['--b=1'], options: { b: bool } }, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE', /^Option '--b' does not take an argument$/],
  [{ args: ['--s', '--t'], options: { s: str, t: bool } }, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE',
   /argument is ambiguous.*\n.*\nTo specify an option argument starting with a dash use '--s=-XYZ'\./],
  [null, 'ERR_INVALID_ARG_TYPE', /"config"/],
  [{ args: 'a' }, 'ERR_INVALID_ARG_TYPE', /"args"/],
  [{ strict: 1 }, 'ERR_INVALID_ARG_TYPE', /"strict"/],
  [{ tokens: 'yes' }, 'ERR_INVALID_ARG_TYPE', /"tokens"/],
  [{ options: { f: { type: 'number' } } }, 'ERR_INVALID_ARG_TYPE', /"options\.f\.type"/],
  [{ options: { f: 'boolean' } }, 'ERR_INVALID_ARG_TYPE', /"options\.f"/],
  [{ options: { f: { type: 'string', short: 'ff' } } }, 'ERR_INVALID_ARG_VALUE', /must be a single character/],
  [{ options: { f: { type: 'string', multiple: 'yes' } } }, 'ERR_INVALID_ARG_TYPE', /"options\.f\.multiple"/],
  [{ options: { f: { type: 'string', default: 1 } } }, 'ERR_INVALID_ARG_TYPE', /"options\.f\.default"/],
  [{ options: { f: { type: 'boolean', multiple: true, default: [1] } } }, 'ERR_INVALID_ARG_TYPE', /"options\.f\.default\[0\]"/],
];
for (const [config, code, message] of errors) {
  assert.throws(() => parseArgs(config), { code, message }, JSON.stringify(config));
}

// Without `args`, the program's own arguments after the script.
process.argv.splice(2, Infinity, '--from-argv');
assert.deepStrictEqual(parseArgs({ options: { 'from-argv': bool } }).values, vals({ 'from-argv': true }));
