'use strict';
// A worker's session with the main thread's inspector: replies come back
// on the worker's thread after post() returns, nested workers reach the
// main thread too, the main thread can be paused and resumed from a
// worker, and a worker that ends with its session open leaves nothing
// behind.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { Session } = require('inspector');
const { Worker, isMainThread, parentPort, workerData } =
  require('worker_threads');
const { mustCall } = require('../common');

function post(session, method, params) {
  return new Promise((resolve, reject) => {
    session.post(method, params, (error, result) => {
      if (error) reject(error); else resolve(result);
    });
  });
}

async function evaluate(session, expression) {
  const { result } = await post(session, 'Runtime.evaluate', { expression });
  return result.value;
}

// What each worker does; the result goes back to the main thread.
const roles = {
  async evaluate() {
    const session = new Session();
    session.connectToMainThread();
    assert.throws(() => session.connectToMainThread(),
                  { code: 'ERR_INSPECTOR_ALREADY_CONNECTED' });
    let answered = false;
    session.post('Runtime.evaluate', { expression: '1' }, () => {
      answered = true;
    });
    assert.strictEqual(answered, false);
    const value = await evaluate(session, 'globalThis.mainMarker + 1');
    await assert.rejects(post(session, 'Nope.method'),
                         { code: 'ERR_INSPECTOR_COMMAND' });
    session.disconnect();
    return value;
  },

  // A worker of a worker reports to the main thread, not to its parent.
  nested() {
    globalThis.mainMarker = 'the parent worker';
    return new Promise((resolve, reject) => {
      const child = new Worker(__filename, { workerData: 'evaluate' });
      child.on('message', resolve);
      child.on('error', reject);
    });
  },

  // No callback waits on the reply, yet the worker stays until it comes.
  async fireAndForget() {
    const session = new Session();
    session.connectToMainThread();
    session.post('Runtime.evaluate',
                 { expression: 'globalThis.fireAndForget = "done"' });
    return 'posted';
  },

  async pauseMain() {
    // Events are not replies: nothing else keeps this thread waiting.
    const keepAlive = setInterval(() => {}, 1000);
    const session = new Session();
    session.connectToMainThread();
    await post(session, 'Debugger.enable');
    const paused = new Promise((resolve) => {
      session.once('Debugger.paused', resolve);
    });
    await post(session, 'Debugger.pause');
    parentPort.postMessage('pause asked');
    const { params } = await paused;
    const frame = params.callFrames[0];
    const { result } = await post(session, 'Debugger.evaluateOnCallFrame', {
      callFrameId: frame.callFrameId,
      expression: 'mainMarker + 1',
    });
    await post(session, 'Debugger.resume');
    session.disconnect();
    clearInterval(keepAlive);
    return result.value;
  },

  // Ends while connected, with a reply still owed.
  exitConnected() {
    const session = new Session();
    session.connectToMainThread();
    session.post('Debugger.enable');
    session.post('Runtime.evaluate', { expression: '1' }, () => {});
    process.exit(0);
  },
};

function run(role) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(__filename, { workerData: role });
    const messages = [];
    worker.on('message', (message) => messages.push(message));
    worker.on('error', reject);
    worker.on('exit', mustCall((code) => {
      assert.strictEqual(code, 0);
      resolve(messages);
    }));
  });
}

if (!isMainThread) {
  const result = roles[workerData]();
  if (result !== undefined)
    Promise.resolve(result).then((value) => parentPort.postMessage(value));
} else if (process.argv[2] === 'child') {
  // The main thread of the last case: nothing is left to wait for at exit.
  run('exitConnected').then(mustCall());
} else {
  globalThis.mainMarker = 41;
  assert.throws(() => new Session().connectToMainThread(),
                { code: 'ERR_INSPECTOR_NOT_WORKER' });

  (async () => {
    assert.deepStrictEqual(await run('evaluate'), [42]);
    assert.deepStrictEqual(await run('nested'), [42]);
    assert.deepStrictEqual(await run('fireAndForget'), ['posted']);
    assert.strictEqual(globalThis.fireAndForget, 'done');

    // The pause takes effect on the next statement the main thread runs,
    // which waits there until the worker resumes it.
    const worker = new Worker(__filename, { workerData: 'pauseMain' });
    const values = [];
    worker.on('message', (message) => {
      values.push(message);
      if (message === 'pause asked') values.push(Date.now());
    });
    await new Promise((resolve) => worker.on('exit', resolve));
    assert.strictEqual(values.length, 3);
    assert.strictEqual(values[0], 'pause asked');
    assert.strictEqual(values[2], 42);

    // A worker that ended while connected took its session with it.
    await run('exitConnected');
    const session = new Session();
    session.connect();
    let value;
    session.post('Runtime.evaluate', { expression: 'mainMarker' },
                 (error, result) => { value = result.result.value; });
    assert.strictEqual(value, 41);
    session.disconnect();

    const child = spawnSync(process.execPath, [__filename, 'child'],
                            { encoding: 'utf8', timeout: 30000 });
    assert.strictEqual(child.status, 0, child.stderr);
    assert.doesNotMatch(child.stderr, /Waiting for the debugger/);
  })().then(mustCall());
}
