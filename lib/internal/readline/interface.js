'use strict';

// The line reader shared by "readline" and "readline/promises": splits
// plain input into lines and, on a terminal, edits the line under a prompt.

const {
  ArrayFrom,
  ArrayIsArray,
  ArrayPrototypeFilter,
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeReverse,
  ArrayPrototypeShift,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshift,
  DateNow,
  FunctionPrototypeCall,
  MathCeil,
  MathFloor,
  MathMax,
  MathMaxApply,
  NumberIsFinite,
  NumberIsNaN,
  ObjectSetPrototypeOf,
  Promise,
  PromiseReject,
  PromiseResolve,
  RegExpPrototypeExec,
  SafeStringIterator,
  StringPrototypeCodePointAt,
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeTrim,
  Symbol,
  SymbolAsyncIterator,
} = primordials;

const {
  AbortError,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_USE_AFTER_CLOSE,
  },
} = require('internal/errors');
const {
  kEmptyObject,
  promisify,
} = require('internal/util');

const {
  validateAbortSignal,
  validateArray,
  validateString,
  validateStringArray,
  validateUint32,
} = require('internal/validators');

const {
  inspect,
  getStringWidth,
  stripVTControlCharacters,
} = require('internal/util/inspect');

const EventEmitter = require('events');
const {
  charLengthAt,
  charLengthLeft,
  commonPrefix,
  kSawKeyPress,
  kSubstringSearch,
} = require('internal/readline/utils');
const emitKeypressEvents = require('internal/readline/emitKeypressEvents');
const {
  clearScreenDown,
  cursorTo,
  moveCursor,
} = require('internal/readline/callbacks');

const { StringDecoder } = require('string_decoder');

// Lazily loaded: only async iteration needs streams.
// The lines of an interface as iterators take them: a step whose line is
// already there costs one resolved promise. Past kLineQueueHighWater lines
// the interface is paused until the queue drains again.
const kLineQueueHighWater = 16;

class LineQueue {
  constructor(rl) {
    this.rl = rl;
    this.lines = [];
    this.head = 0;
    this.waiting = [];
    // undefined while lines may come, null once ended, else the error.
    this.end = undefined;
    this.onLine = (line) => this.push(line);
    this.onClose = () => this.finish(null);
    this.onError = (err) => this.finish(err);
    rl.on('error', this.onError);
    rl.on('line', this.onLine);
    rl.on('close', this.onClose);
    // Iterating an interface that has already closed ends at once.
    if (rl.closed) this.finish(null);
  }

  push(line) {
    if (this.waiting.length > 0) {
      ArrayPrototypeShift(this.waiting).resolve({ value: line, done: false });
      return;
    }
    const lines = this.lines;
    // An indexed store is what push does for one element, without the call.
    lines[lines.length] = line;
    if (lines.length - this.head >= kLineQueueHighWater &&
        !this.rl.paused) {
      this.rl.pause();
    }
  }

  next() {
    if (this.head < this.lines.length) {
      const value = this.lines[this.head++];
      if (this.head === this.lines.length) {
        this.lines = [];
        this.head = 0;
      }
      if (this.end === undefined &&
          this.lines.length - this.head < kLineQueueHighWater) {
        this.rl.resume();
      }
      return PromiseResolve({ value, done: false });
    }
    if (this.end === null) return PromiseResolve({ value: undefined, done: true });
    if (this.end !== undefined) {
      // The error ends one step; the steps after it are done.
      const err = this.end;
      this.end = null;
      return PromiseReject(err);
    }
    this.rl.resume();
    return this.wait();
  }

  // Apart from next(): a closure there would make every step allocate the
  // environment it captures.
  wait() {
    return new Promise((resolve, reject) => {
      ArrayPrototypePush(this.waiting, { resolve, reject });
    });
  }

  // Ends the lines: an error drops those not yet taken and fails the next
  // step; a return or error closes the interface as well.
  finish(err) {
    if (this.end !== undefined) return;
    const rl = this.rl;
    rl.off('line', this.onLine);
    rl.off('close', this.onClose);
    if (err) {
      this.lines = [];
      this.head = 0;
    }
    this.end = err;
    const waiting = this.waiting;
    this.waiting = [];
    for (let i = 0; i < waiting.length; i++) {
      if (err) {
        waiting[i].reject(err);
        this.end = null;
      } else {
        waiting[i].resolve({ value: undefined, done: true });
      }
    }
    if (!rl.closed) rl.close();
  }
}

class LineIterator {
  constructor(queue) {
    this.queue = queue;
  }

  next() {
    return this.queue.next();
  }

  return(value) {
    this.queue.finish(null);
    return PromiseResolve({ value, done: true });
  }

  throw(err) {
    this.queue.finish(null);
    return PromiseReject(err);
  }

  [SymbolAsyncIterator]() {
    return this;
  }
}

const kHistorySize = 30;
const kMaxUndoRedoStackSize = 2048;
const kMincrlfDelay = 100;
const kMaxLengthOfKillRing = 32;
// CR LF, LF, or a CR not followed by LF.
const lineEnding = /\r?\n|\r(?!\n)/g;

const kQuestionCancel = Symbol('kQuestionCancel');
const kQuestion = Symbol('kQuestion');

