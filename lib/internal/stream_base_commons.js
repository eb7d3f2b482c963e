'use strict';

// The script half of the native stream protocol: picks the native write
// method for a chunk, reads the write results out of streamBaseState, turns
// completions into callbacks and reads into pushes, and runs idle timeouts.

const {
  Array,
  FunctionPrototypeBind,
  ObjectSetPrototypeOf,
  Symbol,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const { FastBuffer } = require('internal/buffer');
const {
  WriteWrap,
  kReadBytesOrError,
  kArrayBufferOffset,
  kBytesWritten,
  kLastWriteWasAsync,
  copyReadBlock,
  streamBaseState,
} = internalBinding('stream_wrap');
const { UV_EOF } = internalBinding('uv');
const { errnoException } = require('internal/errors');
const { owner_symbol } = require('internal/async_hooks').symbols;
const {
  kTimeout,
  setUnrefTimeout,
  getTimerDuration,
} = require('internal/timers');
const { isUint8Array } = require('internal/util/types');
const { clearTimeout } = require('timers');
const { validateFunction } = require('internal/validators');

let debug = require('internal/util/debuglog').debuglog('stream', (fn) => {
  debug = fn;
});

const kMaybeDestroy = Symbol('kMaybeDestroy');
const kUpdateTimer = Symbol('kUpdateTimer');
const kAfterAsyncWrite = Symbol('kAfterAsyncWrite');
const kHandle = Symbol('kHandle');
const kSession = Symbol('kSession');
const kBuffer = Symbol('kBuffer');
const kBufferGen = Symbol('kBufferGen');
const kBufferCb = Symbol('kBufferCb');

// Reads of handles that useReadBlock() arrive without an ArrayBuffer:
// their bytes wait in the thread's read block until the next read, so they
// are copied out into a chunk of their own. The chunk is made as a plain
// Uint8Array and given the Buffer prototype afterwards: a Buffer constructed
// directly gets an ArrayBuffer at once, which costs several times the copy;
// this one gets its ArrayBuffer only if someone asks for it. The copy is a
// native call: the typed array `set` method, reached through a primordial,
// costs several times as much.
function copyFromReadBlock(nread) {
  const buf = new Uint8Array(nread);
  copyReadBlock(buf);
  return ObjectSetPrototypeOf(buf, FastBuffer.prototype);
}

function handleWriteReq(req, data, encoding) {
  const { handle } = req;

  switch (encoding) {
    case 'buffer': {
      const ret = handle.writeBuffer(req, data);
      // The native side does not hold on to buffers: the request must.
      if (streamBaseState[kLastWriteWasAsync])
        req.buffer = data;
      return ret;
    }
    case 'latin1':
    case 'binary':
      return handle.writeLatin1String(req, data);
    case 'utf8':
    case 'utf-8':
      return handle.writeUtf8String(req, data);
    case 'ascii':
      return handle.writeAsciiString(req, data);
    case 'ucs2':
    case 'ucs-2':
    case 'utf16le':
    case 'utf-16le':
      return handle.writeUcs2String(req, data);
    default: {
      const buffer = Buffer.from(data, encoding);
      const ret = handle.writeBuffer(req, buffer);
      if (streamBaseState[kLastWriteWasAsync])
        req.buffer = buffer;
      return ret;
    }
  }
}

function onWriteComplete(status) {
  debug('onWriteComplete', status, this.error);

  const stream = this.handle[owner_symbol];

  if (stream.destroyed) {
    if (typeof this.callback === 'function')
      this.callback(null);
    return;
  }

  if (status < 0) {
    const ex = errnoException(status, 'write', this.error);
    if (typeof this.callback === 'function')
      this.callback(ex);
    else
      stream.destroy(ex);
    return;
  }

  stream[kUpdateTimer]();
  stream[kAfterAsyncWrite](this);

  if (typeof this.callback === 'function')
    this.callback(null);
}

// A request whose write completed at once never reached the native side,
// which attaches to a request only when the write waits: the next write
// takes it rather than making another.
let spareWriteWrap = null;

function createWriteWrap(handle, callback) {
  const req = spareWriteWrap;
  if (req === null)
    return newWriteWrap(handle, callback);

  // releaseWriteWrap left the rest as a new request has it; bytes and async
  // are set once the write is dispatched.
  spareWriteWrap = null;
  req.handle = handle;
  req.callback = callback;
  return req;
}

function newWriteWrap(handle, callback) {
  const req = new WriteWrap();
  req.handle = handle;
  req.oncomplete = onWriteComplete;
  req.async = false;
  req.bytes = 0;
  req.buffer = null;
  req.callback = callback;
  return req;
}

function writevGeneric(self, data, cb) {
  const req = createWriteWrap(self[kHandle], cb);
  const allBuffers = data.allBuffers;
  let chunks;
  if (allBuffers) {
    chunks = data;
    for (let i = 0; i < data.length; i++)
      data[i] = data[i].chunk;
  } else {
    chunks = new Array(data.length << 1);
    for (let i = 0; i < data.length; i++) {
      const entry = data[i];
      chunks[i * 2] = entry.chunk;
      chunks[i * 2 + 1] = entry.encoding;
    }
  }
  const err = req.handle.writev(req, chunks, allBuffers);

  // Buffer chunks are written from their own memory: keep them alive.
  if (err === 0) req._chunks = chunks;

  afterWriteDispatched(req, err, cb);
  return req;
}

function writeGeneric(self, data, encoding, cb) {
  const req = createWriteWrap(self[kHandle], cb);
  const err = handleWriteReq(req, data, encoding);

  afterWriteDispatched(req, err, cb);
  return req;
}

// Hands back a request that writeGeneric or writevGeneric returned, once
// its caller is done with it.
function releaseWriteWrap(req) {
  if (req.async || req.error !== undefined) return;
  req.handle = null;
  req.callback = null;
  req.buffer = null;
  req._chunks = null;
  spareWriteWrap = req;
}

function afterWriteDispatched(req, err, cb) {
  req.bytes = streamBaseState[kBytesWritten];
  req.async = !!streamBaseState[kLastWriteWasAsync];

  if (err !== 0)
    return cb(errnoException(err, 'write', req.error));

  if (!req.async && typeof req.callback === 'function') {
    req.callback();
  }
}

function onStreamRead(arrayBuffer) {
  const nread = streamBaseState[kReadBytesOrError];

  const handle = this;
  const stream = this[owner_symbol];

  stream[kUpdateTimer]();

  if (nread > 0 && !stream.destroyed) {
    let ret;
    let result;
    const userBuf = stream[kBuffer];
    if (userBuf) {
      result = (stream[kBufferCb](nread, userBuf) !== false);
      const bufGen = stream[kBufferGen];
      if (bufGen !== null) {
        const nextBuf = bufGen();
        if (isUint8Array(nextBuf))
          stream[kBuffer] = ret = nextBuf;
      }
    } else {
      let buf;
      if (arrayBuffer === undefined) {
        buf = copyFromReadBlock(nread);
      } else {
        const offset = streamBaseState[kArrayBufferOffset];
        buf = new FastBuffer(arrayBuffer, offset, nread);
      }
      result = stream.push(buf);
    }
    if (!result) {
      handle.reading = false;
      if (!stream.destroyed) {
        const err = handle.readStop();
        if (err)
          stream.destroy(errnoException(err, 'read'));
      }
    }

    return ret;
  }

  // Nothing read, or bytes for an owner that is already destroyed.
  if (nread >= 0) {
    return;
  }

  if (nread !== UV_EOF) {
    stream.destroy(errnoException(nread, 'read'));
    return;
  }

  // End of stream. With "end" already emitted only the owner's destroy
  // check is left; otherwise it runs after "end", so "close" follows it.
  if (stream._readableState.endEmitted) {
    if (stream[kMaybeDestroy])
      stream[kMaybeDestroy]();
  } else {
    if (stream[kMaybeDestroy])
      stream.on('end', stream[kMaybeDestroy]);

    stream.push(null);
    stream.read(0);
  }
}

function setStreamTimeout(msecs, callback) {
  if (this.destroyed)
    return this;

  this.timeout = msecs;
  msecs = getTimerDuration(msecs, 'msecs');

  // The old timer goes in both cases, so that re-arming never leaks one.
  clearTimeout(this[kTimeout]);

  if (msecs === 0) {
    if (callback !== undefined) {
      validateFunction(callback, 'callback');
      this.removeListener('timeout', callback);
    }
  } else {
    this[kTimeout] = setUnrefTimeout(FunctionPrototypeBind(this._onTimeout, this),
                                     msecs);
    if (this[kSession]) this[kSession][kUpdateTimer]();

    if (callback !== undefined) {
      validateFunction(callback, 'callback');
      this.once('timeout', callback);
    }
  }
  return this;
}

module.exports = {
  writevGeneric,
  writeGeneric,
  releaseWriteWrap,
  onStreamRead,
  kAfterAsyncWrite,
  kMaybeDestroy,
  kUpdateTimer,
  kHandle,
  kSession,
  setStreamTimeout,
  kBuffer,
  kBufferCb,
  kBufferGen,
};
