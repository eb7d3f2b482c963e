'use strict';
// `vorn inspect` command lines that cannot start a session: the usage, the
// missing process and a program that ends before its debugging server
// starts, each with exit code 1 and no hang.
const assert = require('assert');
const { spawnSync } = require('child_process');
const { exitingChildEnv } = require('../common');

const usage = (invokedAs) => [
  `${invokedAs} script.js`,
  `${invokedAs} <host>:<port>`,
  `${invokedAs} --port=<port>`,
  `${invokedAs} -p <pid>`,
  '',
].join('\n');

const invokedAs = `${process.execPath} inspect`;
for (const [args, stderr] of [
  [[], usage(invokedAs)],
  [['--port=0'], usage(invokedAs)],
  [['-p'], usage(invokedAs)],
  [['-p', 'abc'], usage(invokedAs)],
  [['-p', '1', 'x'], usage(invokedAs)],
  [['127.0.0.1:0'], usage(invokedAs)],
  [['127.0.0.1:70000'], usage(invokedAs)],
  [['-p', '2147483646'], "Target process: 2147483646 doesn't exist.\n"],
  // The option makes the program end at once, before any server exists.
  [['--port=0', '--no-such-option'],
   /^The program ended before its debugger started \(exit code 9\)\n$/],
]) {
  const r = spawnSync(process.execPath, ['inspect', ...args],
                      { encoding: 'utf8', timeout: 20000, input: '',
                        env: exitingChildEnv() });
  assert.strictEqual(r.status, 1, `${args}: ${r.stderr}`);
  if (typeof stderr === 'string') assert.strictEqual(r.stderr, stderr, `${args}`);
  else assert.match(r.stderr, stderr, `${args}`);
}