const kAddHistory = Symbol('_addHistory');
const kBeforeEdit = Symbol('_beforeEdit');
const kDecoder = Symbol('_decoder');
const kDeleteLeft = Symbol('_deleteLeft');
const kDeleteLineLeft = Symbol('_deleteLineLeft');
const kDeleteLineRight = Symbol('_deleteLineRight');
const kDeleteRight = Symbol('_deleteRight');
const kDeleteWordLeft = Symbol('_deleteWordLeft');
const kDeleteWordRight = Symbol('_deleteWordRight');
const kGetDisplayPos = Symbol('_getDisplayPos');
const kHistoryNext = Symbol('_historyNext');
const kHistoryPrev = Symbol('_historyPrev');
const kInsertString = Symbol('_insertString');
const kLine = Symbol('_line');
const kLine_buffer = Symbol('_line_buffer');
const kKillRing = Symbol('_killRing');
const kKillRingCursor = Symbol('_killRingCursor');
const kMoveCursor = Symbol('_moveCursor');
const kNormalWrite = Symbol('_normalWrite');
const kWriteString = Symbol('_writeString');
const kOldPrompt = Symbol('_oldPrompt');
const kOnLine = Symbol('_onLine');
const kPreviousKey = Symbol('_previousKey');
const kPrompt = Symbol('_prompt');
const kPushToKillRing = Symbol('_pushToKillRing');
const kPushToUndoStack = Symbol('_pushToUndoStack');
const kQuestionCallback = Symbol('_questionCallback');
const kRedo = Symbol('_redo');
const kRedoStack = Symbol('_redoStack');
const kRefreshLine = Symbol('_refreshLine');
const kSawReturnAt = Symbol('_sawReturnAt');
const kSetRawMode = Symbol('_setRawMode');
const kTabComplete = Symbol('_tabComplete');
const kTabCompleter = Symbol('_tabCompleter');
const kTtyWrite = Symbol('_ttyWrite');
const kUndo = Symbol('_undo');
const kUndoStack = Symbol('_undoStack');
const kWordLeft = Symbol('_wordLeft');
const kWordRight = Symbol('_wordRight');
const kWriteToOutput = Symbol('_writeToOutput');
const kYank = Symbol('_yank');
const kYanking = Symbol('_yanking');
const kYankPop = Symbol('_yankPop');
const kLineObjectStream = Symbol('line object stream');
const kCallCompleter = Symbol('_callCompleter');
const kSignal = Symbol('_signal');
const kRestoreEdit = Symbol('_restoreEdit');
const kHistoryStep = Symbol('_historyStep');
const kEndDisplay = Symbol('_endDisplay');
const kEndDisplayCache = Symbol('_endDisplayCache');

// Text that moves the cursor other than by its width, or starts an escape.
const kNotPlainText = /[\x00-\x08\x0a-\x1f\x7f-\x9f]/;
const kEscape = /[\x1b\x9b]/;

// Moves a display state (the offset on the current screen line run and the
// rows ended by newlines) over `str`, which holds no escapes.
function advanceDisplay(state, str, col, tabSize) {
  let { offset, rows } = state;
  for (const char of new SafeStringIterator(str)) {
    if (char === '\n') {
      rows += MathCeil(offset / col) || 1;
      offset = 0;
      continue;
    }
    if (char === '\t') {
      offset += tabSize - (offset % tabSize);
      continue;
    }
    const width = getStringWidth(char, false);
    if (width === 0 || width === 1) {
      offset += width;
    } else {
      // A wide character does not split across the margin.
      if ((offset + 1) % col === 0) {
        offset++;
      }
      offset += 2;
    }
  }
  state.offset = offset;
  state.rows = rows;
}

function displayRows(state, col) {
  return state.rows + (state.offset - (state.offset % col)) / col;
}

// Word boundaries: the left pattern runs over the reversed text.
const kWordLeftPattern = /^\s*(?:[^\w\s]+|\w+)?/;
const kWordRightPattern = /^(?:\s+|[^\w\s]+|\w+)\s*/;
const kDeleteWordRightPattern = /^(?:\s+|\W+|\w+)\s*/;

function reverseString(str) {
  return ArrayPrototypeJoin(ArrayPrototypeReverse(ArrayFrom(str)), '');
}

function isDumbTerminal() {
  return process.env.TERM === 'dumb';
}

/**
 * The constructor proper, callable on any receiver so that the public
 * function-style Interface can run it too.
 */
