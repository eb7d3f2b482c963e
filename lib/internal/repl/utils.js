'use strict';

// The REPL's interactive help: the check for input that more lines may
// finish, the grey previews while typing, and the incremental history search.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  Boolean,
  FunctionPrototypeBind,
  MathMin,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeTrim,
  SyntaxError,
  SyntaxErrorPrototype,
  Symbol,
} = primordials;

const {
  ERR_INSPECTOR_NOT_AVAILABLE,
} = require('internal/errors').codes;
const {
  commonPrefix,
  kSubstringSearch,
} = require('internal/readline/utils');
const {
  clearLine,
  clearScreenDown,
  cursorTo,
  moveCursor,
} = require('internal/readline/callbacks');
const {
  kGetDisplayPos,
  kRefreshLine,
  kInsertString,
  kTabCompleter,
} = require('internal/readline/interface');
const {
  getStringWidth,
  inspect,
} = require('internal/util/inspect');
const { sendInspectorCommand } = require('internal/util/inspector');

let acorn;
function lazyAcorn() {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  return acorn;
}

const kStandaloneREPL = Symbol('kStandaloneREPL');
const kContextId = Symbol('contextId');

// Input that more lines could still make valid; `err` is the SyntaxError.
function Recoverable(err) {
  this.err = err;
}
ObjectSetPrototypeOf(Recoverable.prototype, SyntaxErrorPrototype);
ObjectSetPrototypeOf(Recoverable, SyntaxError);

// A string token left open by a backslash and a line terminator continues on
// the next line; one cut by a bare line break does not.
const kContinuedString = /\\(?:\r\n?|\n|\u2028|\u2029)$/;
let RecoverableParser;
let sawRecoverableEnd = false;

function getRecoverableParser() {
  if (RecoverableParser !== undefined) return RecoverableParser;
  const { Parser, tokTypes } = lazyAcorn();
  RecoverableParser = Parser.extend((Base) => class extends Base {
    nextToken() {
      super.nextToken();
      // An error at or after the end of input is one more text can mend.
      if (this.type === tokTypes.eof) sawRecoverableEnd = true;
    }
    raise(pos, message) {
      if (message === 'Unterminated template' ||
          message === 'Unterminated comment') {
        sawRecoverableEnd = true;
      } else if (message === 'Unterminated string constant') {
        const token = StringPrototypeSlice(this.input, this.start, this.pos);
        if (RegExpPrototypeExec(kContinuedString, token) !== null)
          sawRecoverableEnd = true;
      }
      super.raise(pos, message);
    }
  });
  return RecoverableParser;
}

