'use strict';

// Conversions between web streams and the runtime's own streams, and a
// readable byte stream over a native stream handle.

const {
  PromisePrototypeThen,
  PromiseResolve,
  SafePromiseAll,
  SafePromisePrototypeFinally,
  SafeSet,
  Uint8Array,
} = primordials;

const {
  AbortError,
  errnoException,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_STATE,
    ERR_STREAM_PREMATURE_CLOSE,
  },
} = require('internal/errors');

const { Buffer } = require('buffer');
const { isArrayBuffer, isArrayBufferView } =
  require('internal/util/types');
const {
  validateBoolean,
  validateObject,
} = require('internal/validators');

const { destroyer } = require('internal/streams/destroy');
const finished = require('internal/streams/end-of-stream');
const {
  isDestroyed,
  isReadable,
  isWritable,
  isWritableEnded,
} = require('internal/streams/utils');

const {
  ReadableStream,
  createReadableByteStream,
  isReadableStream,
  readableByteStreamControllerClose,
  readableByteStreamControllerEnqueue,
  readableByteStreamControllerError,
  readableByteStreamControllerGetBYOBRequest,
  readableByteStreamControllerRespond,
  readableStreamCancel,
  readableStreamDefaultControllerClose,
  readableStreamDefaultControllerEnqueue,
  readableStreamDefaultControllerError,
} = require('internal/webstreams/readablestream');

const {
  WritableStream,
  isWritableStream,
  writableStreamDefaultControllerErrorIfNeeded,
} = require('internal/webstreams/writablestream');

const { Deferred, kState } = require('internal/webstreams/util');

let Readable;
let Writable;
let Duplex;

// The write side of a runtime stream over a web writer: each write waits
// for the writer to be ready, and the callback follows the web write.
function writeChunkToWeb(writer, chunk, callback) {
  PromisePrototypeThen(
    PromisePrototypeThen(writer.ready, () => writer.write(chunk)),
    () => callback(), callback);
}

function writeChunksToWeb(writer, chunks, callback) {
  PromisePrototypeThen(PromisePrototypeThen(writer.ready, () => {
    const writes = [];
    for (let i = 0; i < chunks.length; i++)
      writes[i] = writer.write(chunks[i].chunk);
    return SafePromiseAll(writes);
  }), () => callback(), callback);
}

function lazyStreams() {
  if (Readable === undefined) {
    Readable = require('internal/streams/readable');
    Writable = require('internal/streams/writable');
    Duplex = require('internal/streams/duplex');
  }
}

let streamWrap;
function lazyStreamWrap() {
  streamWrap ??= {
    binding: internalBinding('stream_wrap'),
    UV_EOF: internalBinding('uv').UV_EOF,
  };
  return streamWrap;
}

// Chunks a byte-mode runtime stream accepts: strings, Buffers and
// Uint8Arrays as they are, other views and ArrayBuffers as bytes.
function toStreamChunk(chunk) {
  if (isArrayBuffer(chunk)) return new Uint8Array(chunk);
  if (isArrayBufferView(chunk) && !(chunk instanceof Uint8Array))
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  return chunk;
}

function chunkSize(chunk) {
  return typeof chunk === 'string' ? chunk.length : (chunk?.byteLength ?? 1);
}

