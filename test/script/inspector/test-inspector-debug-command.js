'use strict';
// The command-line API's debug(fn) and undebug(fn): a call of fn pauses at
// its first statement, where a breakpoint on that line would stop.

const assert = require('assert');
const inspector = require('inspector');
const { mustCall } = require('../common');

function add(x) {
  const doubled = x * 2;
  return doubled;
}
const kFirstLine = 9;  // "const doubled = x * 2;", counted from 0
globalThis.add = add;
globalThis.bound = add.bind(null, 1);

const session = new inspector.Session();
session.connect();
let pauses = [];
session.on('Debugger.paused', ({ params }) => {
  const [top] = params.callFrames;
  pauses.push({ reason: params.reason, hit: params.hitBreakpoints,
                name: top.functionName, location: top.location });
});

function post(method, params) {
  return new Promise((resolve, reject) => {
    session.post(method, params, (error, result) => {
      if (error) reject(error); else resolve(result);
    });
  });
}

const command = (expression) =>
  post('Runtime.evaluate', { expression, includeCommandLineAPI: true });

// Runs calls; the reply to a later command comes after the session's
// events of the calls.
async function pausesOf(calls) {
  pauses = [];
  calls();
  await post('Runtime.evaluate', { expression: '0' });
  return pauses;
}

(async () => {
  await post('Debugger.enable');
  // Where a breakpoint on the first line of add lands.
  const byUrl = await post('Debugger.setBreakpointByUrl', {
    lineNumber: kFirstLine, url: require('url').pathToFileURL(__filename).href,
  });
  const [actualLocation] = byUrl.locations;
  assert.strictEqual(actualLocation.lineNumber, kFirstLine);
  await post('Debugger.removeBreakpoint', { breakpointId: byUrl.breakpointId });
  const expected = { reason: 'debugCommand', hit: [], name: 'add', location: actualLocation };

  const cases = [
    // [command, calls, number of pauses]
    ['debug(add)', () => { add(1); add(2); }, 2],
    ['debug(add)', () => bound(), 1],   // set again: still one breakpoint
    ['undebug(add)', () => add(1), 0],
    ['debug(bound)', () => add(1), 1],  // the bound function's target
    ['undebug(bound)', () => bound(), 0],
    ['debug(add, "x > 5")', () => { add(1); add(7); }, 1],
    ['undebug(add)', () => add(7), 0],
    ['undebug(add)', () => add(7), 0],  // nothing to remove
  ];
  for (const [expression, calls, count] of cases) {
    const result = await command(expression);
    assert.strictEqual(result.exceptionDetails, undefined, expression);
    assert.deepStrictEqual(await pausesOf(calls),
                           Array(count).fill(expected), expression);
  }

  // What cannot be debugged says so.
  for (const [expression, message] of [
    ['debug(Math.max)', 'Cannot break in a native function'],
    ['debug(1)', 'debug() and undebug() take a function'],
    ['undebug()', 'debug() and undebug() take a function'],
  ]) {
    const { exceptionDetails } = await command(expression);
    assert.match(exceptionDetails.exception.description,
                 new RegExp(`^TypeError: ${message.replace(/[()]/g, '\\$&')}`),
                 expression);
  }
  assert.deepStrictEqual(await pausesOf(() => Math.max(1, 2)), []);

  // Disabling the debugger forgets them.
  await command('debug(add)');
  await post('Debugger.disable');
  await post('Debugger.enable');
  assert.deepStrictEqual(await pausesOf(() => add(1)), []);

  // A global of the page's own by that name comes first.
  globalThis.undebug = 'mine';
  const { result } = await command('undebug');
  assert.strictEqual(result.value, 'mine');
  session.disconnect();
})().then(mustCall());
