'use strict';
// REPLServer as a library: its options, errors, contexts, commands and
// completion, over streams that the test feeds and reads.

const assert = require('assert');
const { PassThrough } = require('stream');
const { mustCall, tempTree } = require('../common');

// Module paths are completed from the directory the REPL module was loaded
// in, files from the current one.
const tree = tempTree('vorn-repl-complete-');
process.chdir(tree.root);
const repl = require('repl');

function makeServer(options = {}) {
  const input = new PassThrough();
  const output = new PassThrough();
  output.text = '';
  output.on('data', (d) => output.text += d);
  const server = repl.start({ input, output, prompt: '$ ', ...options });
  return { server, input, output };
}

// Runs `lines` and calls back with what came out after the first prompt.
function transcript(options, lines, check, setup = () => {}) {
  const { server, input, output } = makeServer(options);
  setup(server);
  server.once('exit', mustCall(() => {
    setImmediate(() => check(output.text.slice(2), server));
  }));
  // Fed from a callback, as input comes: the stacks of errors are cut at the
  // input's own top level, the first nameless frame from the outside.
  setImmediate(function feed() {
    input.end(lines);
  });
}

// The exports.
assert.strictEqual(repl.REPL_MODE_SLOPPY.description, 'repl-sloppy');
assert.strictEqual(repl.REPL_MODE_STRICT.description, 'repl-strict');
{
  const inner = new SyntaxError('x');
  const r = new repl.Recoverable(inner);
  assert.ok(r instanceof SyntaxError);
  assert.strictEqual(r.err, inner);
}
assert.ok(repl.builtinModules.includes('fs'));
assert.ok(!repl.builtinModules.some((name) => name.startsWith('_')));
assert.strictEqual(typeof repl.writer.options, 'object');
assert.strictEqual(repl.writer.options.showProxy, true);

// Misconfiguration is refused.
assert.throws(() => makeServer({ eval() {}, breakEvalOnSigint: true }), {
  code: 'ERR_INVALID_REPL_EVAL_CONFIG',
  name: 'TypeError',
  message: 'Cannot specify both "breakEvalOnSigint" and "eval" for REPL',
});
{
  const { server } = makeServer();
  for (const cmd of [{ action: 'nope' }, null, 5]) {
    assert.throws(() => server.defineCommand('x', cmd), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: /"cmd\.action"/,
    });
  }
  assert.throws(() => server.setupHistory(5, () => {}),
                { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => server.setupHistory('', 'nope'),
                { code: 'ERR_INVALID_ARG_TYPE' });
  server.close();
}

// Callable without new; custom commands, writer, eval and prompts.
{
  const input = new PassThrough();
  const output = new PassThrough();
  output.resume();
  const server = repl.REPLServer({ input, output });
  assert.ok(server instanceof repl.REPLServer);
  assert.strictEqual(server.getPrompt(), '> ');
  server.close();
}
transcript({ writer: (v) => `<${typeof v}>` }, '.hello you\n1\n',
           mustCall((text) => {
             assert.strictEqual(text, 'hi you\n$ <number>\n$ ');
           }),
           (server) => server.defineCommand('hello', {
             help: 'Says hi',
             action(rest) {
               this.output.write(`hi ${rest}\n`);
               this.displayPrompt();
             },
           }));
{
  const { server } = makeServer();
  server.defineCommand('hello', (rest) => server.output.write(rest));
  assert.strictEqual(typeof server.commands.hello.action, 'function');
  assert.deepStrictEqual(Object.keys(server.commands).sort(),
                         ['break', 'clear', 'exit', 'hello', 'help', 'load',
                          'save']);
  server.close();
}

// A custom eval that asks for more lines gets them joined.
transcript({
  eval(code, context, file, cb) {
    if (!code.includes('end')) return cb(new repl.Recoverable(new Error()));
    cb(null, code.split('\n').filter(Boolean).length);
  },
}, 'a\nb\nend\n', mustCall((text) => {
  assert.strictEqual(text, '... ... 3\n$ ');
}));

// ignoreUndefined, and a vm context: the runtime's globals are copied in,
// `global` is the context, .clear gives a new one.
transcript({ ignoreUndefined: true },
           'undefined\nvar k = 1\nglobal === globalThis\n' +
           'typeof setTimeout\n.clear\ntypeof k\n',
           mustCall((text) => {
             assert.strictEqual(text, "$ $ true\n$ 'function'\n" +
                                "$ Clearing context...\n$ 'undefined'\n$ ");
           }));

// The 'reset' event brings the new context.
{
  const { server } = makeServer();
  server.on('reset', mustCall((context) => {
    assert.strictEqual(context, server.context);
    assert.strictEqual(typeof context.require, 'function');
  }));
  server.resetContext();
  server.close();
}

// useGlobal evaluates in the main context itself.
transcript({ useGlobal: true }, 'var sharedGlobal = 3\n', mustCall(() => {
  assert.strictEqual(globalThis.sharedGlobal, 3);
}));

