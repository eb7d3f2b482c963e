// Flags: --expose-internals
'use strict';
// In-process inspector sessions: replies before post() returns, events,
// the module's errors, contexts of vm, the console merge and the runtime's
// own domain.

const assert = require('assert');
const inspector = require('inspector');
const vm = require('vm');
const { mustCall } = require('../common');

// Made before the inspector exists: announced once it is made.
const early = vm.createContext({}, { name: 'made early' });

function post(session, method, params) {
  let reply;
  session.post(method, params, (error, result) => { reply = { error, result }; });
  assert.ok(reply, `${method} answered before post() returned`);
  return reply;
}

// Replies come synchronously, errors of the back end become
// ERR_INSPECTOR_COMMAND, unknown domains reach the runtime's dispatcher.
{
  const session = new inspector.Session();
  session.connect();
  const cases = [
    ['Runtime.evaluate', { expression: '6 * 7' }, null,
     (r) => assert.strictEqual(r.result.value, 42)],
    ['Runtime.evaluate', { expression: 'x = 1', throwOnSideEffect: true },
     null, (r) => assert.match(r.exceptionDetails.exception.description,
                               /Possible side-effect/)],
    ['Runtime.evaluate', { expression: 'while (true) {}', timeout: 50 }, null,
     (r) => assert.strictEqual(r.exceptionDetails.text,
                               'Execution was terminated')],
    // Errors the engine makes are described by their name and message,
    // and a name inherited from a prototype is the one shown.
    ['Runtime.evaluate', { expression: 'nope' }, null,
     (r) => assert.match(r.exceptionDetails.exception.description,
                         /^ReferenceError: nope is not defined\n/)],
    ['Runtime.evaluate', { expression: 'null.x' }, null,
     (r) => assert.match(r.exceptionDetails.exception.description, /^TypeError: /)],
    ['Runtime.evaluate', {
      expression: 'class Custom extends Error {}; Custom.prototype.name = "Named"; ' +
                  'new Custom("made")',
    }, null, (r) => {
      assert.strictEqual(r.result.className, 'Custom');
      assert.match(r.result.description, /^Named: made\n/);
    }],
    ['Nope.method', undefined,
     { code: 'ERR_INSPECTOR_COMMAND',
       message: "Inspector error -32601: 'Nope.method' wasn't found" }],
    ['VornRuntime.notifyWhenWaitingForDisconnect', {},
     { code: 'ERR_INSPECTOR_COMMAND' }],
    ['VornRuntime.notifyWhenWaitingForDisconnect', { enabled: false }, null,
     (r) => assert.deepStrictEqual(r, {})],
  ];
  for (const [method, params, error, check] of cases) {
    const reply = post(session, method, params);
    if (error) {
      assert.throws(() => { throw reply.error; }, error);
    } else {
      assert.ifError(reply.error);
      check(reply.result);
    }
  }
  // The evaluation that ran out of time left nothing behind.
  assert.strictEqual(
    post(session, 'Runtime.evaluate', { expression: '[1, 2].length' })
      .result.result.value, 2);
  session.disconnect();
  session.disconnect();
}

// Misuse of the module.
{
  const session = new inspector.Session();
  assert.throws(() => session.post('Runtime.enable'),
                { code: 'ERR_INSPECTOR_NOT_CONNECTED' });
  session.connect();
  assert.throws(() => session.connect(),
                { code: 'ERR_INSPECTOR_ALREADY_CONNECTED' });
  assert.throws(() => session.connectToMainThread(),
                { code: 'ERR_INSPECTOR_NOT_WORKER' });
  assert.throws(() => session.post(1), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => session.post('Runtime.enable', 'x'),
                { code: 'ERR_INVALID_ARG_TYPE' });
  session.disconnect();
  assert.throws(() => inspector.open(65536), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => inspector.waitForDebugger(),
                { code: 'ERR_INSPECTOR_NOT_ACTIVE' });
  assert.strictEqual(inspector.url(), undefined);
  assert.strictEqual(typeof inspector.console.log, 'function');
}

