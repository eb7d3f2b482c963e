'use strict';
// Tracing is process-wide: worker threads cannot load the module.
const { mustCall } = require('../common');
const assert = require('assert');
const { Worker } = require('worker_threads');

const w = new Worker(`
  const { parentPort } = require('worker_threads');
  try {
    require('trace_events');
    parentPort.postMessage('loaded');
  } catch (err) {
    parentPort.postMessage([err.code, err.message, err.constructor.name]);
  }
`, { eval: true });
w.on('message', mustCall((result) => {
  assert.deepStrictEqual(result, ['ERR_TRACE_EVENTS_UNAVAILABLE',
                                  'Trace events are unavailable', 'Error']);
}));
