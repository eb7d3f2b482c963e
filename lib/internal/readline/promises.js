'use strict';

// Readline: cursor commands for a terminal stream, collected and written
// together by commit() (or each on the next tick with autoCommit).

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  Promise,
} = primordials;

const { CSI, moveCursorSequence } = require('internal/readline/utils');
const {
  validateBoolean,
  validateInteger,
} = require('internal/validators');
const { isWritable } = require('internal/streams/utils');
const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');

const {
  kClearToLineBeginning,
  kClearToLineEnd,
  kClearLine,
  kClearScreenDown,
} = CSI;

class Readline {
  #autoCommit = false;
  #stream;
  #todo = [];

  constructor(stream, options = undefined) {
    if (!isWritable(stream))
      throw new ERR_INVALID_ARG_TYPE('stream', 'Writable', stream);
    this.#stream = stream;
    if (options?.autoCommit != null) {
      validateBoolean(options.autoCommit, 'options.autoCommit');
      this.#autoCommit = options.autoCommit;
    }
  }

  #add(data) {
    if (this.#autoCommit) {
      process.nextTick(() => this.#stream.write(data));
    } else {
      ArrayPrototypePush(this.#todo, data);
    }
  }

  /**
   * Moves the cursor to column x and, when y is given, row y.
   * @param {number} x
   * @param {number} [y]
   * @returns {Readline} this
   */
  cursorTo(x, y = undefined) {
    validateInteger(x, 'x');
    if (y != null) validateInteger(y, 'y');
    this.#add(y == null ? CSI`${x + 1}G` : CSI`${y + 1};${x + 1}H`);
    return this;
  }

  /**
   * Moves the cursor by dx columns and dy rows.
   * @param {number} dx
   * @param {number} dy
   * @returns {Readline} this
   */
  moveCursor(dx, dy) {
    if (dx || dy) {
      validateInteger(dx, 'dx');
      validateInteger(dy, 'dy');

      this.#add(moveCursorSequence(dx, dy));
    }
    return this;
  }

  /**
   * Clears the cursor's line: dir -1 to its start, 1 to its end, 0 all.
   * @param {-1|0|1} dir
   * @returns {Readline} this
   */
  clearLine(dir) {
    validateInteger(dir, 'dir', -1, 1);
    this.#add(dir < 0 ? kClearToLineBeginning :
      dir > 0 ? kClearToLineEnd : kClearLine);
    return this;
  }

  /**
   * Clears the screen from the cursor down.
   * @returns {Readline} this
   */
  clearScreenDown() {
    this.#add(kClearScreenDown);
    return this;
  }

  /**
   * Writes the pending commands; resolves once the stream took them.
   * @returns {Promise<void>}
   */
  commit() {
    return new Promise((resolve) => {
      this.#stream.write(ArrayPrototypeJoin(this.#todo, ''), resolve);
      this.#todo = [];
    });
  }

  /**
   * Drops the pending commands.
   * @returns {Readline} this
   */
  rollback() {
    this.#todo = [];
    return this;
  }
}

module.exports = {
  Readline,
};
