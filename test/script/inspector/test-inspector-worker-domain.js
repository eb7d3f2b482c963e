// Flags: --expose-internals
'use strict';
// The VornWorker domain seen from a session of the main thread: workers
// attach when it is enabled and as they start, messages relay in order
// both ways, detaching and workers ending report once, and a worker asked
// to wait runs only when released through its session.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { spawnSync } = require('child_process');
const { Worker } = require('worker_threads');
const { mustCall } = require('../common');

const { Connection } = internalBinding('inspector');

// A raw session: every message as the front end sees it, in order.
class Frontend {
  constructor() {
    this.messages = [];
    this.waiters = [];
    this.nextId = 1;
    this.connection = new Connection((text) => {
      const message = JSON.parse(text);
      this.messages.push(message);
      this.waiters = this.waiters.filter(({ test, resolve }) => {
        if (!test(message)) return true;
        resolve(message);
        return false;
      });
    });
  }
  // In process the reply arrives before this returns.
  send(method, params) {
    const id = this.nextId++;
    const first = this.messages.length;
    this.connection.dispatch(JSON.stringify({ id, method, params }));
    const rest = this.messages.slice(first);
    const reply = rest.find((message) => message.id === id);
    assert.ok(reply, `${method} answered before dispatch() returned`);
    return { reply, before: rest.slice(0, rest.indexOf(reply)) };
  }
  next(test) {
    const seen = this.messages.find(test);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve) => this.waiters.push({ test, resolve }));
  }
  events(method) {
    return this.messages.filter((message) => message.method === method);
  }
  close() { this.connection.disconnect(); }
}

const isEvent = (method, sessionId) => (message) =>
  message.method === method && message.params.sessionId === sessionId;

// A worker that says hello, then answers each message with its echo.
function startWorker(name) {
  const worker = new Worker(`
    const { parentPort } = require('worker_threads');
    globalThis.name = ${JSON.stringify(name)};
    parentPort.postMessage('hello');
    parentPort.on('message', (m) => parentPort.postMessage(m));
  `, { eval: true });
  const started = new Promise((resolve) => worker.once('message', resolve));
  return { worker, started };
}

// Sends `method` into the worker session and waits for its reply there.
let workerCallId = 1000;
async function relay(frontend, sessionId, method, params) {
  const id = workerCallId++;
  frontend.send('VornWorker.sendMessageToWorker', {
    sessionId, message: JSON.stringify({ id, method, params }),
  });
  const event = await frontend.next((message) =>
    message.method === 'VornWorker.receivedMessageFromWorker' &&
    message.params.sessionId === sessionId &&
    JSON.parse(message.params.message).id === id);
  return JSON.parse(event.params.message);
}

async function evaluateIn(frontend, sessionId, expression) {
  const reply = await relay(frontend, sessionId, 'Runtime.evaluate',
                            { expression });
  return reply.result.result.value;
}

// The process exits while a worker still waits for its debugger.
if (process.argv[2] === 'child') {
  const frontend = new Frontend();
  frontend.send('VornWorker.enable', { waitForDebuggerOnStart: true });
  startWorker('never released');
  frontend.next(isEvent('VornWorker.attachedToWorker', '1'))
    .then(() => process.exit(0));
  return;
}
{
  const child = spawnSync(process.execPath,
                          ['--expose-internals', __filename, 'child'],
                          { encoding: 'utf8', timeout: 30000 });
  assert.strictEqual(child.status, 0, child.stderr);
}

// Wrong parameters are refused before the back end runs.
{
  const frontend = new Frontend();
  const cases = [
    ['VornWorker.enable', undefined,
     'waitForDebuggerOnStart: boolean value expected'],
    ['VornWorker.enable', { waitForDebuggerOnStart: 'yes' },
     'waitForDebuggerOnStart: boolean value expected'],
    ['VornWorker.sendMessageToWorker', { message: '{}', sessionId: 1 },
     'sessionId: string value expected'],
    ['VornWorker.sendMessageToWorker', {},
     'message: string value expected; sessionId: string value expected'],
    ['VornWorker.detach', { sessionId: null },
     'sessionId: string value expected'],
  ];
  for (const [method, params, data] of cases) {
    const { error } = frontend.send(method, params).reply;
    assert.deepStrictEqual(error,
                           { code: -32602, message: 'Invalid parameters', data },
                           method);
  }
  // Unknown sessions are no error, and nothing is emitted for them.
  for (const [method, params] of [
    ['VornWorker.sendMessageToWorker', { message: '{}', sessionId: '7' }],
    ['VornWorker.detach', { sessionId: '7' }],
    ['VornWorker.disable', undefined],
  ]) {
    const { reply, before } = frontend.send(method, params);
    assert.deepStrictEqual(reply.result, {});
    assert.deepStrictEqual(before, []);
  }
  frontend.close();
}

