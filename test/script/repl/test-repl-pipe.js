'use strict';
// The standalone REPL over pipes: each case types its lines into `vorn -i`
// and reads everything after the welcome lines.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { tempTree, exitingChildEnv } = require('../common');

const tree = tempTree('vorn-repl-pipe-');
const loadable = tree.write('loaded.js', 'const loadedA = 2;\nloadedA * 21\n');

const welcome = `Welcome to Vorn.js ${process.version}.\n` +
  'Type ".help" for more information.\n';

function run(input, { args = [], env = {} } = {}) {
  return spawnSync(process.execPath, ['-i', ...args], {
    input,
    cwd: tree.root,
    encoding: 'utf8',
    // The REPL leaves through process.exit().
    env: exitingChildEnv({ ...process.env, VORN_REPL_HISTORY: '', ...env }),
    timeout: 20000,
  });
}

const cases = [
  // An object literal, and a block once ";" ends it.
  ['{ a: 1 }\n{ a: 1 };\n', '> { a: 1 }\n> 1\n> '],
  // Open braces ask for more with deeper prompts.
  ['function f() {\nif (true) {\nreturn 5 }}\nf()\n',
   '> ... ..... undefined\n> 5\n> '],
  // A leading dot that reads as a number is code; ".." too.
  ['.1 + 1\n..5\n',
   '> 1.1\n> ..5\n^\n\nUncaught SyntaxError: expected expression, got \'.\'\n> '],
  // `_` follows results until it is assigned.
  ['1 + 1\n_ * 10\n_ = 5\n7\n_\n',
   '> 2\n> 20\n> Expression assignment to _ now disabled.\n5\n> 7\n> 5\n> '],
  ['throw new RangeError("r")\n_error.name\n_error = 1\n_error\n',
   '> Uncaught RangeError: r\n> \'RangeError\'\n' +
   '> Expression assignment to _error now disabled.\n1\n> 1\n> '],
  // Thrown values that are no errors.
  ['throw "str"\nthrow { a: 1 }\n',
   "> Uncaught 'str'\n> Uncaught { a: 1 }\n> "],
  // A syntax error has no frames; a thrown error keeps the input's own.
  ['foo bar\n', '> foo bar\n    ^\n\n' +
   'Uncaught SyntaxError: unexpected token: identifier\n> '],
  ['function thrower() {\n  throw new Error("deep")\n}\nthrower()\n',
   '> ... ... undefined\n> Uncaught Error: deep\n' +
   '    at thrower (REPL3:2:9)\n> '],
  ['import fs from "fs"\n', '> import fs from "fs"\n^\n\nUncaught:\n' +
   'SyntaxError: Cannot use import statement inside the Vorn.js REPL, ' +
   'alternatively use dynamic import\n> '],
  // Commands.
  ['.nope\n', '> Invalid REPL keyword\n> '],
  ['.help\n', '> .break   Sometimes you get stuck, this gets you out\n' +
   '.clear   Alias for .break\n.exit    Exit the REPL\n' +
   '.help    Print this help message\n' +
   '.load    Load JS from a file into the REPL session\n' +
   '.save    Save all evaluated commands in this REPL session to a file\n' +
   '\nPress Ctrl+C to abort current expression, Ctrl+D to exit the REPL\n' +
   '> '],
  ['({\n.break\n1\n', '> ... > 1\n> '],
  [`.load ${loadable}\nloadedA\n`,
   '> 42\n> 2\n> '],
  [`.load ${tree.root}\n.load ${tree.root}/missing.js\n`,
   `> Failed to load: ${tree.root} is not a valid file\n` +
   `> Failed to load: ${tree.root}/missing.js\n> `],
  ['1\n.exit\n2\n', '> 1\n> '],
  // Top-level await, and declarations that outlive their input.
  ['await 1\nconst x = await Promise.resolve(2)\nx\n',
   '> 1\n> undefined\n> 2\n> '],
  // Piped lines wait for an awaited input before them.
  ['await new Promise((r) => setTimeout(r, 30, "late"))\n"next"\n',
   "> 'late'\n> 'next'\n> "],
  // An await inside a function alone needs no rewrite.
  ['async function af() { return await 3 }\nawait af()\n',
   '> undefined\n> 3\n> '],
  ['await Promise.reject(new Error("no"))\n',
   '> Uncaught Error: no\n    at REPL1:1:54\n> '],
  ['await `a\nb`\n', "> ... 'a\\nb'\n> "],
  // Builtin modules are globals of the input.
  ['typeof fs.readFileSync\npath.sep\n', "> 'function'\n> '/'\n> "],
  // The package manager is not run from here.
  ['dorlo install x\n', '> dorlo is run from your shell, not from the ' +
   'Vorn.js REPL.\n(Press Ctrl+D to exit.)\n> '],
  // Errors of later callbacks are shown too and the REPL goes on (the awaited
  // timer keeps the input open until the first one fired).
  ['setTimeout(() => { throw new Error("later") }, 1); 0\n' +
   'await new Promise((r) => setTimeout(r, 50))\n',
   '> 0\n> Uncaught Error: later\n> undefined\n> '],
];

for (const [input, expected] of cases) {
  const r = run(input);
  assert.strictEqual(r.status, 0, `${input}: ${r.stderr}`);
  assert.strictEqual(r.stdout, welcome + expected, input);
}

// Strict mode refuses sloppy assignments and keeps the input's line numbers.
{
  const r = run('undeclared = 1\nfunction g() {\n  null.x\n}\ng()\n',
                { env: { VORN_REPL_MODE: ' STRICT ' } });
  assert.strictEqual(r.stdout, welcome +
    '> Uncaught ReferenceError: assignment to undeclared variable ' +
    'undeclared\n> ... ... undefined\n' +
    '> Uncaught TypeError: null has no properties\n' +
    '    at g (REPL4:2:3)\n> ');
}

// -e with -i evaluates the string in the REPL's context.
{
  const r = run('fromEval * 2\n', { args: ['-e', 'var fromEval = 21'] });
  assert.strictEqual(r.stdout, `${welcome}> 42\n> `);
}

// The standalone REPL hands errors to the program's own listener.
{
  const r = run('process.on("uncaughtException", (e) => ' +
                'console.log("caught", e.message)); 0\nthrow new Error("x")\n');
  assert.strictEqual(r.stdout, `${welcome}> 0\n> caught x\n> `);
}

// --input-type has no meaning for the REPL.
{
  const r = run('', { args: ['--input-type=module'] });
  assert.strictEqual(r.status, 1);
  assert.strictEqual(r.stderr, 'Cannot specify --input-type for REPL\n');
}

// With a terminal ruled out, no history is kept whatever the variable says.
{
  const r = run('1\n', { env: { VORN_REPL_HISTORY: `${tree.root}/h` } });
  assert.strictEqual(r.stdout, `${welcome}> 1\n> `);
  assert.strictEqual(require('fs').existsSync(`${tree.root}/h`), false);
}