// `checkChunk`, when given, may throw to refuse a chunk (and error the
// stream) before it reaches the runtime stream.
function newWritableStreamFromStreamWritable(streamWritable,
                                             checkChunk = undefined) {
  if (typeof streamWritable?._writableState !== 'object') {
    throw new ERR_INVALID_ARG_TYPE(
      'streamWritable', 'stream.Writable', streamWritable);
  }
  if (isDestroyed(streamWritable) || !isWritable(streamWritable)) {
    const writable = new WritableStream();
    writable.close();
    return writable;
  }
  const objectMode = streamWritable.writableObjectMode;
  const highWaterMark = streamWritable.writableHighWaterMark;
  let controller;
  let backpressure;
  let closed;

  const onDrain = () => {
    if (backpressure !== undefined) backpressure.resolve();
  };

  const cleanup = finished(streamWritable, (error) => {
    cleanup();
    streamWritable.off('drain', onDrain);
    // Later errors of the runtime stream have nowhere to go.
    streamWritable.on('error', () => {});
    if (error != null) {
      if (backpressure !== undefined) backpressure.reject(error);
      if (closed !== undefined) closed.reject(error);
      writableStreamDefaultControllerErrorIfNeeded(controller, error);
      return;
    }
    if (closed !== undefined) {
      closed.resolve();
      return;
    }
    // Ended by someone else while the web side still writes.
    writableStreamDefaultControllerErrorIfNeeded(
      controller, new ERR_STREAM_PREMATURE_CLOSE());
  });
  streamWritable.on('drain', onDrain);

  return new WritableStream({
    start(c) { controller = c; },
    write(chunk) {
      if (checkChunk !== undefined) {
        try {
          checkChunk(chunk);
        } catch (error) {
          // A refused chunk ends both sides of a duplex, as a failed
          // transform would.
          destroyer(streamWritable, error);
          throw error;
        }
      }
      if (!objectMode) chunk = toStreamChunk(chunk);
      if (streamWritable.writableNeedDrain || !streamWritable.write(chunk)) {
        backpressure = new Deferred();
        return SafePromisePrototypeFinally(backpressure.promise, () => {
          backpressure = undefined;
        });
      }
    },
    abort(reason) {
      destroyer(streamWritable, reason);
    },
    close() {
      if (closed === undefined && !isWritableEnded(streamWritable)) {
        closed = new Deferred();
        streamWritable.end();
        return closed.promise;
      }
      controller = undefined;
      return PromiseResolve();
    },
  }, objectMode ? { highWaterMark } :
    { highWaterMark, size: chunkSize });
}

function newStreamWritableFromWritableStream(writableStream, options = {}) {
  if (!isWritableStream(writableStream)) {
    throw new ERR_INVALID_ARG_TYPE(
      'writableStream', 'WritableStream', writableStream);
  }
  validateObject(options, 'options');
  const {
    highWaterMark,
    decodeStrings = true,
    objectMode = false,
    signal,
  } = options;
  validateBoolean(objectMode, 'options.objectMode');
  validateBoolean(decodeStrings, 'options.decodeStrings');
  lazyStreams();
  const writer = writableStream.getWriter();
  let closed = false;

  const writable = new Writable({
    highWaterMark,
    objectMode,
    decodeStrings,
    signal,

    writev(chunks, callback) {
      writeChunksToWeb(writer, chunks, callback);
    },

    write(chunk, encoding, callback) {
      if (typeof chunk === 'string' && decodeStrings && !objectMode)
        chunk = Buffer.from(chunk, encoding);
      writeChunkToWeb(writer, chunk, callback);
    },

    destroy(error, callback) {
      const done = () => {
        try {
          callback(error);
        } catch (callbackError) {
          process.nextTick(() => { throw callbackError; });
        }
      };
      if (!closed) {
        if (error != null) {
          PromisePrototypeThen(writer.abort(error), done, done);
        } else {
          PromisePrototypeThen(writer.close(), done, done);
        }
        return;
      }
      done();
    },

    final(callback) {
      if (!closed) {
        PromisePrototypeThen(writer.close(), () => callback(), callback);
      } else {
        callback();
      }
    },
  });

  PromisePrototypeThen(writer.closed, () => {
    closed = true;
    if (!isWritableEnded(writable))
      destroyer(writable, new ERR_STREAM_PREMATURE_CLOSE());
  }, (error) => {
    closed = true;
    destroyer(writable, error);
  });

  return writable;
}

