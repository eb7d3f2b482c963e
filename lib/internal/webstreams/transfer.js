'use strict';

// Web streams moved through a message port. The original stream stays with
// its thread, locked; the receiver gets a new stream of the same kind that
// talks to it over a port pair:
//
//   readable: the receiver posts { type: 'pull' } for each chunk it wants;
//     the sender answers 'chunk' (with the value), 'close' or 'error';
//     the receiver's cancel posts 'cancel' with the reason.
//   writable: the receiver posts 'chunk', 'close' or 'abort' and waits for
//     'ack' (or 'error') before its write or close settles.
//
// Chunks are cloned with the message (never transferred), so a chunk the
// message cannot carry errors both ends.

const {
  FunctionPrototypeCall,
  PromisePrototypeThen,
  Symbol,
} = primordials;

const kPort = Symbol('kPort');
const kSetUp = Symbol('kSetUp');

let lazyDOMExceptionClass;
function dataCloneError(message) {
  lazyDOMExceptionClass ??= internalBinding('messaging').DOMException;
  return new lazyDOMExceptionClass(message, 'DataCloneError');
}

function newChannel() {
  const { MessageChannel } = require('internal/worker/io');
  return new MessageChannel();
}

// ---- readable ----------------------------------------------------------

// The sending side: reads the original stream on the other end's requests.
function serveReadable(stream, port) {
  const reader = stream.getReader();
  let finished = false;
  function finish() {
    if (finished) return;
    finished = true;
    port.close();
  }
  port.on('message', (message) => {
    switch (message?.type) {
      case 'pull':
        PromisePrototypeThen(reader.read(), ({ value, done }) => {
          if (done) {
            port.postMessage({ type: 'close' });
            finish();
            return;
          }
          try {
            port.postMessage({ type: 'chunk', value });
          } catch (err) {
            port.postMessage({ type: 'error', reason: err });
            reader.cancel(err);
            finish();
          }
        }, (reason) => {
          postError(port, reason);
          finish();
        });
        break;
      case 'cancel':
        reader.cancel(message.reason);
        finish();
        break;
    }
  });
  port.on('close', () => {
    if (!finished) {
      finished = true;
      reader.cancel(dataCloneError('The transferred stream was lost'));
    }
  });
}

function postError(port, reason) {
  try {
    port.postMessage({ type: 'error', reason });
  } catch {
    port.postMessage({ type: 'error', reason: dataCloneError(`${reason}`) });
  }
}

// The receiving side's source: one pull message per chunk wanted.
function readableSource() {
  const source = {
    [kPort]: undefined,
    controller: undefined,
    pending: undefined,
    start(controller) {
      source.controller = controller;
    },
    pull() {
      return new Promise((resolve) => {
        source.pending = resolve;
        source[kPort].postMessage({ type: 'pull' });
      });
    },
    cancel(reason) {
      const port = source[kPort];
      try {
        port.postMessage({ type: 'cancel', reason });
      } catch {
        port.postMessage({ type: 'cancel', reason: `${reason}` });
      }
      port.close();
    },
  };
  return source;
}

function connectReadableSource(source, port) {
  source[kPort] = port;
  port.on('message', (message) => {
    const resolve = source.pending;
    source.pending = undefined;
    switch (message?.type) {
      case 'chunk':
        source.controller.enqueue(message.value);
        break;
      case 'close':
        source.controller.close();
        port.close();
        break;
      case 'error':
        source.controller.error(message.reason);
        port.close();
        break;
    }
    if (resolve !== undefined) resolve();
  });
  port.on('messageerror', (err) => {
    source.controller.error(err);
    port.close();
  });
}

// ---- writable ----------------------------------------------------------

function serveWritable(stream, port) {
  const writer = stream.getWriter();
  const ack = () => port.postMessage({ type: 'ack' });
  const fail = (reason) => postError(port, reason);
  port.on('message', (message) => {
    switch (message?.type) {
      case 'chunk':
        PromisePrototypeThen(writer.write(message.value), ack, fail);
        break;
      case 'close':
        PromisePrototypeThen(writer.close(), () => { ack(); port.close(); },
                             (reason) => { fail(reason); port.close(); });
        break;
      case 'abort':
        writer.abort(message.reason);
        port.close();
        break;
    }
  });
  port.on('messageerror', (err) => {
    writer.abort(err);
    port.close();
  });
}

function writableSink() {
  const waiting = [];
  const sink = {
    [kPort]: undefined,
    write(value) {
      return send(sink, waiting, { type: 'chunk', value });
    },
    close() {
      return send(sink, waiting, { type: 'close' });
    },
    abort(reason) {
      const port = sink[kPort];
      try {
        port.postMessage({ type: 'abort', reason });
      } catch {
        port.postMessage({ type: 'abort', reason: `${reason}` });
      }
      port.close();
    },
  };
  sink.waiting = waiting;
  return sink;
}

function send(sink, waiting, message) {
  return new Promise((resolve, reject) => {
    // A chunk the message cannot carry rejects here, at its write.
    sink[kPort].postMessage(message);
    waiting.push({ resolve, reject });
  });
}

function connectWritableSink(sink, port) {
  sink[kPort] = port;
  port.on('message', (message) => {
    const next = sink.waiting.shift();
    if (next === undefined) return;
    if (message?.type === 'ack') next.resolve();
    else next.reject(message?.reason);
  });
}

// ---- the transfer steps of the stream classes ---------------------------

// Before the message is written: the port that will travel with the stream.
function transferListOf(stream, isLocked) {
  if (isLocked(stream))
    throw dataCloneError('Cannot transfer a locked stream');
  if (stream[kPort] === undefined) {
    const { port1, port2 } = newChannel();
    stream[kPort] = { local: port1, remote: port2 };
  }
  return [stream[kPort].remote];
}

function transferReadable(stream) {
  const { local, remote } = stream[kPort];
  stream[kPort] = undefined;
  serveReadable(stream, local);
  return {
    data: { port: remote },
    deserializeInfo: 'internal/webstreams/transfer:TransferredReadableStream',
  };
}

function transferWritable(stream) {
  const { local, remote } = stream[kPort];
  stream[kPort] = undefined;
  serveWritable(stream, local);
  return {
    data: { port: remote },
    deserializeInfo: 'internal/webstreams/transfer:TransferredWritableStream',
  };
}

// The receiving side: an empty stream of the right kind whose source (or
// sink) is connected to the port when the message has been read.
function TransferredReadableStream() {
  const { ReadableStream } = require('internal/webstreams/readablestream');
  const source = readableSource();
  const stream = new ReadableStream(source, { highWaterMark: 0 });
  stream[kSetUp] = (port) => connectReadableSource(source, port);
  return stream;
}
TransferredReadableStream.prototype[
  require('internal/worker/js_transferable').kDeserialize] = () => {};

function TransferredWritableStream() {
  const { WritableStream } = require('internal/webstreams/writablestream');
  const sink = writableSink();
  const stream = new WritableStream(sink);
  stream[kSetUp] = (port) => connectWritableSink(sink, port);
  return stream;
}
TransferredWritableStream.prototype[
  require('internal/worker/js_transferable').kDeserialize] = () => {};

function deserializeStream(stream, { port }) {
  const setUp = stream[kSetUp];
  stream[kSetUp] = undefined;
  FunctionPrototypeCall(setUp, stream, port);
}

module.exports = {
  TransferredReadableStream,
  TransferredWritableStream,
  deserializeStream,
  transferListOf,
  transferReadable,
  transferWritable,
};