(async () => { const log = (...a) => process._rawDebug(...a);
  const a = startWorker('a');
  const b = startWorker('b');
  await Promise.all([a.started, b.started]);

  // Running workers attach before the reply, as not waiting.
  const frontend = new Frontend();
  const { reply, before } =
    frontend.send('VornWorker.enable', { waitForDebuggerOnStart: false });
  assert.deepStrictEqual(reply.result, {});
  assert.deepStrictEqual(before.map((m) => m.params.sessionId).sort(),
                         ['1', '2']);
  const titles = [];
  for (const { method, params } of before) {
    assert.strictEqual(method, 'VornWorker.attachedToWorker');
    assert.strictEqual(params.waitingForDebugger, false);
    assert.strictEqual(params.workerInfo.workerId, params.sessionId);
    assert.strictEqual(params.workerInfo.type, 'worker');
    assert.strictEqual(params.workerInfo.url, '');
    titles.push(params.workerInfo.title);
  }
  assert.deepStrictEqual(titles.sort(), [`Worker ${a.worker.threadId}`,
                                         `Worker ${b.worker.threadId}`].sort());
  // Enabling again attaches nothing more.
  assert.deepStrictEqual(
    frontend.send('VornWorker.enable', { waitForDebuggerOnStart: false })
      .before, []);

  // Each session reaches its own worker; many messages come back in order.
  const names = {};
  for (const id of ['1', '2']) names[id] = await evaluateIn(frontend, id, 'name');
  assert.deepStrictEqual(Object.values(names).sort(), ['a', 'b']);
  // A worker's context is named after its thread.
  for (const id of ['1', '2']) {
    const worker = names[id] === 'a' ? a.worker : b.worker;
    relay(frontend, id, 'Runtime.enable');
    const created = await frontend.next((m) =>
      m.method === 'VornWorker.receivedMessageFromWorker' &&
      m.params.sessionId === id &&
      m.params.message.includes('Runtime.executionContextCreated'));
    const { context } = JSON.parse(created.params.message).params;
    assert.strictEqual(context.name, `Worker[${worker.threadId}]`);
    assert.deepStrictEqual(context.auxData, { isDefault: true });
  }
  const first = workerCallId;
  for (let i = 0; i < 50; i++) {
    frontend.send('VornWorker.sendMessageToWorker', {
      sessionId: '1',
      message: JSON.stringify({
        id: workerCallId++, method: 'Runtime.evaluate',
        params: { expression: String(i) } }),
    });
  }
  await frontend.next((m) => m.params?.message?.includes(`"id":${first + 49}`));
  const replies = frontend.events('VornWorker.receivedMessageFromWorker')
    .map((m) => JSON.parse(m.params.message))
    .filter((m) => m.id >= first);
  assert.deepStrictEqual(replies.map((m) => m.result.result.value),
                         Array.from({ length: 50 }, (_, i) => i));

  // Detach reports once; the worker itself goes on.
  const detached = frontend.send('VornWorker.detach', { sessionId: '1' });
  assert.deepStrictEqual(detached.before, [
    { method: 'VornWorker.detachedFromWorker', params: { sessionId: '1' } },
  ]);
  assert.deepStrictEqual(
    frontend.send('VornWorker.detach', { sessionId: '1' }).before, []);

  // A worker that ends while attached is detached from, once.
  const ended = frontend.next(isEvent('VornWorker.detachedFromWorker', '2'));
  const bName = names['2'] === 'b' ? b : a;
  const other = bName === b ? a : b;
  await bName.worker.terminate();
  await ended;
  assert.strictEqual(
    frontend.events('VornWorker.detachedFromWorker').length, 2);

  // A worker started while enabled is attached; ids are not reused.
  const c = startWorker('c');
  await c.started;
  await frontend.next(isEvent('VornWorker.attachedToWorker', '3'));
  assert.strictEqual(await evaluateIn(frontend, '3', 'name'), 'c');

  // Asked to wait: the worker runs only once released through its session.
  frontend.send('VornWorker.enable', { waitForDebuggerOnStart: true });
  const d = startWorker('d');
  let dStarted = false;
  d.started.then(() => { dStarted = true; });
  const attached =
    await frontend.next(isEvent('VornWorker.attachedToWorker', '4'));
  assert.strictEqual(attached.params.waitingForDebugger, true);
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.strictEqual(dStarted, false);
  await relay(frontend, '4', 'Runtime.runIfWaitingForDebugger');
  await d.started;
  // One left waiting ends when terminated.
  const stuck = startWorker('stuck');
  await frontend.next(isEvent('VornWorker.attachedToWorker', '5'));
  await stuck.worker.terminate();

  // Disabled: later workers are not attached, attached ones still relay,
  // and workers made from now on do not wait.
  frontend.send('VornWorker.disable');
  const e = startWorker('e');
  await e.started;
  assert.strictEqual(await evaluateIn(frontend, '3', 'name'), 'c');
  assert.strictEqual(frontend.events('VornWorker.attachedToWorker').length, 5);

  // Workers that start and end at once, and a relay into an ending worker.
  frontend.send('VornWorker.enable', { waitForDebuggerOnStart: false });
  const quick = [];
  for (let i = 0; i < 4; i++) {
    const w = new Worker('', { eval: true });
    quick.push(new Promise((resolve) => w.on('exit', resolve)));
  }
  const exiting = c.worker.terminate();
  frontend.send('VornWorker.sendMessageToWorker', {
    sessionId: '3', message: '{"id":1,"method":"Runtime.evaluate"}' });
  await Promise.all([...quick, exiting]);
  await frontend.next(isEvent('VornWorker.detachedFromWorker', '3'));
  const attachedIds = frontend.events('VornWorker.attachedToWorker')
    .map((m) => Number(m.params.sessionId));
  assert.deepStrictEqual(attachedIds,
                         Array.from(attachedIds, (_, i) => i + 1));

  frontend.close();
  await Promise.all([other, d, e].map(({ worker }) => worker.terminate()));
})().then(mustCall());
