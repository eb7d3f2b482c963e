'use strict';
// Sources with the names both lexer builds must find, or the lexing error
// (message and index) they must stop with.
// Flags: --expose-internals

const assert = require('assert');
const { builds } = require('./builds');

const E = (...exports) => ({ exports, reexports: [] });
const R = (exports, reexports) => ({ exports, reexports });
const err = (message, loc) => ({ message, loc });

const starExport = (guard, body) => `"use strict";
var _x = require("./x");
Object.keys(_x).forEach(function (key) {
  ${guard}
  ${body}
});`;
const esGuard = 'if (key === "default" || key === "__esModule") return;';

// More records than the compiled build's memory holds after the source:
// its record area has to grow while it lexes.
const many = Array.from({ length: 20000 }, (_, i) => `n${i}`);

const cases = [
  [many.map((n, i) => (i % 2 ? `exports.${n}=0;` : `exports['${n}']=0;`)).join(''), E(...many)],
  // Member assignments.
  ['exports.a = 1; exports["b-c"] = 2; module.exports.d = 3;', E('a', 'b-c', 'd')],
  ['exports . /* c */ a\n= 1; exports.b == 2; exports.c.d = 3; x.exports.e = 4', E('a', 'b')],
  ["exports['a'] = 1; exports['b'] + 1; exports[b] = 2", E('a')],
  ['exports.a = 1; exports.a = 2; exports.b = 3', E('a', 'b')],
  ['myexports.a = 1; module.exportsX = 2; modules.exports.b = 3', E()],
  ['function f() { if (x) { exports.deep = 1 } }', E('deep')],
  // module.exports object literal.
  ["module.exports = { a, b: c, 'd': e, ...require('./x') };", R(['a', 'b', 'd'], ['./x'])],
  ['module.exports = { a: 1 };', E()],
  ['module.exports = { a, b: c.d, e };', E('a', 'b')],
  ["module.exports = { ...x, \"y\": z, ...require('./r'), }", R(['y'], ['./r'])],
  ['module.exports = { a, b() {} }; exports.c = 1', E('a', 'b', 'c')],
  // Re-exports: a later assignment clears the earlier ones.
  ["module.exports = require('./x'); module.exports = require('./y');", R([], ['./y'])],
  ["module.exports = require('./x'); module.exports = {}", E()],
  ["module.exports = require ( /* c */ './x' ) ;", R([], ['./x'])],
  ["__export(require('./a')); __exportStar(require('./b')); tslib.__exportStar(require('./c'), exports)",
   R([], ['./a', './b', './c'])],
  // Object.defineProperty.
  ["Object.defineProperty(exports, 'a', { enumerable: true, get: function () { return m.a; } });",
   E('a')],
  ["Object.defineProperty(module.exports, 'a', { get() { return m['a'] } })", E('a')],
  ["Object.defineProperty(exports, 'a', { enumerable: true, get: function get () { return m; }, })",
   E('a')],
  ["exports.a = 1; Object.defineProperty(exports, 'a', { enumerable: true, get: function () { return m.a + 1; } });",
   E()],
  ["Object.defineProperty(exports, 'a', { value: 1 }); Object.defineProperty(exports, 'b', { enumerable: true, value: 2 })",
   E('a', 'b')],
  ["Object.defineProperty(exports, 'a', desc); exports.a = 1; exports.b = 2", E('b')],
  ["Object.defineProperty(exports, '__esModule', { value: true }); exports.default = f", E('__esModule', 'default')],
  // Transpiled star exports: the key-copy forms.
  [starExport(esGuard, 'exports[key] = _x[key];'), R([], ['./x'])],
  [starExport(esGuard + ' if (Object.prototype.hasOwnProperty.call(_names, key)) return;' +
              ' if (key in exports && exports[key] === _x[key]) return;',
              'Object.defineProperty(exports, key, { enumerable: true, get: function () { return _x[key]; } });'),
   R([], ['./x'])],
  [starExport('if (key !== "default" && !Object.prototype.hasOwnProperty.call(exports, key))',
              'exports[key] = _x[key];'), R([], ['./x'])],
  [starExport("if (key !== 'default' && !exports.hasOwnProperty(key))",
              'Object.defineProperty(exports, key, { enumerable: true, get() { return _x[key] } });'),
   R([], ['./x'])],
  [starExport(esGuard, 'exports[key] = _y[key];'), E()],
  [starExport("if (key === 'default\" || key === \"__esModule') return;", 'exports[key] = _x[key];'), E()],
  ['var _x = _interopRequireWildcard(require("./w"));\n' +
   'Object.keys(_x).forEach(function (k) { if (k === "default" || k === "__esModule") return; exports[k] = _x[k]; });',
   R([], ['./w'])],
  ['function f() { var _x = require("./x");\n' +
   'Object.keys(_x).forEach(function (key) { if (key !== "default") exports[key] = _x[key]; }); }', E()],
  // Regular expressions versus division.
  ["x = /'/; exports.a = 1", E('a')],
  ["var r = a / b / c; exports.a = 1", E('a')],
  ["if (x) /'/.test(y); exports.a = 1", E('a')],
  ["f(x) / 2 / 'x'; exports.a = 1", E('a')],
  ["x = {} / 2 / 'x'; exports.a = 1", E('a')],
  ["function f() {} /'/; exports.a = 1", E('a')],
  ["class A {} /'/; exports.a = 1", E('a')],
  ["return /'/; exports.a = 1", E('a')],
  ["x.return / 2 / 'x'; exports.a = 1", E('a')],
  ["a++ / 2 / 'x'; exports.a = 1", E('a')],
  ["1. / 2 / 'x'; exports.a = 1", E('a')],
  ["x = /[/']/; exports.a = 1", E('a')],
  ["x = /\\//; exports.a = 1", E('a')],
  // Templates, comments, strings, #!.
  ['x = `${exports.a = 1}${`${"}"}`}`; exports.b = 2', E('a', 'b')],
  ['// exports.a = 1\n/* exports.b = 1 */ exports.c = 1', E('c')],
  ['x = "exports.a = 1"; y = \'\\\'\'; exports.b = 1', E('b')],
  ['#!/usr/bin/env vorn\nexports.a = 1', E('a')],
  ['#!', E()],
  // Names: escapes decoded, unpaired surrogates dropped, identifiers as written.
  ["exports['\\ud800'] = 1; exports['\\ud83d\\ude00'] = 2; exports['\\u{61}\\x62\\143'] = 3", E('😀', 'abc')],
  ["exports['\\udc00x'] = 1; exports['\\x4'] = 2; exports['\\n'] = 3", E('\n')],
  ['exports.ünï = 1; exports.𐊧 = 2; exports.a\u200d = 3; exports.\\u0061 = 4', E('ünï', '𐊧', 'a\u200d')],
  ["module.exports = require('\\ud800')", E()],
  // import and export.
  ["import('./x'); exports.a = 1", E('a')],
  ['important(); imports.x; exporter(); exports.a = 1', E('a')],
  ["function f() { import x from 'y' }", E()],
  ["import x from 'y'", err('Unexpected import statement in CJS module.', 7)],
  ["import{x} from 'y'", err('Unexpected import statement in CJS module.', 6)],
  ["import 'y'", err('Unexpected import statement in CJS module.', 7)],
  ['import.meta.url', err('Unexpected import.meta in CJS module.', 6)],
  ['export const a = 1', err('Unexpected export statement in CJS module.', 7)],
  ['export{a}', err('Unexpected export statement in CJS module.', 6)],
  // Errors.
  [')', err('Unexpected closing bracket.', 0)],
  ['a\r\nb\rc\n  )', err('Unexpected closing bracket.', 9)],
  ['}', err('Unexpected closing brace.', 0)],
  ['`${)}`', err('Unexpected closing brace.', 4)],
  ['{(', err('Unterminated braces.', 2)],
  ['x = `abc', err('Unterminated template.', 8)],
  ['x = `${', err('Unterminated template.', 7)],
  ["x = 'abc\n'", err('Unterminated string.', 8)],
  ['x = "abc', err('Unterminated string.', 8)],
  ['x = /abc\n/', err('Syntax error reading regular expression.', 8)],
  ['x = /[abc', err('Syntax error reading regular expression class.', 9)],
  ['('.repeat(1024), err('Unterminated braces.', 1024)],
  ['('.repeat(1025), err('Nesting too deep.', 1024)],
  ['`${'.repeat(2000), err('Nesting too deep.', 3074)],
];

(async () => {
  const compiled = builds.find((b) => b.label === 'compiled').lexer;
  assert.throws(() => compiled.parse('exports.a = 1'), { message: 'Not initialized' });
  assert.strictEqual(compiled.init(), compiled.init());
  for (const { label, lexer, checkError } of builds) {
    await lexer.init();
    for (const [source, expected] of cases) {
      const what = `${label}: ${source.slice(0, 80)}`;
      if (expected.message === undefined) {
        assert.deepStrictEqual(lexer.parse(source), expected, what);
      } else {
        assert.throws(() => lexer.parse(source, 'file.js'), (e) => {
          checkError(e, source, 'file.js', expected);
          return true;
        }, what);
      }
    }
    assert.throws(() => lexer.parse(1), { code: 'ERR_INVALID_ARG_TYPE' });
  }
})().catch((e) => {
  process.exitCode = 1;
  console.error(e);
});