function newReadableStreamFromStreamReadable(streamReadable, options = {}) {
  if (typeof streamReadable?._readableState !== 'object') {
    throw new ERR_INVALID_ARG_TYPE(
      'streamReadable', 'stream.Readable', streamReadable);
  }
  validateObject(options, 'options');
  if (isDestroyed(streamReadable) || !isReadable(streamReadable)) {
    const readable = new ReadableStream();
    readable.cancel();
    return readable;
  }
  const objectMode = streamReadable.readableObjectMode;
  const highWaterMark = streamReadable.readableHighWaterMark;
  const strategy = options.strategy ?? (objectMode ? { highWaterMark } :
    { highWaterMark, size: chunkSize });
  let controller;

  const onData = (chunk) => {
    // A Buffer may be a view of the shared pool: hand out a plain view.
    if (Buffer.isBuffer(chunk) && !objectMode)
      chunk = new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.length);
    readableStreamDefaultControllerEnqueue(controller, chunk);
    if (controller.desiredSize <= 0) streamReadable.pause();
  };

  const cleanup = finished(streamReadable, (error) => {
    if (error?.code === 'ERR_STREAM_PREMATURE_CLOSE')
      error = new AbortError(undefined, { cause: error });
    cleanup();
    streamReadable.off('data', onData);
    streamReadable.on('error', () => {});
    if (error != null) {
      readableStreamDefaultControllerError(controller, error);
      return;
    }
    readableStreamDefaultControllerClose(controller);
  });

  streamReadable.on('data', onData);

  return new ReadableStream({
    start(c) { controller = c; },
    pull() { streamReadable.resume(); },
    cancel(reason) { destroyer(streamReadable, reason); },
  }, strategy);
}

function newStreamReadableFromReadableStream(readableStream, options = {}) {
  if (!isReadableStream(readableStream)) {
    throw new ERR_INVALID_ARG_TYPE(
      'readableStream', 'ReadableStream', readableStream);
  }
  validateObject(options, 'options');
  const {
    highWaterMark,
    encoding,
    objectMode = false,
    signal,
  } = options;
  validateBoolean(objectMode, 'options.objectMode');
  lazyStreams();
  const reader = readableStream.getReader();
  let closed = false;

  const readable = new Readable({
    objectMode,
    highWaterMark,
    encoding,
    signal,

    read() {
      PromisePrototypeThen(reader.read(), (result) => {
        try {
          if (result.done) readable.push(null);
          else readable.push(result.value);
        } catch (error) {
          destroyer(readable, error);
        }
      }, (error) => destroyer(readable, error));
    },

    destroy(error, callback) {
      const done = () => {
        try {
          callback(error);
        } catch (callbackError) {
          process.nextTick(() => { throw callbackError; });
        }
      };
      if (!closed) {
        PromisePrototypeThen(reader.cancel(error), done, done);
        return;
      }
      done();
    },
  });

  PromisePrototypeThen(reader.closed, () => {
    closed = true;
  }, (error) => {
    closed = true;
    destroyer(readable, error);
  });

  return readable;
}

function newReadableWritablePairFromDuplex(duplex) {
  if (typeof duplex?._writableState !== 'object' ||
      typeof duplex?._readableState !== 'object') {
    throw new ERR_INVALID_ARG_TYPE('duplex', 'stream.Duplex', duplex);
  }
  return {
    readable: newReadableStreamFromStreamReadable(duplex),
    writable: newWritableStreamFromStreamWritable(duplex),
  };
}

function newStreamDuplexFromReadableWritablePair(pair = {}, options = {}) {
  validateObject(pair, 'pair');
  const { readable: readableStream, writable: writableStream } = pair;
  if (!isReadableStream(readableStream)) {
    throw new ERR_INVALID_ARG_TYPE(
      'pair.readable', 'ReadableStream', readableStream);
  }
  if (!isWritableStream(writableStream)) {
    throw new ERR_INVALID_ARG_TYPE(
      'pair.writable', 'WritableStream', writableStream);
  }
  validateObject(options, 'options');
  const {
    allowHalfOpen = false,
    objectMode = false,
    encoding,
    decodeStrings = true,
    highWaterMark,
    signal,
  } = options;
  validateBoolean(objectMode, 'options.objectMode');
  lazyStreams();
  const writer = writableStream.getWriter();
  const reader = readableStream.getReader();
  let writableClosed = false;
  let readableClosed = false;

  const duplex = new Duplex({
    allowHalfOpen,
    highWaterMark,
    objectMode,
    encoding,
    decodeStrings,
    signal,

    writev(chunks, callback) {
      writeChunksToWeb(writer, chunks, callback);
    },

    write(chunk, encoding, callback) {
      if (typeof chunk === 'string' && decodeStrings && !objectMode)
        chunk = Buffer.from(chunk, encoding);
      writeChunkToWeb(writer, chunk, callback);
    },

    final(callback) {
      if (writableClosed) {
        callback();
        return;
      }
      PromisePrototypeThen(writer.close(), () => callback(), callback);
    },

    read() {
      PromisePrototypeThen(reader.read(), (result) => {
        try {
          if (result.done) duplex.push(null);
          else duplex.push(result.value);
        } catch (error) {
          destroyer(duplex, error);
        }
      }, (error) => destroyer(duplex, error));
    },

    destroy(error, callback) {
      const done = () => {
        try {
          callback(error);
        } catch (callbackError) {
          process.nextTick(() => { throw callbackError; });
        }
      };
      const pending = [];
      if (!writableClosed) {
        ArrayPush(pending, error != null ? writer.abort(error) :
          writer.close());
      }
      if (!readableClosed) ArrayPush(pending, reader.cancel(error));
      if (pending.length > 0) {
        PromisePrototypeThen(SafePromiseAll(pending), done, done);
        return;
      }
      done();
    },
  });

  PromisePrototypeThen(writer.closed, () => {
    writableClosed = true;
    if (!isWritableEnded(duplex))
      destroyer(duplex, new ERR_STREAM_PREMATURE_CLOSE());
  }, (error) => {
    writableClosed = true;
    readableClosed = true;
    destroyer(duplex, error);
  });

  PromisePrototypeThen(reader.closed, () => {
    readableClosed = true;
  }, (error) => {
    writableClosed = true;
    readableClosed = true;
    destroyer(duplex, error);
  });

  return duplex;
}