function isRecoverableError(error, code) {
  // Input that starts like an object literal is also tried as an expression.
  if (RegExpPrototypeExec(/^\s*\{/, code) !== null &&
      isRecoverableError(error, `(${code}`)) {
    return true;
  }
  const parser = getRecoverableParser();
  sawRecoverableEnd = false;
  try {
    parser.parse(code, { ecmaVersion: 'latest' });
  } catch {
    return sawRecoverableEnd;
  }
  // The engine refused what the parser takes: more text will not help.
  return false;
}

function isDumbTerminal() {
  return process.env.TERM === 'dumb';
}

// The text of one property value of an inspector preview.
function previewPropertyText(property) {
  if (property.type === 'string') return inspect(property.value);
  return property.value ?? property.type;
}

// The shown text of an evaluation result: primitives as the REPL prints
// them, objects from the inspector's preview (their first properties), so
// that showing them runs none of the object's own code.
function previewText(result) {
  if (result.type === 'undefined') return 'undefined';
  if ('value' in result) return inspect(result.value, { depth: 1 });
  if (result.unserializableValue !== undefined)
    return result.unserializableValue;
  const preview = result.preview;
  if (result.type !== 'object' || preview === undefined ||
      result.subtype === 'error') {
    return result.description;
  }
  const parts = [];
  for (const property of preview.properties) {
    const text = previewPropertyText(property);
    ArrayPrototypePush(parts, result.subtype === 'array' ?
      text : `${property.name}: ${text}`);
  }
  if (preview.overflow) ArrayPrototypePush(parts, '...');
  if (result.subtype === 'array') {
    const prefix = result.description === `Array(${parts.length})` ?
      '' : `${result.description} `;
    return parts.length === 0 ? `${prefix}[]` :
      `${prefix}[ ${ArrayPrototypeJoin(parts, ', ')} ]`;
  }
  const prefix = result.className === 'Object' ? '' : `${result.className} `;
  return parts.length === 0 ? `${prefix}{}` :
    `${prefix}{ ${ArrayPrototypeJoin(parts, ', ')} }`;
}

// Input value previews come from an evaluation the inspector refuses to
// let change anything; input that would is not previewed.
function evaluateForPreview(repl, code, callback) {
  sendInspectorCommand((session) => {
    let answer;
    session.post('Runtime.evaluate', {
      expression: code,
      throwOnSideEffect: true,
      timeout: 333,
      generatePreview: true,
      objectGroup: 'repl-preview',
      contextId: repl[kContextId],
    }, (error, reply) => {
      if (error) {
        answer = [error];
      } else if (reply.exceptionDetails) {
        answer = [null, undefined];
      } else {
        answer = [null, previewText(reply.result)];
      }
    });
    session.post('Runtime.releaseObjectGroup', { objectGroup: 'repl-preview' });
    if (answer === undefined) answer = [new ERR_INSPECTOR_NOT_AVAILABLE()];
    callback(answer[0], answer[1]);
  }, () => callback(new ERR_INSPECTOR_NOT_AVAILABLE()));
}

function setupPreview(repl, contextSymbol, bufferSymbol, active) {
  const noPreview = {
    showPreview() {},
    clearPreview() {},
  };
  if (!active || isDumbTerminal()) return noPreview;

  let inputPreview = null;
  let lastInputPreview = '';
  let previewCompletionCounter = 0;
  let completionPreview = null;
  let escaped = null;

  function getPreviewPos() {
    const displayPos = repl[kGetDisplayPos](`${repl.getPrompt()}${repl.line}`);
    const cursorPos = repl.line.length !== repl.cursor ?
      repl.getCursorPos() :
      displayPos;
    return { displayPos, cursorPos };
  }

  function isCursorAtInputEnd() {
    const { cursorPos, displayPos } = getPreviewPos();
    return cursorPos.rows === displayPos.rows &&
           cursorPos.cols === displayPos.cols;
  }

  const clearPreview = (key) => {
    if (inputPreview !== null) {
      const { displayPos, cursorPos } = getPreviewPos();
      const rows = displayPos.rows - cursorPos.rows + 1;
      moveCursor(repl.output, 0, rows);
      clearLine(repl.output);
      moveCursor(repl.output, 0, -rows);
      lastInputPreview = inputPreview;
      inputPreview = null;
    }
    // A line change forgets that its suggestion was escaped.
    if (escaped !== null && escaped !== repl.line) escaped = null;
    if (completionPreview === null) return;
    const plainKey = key !== undefined && !key.ctrl && !key.shift;
    if (plainKey && key.meta && key.name === 'escape') escaped = repl.line;
    // Return takes the suggestion over, and so does moving right past the
    // end of the line.
    const insert = plainKey && !key.meta && escaped !== repl.line &&
      (key.name === 'return' || key.name === 'enter' || key.name === 'right') &&
      isCursorAtInputEnd();
    const move = repl.line.length !== repl.cursor;
    let pos, rows;
    if (move) {
      pos = getPreviewPos();
      cursorTo(repl.output, pos.displayPos.cols);
      rows = pos.displayPos.rows - pos.cursorPos.rows;
      moveCursor(repl.output, 0, rows);
    }
    const totalLine = `${repl.getPrompt()}${repl.line}${completionPreview}`;
    if (repl[kGetDisplayPos](totalLine).rows === 0) {
      clearLine(repl.output, 1);
    } else {
      clearScreenDown(repl.output);
    }
    if (move) {
      cursorTo(repl.output, pos.cursorPos.cols);
      moveCursor(repl.output, 0, -rows);
    }
    const suffix = completionPreview;
    completionPreview = null;
    // Shown text is erased first: without colours it is not the suffix.
    if (insert) repl[kInsertString](suffix);
  };

  function showCompletionPreview(line) {
    previewCompletionCounter++;
    const count = previewCompletionCounter;
    const onCompletions = (error, data) => {
      if (count !== previewCompletionCounter) return;
      if (error) return;
      // Tab may have completed the line while the completer ran: a suffix
      // for the old line would be drawn, and inserted by Return, twice.
      if (repl.line !== line || repl.cursor !== line.length) return;
      if (!data || !data[0] || data[0].length === 0) {
        return;
      }
      const { 0: rawCompletions, 1: completeOn } = data;
      const completions = ArrayPrototypeFilter(rawCompletions, Boolean);
      const prefix = commonPrefix(completions);
      if (prefix.length <= completeOn.length) return;
      const suffix = StringPrototypeSlice(prefix, completeOn.length);
      completionPreview = suffix;
      const result = repl.useColors ?
        `\u001b[90m${suffix}\u001b[39m` :
        ` // ${suffix}`;
      const { cursorPos, displayPos } = getPreviewPos();
      if (repl.line.length !== repl.cursor) {
        cursorTo(repl.output, displayPos.cols);
        moveCursor(repl.output, 0, displayPos.rows - cursorPos.rows);
      }
      repl.output.write(result);
      cursorTo(repl.output, cursorPos.cols);
      const totalLine = `${repl.getPrompt()}${repl.line}${suffix}`;
      const newPos = repl[kGetDisplayPos](totalLine);
      const rows = newPos.rows - cursorPos.rows - (newPos.cols === 0 ? 1 : 0);
      moveCursor(repl.output, 0, -rows);
    };
    try {
      repl.completer(line, onCompletions);
    } catch {
      // A failing completer shows no preview; Tab reports its error.
    }
  }

  function writeInputPreview(text) {
    const { displayPos, cursorPos } = getPreviewPos();
    const maxColumns = MathMin(repl.columns, 250);
    // Cut at the first line break and at the width of the terminal.
    const lineBreak = StringPrototypeIndexOf(text, '\n');
    if (lineBreak !== -1) text = StringPrototypeSlice(text, 0, lineBreak);
    if (getStringWidth(text) > maxColumns) {
      const keep = maxColumns - 4 - (repl.useColors ? 0 : 3);
      let width = 0;
      let end = 0;
      for (const ch of text) {
        width += getStringWidth(ch);
        if (width > keep) break;
        end += ch.length;
      }
      text = `${StringPrototypeSlice(text, 0, end)}...`;
    }
    inputPreview = text;
    const result = repl.useColors ?
      `\u001b[90m${text}\u001b[39m` :
      `// ${text}`;
    // To the input's last row; the line break then opens the row below,
    // scrolling when the input is on the screen's last row.
    const rows = displayPos.rows - cursorPos.rows;
    moveCursor(repl.output, 0, rows);
    repl.output.write(`\n${result}`);
    cursorTo(repl.output, cursorPos.cols);
    moveCursor(repl.output, 0, -rows - 1);
  }

  const showPreview = (showCompletion = true) => {
    if (inputPreview !== null || completionPreview !== null ||
        !repl.isCompletionEnabled) {
      return;
    }
    const line = StringPrototypeTrim(repl.line);
    if (line === '') return;
    if (showCompletion && repl.line.length === repl.cursor)
      showCompletionPreview(repl.line);
    if (repl[bufferSymbol]) return;

    const wrapped = StringPrototypeStartsWith(line, '{') &&
      RegExpPrototypeExec(/;\s*$/, line) === null;
    const shownFor = repl.line;
    evaluateForPreview(repl, wrapped ? `(${line})` : line, (error, preview) => {
      // A failed preview shows nothing.
      if (error) return;
      if (preview === undefined || repl.line !== shownFor) return;
      if (preview === line && lastInputPreview === preview) return;
      if (preview === 'undefined' && (!repl.useColors || repl.ignoreUndefined))
        return;
      writeInputPreview(preview);
    });
  };

  // Redrawing the line drops the previews and shows them afresh.
  const originalRefreshLine = FunctionPrototypeBind(repl[kRefreshLine], repl);
  repl[kRefreshLine] = () => {
    inputPreview = null;
    completionPreview = null;
    originalRefreshLine();
    showPreview();
  };

  // Tab changes the line: the preview of the old one goes, unshown, and
  // none still being computed for it may appear.
  const originalTabCompleter = FunctionPrototypeBind(repl[kTabCompleter], repl);
  repl[kTabCompleter] = (lastKeypressWasTab, value) => {
    const before = repl.line;
    previewCompletionCounter++;
    clearPreview();
    originalTabCompleter(lastKeypressWasTab, value);
    if (repl.line !== before) showPreview();
  };

  // Clearing the line (Ctrl+C) never takes a completion over.
  const originalClearLine = FunctionPrototypeBind(repl.clearLine, repl);
  repl.clearLine = () => {
    clearPreview();
    originalClearLine();
  };

  return { showPreview, clearPreview };
}

function setupReverseSearch(repl) {
  if (isDumbTerminal()) {
    return { reverseSearch() { return false; } };
  }

  const labels = {
    r: 'bck-i-search: ',
    s: 'fwd-i-search: ',
  };
  // Entries already shown in this direction are skipped, so that a repeated
  // line is offered once.
  const alreadyMatched = new SafeSet();
  let isInReverseSearch = false;
  let dir = 'r';
  let input = '';
  let historyIndex = -1;
  // Position of the hit inside history[historyIndex]; -1 before any.
  let hit = -1;
  let matchIndex = -1;
  // Row of the terminal cursor below the prompt's first row.
  let cursorRow = 0;

  function stripUnderline(text) {
    return StringPrototypeReplaceAll(
      StringPrototypeReplaceAll(text, '\x1B[4m', ''), '\x1B[24m', '');
  }

  function print(shownLine, label, pos) {
    const { output } = repl;
    const prompt = repl.getPrompt();
    moveCursor(output, 0, -cursorRow);
    cursorTo(output, 0);
    clearScreenDown(output);
    output.write(`${prompt}${shownLine}\n${label}`);
    const plain = stripUnderline(shownLine);
    const end = repl[kGetDisplayPos](`${prompt}${plain}`);
    const labelEnd = repl[kGetDisplayPos](label);
    const at = repl[kGetDisplayPos](
      `${prompt}${StringPrototypeSlice(plain, 0, pos)}`);
    moveCursor(output, 0, at.rows - (end.rows + 1 + labelEnd.rows));
    cursorTo(output, at.cols);
    cursorRow = at.rows;
  }

  function printCurrent(label) {
    print(repl.line, label, repl.cursor);
  }

  // Looks for the next hit from the current one on, in the direction.
  function search() {
    if (input === '') {
      printCurrent(`${labels[dir]}_`);
      return;
    }
    const step = dir === 'r' ? 1 : -1;
    let index = historyIndex < 0 ? (dir === 'r' ? 0 : -1) : historyIndex;
    let from = hit;
    while (index >= 0 && index < repl.history.length) {
      const entry = repl.history[index];
      let pos = -1;
      if (from !== -1) {
        // Further hits in the entry shown now.
        pos = dir === 'r' ?
          (from === 0 ? -1 : StringPrototypeLastIndexOf(entry, input, from - 1)) :
          StringPrototypeIndexOf(entry, input, from + 1);
      } else if (!alreadyMatched.has(entry)) {
        pos = dir === 'r' ?
          StringPrototypeLastIndexOf(entry, input) :
          StringPrototypeIndexOf(entry, input);
      }
      if (pos !== -1) {
        historyIndex = index;
        hit = pos;
        matchIndex = index;
        alreadyMatched.add(entry);
        const shown = repl.useColors ?
          `${StringPrototypeSlice(entry, 0, pos)}\x1B[4m${input}\x1B[24m` +
            StringPrototypeSlice(entry, pos + input.length) :
          entry;
        print(shown, `${labels[dir]}${input}_`, pos);
        return;
      }
      index += step;
      from = -1;
    }
    printCurrent(`failed-${labels[dir]}${input}_`);
  }

  function start(direction) {
    isInReverseSearch = true;
    dir = direction;
    input = '';
    historyIndex = repl.historyIndex;
    hit = -1;
    matchIndex = -1;
    alreadyMatched.clear();
    cursorRow = repl.getCursorPos().rows;
    search();
  }

  function end(takeMatch) {
    isInReverseSearch = false;
    if (takeMatch && matchIndex !== -1) {
      repl.line = repl.history[matchIndex];
      repl.cursor = hit;
      repl.historyIndex = matchIndex;
      repl[kSubstringSearch] = null;
    }
    // Redraw from the prompt's first row; the label line goes with it.
    moveCursor(repl.output, 0, -cursorRow);
    repl.prevRows = 0;
    repl[kRefreshLine]();
    alreadyMatched.clear();
  }

  function reverseSearch(string, key) {
    if (!isInReverseSearch) {
      if (key.ctrl && !key.meta && labels[key.name] !== undefined) {
        start(key.name);
        return true;
      }
      return false;
    }

    if (key.ctrl && labels[key.name] !== undefined) {
      if (dir !== key.name) {
        dir = key.name;
        alreadyMatched.clear();
        if (matchIndex !== -1) alreadyMatched.add(repl.history[matchIndex]);
      }
      search();
      return true;
    }

    if (key.name === 'backspace' ||
        (key.ctrl && (key.name === 'h' || key.name === 'w'))) {
      input = StringPrototypeSlice(input, 0, -1);
      historyIndex = repl.historyIndex;
      hit = -1;
      matchIndex = -1;
      alreadyMatched.clear();
      search();
      return true;
    }

    if ((key.ctrl && key.name === 'c') || key.name === 'escape') {
      end(false);
      return true;
    }

    if (key.ctrl || key.meta || key.name === 'return' ||
        key.name === 'enter' || typeof string !== 'string' || string === '') {
      end(true);
      return false;
    }

    // A longer text may still match where the shorter one did.
    input += string;
    if (matchIndex !== -1) {
      historyIndex = matchIndex;
      alreadyMatched.delete(repl.history[matchIndex]);
    }
    hit = -1;
    search();
    return true;
  }

  return { reverseSearch };
}

module.exports = {
  Recoverable,
  isRecoverableError,
  kContextId,
  kStandaloneREPL,
  setupPreview,
  setupReverseSearch,
};

