'use strict';

// Line-by-line reading of a stream, with line editing on a terminal.

const {
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
} = primordials;

const {
  clearLine,
  clearScreenDown,
  cursorTo,
  moveCursor,
} = require('internal/readline/callbacks');
const emitKeypressEvents = require('internal/readline/emitKeypressEvents');
const {
  Interface: _Interface,
  InterfaceConstructor,
} = require('internal/readline/interface');

let promises;

// Adapts a completer that answers directly to the (line, callback) form.
function toCallbackCompleter(completer) {
  if (typeof completer !== 'function' || completer.length === 2)
    return completer;
  return function completerWithCallback(line, cb) {
    cb(null, FunctionPrototypeCall(completer, this, line));
  };
}

/**
 * new Interface(input[, output[, completer[, terminal]]]) or
 * new Interface(options); callable without new.
 */
function Interface(input, output, completer, terminal) {
  if (!(this instanceof Interface)) {
    return new Interface(input, output, completer, terminal);
  }

  if (input?.input) {
    if (typeof input.completer === 'function' && input.completer.length !== 2)
      input = { __proto__: input, completer: toCallbackCompleter(input.completer) };
  } else {
    completer = toCallbackCompleter(completer);
  }

  FunctionPrototypeCall(InterfaceConstructor, this,
                        input, output, completer, terminal);
}

ObjectSetPrototypeOf(Interface.prototype, _Interface.prototype);
ObjectSetPrototypeOf(Interface, _Interface);

function createInterface(input, output, completer, terminal) {
  return new Interface(input, output, completer, terminal);
}

module.exports = {
  Interface,
  clearLine,
  clearScreenDown,
  createInterface,
  cursorTo,
  emitKeypressEvents,
  moveCursor,
};

ObjectDefineProperty(module.exports, 'promises', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    promises ??= require('readline/promises');
    return promises;
  },
});
