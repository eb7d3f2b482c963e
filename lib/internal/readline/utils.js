'use strict';

// Terminal control sequences, code-point stepping over UTF-16 text and the
// key decoder that turns terminal input into keypress events.

const {
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  RegExpPrototypeExec,
  StringFromCharCode,
  StringPrototypeCharCodeAt,
  StringPrototypeCodePointAt,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const kUTF16SurrogateThreshold = 0x10000; // 2 ** 16
const kEscape = '\x1b';
const kSubstringSearch = Symbol('kSubstringSearch');
const kSawKeyPress = Symbol('kSawKeyPress');

// CSI`${n}G` builds "ESC [ n G".
function CSI(strings, ...args) {
  let ret = `${kEscape}[`;
  for (let n = 0; n < strings.length; n++) {
    ret += strings[n];
    if (n < args.length)
      ret += args[n];
  }
  return ret;
}

CSI.kEscape = kEscape;
CSI.kClearToLineBeginning = CSI`1K`;
CSI.kClearToLineEnd = CSI`0K`;
CSI.kClearLine = CSI`2K`;
CSI.kClearScreenDown = CSI`0J`;

// The sequence that moves the cursor by dx columns and dy rows.
function moveCursorSequence(dx, dy) {
  let data = '';
  if (dx < 0) {
    data += CSI`${-dx}D`;
  } else if (dx > 0) {
    data += CSI`${dx}C`;
  }
  if (dy < 0) {
    data += CSI`${-dy}A`;
  } else if (dy > 0) {
    data += CSI`${dy}B`;
  }
  return data;
}

// Code units taken by the character that ends just before index i.
function charLengthLeft(str, i) {
  if (i <= 0)
    return 0;
  if ((i > 1 &&
      StringPrototypeCodePointAt(str, i - 2) >= kUTF16SurrogateThreshold) ||
      StringPrototypeCodePointAt(str, i - 1) >= kUTF16SurrogateThreshold) {
    return 2;
  }
  return 1;
}

// Code units taken by the character that starts at index i.
function charLengthAt(str, i) {
  if (str.length <= i) {
    // Past the end a step still moves by one, so callers need no guard.
    return 1;
  }
  return StringPrototypeCodePointAt(str, i) >= kUTF16SurrogateThreshold ? 2 : 1;
}

// Key names by escape code. Codes that carry shift or ctrl in the code
// itself (rxvt's lower-case letters, "$" and "^" endings) set that flag.
const keyNames = { __proto__: null };
const keyShift = { __proto__: null };
const keyCtrl = { __proto__: null };
{
  const plain = [
    ['f1', '[P', 'OP', '[11~', '[[A'],
    ['f2', '[Q', 'OQ', '[12~', '[[B'],
    ['f3', '[R', 'OR', '[13~', '[[C'],
    ['f4', '[S', 'OS', '[14~', '[[D'],
    ['f5', '[[E', '[15~'],
    ['f6', '[17~'], ['f7', '[18~'], ['f8', '[19~'], ['f9', '[20~'],
    ['f10', '[21~'], ['f11', '[23~'], ['f12', '[24~'],
    ['up', '[A', 'OA'], ['down', '[B', 'OB'],
    ['right', '[C', 'OC'], ['left', '[D', 'OD'],
    ['clear', '[E', 'OE'],
    ['end', '[F', 'OF', '[4~', '[8~'],
    ['home', '[H', 'OH', '[1~', '[7~'],
    ['insert', '[2~'], ['delete', '[3~'],
    ['pageup', '[5~', '[[5~'], ['pagedown', '[6~', '[[6~'],
  ];
  const shifted = [
    ['up', '[a'], ['down', '[b'], ['right', '[c'], ['left', '[d'],
    ['clear', '[e'], ['insert', '[2$'], ['delete', '[3$'],
    ['pageup', '[5$'], ['pagedown', '[6$'], ['home', '[7$'], ['end', '[8$'],
    ['tab', '[Z'],
  ];
  const ctrled = [
    ['up', 'Oa'], ['down', 'Ob'], ['right', 'Oc'], ['left', 'Od'],
    ['clear', 'Oe'], ['insert', '[2^'], ['delete', '[3^'],
    ['pageup', '[5^'], ['pagedown', '[6^'], ['home', '[7^'], ['end', '[8^'],
  ];
  // Index loops: the table is built when a program first asks for
  // readline, after it may have replaced the array iterator.
  const groups = [[plain, null], [shifted, keyShift], [ctrled, keyCtrl]];
  for (let g = 0; g < groups.length; g++) {
    const { 0: rows, 1: flags } = groups[g];
    for (let r = 0; r < rows.length; r++) {
      const row = rows[r];
      for (let c = 1; c < row.length; c++) {
        keyNames[row[c]] = row[0];
        if (flags !== null)
          flags[row[c]] = true;
      }
    }
  }
}

const kDigitsTilde = /^(\d\d?)(;(\d))?([~^$])$/;
const kModifiedLetter = /^((\d;)?(\d))?([A-Za-z])$/;
const kAlphanumeric = /^[0-9A-Za-z]$/;

function isDigit(ch) {
  return ch >= '0' && ch <= '9';
}

/**
 * The key decoder: a generator fed one character (code point) at a time,
 * or '' to flush a pending escape. It emits "keypress" on the stream.
 *
 * Escape sequences: ESC O [digit] letter (SS3) and ESC [ [[] digits
 * [; digit] final (CSI); the digit after ";" (or after O) is the modifier
 * plus one, whose bits are shift (1), meta (2, 8) and ctrl (4).
 */
function* emitKeys(stream) {
  while (true) {
    let ch = yield;
    let s = ch;
    let escaped = false;
    const key = {
      sequence: null,
      name: undefined,
      ctrl: false,
      meta: false,
      shift: false,
    };

    if (ch === kEscape) {
      escaped = true;
      s += (ch = yield);
      // Two escapes count as one (meta sent as an escape prefix).
      if (ch === kEscape)
        s += (ch = yield);
    }

    if (escaped && (ch === 'O' || ch === '[')) {
      let code = ch;
      let modifier = 0;

      if (ch === 'O') {
        s += (ch = yield);
        if (isDigit(ch)) {
          modifier = (ch >> 0) - 1;
          s += (ch = yield);
        }
        code += ch;
      } else {
        s += (ch = yield);
        if (ch === '[') {
          code += ch;
          s += (ch = yield);
        }
        const cmdStart = s.length - 1;
        if (isDigit(ch)) {
          s += (ch = yield);
          if (isDigit(ch))
            s += (ch = yield);
        }
        if (ch === ';') {
          s += (ch = yield);
          if (isDigit(ch))
            s += yield;
        }
        const cmd = StringPrototypeSlice(s, cmdStart);
        let match;
        if ((match = RegExpPrototypeExec(kDigitsTilde, cmd)) !== null) {
          code += match[1] + match[4];
          modifier = (match[3] || 1) - 1;
        } else if ((match = RegExpPrototypeExec(kModifiedLetter, cmd)) !== null) {
          code += match[4];
          modifier = (match[3] || 1) - 1;
        } else {
          code += cmd;
        }
      }

      key.ctrl = !!(modifier & 4);
      key.meta = !!(modifier & 10);
      key.shift = !!(modifier & 1);
      key.code = code;
      key.name = keyNames[code];
      if (keyShift[code] === true)
        key.shift = true;
      if (keyCtrl[code] === true)
        key.ctrl = true;
      if (key.name === undefined)
        key.name = 'undefined';
    } else if (ch === '\r') {
      key.name = 'return';
      key.meta = escaped;
    } else if (ch === '\n') {
      key.name = 'enter';
      key.meta = escaped;
    } else if (ch === '\t') {
      key.name = 'tab';
      key.meta = escaped;
    } else if (ch === '\b' || ch === '\x7f') {
      key.name = 'backspace';
      key.meta = escaped;
    } else if (ch === kEscape) {
      key.name = 'escape';
      key.meta = escaped;
    } else if (ch === ' ') {
      key.name = 'space';
      key.meta = escaped;
    } else if (!escaped && ch <= '\x1a' && ch !== '') {
      // Ctrl plus a letter: 0x01 is ctrl+a.
      key.name = StringFromCharCode(
        StringPrototypeCharCodeAt(ch) + StringPrototypeCharCodeAt('a') - 1);
      key.ctrl = true;
    } else if (RegExpPrototypeExec(kAlphanumeric, ch) !== null) {
      key.name = StringPrototypeToLowerCase(ch);
      key.shift = ch !== key.name;
      key.meta = escaped;
    } else if (escaped) {
      // An escape followed by nothing (the timeout fired) is the escape
      // key itself; followed by another character it is meta plus that.
      key.name = ch.length ? undefined : 'escape';
      key.meta = true;
    }

    key.sequence = s;

    if (s.length !== 0 && (key.name !== undefined || escaped)) {
      stream.emit('keypress', escaped ? undefined : s, key);
    } else if (charLengthAt(s, 0) === s.length) {
      stream.emit('keypress', s, key);
    }
  }
}

// The longest prefix that all the strings share.
function commonPrefix(strings) {
  if (strings.length === 0)
    return '';
  if (strings.length === 1)
    return strings[0];
  const sorted = ArrayPrototypeSort(ArrayPrototypeSlice(strings));
  const min = sorted[0];
  const max = sorted[sorted.length - 1];
  for (let i = 0; i < min.length; i++) {
    if (min[i] !== max[i])
      return StringPrototypeSlice(min, 0, i);
  }
  return min;
}

module.exports = {
  charLengthAt,
  charLengthLeft,
  commonPrefix,
  emitKeys,
  kSawKeyPress,
  kSubstringSearch,
  moveCursorSequence,
  CSI,
};
