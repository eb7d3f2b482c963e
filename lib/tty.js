'use strict';

// Terminals: sockets over a TTY handle, with raw mode for input and the
// window size and colour depth for output.

const {
  Array,
  FunctionPrototypeCall,
  NumberIsInteger,
  ObjectSetPrototypeOf,
} = primordials;

const net = require('net');
const { TTY, isTTY } = internalBinding('tty_wrap');
const {
  errnoException,
  codes: {
    ERR_INVALID_FD,
    ERR_TTY_INIT_FAILED,
  },
} = require('internal/errors');
const {
  getColorDepth,
  hasColors,
} = require('internal/tty');
const {
  validateFunction,
  validateInteger,
} = require('internal/validators');

// Control sequence introducer of the ANSI terminal escapes.
const CSI = '\x1b[';

function isatty(fd) {
  return NumberIsInteger(fd) && fd >= 0 && fd <= 2147483647 && isTTY(fd);
}

function createTTYHandle(fd) {
  if (fd >> 0 !== fd || fd < 0)
    throw new ERR_INVALID_FD(fd);
  const ctx = {};
  const handle = new TTY(fd, ctx);
  if (ctx.code !== undefined)
    throw new ERR_TTY_INIT_FAILED(ctx);
  return handle;
}

function ReadStream(fd, options) {
  if (!(this instanceof ReadStream))
    return new ReadStream(fd, options);

  const handle = createTTYHandle(fd);
  // Keypresses go to the reader as they come: no read-ahead in the stream.
  FunctionPrototypeCall(net.Socket, this, {
    highWaterMark: 0,
    readable: true,
    writable: false,
    handle,
    manualStart: true,
    ...options,
  });

  this.isRaw = false;
  this.isTTY = true;
}

ObjectSetPrototypeOf(ReadStream.prototype, net.Socket.prototype);
ObjectSetPrototypeOf(ReadStream, net.Socket);

ReadStream.prototype.setRawMode = function(flag) {
  flag = !!flag;
  const err = this._handle?.setRawMode(flag);
  if (err) {
    this.emit('error', errnoException(err, 'setRawMode'));
    return this;
  }
  this.isRaw = flag;
  return this;
};

function WriteStream(fd) {
  if (!(this instanceof WriteStream))
    return new WriteStream(fd);

  const handle = createTTYHandle(fd);
  FunctionPrototypeCall(net.Socket, this, {
    readableHighWaterMark: 0,
    handle,
    manualStart: true,
  });

  // Terminal output is written synchronously, so that it is neither lost
  // at exit nor interleaved between stdout and stderr.
  this._handle.setBlocking(true);

  const winSize = new Array(2);
  const err = this._handle.getWindowSize(winSize);
  if (!err) {
    this.columns = winSize[0];
    this.rows = winSize[1];
  }
}

ObjectSetPrototypeOf(WriteStream.prototype, net.Socket.prototype);
ObjectSetPrototypeOf(WriteStream, net.Socket);

WriteStream.prototype.isTTY = true;

WriteStream.prototype.getColorDepth = getColorDepth;

WriteStream.prototype.hasColors = hasColors;

// Reads the window size again and says "resize" when it changed.
WriteStream.prototype._refreshSize = function() {
  const oldCols = this.columns;
  const oldRows = this.rows;
  const winSize = new Array(2);
  const err = this._handle.getWindowSize(winSize);
  if (err) {
    this.emit('error', errnoException(err, 'getWindowSize'));
    return;
  }
  const { 0: newCols, 1: newRows } = winSize;
  if (oldCols !== newCols || oldRows !== newRows) {
    this.columns = newCols;
    this.rows = newRows;
    this.emit('resize');
  }
};

// The cursor helpers write one escape sequence; the callback runs when it
// has been written.
function writeEscape(stream, data, callback) {
  return stream.write(data, callback);
}

function validateCallback(callback) {
  if (callback !== undefined)
    validateFunction(callback, 'callback');
}

// Moves to column x (and row y when given), counted from 0.
WriteStream.prototype.cursorTo = function(x, y, callback) {
  if (typeof y === 'function') {
    callback = y;
    y = undefined;
  }
  validateCallback(callback);
  validateInteger(x, 'x', 0);
  if (y !== undefined) validateInteger(y, 'y', 0);
  const data = y === undefined ?
    `${CSI}${x + 1}G` : `${CSI}${y + 1};${x + 1}H`;
  return writeEscape(this, data, callback);
};

// Moves the cursor by dx columns and dy rows (negative: left and up).
WriteStream.prototype.moveCursor = function(dx, dy, callback) {
  validateCallback(callback);
  validateInteger(dx, 'dx');
  validateInteger(dy, 'dy');
  let data = '';
  if (dx < 0) data += `${CSI}${-dx}D`;
  else if (dx > 0) data += `${CSI}${dx}C`;
  if (dy < 0) data += `${CSI}${-dy}A`;
  else if (dy > 0) data += `${CSI}${dy}B`;
  if (data === '') {
    if (callback) process.nextTick(callback, null);
    return true;
  }
  return writeEscape(this, data, callback);
};

// dir < 0: from the start of the line to the cursor; > 0: from the cursor
// to the end; 0: the whole line.
WriteStream.prototype.clearLine = function(dir, callback) {
  validateCallback(callback);
  const type = dir < 0 ? '1' : dir > 0 ? '0' : '2';
  return writeEscape(this, `${CSI}${type}K`, callback);
};

WriteStream.prototype.clearScreenDown = function(callback) {
  validateCallback(callback);
  return writeEscape(this, `${CSI}0J`, callback);
};

WriteStream.prototype.getWindowSize = function() {
  return [this.columns, this.rows];
};

module.exports = { isatty, ReadStream, WriteStream };
