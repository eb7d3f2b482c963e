'use strict';

// Columns of stack frames count UTF-16 units, as string indices do: a
// character outside the BMP before a position on its line counts twice.
// Each case's code calls capture(new Error()) once; the frame of `new Error`
// must sit where the string index of "new Error" says, in every kind of
// code the runtime compiles.

const assert = require('assert');
const { spawnSync } = require('child_process');
const vm = require('vm');
const { tempTree, exitingChildEnv } = require('../common');

const { write } = tempTree('vorn-stack-columns-');

const cases = [
  { name: 'astral before, same line', code: "var s = '😀'; capture(new Error('x'));" },
  { name: 'astral on an earlier line only', code: "var s = '😀';\n  capture(new Error('x'));" },
  { name: 'several astral characters', code: "'😀🎉'; '𝒳'; capture(new Error('x'));" },
  { name: 'CRLF line breaks', code: "var s = '😀';\r\n'🎉'; capture(new Error('x'));" },
  { name: 'astral only after the position', code: "capture(new Error('😀'));" },
  { name: 'astral identifier', code: "var 𝑥 = 1; capture(new Error('x'));" },
  { name: 'in a template literal', code: "`${'😀'}😀${capture(new Error('x'))}`;" },
  { name: 'outside the BMP only in a comment', code: "/* 😀 */ capture(new Error('x'));" },
  { name: 'BMP characters only', code: "var s = 'é中'; capture(new Error('x'));" },
  { name: 'in a nested function', code: "'😀'; (function f() { '🎉'; capture(new Error('x')); })();" },
];

// 1-based line and column of "new Error" in `code`.
function expectedPlace(code) {
  const lines = code.split('\n');
  const line = lines.findIndex((l) => l.includes('new Error'));
  return { line: line + 1, column: lines[line].indexOf('new Error') + 1 };
}

// The top frame's place as the stack string shows it, as its CallSite says
// and as the error's own lineNumber/columnNumber give it; `run(code)` runs
// code that calls globalThis.capture.
function placesOf(run, code) {
  let error;
  globalThis.capture = (e) => { error = e; };
  run(code);
  const own = { line: error.lineNumber, column: error.columnNumber };
  const frame = error.stack.split('\n')[1];
  const [, line, column] = frame.match(/:(\d+):(\d+)\)?$/);
  const saved = Error.prepareStackTrace;
  Error.prepareStackTrace = (e, sites) => sites;
  let sites;
  try {
    run(code);
    sites = error.stack;
  } finally {
    Error.prepareStackTrace = saved;
  }
  return {
    text: { line: +line, column: +column },
    site: { line: sites[0].getLineNumber(), column: sites[0].getColumnNumber() },
    own,
    frame,
  };
}

let files = 0;
const hosts = [
  { name: 'script', run: (code) => vm.runInThisContext(code, { filename: 'cols.js' }) },
  {
    name: 'script with offsets',
    run: (code) => vm.runInThisContext(code, { filename: 'offset.js', lineOffset: 3, columnOffset: 20 }),
    shift: (p) => ({ line: p.line + 3, column: p.line === 1 ? p.column + 20 : p.column }),
  },
  {
    name: 'compiled function',
    run: (code) => vm.compileFunction(code, [], { filename: 'fn.js', lineOffset: 2, columnOffset: 5 })(),
    // A function body starts at column 0 whatever the offset.
    shift: (p) => ({ line: p.line + 2, column: p.column }),
  },
  { name: 'CommonJS module', run: (code) => require(write(`m${files++}.js`, code)) },
  { name: 'eval', run: (code) => (0, eval)(code) },
  {
    name: 'Function body',
    run: (code) => new Function(code)(),
    // The body follows the header line and the parameter line.
    shift: (p) => ({ line: p.line + 2, column: p.column }),
  },
];

for (const host of hosts) {
  for (const c of cases) {
    const place = expectedPlace(c.code);
    const want = host.shift ? host.shift(place) : place;
    const got = placesOf(host.run, c.code);
    const label = `${host.name}: ${c.name}: ${got.frame}`;
    assert.deepStrictEqual(got.text, want, label);
    assert.deepStrictEqual(got.site, want, label);
    assert.deepStrictEqual(got.own, want, label);
  }
}

// The caller's place in an eval origin, and eval inside eval.
{
  globalThis.capture = (e) => e;
  const outer = vm.runInThisContext(
    "'😀'; eval(\"'🎉';\\n eval(\\\"'𝒳'; capture(new Error('x'))\\\")\")", { filename: 'origin.js' });
  const frames = outer.stack.split('\n').slice(1, 4);
  assert.match(frames[0], /\(eval at eval \(eval at <anonymous> \(origin\.js:1:7\), <anonymous>:2:2\), <anonymous>:1:15\)$/);
  assert.match(frames[1], /\(eval at <anonymous> \(origin\.js:1:7\), <anonymous>:2:2\)$/);
  assert.strictEqual(frames[2], '    at origin.js:1:7');
}

// An ES module: its top level's first line and a function on a later one.
{
  const lines = ["const s = '😀'; export const e = new Error('x');",
                 "export const f = (() => { '🎉🎉'; return new Error('y'); })();"];
  const file = write('esm.mjs', lines.join('\n') + '\n');
  import(file).then((ns) => {
    for (const [error, line] of [[ns.e, 0], [ns.f, 1]]) {
      const column = lines[line].indexOf('new Error') + 1;
      assert.ok(error.stack.split('\n')[1].endsWith(`esm.mjs:${line + 1}:${column}`), error.stack);
    }
  });
}

// The source arrow of an uncaught error puts its caret under the position.
{
  const cases = [
    { code: "var s = '😀'; throw new Error('x');", under: 'new Error' },
    { code: "var s = '😀🎉'; let x = ;", under: ';', last: true },
  ];
  for (const c of cases) {
    const file = write(`arrow${files++}.js`, c.code + '\n');
    const child = spawnSync(process.execPath, [file], { encoding: 'utf8', env: exitingChildEnv() });
    const lines = child.stderr.split('\n');
    const at = lines.indexOf(c.code);
    assert.ok(at > 0, child.stderr);
    const want = c.last ? c.code.lastIndexOf(c.under) : c.code.indexOf(c.under);
    assert.strictEqual(lines[at + 1].indexOf('^'), want, child.stderr);
  }
}
