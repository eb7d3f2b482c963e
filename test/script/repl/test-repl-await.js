// Flags: --expose-internals
'use strict';
// The top-level await rewrite, as a table of input and rewritten source,
// and the check for input that more lines may finish.

const assert = require('assert');
const { processTopLevelAwait } = require('internal/repl/await');
const { isRecoverableError, Recoverable } = require('internal/repl/utils');

const rewrites = [
  // No await, an await only inside a function, or a top-level return: the
  // engine gets the input as it is.
  ['1 + 1', null],
  ['async function g() { await 1 }', null],
  ['const h = async () => { await 1 }', null],
  ['({ async m() { await 1 } })', null],
  ['return await 1', null],
  ['await 1', '(async () => { return { value: (await 1) } })()'],
  ['(await 1);', '(async () => { return ({ value: (await 1) }); })()'],
  ['await x; ;', '(async () => { return { value: (await x) }; ; })()'],
  // Declarations outlive the call.
  ['const x = await 1', 'let x; (async () => { void (x = await 1) })()'],
  ['let a, b = await 1;',
   'let a, b; (async () => { void ( (a=undefined), (b = await 1)); })()'],
  ['var { c, d: [e], ...f } = await o',
   'var c, e, f; (async () => { void ({ c, d: [e], ...f } = await o) })()'],
  ['class K {} await 1',
   'let K; (async () => { K=class K {}; return { value: (await 1) } })()'],
  ['function f() {} await 1',
   'var f; (async () => { this.f = f; function f() {} ' +
   'return { value: (await 1) } })()'],
  ['let z = await 1; z',
   'let z; (async () => { void (z = await 1); return { value: (z) } })()'],
  // Nested var declarations are hoisted; nested let and const stay.
  ['if (await 1) { var w = 2; let v = 3 }',
   'var w; (async () => { if (await 1) { void (w = 2); let v = 3 } })()'],
  ['for (var i of await a) {}',
   'var i; (async () => { for (i of await a) {} })()'],
  ['for await (const v of it) {}',
   '(async () => { for await (const v of it) {} })()'],
  // Positions count code units, not characters.
  ['const s = "\u{1F600}"; await s',
   'let s; (async () => { void (s = "\u{1F600}"); ' +
   'return { value: (await s) } })()'],
];
for (const [input, expected] of rewrites)
  assert.strictEqual(processTopLevelAwait(input), expected, input);

// Unterminated input after an await is recoverable; other errors after one
// are reported with the input's line and a caret.
assert.throws(() => processTopLevelAwait('await `a'), Recoverable);
assert.throws(() => processTopLevelAwait('await 1\n/* open'), Recoverable);
assert.throws(() => processTopLevelAwait('await 1; 1 +* 2'), {
  name: 'SyntaxError',
  message: "\nawait 1; 1 +* 2\n            ^\n\nUnexpected token '*'",
});
// An error before the first await, or an "await" that starts a longer name,
// is left to the engine.
assert.strictEqual(processTopLevelAwait('1 +* 2; await 1'), null);
assert.strictEqual(processTopLevelAwait('await\\u0031 + 1'), null);

const recoverable = [
  ['{', true],
  ['{ a: 1,', true],
  ['function f() {', true],
  ['`abc', true],
  ['/* comment', true],
  ["'abc\\\n", true],
  ["'abc\n", false],
  ['1 +', true],
  ['2e', false],
  ['foo bar', false],
  [')', false],
  // Taken by the parser: more text cannot mend what the engine refused.
  ['1', false],
];
for (const [code, expected] of recoverable)
  assert.strictEqual(isRecoverableError(new SyntaxError(), code), expected,
                     JSON.stringify(code));