function InterfaceConstructor(input, output, completer, terminal) {
  FunctionPrototypeCall(EventEmitter, this);

  this[kSignal] = undefined;
  this.tabSize = 8;
  this.escapeCodeTimeout = 500;

  let history;
  let historySize;
  let removeHistoryDuplicates = false;
  let crlfDelay;
  let prompt = '> ';
  let signal;

  if (input?.input) {
    // An options object.
    output = input.output;
    completer = input.completer;
    terminal = input.terminal;
    history = input.history;
    historySize = input.historySize;
    signal = input.signal;
    if (input.tabSize !== undefined) {
      validateUint32(input.tabSize, 'tabSize', true);
      this.tabSize = input.tabSize;
    }
    removeHistoryDuplicates = input.removeHistoryDuplicates;
    if (input.prompt !== undefined) {
      prompt = input.prompt;
    }
    if (input.escapeCodeTimeout !== undefined) {
      if (NumberIsFinite(input.escapeCodeTimeout)) {
        this.escapeCodeTimeout = input.escapeCodeTimeout;
      } else {
        throw new ERR_INVALID_ARG_VALUE(
          'input.escapeCodeTimeout',
          input.escapeCodeTimeout,
        );
      }
    }
    if (signal !== undefined) {
      validateAbortSignal(signal, 'options.signal');
    }
    crlfDelay = input.crlfDelay;
    input = input.input;
  }

  // Any event-emitting stream will do; anything else fails here, not on
  // its first use.
  if (typeof input?.on !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('input', 'stream.Readable', input);
  }

  if (completer !== undefined && typeof completer !== 'function') {
    throw new ERR_INVALID_ARG_VALUE('completer', completer);
  }

  if (history === undefined) {
    history = [];
  } else {
    validateArray(history, 'history');
  }

  if (historySize === undefined) {
    historySize = kHistorySize;
  }

  if (typeof historySize !== 'number' || NumberIsNaN(historySize) ||
      historySize < 0) {
    throw new ERR_INVALID_ARG_VALUE.RangeError('historySize', historySize);
  }

  // Without an explicit choice, a terminal on the output side decides.
  if (terminal === undefined && !(output === null || output === undefined)) {
    terminal = !!output.isTTY;
  }

  const self = this;

  this.line = '';
  this[kSubstringSearch] = null;
  this.output = output;
  this.input = input;
  this[kUndoStack] = [];
  this[kRedoStack] = [];
  this.history = history;
  this.historySize = historySize;
  this[kKillRing] = [];
  this[kKillRingCursor] = 0;
  this[kYanking] = false;
  this.removeHistoryDuplicates = !!removeHistoryDuplicates;
  this.crlfDelay = crlfDelay ?
    MathMax(kMincrlfDelay, crlfDelay) : kMincrlfDelay;
  this.completer = completer;
  this[kPreviousKey] = null;
  this[kSawReturnAt] = 0;
  this[kSawKeyPress] = false;
  this[kLine_buffer] = null;
  this[kQuestionCallback] = null;
  this[kOldPrompt] = '';
  this[kLineObjectStream] = undefined;
  this.setPrompt(prompt);

  this.terminal = !!terminal;
  this.isCompletionEnabled = true;
  this.closed = false;
  this.paused = false;
  this.prevRows = 0;
  this.historyIndex = -1;
  this.cursor = 0;
  this[kTtyWrite] = this.terminal && isDumbTerminal() ?
    ttyWriteDumb : ttyWrite;

  function onerror(err) {
    self.emit('error', err);
  }

  function ondata(data) {
    self[kNormalWrite](data);
  }

  function onend() {
    // Bytes of a character cut off by the end become U+FFFD.
    const rest = self[kDecoder].end();
    if (rest) self[kWriteString](rest);
    if (typeof self[kLine_buffer] === 'string' &&
        self[kLine_buffer].length > 0) {
      const line = self[kLine_buffer];
      self[kLine_buffer] = null;
      self[kOnLine](line);
    }
    self.close();
  }

  function ontermend() {
    if (typeof self.line === 'string' && self.line.length > 0) {
      self[kOnLine](self.line);
    }
    self.close();
  }

  function onkeypress(s, key) {
    self[kTtyWrite](s, key);
    if (key && key.sequence) {
      // Half of a surrogate pair cannot be drawn alone: redraw the line.
      const ch = StringPrototypeCodePointAt(key.sequence, 0);
      if (ch >= 0xd800 && ch <= 0xdfff) self[kRefreshLine]();
    }
  }

  function onresize() {
    self[kRefreshLine]();
  }

  this[kDecoder] = new StringDecoder('utf8');

  let onSelfCloseWithTerminal;
  let onSelfCloseWithoutTerminal;
  input.on('error', onerror);

  if (!this.terminal) {
    onSelfCloseWithoutTerminal = () => {
      input.removeListener('data', ondata);
      input.removeListener('error', onerror);
      input.removeListener('end', onend);
    };
    input.on('data', ondata);
    input.on('end', onend);
    this.once('close', onSelfCloseWithoutTerminal);
  } else {
    onSelfCloseWithTerminal = () => {
      input.removeListener('keypress', onkeypress);
      input.removeListener('error', onerror);
      input.removeListener('end', ontermend);
      if (output !== null && output !== undefined) {
        output.removeListener('resize', onresize);
      }
    };
    emitKeypressEvents(input, this);
    input.on('keypress', onkeypress);
    input.on('end', ontermend);
    this[kSetRawMode](true);
    if (output !== null && output !== undefined)
      output.on('resize', onresize);
    this.once('close', onSelfCloseWithTerminal);
  }

  if (signal !== undefined) {
    const onAborted = () => self.close();
    if (signal.aborted) {
      process.nextTick(onAborted);
    } else {
      signal.addEventListener('abort', onAborted, { once: true });
      self.once('close', () => signal.removeEventListener('abort', onAborted));
    }
    this[kSignal] = signal;
  }

  // A new interface drains any input buffered before it.
  input.resume();
}

ObjectSetPrototypeOf(InterfaceConstructor.prototype, EventEmitter.prototype);
ObjectSetPrototypeOf(InterfaceConstructor, EventEmitter);

class Interface extends InterfaceConstructor {
  get columns() {
    if (this.output && this.output.columns) return this.output.columns;
    return Infinity;
  }

  setPrompt(prompt) {
    this[kPrompt] = prompt;
  }

  getPrompt() {
    return this[kPrompt];
  }

  [kSetRawMode](mode) {
    const wasInRawMode = this.input.isRaw;
    if (typeof this.input.setRawMode === 'function') {
      this.input.setRawMode(mode);
    }
    return wasInRawMode;
  }

  prompt(preserveCursor) {
    if (this.paused) this.resume();
    if (this.terminal && !isDumbTerminal()) {
      if (!preserveCursor) this.cursor = 0;
      this[kRefreshLine]();
    } else {
      this[kWriteToOutput](this[kPrompt]);
    }
  }

  question(query, options, cb) {
    if (this.closed) {
      throw new ERR_USE_AFTER_CLOSE('readline');
    }
    cb = typeof options === 'function' ? options : cb;
    if (options !== null && typeof options === 'object') {
      const { signal } = options;
      if (signal) {
        validateAbortSignal(signal, 'options.signal');
        if (signal.aborted) {
          return;
        }
        const onAbort = () => {
          this[kQuestionCancel]();
        };
        signal.addEventListener('abort', onAbort, { once: true });
        const cleanup = () => {
          signal.removeEventListener('abort', onAbort);
        };
        const originalCb = cb;
        cb = typeof cb === 'function' ? (answer) => {
          cleanup();
          return originalCb(answer);
        } : cleanup;
      }
    }
    if (typeof cb === 'function') {
      this[kQuestion](query, cb);
    }
  }

