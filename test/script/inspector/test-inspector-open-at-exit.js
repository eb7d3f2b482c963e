'use strict';
// Sessions still connected when their thread ends, with a reply still owed
// and a pause asked for, on the main thread and in a worker: the threads
// end cleanly and the process exits 0.

const { Worker, isMainThread } = require('worker_threads');
const { Session } = require('inspector');

const session = new Session();
session.connect();
session.post('Runtime.enable');
session.post('Debugger.enable');
session.post('Runtime.evaluate', {
  expression: 'new Promise(() => {})',
  awaitPromise: true,
}, () => {});
session.post('Debugger.pause');
if (isMainThread) new Worker(__filename);