function ArrayPush(array, value) {
  array[array.length] = value;
}

// A readable byte stream over a native stream (a file handle, a socket):
// reading starts on demand and stops when the queue is full, so at most the
// high-water mark plus one native read is held.
function newReadableStreamFromStreamBase(streamBase, strategy = undefined,
                                         options = {}) {
  validateObject(options, 'options');
  const { ondone = () => {} } = options;
  if (typeof ondone !== 'function')
    throw new ERR_INVALID_ARG_TYPE('options.ondone', 'Function', ondone);
  const { binding, UV_EOF } = lazyStreamWrap();
  const { streamBaseState, kReadBytesOrError, kArrayBufferOffset } = binding;
  let controller;
  let reading = false;
  let done = false;

  const finish = (error) => {
    if (done) return;
    done = true;
    streamBase.onread = () => {};
    try {
      ondone(error);
    } catch (ondoneError) {
      process.nextTick(() => { throw ondoneError; });
    }
  };

  const stop = () => {
    if (!reading) return;
    reading = false;
    const err = streamBase.readStop();
    if (err) fail(errnoException(err, 'read'));
  };

  const fail = (error) => {
    readableByteStreamControllerError(controller, error);
    finish(error);
  };

  streamBase.onread = (arrayBuffer) => {
    const nread = streamBaseState[kReadBytesOrError];
    if (done) return;
    if (nread > 0) {
      const offset = streamBaseState[kArrayBufferOffset];
      // Each read brings a buffer of its own, handed over as it is.
      readableByteStreamControllerEnqueue(
        controller, new Uint8Array(arrayBuffer, offset, nread), true);
      if (controller[kState].stream[kState].state === 'readable' &&
          controller.desiredSize <= 0 &&
          controller[kState].pendingPullIntos.length === 0) {
        stop();
      }
      return;
    }
    if (nread === 0) return;
    // The native side keeps reading until told otherwise.
    stop();
    if (nread === UV_EOF) {
      readableByteStreamControllerClose(controller);
      if (readableByteStreamControllerGetBYOBRequest(controller) !== null)
        readableByteStreamControllerRespond(controller, 0);
      finish();
      return;
    }
    fail(errnoException(nread, 'read'));
  };

  const highWaterMark = strategy?.highWaterMark ?? 65536;
  const stream = createReadableByteStream(
    () => {},
    () => {
      if (done || reading) return;
      reading = true;
      const err = streamBase.readStart();
      if (err) fail(errnoException(err, 'read'));
    },
    (reason) => {
      stop();
      finish(reason);
    },
    highWaterMark);
  controller = stream[kState].controller;
  return stream;
}

module.exports = {
  newReadableStreamFromStreamBase,
  newReadableStreamFromStreamReadable,
  newReadableWritablePairFromDuplex,
  newStreamDuplexFromReadableWritablePair,
  newStreamReadableFromReadableStream,
  newStreamWritableFromWritableStream,
  newWritableStreamFromStreamWritable,
  readableStreamCancel,
};