// An uncaughtException listener cannot be added from the input.
transcript({}, 'process.on("uncaughtException", () => {})\n',
           mustCall((text) => {
             assert.match(text, /^Uncaught:\nTypeError \[ERR_INVALID_REPL_INPUT\]: Listeners for `uncaughtException` cannot be used in the REPL\n/);
             // The frames end below the input's own top level.
             assert.match(text, /\n {4}at process\.addListener \(vorn:events:\d+:\d+\) {\n/);
             assert.strictEqual(process.listenerCount('uncaughtException'), 0);
           }));

// RegExp.$1 to $9 carry over from one input to the next.
transcript({}, '/(b)(c)/.exec("abc"); 0\nRegExp.$2\n', mustCall((text) => {
  assert.strictEqual(text, "0\n$ 'c'\n$ ");
}));

// Completion.
tree.write('vorn_modules/pkg/index.js', '');
tree.write('vorn_modules/pkg-1.2/index.js', '');
tree.write('vorn_modules/loose.js', '');
tree.write('local.js', '');
tree.write('sub/inner.json', '{}');
const completions = [
  // [line, options, completions, completed word]
  ['.b', {}, ['break'], 'b'],
  ['.', {}, ['break', 'clear', 'exit', 'help', 'load', 'save'], ''],
  ['Math.ma', {}, ['Math.max'], 'Math.ma'],
  ['Math?.ma', {}, ['Math?.max'], 'Math?.ma'],
  ['"ab".toUpperC', {}, ['"ab".toUpperCase'], '"ab".toUpperC'],
  ['Object.prototype.__def', {}, [], 'Object.prototype.__def'],
  ['req', {}, ['require'], 'req'],
  ['whi', {}, ['while'], 'whi'],
  ['1 +', {}, [], undefined],
  ['require("zl', {}, ['zlib'], 'zl'],
  ['require("vorn:zl', {}, ['vorn:zlib'], 'vorn:zl'],
  // Files are read only when blocking completions are allowed.
  ['require("./lo', {}, [], './lo'],
  ['require("./lo', { allowBlockingCompletions: true }, ['./local'], './lo'],
  ['require("./sub/', { allowBlockingCompletions: true }, ['./sub/inner'],
   './sub/'],
  ['require("pk', { allowBlockingCompletions: true }, ['pkg', 'pkg/'], 'pk'],
  ['require("lo', { allowBlockingCompletions: true }, ['loose'], 'lo'],
  ['import("./lo', { allowBlockingCompletions: true }, ['./local.js'], './lo'],
  ['fs.readFileSync("./sub/in', { allowBlockingCompletions: true },
   ['inner.json'], 'in'],
];
for (const [line, options, expected, completeOn] of completions) {
  const { server } = makeServer(options);
  server.complete(line, mustCall((err, result) => {
    assert.ifError(err);
    const found = result[0].filter(Boolean);
    for (const name of expected)
      assert.ok(found.includes(name), `${line}: ${name} not in ${found}`);
    if (expected.length === 0)
      assert.deepStrictEqual(found, [], line);
    assert.strictEqual(result[1], completeOn, line);
    if (line === 'require("pk')
      assert.ok(!found.includes('pkg-1.2/'), 'versioned names are left out');
  }));
  server.close();
}

// Groups: the closest group comes last, each ascending, a separator between.
{
  const { server } = makeServer();
  server.context.obj = Object.assign(Object.create({ inheritedB: 1, ownA: 2 }),
                                     { ownA: 1, ownC: 1 });
  server.complete('obj.', mustCall((err, [list]) => {
    const own = list.slice(list.lastIndexOf('') + 1);
    assert.deepStrictEqual(own, ['obj.ownA', 'obj.ownC']);
    assert.ok(list.includes('obj.inheritedB'));
    assert.ok(list.indexOf('obj.inheritedB') < list.indexOf('obj.ownA'));
  }));
  server.close();
}

// Editor mode answers with the common prefix only.
{
  const { server } = makeServer();
  server.completeOnEditorMode(mustCall((err, result) => {
    assert.deepStrictEqual(result, [['Math.m'], 'Math.m']);
  }))(null, [['Math.max', '', 'Math.min'], 'Math.m']);
  server.close();
}

// On a terminal, a failing completer is reported and the REPL goes on.
{
  const { server, input, output } = makeServer({
    terminal: true,
    useColors: false,
    completer() { throw new Error('completer fails'); },
  });
  input.write('ab\t');
  setTimeout(mustCall(() => {
    assert.match(output.text, /Tab completion error: Error: completer fails/);
    input.write('\r1 + 1\r');
    setImmediate(mustCall(() => {
      assert.match(output.text, /\n2\n/);
      server.close();
    }));
  }), 20);
}

// One socket serves both ways.
{
  const net = require('net');
  const server = net.createServer((socket) => {
    repl.start({ prompt: 's> ', socket }).on('exit', () => socket.end());
  });
  server.listen(0, mustCall(() => {
    const client = net.connect(server.address().port);
    let text = '';
    client.on('data', (d) => text += d);
    client.on('end', mustCall(() => {
      assert.strictEqual(text, 's> 42\ns> ');
      server.close();
    }));
    client.write('6 * 7\n.exit\n');
  }));
}