  [kQuestion](query, cb) {
    if (this.closed) {
      throw new ERR_USE_AFTER_CLOSE('readline');
    }
    if (this[kQuestionCallback]) {
      this.prompt();
    } else {
      this[kOldPrompt] = this[kPrompt];
      this.setPrompt(query);
      this[kQuestionCallback] = cb;
      this.prompt();
    }
  }

  [kQuestionCancel]() {
    if (this[kQuestionCallback]) {
      this[kQuestionCallback] = null;
      this.setPrompt(this[kOldPrompt]);
      this.clearLine();
    }
  }

  [kOnLine](line) {
    if (this[kQuestionCallback]) {
      const cb = this[kQuestionCallback];
      this[kQuestionCallback] = null;
      this.setPrompt(this[kOldPrompt]);
      cb(line);
    } else {
      this.emit('line', line);
    }
  }

  [kWriteToOutput](stringToWrite) {
    validateString(stringToWrite, 'stringToWrite');
    if (this.output !== null && this.output !== undefined) {
      this.output.write(stringToWrite);
    }
  }

  [kAddHistory]() {
    if (this.line.length === 0) return '';

    // Nothing is stored when history is off or the line is only spaces.
    if (this.historySize === 0) return this.line;
    if (StringPrototypeTrim(this.line).length === 0) return this.line;

    if (this.history.length === 0 || this.history[0] !== this.line) {
      if (this.removeHistoryDuplicates) {
        const dupIndex = ArrayPrototypeIndexOf(this.history, this.line);
        if (dupIndex !== -1) ArrayPrototypeSplice(this.history, dupIndex, 1);
      }

      ArrayPrototypeUnshift(this.history, this.line);

      while (this.history.length > this.historySize) {
        ArrayPrototypePop(this.history);
      }
    }

    this.historyIndex = -1;
    this.emit('history', this.history);
    return this.line;
  }

  [kRefreshLine]() {
    const line = this[kPrompt] + this.line;
    const dispPos = this[kGetDisplayPos](line);
    const lineCols = dispPos.cols;
    const lineRows = dispPos.rows;

    const cursorPos = this.getCursorPos();

    // Up to the first row of what was drawn last, then redraw it all.
    const prevRows = this.prevRows || 0;
    if (prevRows > 0) {
      moveCursor(this.output, 0, -prevRows);
    }
    cursorTo(this.output, 0);
    clearScreenDown(this.output);

    this[kWriteToOutput](line);

    // A line that ends exactly at the right margin leaves the terminal's
    // cursor in limbo; a space forces the wrap.
    if (lineCols === 0) {
      this[kWriteToOutput](' ');
    }

    cursorTo(this.output, cursorPos.cols);

    const diff = lineRows - cursorPos.rows;
    if (diff > 0) {
      moveCursor(this.output, 0, -diff);
    }

    this.prevRows = cursorPos.rows;
  }

  close() {
    if (this.closed) return;
    this.pause();
    if (this.terminal) {
      this[kSetRawMode](false);
    }
    this.closed = true;
    this.emit('close');
  }

  pause() {
    if (this.paused) return;
    this.input.pause();
    this.paused = true;
    this.emit('pause');
    return this;
  }

  resume() {
    if (!this.paused) return;
    this.input.resume();
    this.paused = false;
    this.emit('resume');
    return this;
  }

  write(d, key) {
    if (this.paused) this.resume();
    if (this.terminal) {
      this[kTtyWrite](d, key);
    } else {
      this[kNormalWrite](d);
    }
  }

  [kNormalWrite](b) {
    if (b === undefined) {
      return;
    }
    this[kWriteString](this[kDecoder].write(b));
  }

  [kWriteString](string) {
    // A line feed right after a return that ended the previous chunk
    // belongs to that return.
    if (this[kSawReturnAt] &&
        DateNow() - this[kSawReturnAt] <= this.crlfDelay) {
      if (StringPrototypeCodePointAt(string) === 10)
        string = StringPrototypeSlice(string, 1);
      this[kSawReturnAt] = 0;
    }

    if (StringPrototypeIndexOf(string, '\r') === -1) {
      // Only line feeds: split without the pattern.
      this[kSawReturnAt] = 0;
      let end = StringPrototypeIndexOf(string, '\n');
      if (end === -1) {
        if (string) {
          this[kLine_buffer] = this[kLine_buffer] ?
            this[kLine_buffer] + string : string;
        }
        return;
      }
      let start = 0;
      if (this[kLine_buffer]) {
        const head = this[kLine_buffer] + StringPrototypeSlice(string, 0, end);
        this[kLine_buffer] = null;
        start = end + 1;
        this[kOnLine](head);
        end = StringPrototypeIndexOf(string, '\n', start);
      }
      while (end !== -1 && !this.closed) {
        this[kOnLine](StringPrototypeSlice(string, start, end));
        start = end + 1;
        end = StringPrototypeIndexOf(string, '\n', start);
      }
      this[kLine_buffer] = start < string.length ?
        StringPrototypeSlice(string, start) : null;
      return;
    }

    if (this[kLine_buffer]) {
      string = this[kLine_buffer] + string;
      this[kLine_buffer] = null;
    }
    this[kSawReturnAt] = StringPrototypeEndsWith(string, '\r') ? DateNow() : 0;

    const lines = [];
    let start = 0;
    let match;
    lineEnding.lastIndex = 0;
    while ((match = RegExpPrototypeExec(lineEnding, string)) !== null) {
      lines[lines.length] = StringPrototypeSlice(string, start, match.index);
      start = lineEnding.lastIndex;
    }
    this[kLine_buffer] = start < string.length ?
      StringPrototypeSlice(string, start) : null;
    // The pattern's state is shared: deliver only after the scan, since a
    // line listener may write more input.
    for (let i = 0; i < lines.length && !this.closed; i++) {
      this[kOnLine](lines[i]);
    }
  }

