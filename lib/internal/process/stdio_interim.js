'use strict';

// Minimal synchronous stdio until the tty, net and fs stream modules land:
// writes go straight to the descriptor, stdin is read whole when first used.

const {
  ArrayBufferIsView,
  NumberParseInt,
  String,
} = primordials;

const EventEmitter = require('events');
const { uvException } = require('internal/errors');

const fsBinding = internalBinding('fs');

const kEPIPE = -32;

// The terminal size is unknown without the tty binding: COLUMNS and LINES
// when they hold numbers, else the classic 80 by 24.
function terminalDimension(name, fallback) {
  const value = NumberParseInt(process.env[name], 10);
  return value > 0 ? value : fallback;
}

class SyncStdioWriter extends EventEmitter {
  constructor(fd) {
    super();
    this.fd = fd;
    const { guessHandleType } = internalBinding('util');
    this.isTTY = typeof guessHandleType === 'function' &&
      guessHandleType(fd) === 'TTY';
    if (this.isTTY) {
      this.columns = terminalDimension('COLUMNS', 80);
      this.rows = terminalDimension('LINES', 24);
    }
    this.writable = true;
    this._writableState = { emitClose: true, ended: false };
  }

  write(chunk, encoding, cb) {
    if (typeof encoding === 'function') {
      cb = encoding;
      encoding = undefined;
    }
    if (!this.writable) {
      // The reader went away: output is dropped quietly.
      if (typeof cb === 'function') process.nextTick(cb, null);
      return false;
    }
    const ctx = {};
    if (ArrayBufferIsView(chunk)) {
      fsBinding.writeBuffer(this.fd, chunk, 0, chunk.byteLength, null,
                            undefined, ctx);
    } else {
      fsBinding.writeString(this.fd, String(chunk), null, 'utf8',
                            undefined, ctx);
    }
    if (ctx.errno === kEPIPE) {
      // Whoever read the pipe is gone (`vorn ... | head`): stop writing
      // without an error, as the output is not wanted any more.
      this.writable = false;
      if (typeof cb === 'function') process.nextTick(cb, null);
      return false;
    }
    if (ctx.errno !== undefined) {
      const err = uvException(ctx);
      if (typeof cb === 'function') process.nextTick(cb, err);
      else process.nextTick(() => this.emit('error', err));
      return false;
    }
    if (typeof cb === 'function') process.nextTick(cb, null);
    return true;
  }

  end(chunk, encoding, cb) {
    if (chunk !== undefined && chunk !== null && typeof chunk !== 'function')
      this.write(chunk, encoding);
    this._writableState.ended = true;
    this.emit('finish');
    return this;
  }

  destroy(err) {
    this._destroy(err, () => {});
    return this;
  }

  _destroy(err, cb) {
    cb(err);
  }

  _undestroy() {}
}

class SyncStdinReader extends EventEmitter {
  constructor(fd) {
    super();
    this.fd = fd;
    this.isTTY = false;
    this.readable = true;
    this.readableFlowing = null;
    this._encoding = 'utf8';
    this._scheduled = false;
    this.on('newListener', (event) => {
      if (event === 'data' || event === 'end') this.resume();
    });
  }

  setEncoding(encoding) {
    this._encoding = encoding;
    return this;
  }

  resume() {
    if (!this._scheduled) {
      this._scheduled = true;
      this.readableFlowing = true;
      process.nextTick(() => this._readAll());
    }
    return this;
  }

  pause() {
    this.readableFlowing = false;
    return this;
  }

  _readAll() {
    const ctx = {};
    const text = fsBinding.readFileUtf8(this.fd, 0, ctx);
    if (ctx.errno !== undefined) {
      this.emit('error', uvException(ctx));
      return;
    }
    if (text.length > 0) this.emit('data', text);
    this.readable = false;
    this.emit('end');
    this.emit('close');
  }
}

module.exports = {
  SyncStdioWriter,
  SyncStdinReader,
};
