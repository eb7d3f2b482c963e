'use strict';

// Worker-thread behaviour of `process`: stdio through the parent and no
// signal watching.

delete process._debugProcess;
delete process._debugEnd;

require('internal/process/per_thread').defineStdio(getStdout, getStdin, getStderr);

// Worker threads don't receive signals.
const {
  startListeningIfSignal,
  stopListeningIfSignal,
} = require('internal/process/signal');
process.removeListener('newListener', startListeningIfSignal);
process.removeListener('removeListener', stopListeningIfSignal);

let workerStdio;
function lazyWorkerStdio() {
  if (workerStdio === undefined) {
    const { createWorkerStdio } = require('internal/worker/io');
    workerStdio = createWorkerStdio();
  }
  return workerStdio;
}

function getStdout() { return lazyWorkerStdio().stdout; }

function getStderr() { return lazyWorkerStdio().stderr; }

function getStdin() { return lazyWorkerStdio().stdin; }
