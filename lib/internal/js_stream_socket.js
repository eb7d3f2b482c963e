'use strict';

// A socket over any duplex script stream: its handle is a JSStream, so the
// native consumers of sockets (TLS, HTTP/2) can run over streams that have
// no native handle of their own.

const {
  Symbol,
} = primordials;

const { setImmediate } = require('timers');
const assert = require('internal/assert');
const { Socket } = require('net');
const { JSStream } = internalBinding('js_stream');
const uv = internalBinding('uv');
const { owner_symbol } = require('internal/async_hooks').symbols;
const { ERR_STREAM_WRAP } = require('internal/errors').codes;

let debug = require('internal/util/debuglog').debuglog(
  'stream_socket',
  (fn) => {
    debug = fn;
  },
);

const kCurrentWriteRequest = Symbol('kCurrentWriteRequest');
const kCurrentShutdownRequest = Symbol('kCurrentShutdownRequest');
const kPendingShutdownRequest = Symbol('kPendingShutdownRequest');

// The handle's callbacks run with the handle as `this`; the socket that
// owns it does the work.
function isClosing() { return this[owner_symbol].isClosing(); }
function onreadstart() { return this[owner_symbol].readStart(); }
function onreadstop() { return this[owner_symbol].readStop(); }
function onshutdown(req) { return this[owner_symbol].doShutdown(req); }
function onwrite(req, bufs) { return this[owner_symbol].doWrite(req, bufs); }

// The libuv error number for an error of the wrapped stream; a stream
// error without a known code counts as a broken pipe.
function uvCodeOf(err) {
  return uv[`UV_${err.code}`] || uv.UV_EPIPE;
}

class JSStreamSocket extends Socket {
  constructor(stream) {
    const handle = new JSStream();
    handle.close = (cb) => {
      debug('close');
      this.doClose(cb);
    };
    handle.isClosing = isClosing;
    handle.onreadstart = onreadstart;
    handle.onreadstop = onreadstop;
    handle.onshutdown = onshutdown;
    handle.onwrite = onwrite;

    // Nothing flows until the native side asks for reads.
    stream.pause();
    stream.on('error', (err) => this.emit('error', err));
    const ondata = (chunk) => {
      // Only bytes can be handed to the native side.
      if (typeof chunk === 'string' || stream.readableObjectMode === true) {
        stream.pause();
        stream.removeListener('data', ondata);
        this.emit('error', new ERR_STREAM_WRAP());
        return;
      }
      debug('data', chunk.length);
      if (this._handle) this._handle.readBuffer(chunk);
    };
    stream.on('data', ondata);
    stream.once('end', () => {
      debug('end');
      if (this._handle) this._handle.emitEOF();
    });
    // The wrapped stream's errors were already re-emitted here: destroying
    // without one keeps them from being reported twice.
    stream.once('close', () => {
      this.destroy();
    });

    super({ handle, manualStart: true });
    this.stream = stream;
    this[kCurrentWriteRequest] = null;
    this[kCurrentShutdownRequest] = null;
    this[kPendingShutdownRequest] = null;
    this.readable = stream.readable;
    this.writable = stream.writable;

    this.read(0);
  }

  // The older name of the class.
  static get StreamWrap() {
    return JSStreamSocket;
  }

  isClosing() {
    return !this.readable || !this.writable;
  }

  readStart() {
    this.stream.resume();
    return 0;
  }

  readStop() {
    this.stream.pause();
    return 0;
  }

  doShutdown(req) {
    // Native writers (TLS) may shut down with a write still in flight: the
    // shutdown then waits for that write.
    if (this[kCurrentWriteRequest] !== null) {
      this[kPendingShutdownRequest] = req;
      return 0;
    }
    assert(this[kCurrentShutdownRequest] === null);
    this[kCurrentShutdownRequest] = req;

    const handle = this._handle;
    // Completions never run inside the native call that started them.
    setImmediate(() => {
      this.stream.end(() => {
        this.finishShutdown(handle, 0);
      });
    });
    return 0;
  }

  // `handle` is this._handle, except when doClose() has already let go of it.
  finishShutdown(handle, errCode) {
    const req = this[kCurrentShutdownRequest];
    if (req === null) return;
    this[kCurrentShutdownRequest] = null;
    handle.finishShutdown(req, errCode);
  }

  doWrite(req, bufs) {
    assert(this[kCurrentWriteRequest] === null);
    assert(this[kCurrentShutdownRequest] === null);

    const handle = this._handle;
    let pending = bufs.length;
    const done = (err) => {
      if (pending === 0) return;
      if (!err && --pending !== 0) return;
      // One completion per request, also when several chunks fail.
      pending = 0;
      const errCode = err ? uvCodeOf(err) : 0;
      setImmediate(() => {
        this.finishWrite(handle, errCode);
      });
    };

    this.stream.cork();
    for (let i = 0; i < bufs.length; ++i)
      this.stream.write(bufs[i], done);
    this.stream.uncork();

    // Recorded only now: a throwing write() leaves no request behind.
    this[kCurrentWriteRequest] = req;
    return 0;
  }

  // `handle` is this._handle, except when doClose() has already let go of it.
  finishWrite(handle, errCode) {
    const req = this[kCurrentWriteRequest];
    if (req === null) return;
    this[kCurrentWriteRequest] = null;

    handle.finishWrite(req, errCode);
    const shutdown = this[kPendingShutdownRequest];
    if (shutdown !== null) {
      this[kPendingShutdownRequest] = null;
      this.doShutdown(shutdown);
    }
  }

  doClose(cb) {
    const handle = this._handle;

    // Destroying the wrapped stream lets its peer see the end, as closing a
    // real socket would.
    this.stream.destroy();

    setImmediate(() => {
      // net.Socket has dropped the handle by now.
      assert(this._handle === null);

      this.finishWrite(handle, uv.UV_ECANCELED);
      // A shutdown that waited for the write was started by finishWrite().
      this.finishShutdown(handle, uv.UV_ECANCELED);

      cb();
    });
  }
}

module.exports = JSStreamSocket;
