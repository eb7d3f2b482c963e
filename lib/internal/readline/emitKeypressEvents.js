'use strict';

// Decodes a stream's "data" into "keypress" events while anyone listens.

const {
  SafeStringIterator,
  Symbol,
} = primordials;

const {
  charLengthAt,
  CSI,
  emitKeys,
  kSawKeyPress,
} = require('internal/readline/utils');

const { clearTimeout, setTimeout } = require('timers');
const { kEscape } = CSI;

const { StringDecoder } = require('string_decoder');

const KEYPRESS_DECODER = Symbol('keypress-decoder');
const ESCAPE_DECODER = Symbol('escape-decoder');

// How long a lone escape waits for the rest of a sequence.
const ESCAPE_CODE_TIMEOUT = 500;

function newKeyDecoder(stream) {
  const decoder = emitKeys(stream);
  decoder.next();
  return decoder;
}

/**
 * Makes the stream emit "keypress" events for its input; once per stream.
 * The interface, when given, supplies the escape timeout and learns whether
 * the last chunk was a single key and whether completion is safe.
 */
function emitKeypressEvents(stream, iface = {}) {
  if (stream[KEYPRESS_DECODER]) return;

  stream[KEYPRESS_DECODER] = new StringDecoder('utf8');
  stream[ESCAPE_DECODER] = newKeyDecoder(stream);

  const triggerEscape = () => stream[ESCAPE_DECODER].next('');
  const { escapeCodeTimeout = ESCAPE_CODE_TIMEOUT } = iface;
  let timeoutId;

  function onData(input) {
    if (stream.listenerCount('keypress') > 0) {
      const string = stream[KEYPRESS_DECODER].write(input);
      if (string) {
        clearTimeout(timeoutId);

        // A chunk of several characters is pasted text: a tab inside it is
        // text, so completion runs for the last character only.
        iface[kSawKeyPress] = charLengthAt(string, 0) === string.length;
        iface.isCompletionEnabled = false;

        let length = 0;
        for (const character of new SafeStringIterator(string)) {
          length += character.length;
          if (length === string.length) {
            iface.isCompletionEnabled = true;
          }

          try {
            stream[ESCAPE_DECODER].next(character);
            // A lone escape at the end may be the escape key itself.
            if (length === string.length && character === kEscape) {
              timeoutId = setTimeout(triggerEscape, escapeCodeTimeout);
            }
          } catch (err) {
            // A listener threw: start over with a fresh decoder so the next
            // key is not read as the tail of a broken sequence.
            stream[ESCAPE_DECODER] = newKeyDecoder(stream);
            iface.isCompletionEnabled = true;
            throw err;
          }
        }
      }
    } else {
      // Nobody listens any more: wait for a new listener.
      stream.removeListener('data', onData);
      stream.on('newListener', onNewListener);
    }
  }

  function onNewListener(event) {
    if (event === 'keypress') {
      stream.on('data', onData);
      stream.removeListener('newListener', onNewListener);
    }
  }

  if (stream.listenerCount('keypress') > 0) {
    stream.on('data', onData);
  } else {
    stream.on('newListener', onNewListener);
  }
}

module.exports = emitKeypressEvents;