  [kInsertString](c) {
    this[kBeforeEdit](this.line, this.cursor);
    if (this.cursor < this.line.length) {
      const beg = StringPrototypeSlice(this.line, 0, this.cursor);
      const end = StringPrototypeSlice(this.line, this.cursor);
      this.line = beg + c + end;
      this.cursor += c.length;
      this[kRefreshLine]();
    } else {
      const end = this[kEndDisplay]();
      if (end !== null && RegExpPrototypeExec(kNotPlainText, c) === null) {
        // Typed or pasted at the end of a line without escapes: the line's
        // display position grows by what is added, and the terminal wraps
        // the text by itself, so a long paste stays linear.
        const oldRows = displayRows(end, this.columns);
        advanceDisplay(end, c, this.columns, this.tabSize);
        this.line += c;
        this.cursor += c.length;
        end.line = this.line;
        this[kWriteToOutput](c);
        const rows = displayRows(end, this.columns);
        if (rows > oldRows) {
          // At the right margin the cursor waits in limbo: a space forces
          // the wrap, as a redraw would.
          if (end.offset % this.columns === 0) {
            this[kWriteToOutput](' ');
            cursorTo(this.output, 0);
          }
          this.prevRows = rows;
        }
        return;
      }
      const oldPos = this.getCursorPos();
      this.line += c;
      this.cursor += c.length;
      const newPos = this.getCursorPos();

      if (oldPos.rows < newPos.rows) {
        this[kRefreshLine]();
      } else {
        this[kWriteToOutput](c);
      }
    }
  }

  // The display state at the end of the prompt and line, kept while text
  // is only appended; null where escapes make it depend on the whole text.
  [kEndDisplay]() {
    const cached = this[kEndDisplayCache];
    const columns = this.columns;
    if (cached !== undefined && cached.line === this.line &&
        cached.prompt === this[kPrompt] && cached.columns === columns &&
        cached.tabSize === this.tabSize) {
      return cached.plain ? cached : null;
    }
    const text = this[kPrompt] + this.line;
    const state = {
      offset: 0, rows: 0, line: this.line, prompt: this[kPrompt], columns,
      tabSize: this.tabSize, plain: RegExpPrototypeExec(kEscape, text) === null,
    };
    if (state.plain) advanceDisplay(state, text, columns, this.tabSize);
    this[kEndDisplayCache] = state;
    return state.plain ? state : null;
  }

  async [kTabComplete](lastKeypressWasTab) {
    this.pause();
    const string = StringPrototypeSlice(this.line, 0, this.cursor);
    try {
      const value = await this[kCallCompleter](string);
      // The interface may have closed while the completer ran.
      if (!this.closed) this[kTabCompleter](lastKeypressWasTab, value);
    } catch (err) {
      if (!this.closed) {
        this[kWriteToOutput](`\r\nTab completion error: ${inspect(err)}\r\n`);
        this.prevRows = 0;
        this[kRefreshLine]();
      }
    } finally {
      if (!this.closed) this.resume();
    }
  }

  // Completers take (line, callback) or just (line), answering directly or
  // with a promise; all of them come back here as a promise.
  [kCallCompleter](string) {
    const completer = this.completer;
    if (completer.length === 2) {
      return new Promise((resolve, reject) => {
        FunctionPrototypeCall(completer, this, string, (err, result) => {
          if (err) reject(err);
          else resolve(result);
        });
      });
    }
    return FunctionPrototypeCall(completer, this, string);
  }

  [kTabCompleter](lastKeypressWasTab, value) {
    if (!ArrayIsArray(value)) return;
    const { 0: completions, 1: completeOn = '' } = value;
    if (!ArrayIsArray(completions) || completions.length === 0) {
      return;
    }
    // Reported as a completion error by the caller.
    validateStringArray(completions, 'completions');

    // An empty entry separates groups in the listing; it is no candidate.
    const prefix = commonPrefix(
      ArrayPrototypeFilter(completions, (e) => e !== ''),
    );
    if (StringPrototypeStartsWith(prefix, completeOn) &&
        prefix.length > completeOn.length) {
      this[kInsertString](StringPrototypeSlice(prefix, completeOn.length));
      return;
    } else if (!StringPrototypeStartsWith(completeOn, prefix)) {
      this[kBeforeEdit](this.line, this.cursor);
      this.line = StringPrototypeSlice(this.line, 0,
                                       this.cursor - completeOn.length) +
                  prefix +
                  StringPrototypeSlice(this.line, this.cursor);
      this.cursor = this.cursor - completeOn.length + prefix.length;
      this[kRefreshLine]();
      return;
    }

    if (!lastKeypressWasTab) {
      return;
    }

    // The second tab in a row lists the candidates in columns.
    const completionsWidth = ArrayPrototypeMap(completions,
                                               (e) => getStringWidth(e));
    const width = MathMaxApply(completionsWidth) + 2;
    let maxColumns = MathFloor(this.columns / width) || 1;
    if (maxColumns === Infinity) {
      maxColumns = 1;
    }
    let output = '\r\n';
    let lineIndex = 0;
    let whitespace = 0;
    for (let i = 0; i < completions.length; i++) {
      const completion = completions[i];
      if (completion === '' || lineIndex === maxColumns) {
        output += '\r\n';
        lineIndex = 0;
        whitespace = 0;
      } else {
        output += StringPrototypeRepeat(' ', whitespace);
      }
      if (completion !== '') {
        output += completion;
        whitespace = width - completionsWidth[i];
        lineIndex++;
      } else {
        output += '\r\n';
      }
    }
    if (lineIndex !== 0) {
      output += '\r\n\r\n';
    }
    this[kWriteToOutput](output);
    this.prevRows = 0;
    this[kRefreshLine]();
  }

  [kWordLeft]() {
    if (this.cursor > 0) {
      const reversed = reverseString(
        StringPrototypeSlice(this.line, 0, this.cursor));
      const match = RegExpPrototypeExec(kWordLeftPattern, reversed);
      this[kMoveCursor](-match[0].length);
    }
  }

