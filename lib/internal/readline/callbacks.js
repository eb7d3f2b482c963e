'use strict';

// Cursor movement and clearing on a terminal stream, answering what the
// stream's write answers.

const {
  NumberIsNaN,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CURSOR_POS,
  },
} = require('internal/errors');

const {
  validateFunction,
} = require('internal/validators');

const {
  CSI,
  moveCursorSequence,
} = require('internal/readline/utils');

const {
  kClearLine,
  kClearScreenDown,
  kClearToLineBeginning,
  kClearToLineEnd,
} = CSI;

// Nothing to write: the callback still runs, on the next tick.
function nothingToDo(callback) {
  if (typeof callback === 'function')
    process.nextTick(callback, null);
  return true;
}

/**
 * Moves the cursor to column x and, when y is given, row y (both from 0).
 */
function cursorTo(stream, x, y, callback) {
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
  }

  if (typeof y === 'function') {
    callback = y;
    y = undefined;
  }

  if (NumberIsNaN(x)) throw new ERR_INVALID_ARG_VALUE('x', x);
  if (NumberIsNaN(y)) throw new ERR_INVALID_ARG_VALUE('y', y);

  if (stream == null || (typeof x !== 'number' && typeof y !== 'number'))
    return nothingToDo(callback);

  if (typeof x !== 'number') throw new ERR_INVALID_CURSOR_POS();

  const data = typeof y !== 'number' ? CSI`${x + 1}G` : CSI`${y + 1};${x + 1}H`;
  return stream.write(data, callback);
}

/**
 * Moves the cursor by dx columns and dy rows from where it is.
 */
function moveCursor(stream, dx, dy, callback) {
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
  }

  if (stream == null || !(dx || dy))
    return nothingToDo(callback);

  const data = moveCursorSequence(dx, dy);
  return stream.write(data, callback);
}

/**
 * Clears the line of the cursor: dir < 0 to its beginning, dir > 0 to its
 * end, 0 the whole line.
 */
function clearLine(stream, dir, callback) {
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
  }

  if (stream === null || stream === undefined)
    return nothingToDo(callback);

  const type =
    dir < 0 ? kClearToLineBeginning : dir > 0 ? kClearToLineEnd : kClearLine;
  return stream.write(type, callback);
}

/**
 * Clears the screen from the cursor down.
 */
function clearScreenDown(stream, callback) {
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
  }

  if (stream === null || stream === undefined)
    return nothingToDo(callback);

  return stream.write(kClearScreenDown, callback);
}

module.exports = {
  clearLine,
  clearScreenDown,
  cursorTo,
  moveCursor,
};