// Events go out under their method and as inspectorNotification; vm
// contexts are announced with their names; the console reaches the session.
{
  const session = new inspector.Session();
  session.connect();
  const created = [];
  const notifications = [];
  session.on('Runtime.executionContextCreated',
             ({ params }) => created.push(params.context));
  session.on('inspectorNotification', (m) => notifications.push(m.method));
  post(session, 'Runtime.enable');
  assert.strictEqual(created.length, 2);
  assert.deepStrictEqual(created[0].auxData, { isDefault: true });
  assert.match(created[0].name, /\[\d+\]$/);
  assert.strictEqual(created[1].name, 'made early');
  assert.ok(vm.isContext(early));

  vm.createContext({}, { name: 'sandbox one' });
  assert.strictEqual(created.length, 3);
  assert.strictEqual(created[2].name, 'sandbox one');
  assert.deepStrictEqual(created[2].auxData, { isDefault: false });
  assert.ok(notifications.includes('Runtime.executionContextCreated'));

  const calls = [];
  session.on('Runtime.consoleAPICalled', ({ params }) => {
    calls.push([params.type, params.args[0].value]);
    // A console call from inside the inspector's half reaches only the
    // runtime's: no event for it, and no endless recursion.
    console.info('nested');
  });
  console.log('from the script');
  console.warn('a warning');
  assert.deepStrictEqual(calls, [['log', 'from the script'],
                                 ['warning', 'a warning']]);
  assert.strictEqual(console.log.name, 'log');
  session.disconnect();

  // Without a session the inspector's half is skipped.
  console.log('unseen');
  assert.strictEqual(calls.length, 2);
}

// Callbacks still pending at disconnect fail with ERR_INSPECTOR_CLOSED on
// the next tick.
{
  const session = new inspector.Session();
  session.connect();
  let closed = false;
  session.post('Runtime.evaluate', {
    expression: 'new Promise(() => {})',
    awaitPromise: true,
  }, mustCall((error) => {
    assert.strictEqual(error.code, 'ERR_INSPECTOR_CLOSED');
    closed = true;
  }));
  session.disconnect();
  assert.strictEqual(closed, false);
  session.connect();
  // Numbered from 1 again: the reply to 1 reaches the new callback.
  const reply = post(session, 'Runtime.evaluate', { expression: '2' });
  assert.strictEqual(reply.result.result.value, 2);
  session.disconnect();
}

// A pause asked for by a session that does not block the thread returns at
// once: the script goes on, and the session hears of the pause and the
// resume afterwards (nothing of the script runs inside the pause).
{
  const session = new inspector.Session();
  session.connect();
  const order = [];
  session.on('Debugger.paused', mustCall(({ params }) => {
    order.push(`paused:${params.reason}`);
  }));
  session.on('Debugger.resumed', mustCall(() => {
    order.push('resumed');
    assert.deepStrictEqual(order, ['before', 'ran', 'paused:other', 'resumed']);
    session.disconnect();
  }));
  post(session, 'Debugger.enable');
  post(session, 'Debugger.pause');
  order.push('before');
  (function work() { order.push('ran'); })();
}

// vm's break on the first line pauses the script's first statement, once.
{
  const { kVmBreakFirstLineSymbol } = require('internal/util');
  const session = new inspector.Session();
  session.connect();
  const pauses = [];
  session.on('Debugger.paused', ({ params }) => {
    pauses.push([params.reason, params.callFrames[0].url]);
  });
  post(session, 'Debugger.enable');
  new vm.Script('1 + 1;', { filename: '/first.js' })
    .runInThisContext({ [kVmBreakFirstLineSymbol]: true });
  new vm.Script('2 + 2;', { filename: '/second.js' }).runInThisContext();
  setImmediate(mustCall(() => {
    assert.deepStrictEqual(pauses, [['Break on start', 'file:///first.js']]);
    session.disconnect();
  }));
}