  [kWordRight]() {
    if (this.cursor < this.line.length) {
      const trailing = StringPrototypeSlice(this.line, this.cursor);
      const match = RegExpPrototypeExec(kWordRightPattern, trailing);
      this[kMoveCursor](match[0].length);
    }
  }

  [kDeleteLeft]() {
    if (this.cursor > 0 && this.line.length > 0) {
      this[kBeforeEdit](this.line, this.cursor);
      const charSize = charLengthLeft(this.line, this.cursor);
      this.line = StringPrototypeSlice(this.line, 0, this.cursor - charSize) +
                  StringPrototypeSlice(this.line, this.cursor);
      this.cursor -= charSize;
      this[kRefreshLine]();
    }
  }

  [kDeleteRight]() {
    if (this.cursor < this.line.length) {
      this[kBeforeEdit](this.line, this.cursor);
      const charSize = charLengthAt(this.line, this.cursor);
      this.line = StringPrototypeSlice(this.line, 0, this.cursor) +
                  StringPrototypeSlice(this.line, this.cursor + charSize);
      this[kRefreshLine]();
    }
  }

  [kDeleteWordLeft]() {
    if (this.cursor > 0) {
      this[kBeforeEdit](this.line, this.cursor);
      let leading = StringPrototypeSlice(this.line, 0, this.cursor);
      const match = RegExpPrototypeExec(kWordLeftPattern, reverseString(leading));
      leading = StringPrototypeSlice(leading, 0,
                                     leading.length - match[0].length);
      this.line = leading + StringPrototypeSlice(this.line, this.cursor);
      this.cursor = leading.length;
      this[kRefreshLine]();
    }
  }

  [kDeleteWordRight]() {
    if (this.cursor < this.line.length) {
      this[kBeforeEdit](this.line, this.cursor);
      const trailing = StringPrototypeSlice(this.line, this.cursor);
      const match = RegExpPrototypeExec(kDeleteWordRightPattern, trailing);
      this.line = StringPrototypeSlice(this.line, 0, this.cursor) +
                  StringPrototypeSlice(trailing, match[0].length);
      this[kRefreshLine]();
    }
  }

  [kDeleteLineLeft]() {
    this[kBeforeEdit](this.line, this.cursor);
    const del = StringPrototypeSlice(this.line, 0, this.cursor);
    this.line = StringPrototypeSlice(this.line, this.cursor);
    this.cursor = 0;
    this[kPushToKillRing](del);
    this[kRefreshLine]();
  }

  [kDeleteLineRight]() {
    this[kBeforeEdit](this.line, this.cursor);
    const del = StringPrototypeSlice(this.line, this.cursor);
    this.line = StringPrototypeSlice(this.line, 0, this.cursor);
    this[kPushToKillRing](del);
    this[kRefreshLine]();
  }

  [kPushToKillRing](del) {
    if (!del || del === this[kKillRing][0]) return;
    ArrayPrototypeUnshift(this[kKillRing], del);
    this[kKillRingCursor] = 0;
    while (this[kKillRing].length > kMaxLengthOfKillRing)
      ArrayPrototypePop(this[kKillRing]);
  }

  [kYank]() {
    if (this[kKillRing].length > 0) {
      this[kYanking] = true;
      this[kInsertString](this[kKillRing][this[kKillRingCursor]]);
    }
  }

  [kYankPop]() {
    if (!this[kYanking]) {
      return;
    }
    if (this[kKillRing].length > 1) {
      const lastYank = this[kKillRing][this[kKillRingCursor]];
      this[kKillRingCursor]++;
      if (this[kKillRingCursor] >= this[kKillRing].length) {
        this[kKillRingCursor] = 0;
      }
      const currentYank = this[kKillRing][this[kKillRingCursor]];
      const head =
            StringPrototypeSlice(this.line, 0, this.cursor - lastYank.length);
      const tail =
            StringPrototypeSlice(this.line, this.cursor);
      this[kBeforeEdit](this.line, this.cursor);
      this.line = head + currentYank + tail;
      this.cursor = head.length + currentYank.length;
      this[kRefreshLine]();
    }
  }

  clearLine() {
    this[kMoveCursor](+Infinity);
    this[kWriteToOutput]('\r\n');
    this.line = '';
    this.cursor = 0;
    this.prevRows = 0;
  }

  [kLine]() {
    const line = this[kAddHistory]();
    this[kUndoStack] = [];
    this[kRedoStack] = [];
    this.clearLine();
    this[kOnLine](line);
  }

  [kPushToUndoStack](text, cursor) {
    if (ArrayPrototypePush(this[kUndoStack], { text, cursor }) >
        kMaxUndoRedoStackSize) {
      ArrayPrototypeShift(this[kUndoStack]);
    }
  }

  // Every edit saves the state before it; a new edit forgets what undo
  // could have redone.
  [kBeforeEdit](oldText, oldCursor) {
    this[kPushToUndoStack](oldText, oldCursor);
    this[kRedoStack] = [];
  }

  [kUndo]() {
    this[kRestoreEdit](this[kUndoStack], this[kRedoStack]);
  }

  [kRedo]() {
    this[kRestoreEdit](this[kRedoStack], this[kUndoStack]);
  }

  // Undo and redo: the newest state of one stack comes back, the current
  // one goes to the other.
  [kRestoreEdit](from, to) {
    if (from.length <= 0) return;
    ArrayPrototypePush(to, { text: this.line, cursor: this.cursor });
    const entry = ArrayPrototypePop(from);
    this.line = entry.text;
    this.cursor = entry.cursor;
    this[kRefreshLine]();
  }

  // Towards newer entries; past the newest the line is the search prefix.
  [kHistoryNext]() {
    if (this.historyIndex >= 0) {
      this[kHistoryStep](-1);
    }
  }

