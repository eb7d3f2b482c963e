'use strict';

// The REPL's history kept in a file between sessions.

const {
  ArrayPrototypeJoin,
  Boolean,
  FunctionPrototype,
  RegExpPrototypeSymbolReplace,
  RegExpPrototypeSymbolSplit,
  StringPrototypeTrim,
} = primordials;

const path = require('path');
const fs = require('fs');
const os = require('os');
const {
  kHistoryPrev,
} = require('internal/readline/interface');
let debug = require('internal/util/debuglog').debuglog('repl', (fn) => {
  debug = fn;
});

const noop = FunctionPrototype;

// Bursts of lines are written once, this long after the last of them.
const kDebounceHistoryMS = 15;

function writeToOutput(repl, message) {
  repl.output.write(message);
}

function setupHistory(repl, historyPath, ready) {
  // Empty string disables persistence.
  if (typeof historyPath === 'string')
    historyPath = StringPrototypeTrim(historyPath);

  if (historyPath === '') {
    repl[kHistoryPrev] = replHistoryMessage;
    return ready(null, repl);
  }

  if (!historyPath) {
    try {
      historyPath = path.join(os.homedir(), '.vorn_repl_history');
    } catch (err) {
      writeToOutput(repl, '\nError: Could not get the home directory.\n' +
        'REPL session history will not be persisted.\n');
      debug(err.stack);
      repl[kHistoryPrev] = replHistoryMessage;
      return ready(null, repl);
    }
  }

  let timer = null;
  let writing = false;
  let pending = false;
  repl.pause();
  // History files hold what was typed: readable by their owner only.
  fs.open(historyPath, 'a+', 0o0600, oninit);

  function oninit(err, hnd) {
    if (err) {
      debug(err.stack);
      writeToOutput(repl, '\nError: Could not open history file.\n' +
        'REPL session history will not be persisted.\n');
      repl[kHistoryPrev] = replHistoryMessage;
      repl.resume();
      return ready(null, repl);
    }
    fs.close(hnd, onclose);
  }

  function onclose(err) {
    if (err) {
      return ready(err);
    }
    fs.readFile(historyPath, 'utf8', onread);
  }

  function onread(err, data) {
    if (err) {
      return ready(err);
    }

    // A line end after the last entry (a file edited by hand) is no entry.
    const text = RegExpPrototypeSymbolReplace(/[\n\r]+$/, data, '');
    repl.history = text ?
      RegExpPrototypeSymbolSplit(/[\n\r]+/, text, repl.historySize) : [];

    fs.open(historyPath, 'r+', onhandle);
  }

  function onhandle(err, hnd) {
    if (err) {
      return ready(err);
    }
    fs.ftruncate(hnd, 0, (err) => {
      if (err) {
        fs.close(hnd, noop);
        return ready(err);
      }
      repl._historyHandle = hnd;
      repl.on('line', online);
      repl.once('exit', onexit);

      // Loading is done once the loaded entries are written back.
      repl.once('flushHistory', onready);
      flushHistory();
    });
  }

  function onready() {
    repl.resume();
    ready(null, repl);
  }

  function online() {
    repl._flushing = true;

    if (timer) {
      clearTimeout(timer);
    }

    timer = setTimeout(flushHistory, kDebounceHistoryMS);
  }

  function flushHistory() {
    timer = null;
    if (writing) {
      pending = true;
      return;
    }
    writing = true;
    const historyData = ArrayPrototypeJoin(repl.history, os.EOL);
    const buffer = Buffer.from(historyData, 'utf8');
    fs.write(repl._historyHandle, buffer, 0, buffer.length, 0, onwritten);
  }

  function onwritten(err, written) {
    if (err) {
      writing = false;
      debug(err.stack);
      return afterWrite();
    }
    // A shorter history than the last one must not keep the older one's
    // tail: cut the file at what was just written.
    fs.ftruncate(repl._historyHandle, written, (err) => {
      writing = false;
      if (err) debug(err.stack);
      afterWrite();
    });
  }

  function afterWrite() {
    if (pending) {
      pending = false;
      online();
    } else {
      repl._flushing = Boolean(timer);
      if (!repl._flushing) {
        repl.emit('flushHistory');
      }
    }
  }

  function onexit() {
    if (repl._flushing) {
      repl.once('flushHistory', onexit);
      return;
    }
    repl.off('line', online);
    fs.close(repl._historyHandle, noop);
  }
}

// Going back through an empty history tells once how to keep one.
function replHistoryMessage() {
  if (this.history.length === 0) {
    writeToOutput(
      this,
      '\nPersistent history support disabled. ' +
      'Set the VORN_REPL_HISTORY environment\n' +
      'variable to a valid, user-writable path to enable.\n',
    );
  }
  // From now on readline's own action.
  delete this[kHistoryPrev];
  return this[kHistoryPrev]();
}

module.exports = setupHistory;
