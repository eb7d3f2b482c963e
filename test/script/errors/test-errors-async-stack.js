'use strict';

// Stacks of errors made after an await list, below the frames that run,
// only the async functions awaiting them: not the plain functions nor the
// module loader that started the chain. The same frames reach
// Error.prepareStackTrace as call sites.

const assert = require('assert');
const vm = require('vm');
const { promiseHooks } = require('v8');
const { mustCall } = require('../common');

// Each program ends in a promise settled with the error whose stack is
// checked; `prefix` cases list only the first frames of a longer stack.
const cases = [
  {
    name: 'a plain function and the loader that started the chain',
    program: `
async function inner() { await null; throw new Error('boom'); }
async function outer() { await inner(); }
function sync() { return outer(); }
sync();`,
    stack: ['Error: boom',
            'at inner (case.js:2:44)',
            'at async outer (case.js:3:32)'],
  },
  {
    name: 'an async arrow called at top level',
    program: `(async () => { await null; throw new Error('iife'); })();`,
    stack: ['Error: iife', 'at case.js:1:34'],
  },
  {
    name: 'a chain of three',
    program: `
async function leaf() { await null; throw new Error('leaf'); }
async function middle() { await leaf(); }
async function root() { await middle(); }
root();`,
    stack: ['Error: leaf',
            'at leaf (case.js:2:43)',
            'at async middle (case.js:3:33)',
            'at async root (case.js:4:31)'],
  },
  {
    name: 'the limit counts the frames kept',
    program: `
async function leaf() {
  await null;
  Error.stackTraceLimit = 2;
  throw new Error('limited');
}
async function middle() { await leaf(); }
async function root() { await middle(); }
root();`,
    stack: ['Error: limited',
            'at leaf (case.js:5:9)',
            'at async middle (case.js:7:33)'],
  },
  {
    name: 'awaited from a .then callback',
    program: `
async function inner() { await null; throw new Error('then'); }
Promise.resolve().then(async function callback() { await inner(); });`,
    stack: ['Error: then',
            'at inner (case.js:2:44)',
            'at async callback (case.js:3:58)'],
  },
  {
    name: 'a plain function between awaiter and awaited',
    program: `
async function inner() { await null; throw new Error('wrapped'); }
function wrapper() { return inner(); }
async function awaiter() { await wrapper(); }
awaiter();`,
    stack: ['Error: wrapped',
            'at inner (case.js:2:44)',
            'at async awaiter (case.js:4:34)'],
  },
  {
    name: 'a caller that does not await',
    program: `
async function inner() { await null; throw new Error('dropped'); }
async function caller() { return { p: inner().catch((e) => e) }; }
caller().then(({ p }) => p);`,
    stack: ['Error: dropped', 'at inner (case.js:2:44)'],
  },
  {
    name: 'an async generator consumed by for await',
    program: `
async function* gen() { yield 1; await null; throw new Error('gen'); }
async function consume() { for await (const x of gen()) {} }
consume();`,
    // The consumer is placed at its for await, where it waits.
    stack: ['Error: gen',
            'at gen (case.js:2:52)',
            'at async consume (case.js:3:28)'],
  },
  {
    name: 'an async generator awaiting',
    program: `
async function inner() { await null; throw new Error('in gen'); }
async function* gen() { yield await inner(); }
async function consume() { for await (const x of gen()) {} }
consume();`,
    stack: ['Error: in gen',
            'at inner (case.js:2:44)',
            'at async gen (case.js:3:37)',
            'at async consume (case.js:4:28)'],
  },
  {
    name: 'an awaiter in eval code',
    program: `
async function inner() { await null; throw new Error('eval'); }
eval('(async function evaluated() { await inner(); })()');`,
    stack: ['Error: eval',
            'at inner (case.js:2:44)',
            'at async evaluated (eval at <anonymous> (case.js:3), ' +
              '<anonymous>:1:37)'],
  },
  {
    name: 'Promise.all with the failing element second',
    program: `
async function ok() { await null; }
async function fail() { await null; throw new Error('all'); }
async function main() { await Promise.all([ok(), fail()]); }
main();`,
    stack: ['Error: all',
            'at fail (case.js:3:43)',
            'at async Promise.all (index 1)',
            'at async main (case.js:4:39)'],
    promiseIndex: { 1: 1 },
  },
  {
    name: 'Promise.allSettled',
    program: `
async function fail() { await null; throw new Error('settled'); }
async function main() {
  const [, r] = await Promise.allSettled([1, fail()]);
  return r.reason;
}
main();`,
    stack: ['Error: settled',
            'at fail (case.js:2:43)',
            'at async Promise.allSettled (index 1)',
            'at async main (case.js:4:31)'],
    promiseIndex: { 1: 1 },
  },
  {
    name: 'Promise.any',
    program: `
async function fail() { await null; throw new Error('any'); }
async function main() {
  try { await Promise.any([fail()]); } catch (e) { return e.errors[0]; }
}
main();`,
    stack: ['Error: any',
            'at fail (case.js:2:43)',
            'at async Promise.any (index 0)',
            'at async main (case.js:4:23)'],
    promiseIndex: { 1: 0 },
  },
  {
    name: 'a throw before the first await',
    program: `
async function early() { throw new Error('early'); }
function start() { return early(); }
start();`,
    stack: ['Error: early',
            'at early (case.js:2:32)',
            'at start (case.js:3:27)',
            'at case.js:4:1'],
    prefix: true,
  },
];

// The error, through a promise of its own: awaiting the program's promise
// would list the awaiting test among the frames.
function run(program) {
  const settled = vm.runInThisContext(program, { filename: 'case.js' });
  return new Promise((resolve) => { settled.then(resolve, resolve); })
    .finally(() => { Error.stackTraceLimit = 10; });
}

function lines(stack, prefix, length) {
  const all = stack.split('\n').map((line) => line.replace(/^ {4}/, ''));
  return prefix ? all.slice(0, length) : all;
}

(async () => {
  // With a promise hook set, the engine records a stack for every promise
  // again; the frames must not change.
  for (const hooked of [false, true]) {
    const stop = hooked ? promiseHooks.onInit(() => {}) : () => {};
    for (const c of cases) {
      const error = await run(c.program);
      const got = lines(error.stack, c.prefix, c.stack.length);
      assert.deepStrictEqual(got, c.stack,
                             hooked ? `${c.name} (promise hook set)` : c.name);
      if (c.prefix) {
        assert.ok(!error.stack.includes('async '), `${c.name}: ${error.stack}`);
      }
    }
    stop();
  }

  // The same frames as call sites: async past the first, and the
  // combinator frames with their element's index.
  Error.prepareStackTrace = (error, sites) => sites;
  for (const c of cases) {
    const sites = (await run(c.program)).stack;
    const frames = c.stack.slice(1);
    const shown = c.prefix ? sites.slice(0, frames.length) : sites;
    assert.deepStrictEqual(shown.map(String), frames.map(
      (line) => line.replace(/^at /, '')), c.name);
    shown.forEach((site, i) => {
      assert.strictEqual(site.isAsync(), frames[i].startsWith('at async '),
                         `${c.name}: ${site}`);
      const index = c.promiseIndex?.[i] ?? null;
      assert.strictEqual(site.getPromiseIndex(), index, `${c.name}: ${site}`);
      assert.strictEqual(site.isPromiseAll(),
                         frames[i].startsWith('at async Promise.all '),
                         `${c.name}: ${site}`);
    });
  }
  delete Error.prepareStackTrace;
})().then(mustCall());