  // Towards older entries; past the oldest the line is the search prefix.
  [kHistoryPrev]() {
    if (this.historyIndex < this.history.length && this.history.length) {
      this[kHistoryStep](+1);
    }
  }

  // Moves to the next entry in the direction (+1 older, -1 newer) that
  // starts with the search prefix and differs from the line.
  [kHistoryStep](direction) {
    this[kBeforeEdit](this.line, this.cursor);
    const search = this[kSubstringSearch] || '';
    const { history } = this;
    let index = this.historyIndex + direction;
    while (
      index >= 0 && index < history.length &&
      (!StringPrototypeStartsWith(history[index], search) ||
        this.line === history[index])
    ) {
      index += direction;
    }
    if (index === -1 || index === history.length) {
      this.line = search;
    } else {
      this.line = history[index];
    }
    this.historyIndex = index;
    this.cursor = this.line.length;
    this[kRefreshLine]();
  }

  // Rows and columns that str takes on screen, from the prompt's start.
  [kGetDisplayPos](str) {
    const col = this.columns;
    const state = { offset: 0, rows: 0 };
    advanceDisplay(state, stripVTControlCharacters(str), col, this.tabSize);
    const cols = state.offset % col;
    return { cols, rows: state.rows + (state.offset - cols) / col };
  }

  getCursorPos() {
    const strBeforeCursor =
      this[kPrompt] + StringPrototypeSlice(this.line, 0, this.cursor);
    return this[kGetDisplayPos](strBeforeCursor);
  }

  // Moves by dx code units, redrawing only when the row changes.
  [kMoveCursor](dx) {
    if (dx === 0) {
      return;
    }
    const oldPos = this.getCursorPos();
    this.cursor += dx;

    if (this.cursor < 0) {
      this.cursor = 0;
    } else if (this.cursor > this.line.length) {
      this.cursor = this.line.length;
    }

    const newPos = this.getCursorPos();

    if (oldPos.rows === newPos.rows) {
      const diffWidth = newPos.cols - oldPos.cols;
      moveCursor(this.output, diffWidth, 0);
    } else {
      this[kRefreshLine]();
    }
  }

  [SymbolAsyncIterator]() {
    if (this[kLineObjectStream] === undefined) {
      this[kLineObjectStream] = new LineQueue(this);
    }
    return new LineIterator(this[kLineObjectStream]);
  }
}

// util.promisify(rl.question): the answer as a promise that an abort signal
// rejects.
Interface.prototype.question[promisify.custom] = function question(query,
                                                                   options) {
  if (options === null || typeof options !== 'object') {
    options = kEmptyObject;
  }
  const { signal } = options;
  if (signal !== undefined) {
    validateAbortSignal(signal, 'options.signal');
    if (signal.aborted) {
      return PromiseReject(
        new AbortError(undefined, { cause: signal.reason }));
    }
  }
  return new Promise((resolve, reject) => {
    let cb = resolve;
    if (signal !== undefined) {
      const onAbort = () => {
        reject(new AbortError(undefined, { cause: signal.reason }));
      };
      signal.addEventListener('abort', onAbort, { once: true });
      cb = (answer) => {
        signal.removeEventListener('abort', onAbort);
        resolve(answer);
      };
    }
    this.question(query, options, cb);
  });
};

// Keys on a full terminal.
function ttyWrite(s, key) {
  const previousKey = this[kPreviousKey];
  key = key || {};
  this[kPreviousKey] = key;

  if (!key.meta || key.name !== 'y') {
    // Only meta-y cycles what was just yanked.
    this[kYanking] = false;
  }

  // Up and down without modifiers search the history by the text left of
  // the cursor; anything else ends the search.
  if ((key.name === 'up' || key.name === 'down') &&
      !key.ctrl && !key.meta && !key.shift) {
    if (this[kSubstringSearch] === null) {
      this[kSubstringSearch] = StringPrototypeSlice(this.line, 0, this.cursor);
    }
  } else if (this[kSubstringSearch] !== null) {
    this[kSubstringSearch] = null;
    if (this.history.length === this.historyIndex) {
      this.historyIndex = -1;
    }
  }

  // Ctrl+_ and Ctrl+^ (0x1F, 0x1E): undo and redo.
  if (typeof key.sequence === 'string') {
    const code = StringPrototypeCodePointAt(key.sequence, 0);
    if (code === 0x1f) {
      this[kUndo]();
      return;
    }
    if (code === 0x1e) {
      this[kRedo]();
      return;
    }
  }

  if (key.name === 'escape') return;

  if (key.ctrl && key.shift) {
    switch (key.name) {
      case 'backspace':
        this[kDeleteLineLeft]();
        break;
      case 'delete':
        this[kDeleteLineRight]();
        break;
    }
  } else if (key.ctrl) {
    switch (key.name) {
      case 'c':
        interrupt(this);
        break;

      case 'h':
        this[kDeleteLeft]();
        break;

      case 'd':
        if (this.cursor === 0 && this.line.length === 0) {
          this.close();
        } else if (this.cursor < this.line.length) {
          this[kDeleteRight]();
        }
        break;

      case 'u':
        this[kDeleteLineLeft]();
        break;

      case 'k':
        this[kDeleteLineRight]();
        break;

      case 'a':
        this[kMoveCursor](-Infinity);
        break;

      case 'e':
        this[kMoveCursor](+Infinity);
        break;

      case 'b':
        this[kMoveCursor](-charLengthLeft(this.line, this.cursor));
        break;

      case 'f':
        this[kMoveCursor](+charLengthAt(this.line, this.cursor));
        break;

      case 'l':
        cursorTo(this.output, 0, 0);
        clearScreenDown(this.output);
        this.prevRows = 0;
        this[kRefreshLine]();
        break;

      case 'n':
        this[kHistoryNext]();
        break;

      case 'p':
        this[kHistoryPrev]();
        break;

      case 'y':
        this[kYank]();
        break;

      case 'z':
        suspend(this);
        break;

      case 'w':
      case 'backspace':
        this[kDeleteWordLeft]();
        break;

      case 'delete':
        this[kDeleteWordRight]();
        break;

      case 'left':
        this[kWordLeft]();
        break;

      case 'right':
        this[kWordRight]();
        break;
    }
  } else if (key.meta) {
    switch (key.name) {
      case 'b':
        this[kWordLeft]();
        break;

      case 'f':
        this[kWordRight]();
        break;

      case 'd':
      case 'delete':
        this[kDeleteWordRight]();
        break;

      case 'backspace':
        this[kDeleteWordLeft]();
        break;

      case 'y':
        this[kYankPop]();
        break;
    }
  } else {
    if (this[kSawReturnAt] && key.name !== 'enter') this[kSawReturnAt] = 0;

    switch (key.name) {
      case 'return':
      case 'enter':
        acceptLineKey(this, key.name);
        break;

      case 'backspace':
        this[kDeleteLeft]();
        break;

      case 'delete':
        this[kDeleteRight]();
        break;

      case 'left':
        this[kMoveCursor](-charLengthLeft(this.line, this.cursor));
        break;

      case 'right':
        this[kMoveCursor](+charLengthAt(this.line, this.cursor));
        break;

      case 'home':
        this[kMoveCursor](-Infinity);
        break;

      case 'end':
        this[kMoveCursor](+Infinity);
        break;

      case 'up':
        this[kHistoryPrev]();
        break;

      case 'down':
        this[kHistoryNext]();
        break;

      case 'tab':
        if (typeof this.completer === 'function' && this.isCompletionEnabled) {
          const lastKeypressWasTab =
            previousKey !== null && previousKey.name === 'tab';
          this[kTabComplete](lastKeypressWasTab);
          break;
        }
      // Without completion a tab is text.
      // falls through
      default:
        insertText(this, s);
    }
  }
}

// Ctrl+C: the program's SIGINT listeners decide; without any it closes.
function interrupt(iface) {
  if (iface.listenerCount('SIGINT') > 0) {
    iface.emit('SIGINT');
  } else {
    iface.close();
  }
}

// Return accepts the line; so does a line feed, unless it is the LF of a
// CR LF whose CR was just accepted.
function acceptLineKey(iface, name) {
  if (name === 'return') {
    iface[kSawReturnAt] = DateNow();
    iface[kLine]();
    return;
  }
  if (iface[kSawReturnAt] === 0 ||
      DateNow() - iface[kSawReturnAt] > iface.crlfDelay) {
    iface[kLine]();
  }
  iface[kSawReturnAt] = 0;
}

// Typed or pasted text; line endings inside it accept line after line.
function insertText(iface, s) {
  if (typeof s !== 'string' || !s) return;
  lineEnding.lastIndex = 0;
  let nextMatch;
  let lastIndex = 0;
  while ((nextMatch = RegExpPrototypeExec(lineEnding, s)) !== null) {
    iface[kInsertString](StringPrototypeSlice(s, lastIndex, nextMatch.index));
    ({ lastIndex } = lineEnding);
    iface[kLine]();
    // A line listener may have used the shared pattern meanwhile.
    lineEnding.lastIndex = lastIndex;
  }
  if (lastIndex < s.length)
    iface[kInsertString](StringPrototypeSlice(s, lastIndex));
}

// Ctrl+Z: leave the terminal to the shell until the process is continued.
function suspend(iface) {
  if (iface.listenerCount('SIGTSTP') > 0) {
    iface.emit('SIGTSTP');
    return;
  }
  process.once('SIGCONT', () => {
    if (!iface.closed) {
      // Re-arm the input after the stop, then tell the user.
      if (!iface.paused) {
        iface.pause();
        iface.resume();
      }
      iface.emit('SIGCONT');
      iface[kSetRawMode](true);
      iface[kRefreshLine]();
    }
  });
  iface[kSetRawMode](false);
  process.kill(process.pid, 'SIGTSTP');
}

// Keys on a terminal that cannot move the cursor ("TERM" is "dumb").
function ttyWriteDumb(s, key) {
  key = key || {};

  if (key.name === 'escape') return;

  if (this[kSawReturnAt] && key.name !== 'enter')
    this[kSawReturnAt] = 0;

  if (key.ctrl) {
    if (key.name === 'c') {
      interrupt(this);
      return;
    } else if (key.name === 'd') {
      this.close();
      return;
    }
  }

  switch (key.name) {
    case 'return':
    case 'enter':
      acceptLineKey(this, key.name);
      break;

    default:
      if (typeof s === 'string' && s) {
        this.line += s;
        this.cursor += s.length;
        this[kWriteToOutput](s);
      }
  }
}

module.exports = {
  Interface,
  InterfaceConstructor,
  kAddHistory,
  kBeforeEdit,
  kDecoder,
  kDeleteLeft,
  kDeleteLineLeft,
  kDeleteLineRight,
  kDeleteRight,
  kDeleteWordLeft,
  kDeleteWordRight,
  kGetDisplayPos,
  kHistoryNext,
  kHistoryPrev,
  kInsertString,
  kKillRing,
  kKillRingCursor,
  kLine,
  kLine_buffer,
  kMoveCursor,
  kNormalWrite,
  kOldPrompt,
  kOnLine,
  kPreviousKey,
  kPrompt,
  kQuestion,
  kQuestionCallback,
  kQuestionCancel,
  kRedo,
  kRedoStack,
  kRefreshLine,
  kSawKeyPress,
  kSawReturnAt,
  kSetRawMode,
  kSubstringSearch,
  kTabComplete,
  kTabCompleter,
  kTtyWrite,
  kUndo,
  kUndoStack,
  kWordLeft,
  kWordRight,
  kWriteToOutput,
  kYank,
  kYanking,
  kYankPop,
};
