'use strict';

// Finds the names a CommonJS file exports, and the modules it re-exports,
// from its text alone, without running it. The compiled build
// (internal/deps/tarsel/dist/lexer, over tarsel/src/lexer.c) follows exactly
// the same rules and stops at the same positions: change both together.

const { ERR_INVALID_ARG_TYPE } = require('internal/errors').codes;

// Nesting of ( { and ${ is capped so that the fixed stacks of the compiled
// build are never overrun; both builds stop with the same error.
const kMaxDepth = 1024;

const openTokenPosStack = new Int32Array(kMaxDepth);
const openClassPosStack = new Uint8Array(kMaxDepth);
const templateStack = new Int32Array(kMaxDepth);

let source = '';
let name = '@';
let pos = 0;
let end = 0;
let openTokenDepth = 0;
let nextBraceIsClass = false;
let templateDepth = -1;
let templateStackDepth = 0;
let lastTokenPos = -1;
let lastSlashWasDivision = false;
let starExportMap = null;
let lastStarExportSpecifier;
let _exports = null;
let unsafeGetters = null;
let reexports = null;

// What a require('x') call found by tryParseRequire is for.
const kImport = 0;
const kExportAssign = 1;
const kExportStar = 2;

const kExpressionKeywords = [
  'case', 'debugger', 'delete', 'do', 'else', 'in', 'instanceof', 'new',
  'return', 'throw', 'typeof', 'void', 'yield', 'await',
];

function resetState(src, sourceName) {
  source = src;
  name = sourceName;
  pos = -1;
  end = src.length;
  openTokenDepth = 0;
  nextBraceIsClass = false;
  templateDepth = -1;
  templateStackDepth = 0;
  lastTokenPos = -1;
  lastSlashWasDivision = false;
  starExportMap = { __proto__: null };
  lastStarExportSpecifier = undefined;
  _exports = new Set();
  unsafeGetters = new Set();
  reexports = new Set();
}

function parse(src, sourceName = '@') {
  if (typeof src !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('source', 'string', src);
  }
  resetState(src, `${sourceName}`);
  try {
    parseSource();
    const exports = [];
    for (const e of _exports) {
      if (e !== undefined && !unsafeGetters.has(e)) exports.push(e);
    }
    const reexportList = [];
    for (const r of reexports) {
      if (r !== undefined) reexportList.push(r);
    }
    return { exports, reexports: reexportList };
  } finally {
    resetState('', '@');
  }
}

function init() {
  return Promise.resolve();
}

function addExport(exportName) {
  _exports.add(exportName);
}

function parseSource() {
  if (source.charCodeAt(0) === 35 /* # */ && source.charCodeAt(1) === 33 /* ! */) {
    pos = 2;
    while (pos < end && !isBr(source.charCodeAt(pos))) pos++;
  }
  while (++pos < end) {
    const ch = source.charCodeAt(pos);
    if (ch === 32 || (ch < 14 && ch > 8)) continue;

    if (openTokenDepth === 0) {
      switch (ch) {
        case 105: /* i */
          if (source.startsWith('mport', pos + 1) && keywordStart(pos)) {
            throwIfImportStatement();
          }
          lastTokenPos = pos;
          continue;
        case 114: { /* r */
          const startPos = pos;
          if (tryParseRequire(kImport) && keywordStart(startPos)) {
            tryBacktrackAddStarExportBinding(startPos - 1);
          }
          lastTokenPos = pos;
          continue;
        }
        case 95: /* _ */
          if (source.startsWith('interopRequireWildcard', pos + 1) &&
              (keywordStart(pos) || source.charCodeAt(pos - 1) === 46)) {
            const startPos = pos;
            pos += 23;
            if (source.charCodeAt(pos) === 40 /* ( */) {
              openLevel(false);
              if (source.charCodeAt(pos + 1) === 114 /* r */) {
                pos++;
                if (tryParseRequire(kImport)) {
                  if (keywordStart(startPos)) tryBacktrackAddStarExportBinding(startPos - 1);
                } else {
                  pos--;
                }
              }
            } else {
              pos--;
            }
          } else if (source.startsWith('_export', pos + 1) &&
                     (keywordStart(pos) || source.charCodeAt(pos - 1) === 46)) {
            pos += 8;
            if (source.startsWith('Star', pos)) pos += 4;
            if (source.charCodeAt(pos) === 40 /* ( */) {
              openLevel(false);
              if (source.charCodeAt(pos + 1) === 114 /* r */) {
                pos++;
                if (!tryParseRequire(kExportStar)) pos--;
              }
            } else {
              pos--;
            }
          }
          lastTokenPos = pos;
          continue;
      }
    }

    switch (ch) {
      case 101: /* e */
        if (source.startsWith('xport', pos + 1) && keywordStart(pos)) {
          if (source.charCodeAt(pos + 6) === 115 /* s */) {
            tryParseExportsDotAssign(false);
          } else if (openTokenDepth === 0) {
            throwIfExportStatement();
          }
        }
        break;
      case 99: /* c */
        if (source.startsWith('lass', pos + 1) && keywordStart(pos) &&
            isBrOrWs(source.charCodeAt(pos + 5))) {
          nextBraceIsClass = true;
        }
        break;
      case 109: /* m */
        if (source.startsWith('odule', pos + 1) && keywordStart(pos)) {
          tryParseModuleExportsDotAssign();
        }
        break;
      case 79: /* O */
        if (source.startsWith('bject', pos + 1) && keywordStart(pos)) {
          tryParseObjectDefineOrKeys(openTokenDepth === 0);
        }
        break;
      case 40: /* ( */
        openLevel(false);
        break;
      case 41: /* ) */
        if (openTokenDepth === 0) throw syntaxError('Unexpected closing bracket.');
        openTokenDepth--;
        break;
      case 123: /* { */
        openLevel(nextBraceIsClass);
        nextBraceIsClass = false;
        break;
      case 125: /* } */
        if (openTokenDepth === 0) throw syntaxError('Unexpected closing brace.');
        if (openTokenDepth-- === templateDepth) {
          templateDepth = templateStack[--templateStackDepth];
          templateString();
        } else if (templateDepth !== -1 && openTokenDepth < templateDepth) {
          throw syntaxError('Unexpected closing brace.');
        }
        break;
      case 39: /* ' */
      case 34: /* " */
        stringLiteral(ch);
        break;
      case 47: { /* / */
        const next = source.charCodeAt(pos + 1);
        if (next === 47) {
          lineComment();
          continue;
        }
        if (next === 42) {
          blockComment();
          continue;
        }
        if (slashStartsRegex()) {
          regularExpression();
          lastSlashWasDivision = false;
        } else {
          lastSlashWasDivision = true;
        }
        break;
      }
      case 96: /* ` */
        templateString();
        break;
    }
    lastTokenPos = pos;
  }

  if (templateDepth !== -1) throw syntaxError('Unterminated template.');
  if (openTokenDepth !== 0) throw syntaxError('Unterminated braces.');
}

function openLevel(isClass) {
  if (openTokenDepth === kMaxDepth) throw syntaxError('Nesting too deep.');
  openClassPosStack[openTokenDepth] = isClass ? 1 : 0;
  openTokenPosStack[openTokenDepth++] = lastTokenPos;
}

function slashStartsRegex() {
  if (lastTokenPos === -1) return true;
  const last = source.charCodeAt(lastTokenPos);
  if (isExpressionPunctuator(last)) {
    const before = source.charCodeAt(lastTokenPos - 1);
    if (last === 46 /* . */ && before > 47 && before < 58) return false;
    if ((last === 43 || last === 45) && before === last) return false;
    return true;
  }
  switch (last) {
    case 41: /* ) */
      return isParenKeyword(openTokenPosStack[openTokenDepth]);
    case 125: /* } */
      return openClassPosStack[openTokenDepth] === 1 ||
             isExpressionTerminator(openTokenPosStack[openTokenDepth]);
    case 47: /* / */
      return lastSlashWasDivision;
  }
  for (let i = 0; i < kExpressionKeywords.length; i++) {
    if (readPrecedingKeyword(lastTokenPos, kExpressionKeywords[i])) return true;
  }
  return false;
}

function isParenKeyword(p) {
  return readPrecedingKeyword(p, 'if') || readPrecedingKeyword(p, 'while') ||
         readPrecedingKeyword(p, 'for');
}

// A "{" after one of these opens a block, so a "/" after its "}" starts a
// regular expression.
function isExpressionTerminator(p) {
  switch (source.charCodeAt(p)) {
    case 62: /* > */
      return source.charCodeAt(p - 1) === 61;
    case 59: /* ; */
    case 41: /* ) */
      return true;
  }
  return readPrecedingKeyword(p, 'finally') || readPrecedingKeyword(p, 'catch') ||
         readPrecedingKeyword(p, 'else');
}

// Whether the word `keyword` ends at p and starts at a keyword start.
function readPrecedingKeyword(p, keyword) {
  const start = p - keyword.length + 1;
  return start >= 0 && source.startsWith(keyword, start) && keywordStart(start);
}

function throwIfImportStatement() {
  const startPos = pos;
  pos += 6;
  const ch = commentWhitespace();
  switch (ch) {
    case 40: /* ( */
      openLevel(false);
      return;
    case 46: /* . */
      throw syntaxError('Unexpected import.meta in CJS module.');
  }
  if (pos === startPos + 6 && ch !== 39 && ch !== 34 && ch !== 123 && ch !== 42) {
    // Part of a longer word: not the keyword.
    pos = startPos;
    return;
  }
  throw syntaxError('Unexpected import statement in CJS module.');
}

function throwIfExportStatement() {
  pos += 6;
  const curPos = pos;
  const ch = commentWhitespace();
  if (pos === curPos && !isPunctuator(ch)) {
    pos = curPos - 1;
    return;
  }
  throw syntaxError('Unexpected export statement in CJS module.');
}

function tryBacktrackAddStarExportBinding(bPos) {
  while (bPos >= 0 && isBrOrWs(source.charCodeAt(bPos))) bPos--;
  if (source.charCodeAt(bPos) !== 61 /* = */) return;
  bPos--;
  while (bPos >= 0 && isBrOrWs(source.charCodeAt(bPos))) bPos--;
  const idEnd = bPos + 1;
  let startsIdentifier = false;
  while (bPos >= 0) {
    let cp = source.charCodeAt(bPos);
    let len = 1;
    if (cp === 92 /* \ */) return;
    if ((cp & 0xFC00) === 0xDC00 && bPos > 0) {
      const high = source.charCodeAt(bPos - 1);
      if ((high & 0xFC00) === 0xD800) {
        cp = ((high - 0xD800) << 10) + (cp - 0xDC00) + 0x10000;
        len = 2;
      }
    }
    if (!isIdentifierChar(cp)) break;
    startsIdentifier = isIdentifierStart(cp);
    bPos -= len;
  }
  if (!startsIdentifier || bPos === idEnd - 1 || !isBrOrWs(source.charCodeAt(bPos))) return;
  const id = source.slice(bPos + 1, idEnd);
  while (bPos >= 0 && isBrOrWs(source.charCodeAt(bPos))) bPos--;
  if (!endsWord(bPos, 'var') && !endsWord(bPos, 'let') && !endsWord(bPos, 'const')) return;
  starExportMap[id] = lastStarExportSpecifier;
}

function endsWord(p, word) {
  const start = p - word.length + 1;
  return start >= 0 && source.startsWith(word, start);
}

// require ( "x" ): on success pos is on the ")".
function tryParseRequire(kind) {
  const revertPos = pos;
  if (source.startsWith('equire', pos + 1)) {
    pos += 7;
    let ch = commentWhitespace();
    if (ch === 40 /* ( */) {
      pos++;
      ch = commentWhitespace();
      const start = pos;
      if (ch === 39 || ch === 34) {
        stringLiteral(ch);
        const stop = ++pos;
        ch = commentWhitespace();
        if (ch === 41 /* ) */) {
          const specifier = decode(start, stop);
          if (kind === kImport) lastStarExportSpecifier = specifier;
          else reexports.add(specifier);
          return true;
        }
      }
    }
  }
  pos = revertPos;
  return false;
}

function tryParseModuleExportsDotAssign() {
  pos += 6;
  const revertPos = pos - 1;
  let ch = commentWhitespace();
  if (ch === 46 /* . */) {
    pos++;
    ch = commentWhitespace();
    if (ch === 101 /* e */ && source.startsWith('xports', pos + 1)) {
      tryParseExportsDotAssign(true);
      return;
    }
  }
  pos = revertPos;
}

// pos is on the "e" of "exports".
function tryParseExportsDotAssign(assign) {
  pos += 7;
  const revertPos = pos - 1;
  let ch = commentWhitespace();
  switch (ch) {
    case 46: { /* . */
      pos++;
      commentWhitespace();
      const start = pos;
      if (identifier()) {
        const stop = pos;
        if (commentWhitespace() === 61 /* = */) {
          addExport(source.slice(start, stop));
          return;
        }
      }
      break;
    }
    case 91: { /* [ */
      pos++;
      ch = commentWhitespace();
      if (ch !== 39 && ch !== 34) break;
      const start = pos;
      stringLiteral(ch);
      const stop = ++pos;
      if (commentWhitespace() !== 93 /* ] */) break;
      pos++;
      if (commentWhitespace() !== 61 /* = */) break;
      addExport(decode(start, stop));
      break;
    }
    case 61: /* = */
      if (!assign) break;
      reexports.clear();
      pos++;
      ch = commentWhitespace();
      if (ch === 123 /* { */) {
        tryParseObjectLiteral();
        return;
      }
      if (ch === 114 /* r */) tryParseRequire(kExportAssign);
      break;
  }
  pos = revertPos;
}

// module.exports = { a, b: c, 'd': e, ...require('x') }: pos is on the "{".
// When the literal is read to its "}", pos stays there and neither brace
// counts as a level; otherwise the scan resumes just before the "{".
function tryParseObjectLiteral() {
  const revertPos = pos - 1;
  while (pos++ < end) {
    let ch = commentWhitespace();
    const start = pos;
    if (identifier()) {
      const stop = pos;
      ch = commentWhitespace();
      if (ch === 58 /* : */) {
        pos++;
        commentWhitespace();
        if (!identifier()) break;
        ch = commentWhitespace();
      }
      addExport(source.slice(start, stop));
    } else if (ch === 46 /* . */ && source.startsWith('..', pos + 1)) {
      pos += 3;
      ch = commentWhitespace();
      if (ch === 114 /* r */ && tryParseRequire(kExportAssign)) {
        pos++;
      } else if (!identifier()) {
        break;
      }
      ch = commentWhitespace();
    } else if (ch === 39 || ch === 34) {
      stringLiteral(ch);
      const stop = ++pos;
      if (commentWhitespace() !== 58 /* : */) break;
      pos++;
      commentWhitespace();
      if (!identifier()) break;
      addExport(decode(start, stop));
      ch = commentWhitespace();
    } else {
      break;
    }
    if (ch === 125 /* } */) return;
    if (ch !== 44 /* , */) break;
  }
  pos = revertPos;
}

// pos is on the "O" of "Object".
function tryParseObjectDefineOrKeys(keys) {
  pos += 6;
  const revertPos = pos - 1;
  let ch = commentWhitespace();
  if (ch === 46 /* . */) {
    pos++;
    ch = commentWhitespace();
    if (ch === 100 /* d */ && source.startsWith('efineProperty', pos + 1)) {
      pos += 14;
      if (tryParseDefineProperty()) return;
    } else if (keys && ch === 107 /* k */ && source.startsWith('eys', pos + 1)) {
      pos += 4;
      if (tryParseKeysForEach()) return;
    }
  }
  pos = revertPos;
}

// Reads a token that must be the character c; on success pos is after it.
function eat(c) {
  if (commentWhitespace() !== c) return false;
  pos++;
  return true;
}

// Reads the word w (no boundary check, as in the forms it is part of).
function eatWord(w) {
  commentWhitespace();
  if (!source.startsWith(w, pos)) return false;
  pos += w.length;
  return true;
}

function eatString() {
  const ch = commentWhitespace();
  if (ch !== 39 && ch !== 34) return false;
  stringLiteral(ch);
  pos++;
  return true;
}

// Reads exactly the string literal "text" in either quote.
function eatQuoted(text) {
  const q = commentWhitespace();
  if (q !== 39 && q !== 34) return false;
  if (!source.startsWith(text, pos + 1) || source.charCodeAt(pos + 1 + text.length) !== q) {
    return false;
  }
  pos += text.length + 2;
  return true;
}

function eatIdentifier() {
  commentWhitespace();
  return identifier();
}

// exports or module.exports
function eatTarget() {
  const ch = commentWhitespace();
  if (ch === 109 /* m */) {
    if (!eatWord('module') || !eat(46)) return false;
  }
  return eatWord('exports');
}

// Object.defineProperty(target, "name", { ... }): pos is after the word.
// Returns true when pos is left on the call's ")" (the whole call read),
// false to resume the scan after "Object".
function tryParseDefineProperty() {
  if (!eat(40) || !eatTarget() || !eat(44)) return false;
  const ch = commentWhitespace();
  if (ch !== 39 && ch !== 34) return false;
  const start = pos;
  stringLiteral(ch);
  const exportName = decode(start, ++pos);
  const shape = readDescriptor();
  if (shape === kGetterRead) {
    addExport(exportName);
    return true;
  }
  if (shape === kValueFound) addExport(exportName);
  else unsafeGetters.add(exportName);
  return false;
}

const kOtherShape = 0;
const kValueFound = 1;
const kGetterRead = 2;

// , { [enumerable: true,] value:   or   , { [enumerable: true,] getter })
function readDescriptor() {
  if (!eat(44) || !eat(123)) return kOtherShape;
  if (commentWhitespace() === 101 /* e */) {
    if (!eatWord('enumerable') || !eat(58) || !eatWord('true') || !eat(44)) return kOtherShape;
  }
  if (commentWhitespace() === 118 /* v */) {
    return eatWord('value') && eat(58) ? kValueFound : kOtherShape;
  }
  if (!eatGetter() || !eatIdentifier()) return kOtherShape;
  const ch = commentWhitespace();
  if (ch === 46 /* . */) {
    pos++;
    if (!eatIdentifier()) return kOtherShape;
  } else if (ch === 91 /* [ */) {
    pos++;
    if (!eatString() || !eat(93)) return kOtherShape;
  }
  if (!eatGetterEnd()) return kOtherShape;
  if (commentWhitespace() === 44 /* , */) pos++;
  return eat(125) && commentWhitespace() === 41 ? kGetterRead : kOtherShape;
}

// get: function [name] () { return   or   get () { return
function eatGetter() {
  if (!eatWord('get')) return false;
  if (commentWhitespace() === 58 /* : */) {
    pos++;
    if (!eatWord('function')) return false;
    const afterWord = pos;
    if (commentWhitespace() !== 40 && (pos === afterWord || !identifier())) return false;
  }
  return eat(40) && eat(41) && eat(123) && eatWord('return');
}

// [;] }
function eatGetterEnd() {
  if (commentWhitespace() === 59 /* ; */) pos++;
  return eat(125);
}

// Object.keys(X).forEach(function (K) { guard body }): pos is after "keys".
function tryParseKeysForEach() {
  if (!eat(40)) return false;
  commentWhitespace();
  const xStart = pos;
  if (!identifier()) return false;
  const x = source.slice(xStart, pos);
  if (!eat(41) || !eat(46) || !eatWord('forEach') || !eat(40) ||
      !eatWord('function') || !eat(40)) {
    return false;
  }
  commentWhitespace();
  const kStart = pos;
  if (!identifier()) return false;
  const k = source.slice(kStart, pos);
  if (!eat(41) || !eat(123) || !eatWord('if') || !eat(40) || !eatWord(k)) return false;

  if (commentWhitespace() === 61 /* = */) {
    // if (K === "default" || K === "__esModule") return;
    if (!eatWord('===') || !eatQuoted('default') || !eatWord('||') || !eatWord(k) ||
        !eatWord('===') || !eatQuoted('__esModule') || !eat(41) || !eatReturn()) {
      return false;
    }
    if (lookingAtWord('if')) {
      const save = pos;
      if (!(eatWord('if') && eat(40) && eatHasOwnPropertyCall(k) && eat(41) && eatReturn())) {
        pos = save;
      }
    }
    if (lookingAtWord('if')) {
      const save = pos;
      if (!(eatWord('if') && eat(40) && eatWord(k) && eatWord('in') &&
            isBrOrWs(source.charCodeAt(pos)) && eatTarget() && eatWord('&&') &&
            eatTarget() && eat(91) && eatWord(k) && eat(93) && eatWord('===') &&
            eatWord(x) && eat(91) && eatWord(k) && eat(93) && eat(41) && eatReturn())) {
        pos = save;
      }
    }
  } else {
    // if (K !== "default" [&& !(hasOwnProperty check)])
    if (!eatWord('!==') || !eatQuoted('default')) return false;
    if (commentWhitespace() === 38 /* & */) {
      if (!eatWord('&&') || !eat(33)) return false;
      const save = pos;
      if (!eatHasOwnPropertyCall(k)) {
        pos = save;
        if (!eatIdentifier() || !eat(46) || !eatWord('hasOwnProperty') || !eat(40) ||
            !eatWord(k) || !eat(41)) {
          return false;
        }
      }
    }
    if (!eat(41)) return false;
  }

  if (commentWhitespace() === 79 /* O */) {
    // Object.defineProperty(target, K, { enumerable: true, get ... return X[K] })
    if (!eatWord('Object') || !eat(46) || !eatWord('defineProperty') || !eat(40) ||
        !eatTarget() || !eat(44) || !eatWord(k) || !eat(44) || !eat(123) ||
        !eatWord('enumerable') || !eat(58) || !eatWord('true') || !eat(44) ||
        !eatGetter() || !eatWord(x) || !eat(91) || !eatWord(k) || !eat(93) ||
        !eatGetterEnd() || !eat(125) || !eat(41)) {
      return false;
    }
  } else {
    // target[K] = X[K]
    if (!eatTarget() || !eat(91) || !eatWord(k) || !eat(93) || !eat(61) ||
        !eatWord(x) || !eat(91) || !eatWord(k) || !eat(93)) {
      return false;
    }
  }
  if (commentWhitespace() === 59 /* ; */) pos++;
  if (!eat(125) || commentWhitespace() !== 41) return false;
  const specifier = starExportMap[x];
  if (specifier !== undefined) reexports.add(specifier);
  return true;
}

function lookingAtWord(w) {
  commentWhitespace();
  return source.startsWith(w, pos);
}

function eatReturn() {
  if (!eatWord('return')) return false;
  if (commentWhitespace() === 59 /* ; */) pos++;
  return true;
}

// Object.[prototype.]hasOwnProperty.call(identifier, K)
function eatHasOwnPropertyCall(k) {
  if (!eatWord('Object') || !eat(46)) return false;
  if (lookingAtWord('prototype')) {
    pos += 9;
    if (!eat(46)) return false;
  }
  return eatWord('hasOwnProperty') && eat(46) && eatWord('call') && eat(40) &&
         eatIdentifier() && eat(44) && eatWord(k) && eat(41);
}

// Skips blanks, line breaks and comments; returns the character at pos
// (NaN at the end).
function commentWhitespace() {
  for (;;) {
    const ch = source.charCodeAt(pos);
    if (ch === 47 /* / */) {
      const next = source.charCodeAt(pos + 1);
      if (next === 47) lineComment();
      else if (next === 42) blockComment();
      else return ch;
    } else if (!isBrOrWs(ch)) {
      return ch;
    }
    pos++;
  }
}

// Both comment readers start on the first "/" and leave pos on the last
// character of the comment.
function lineComment() {
  pos++;
  while (pos + 1 < end && !isBr(source.charCodeAt(pos + 1))) pos++;
}

function blockComment() {
  pos += 2;
  while (pos < end) {
    if (source.charCodeAt(pos) === 42 && source.charCodeAt(pos + 1) === 47) {
      pos++;
      return;
    }
    pos++;
  }
  pos = end - 1;
}

// pos is on the opening quote; ends on the closing one.
function stringLiteral(quote) {
  while (++pos < end) {
    const ch = source.charCodeAt(pos);
    if (ch === quote) return;
    if (ch === 92 /* \ */) {
      if (++pos < end && source.charCodeAt(pos) === 13 && source.charCodeAt(pos + 1) === 10) {
        pos++;
      }
    } else if (isBr(ch)) {
      break;
    }
  }
  throw syntaxError('Unterminated string.');
}

// pos is on the "`" or on the "}" closing an expression; ends on the
// closing "`", or on the "{" of "${" with a level opened.
function templateString() {
  while (++pos < end) {
    const ch = source.charCodeAt(pos);
    if (ch === 36 /* $ */ && source.charCodeAt(pos + 1) === 123 /* { */) {
      pos++;
      templateStack[templateStackDepth++] = templateDepth;
      openLevel(false);
      templateDepth = openTokenDepth;
      return;
    }
    if (ch === 96 /* ` */) return;
    if (ch === 92 /* \ */) pos++;
  }
  throw syntaxError('Unterminated template.');
}

function regularExpression() {
  while (++pos < end) {
    const ch = source.charCodeAt(pos);
    if (ch === 47 /* / */) return;
    if (ch === 91 /* [ */) {
      regexCharacterClass();
    } else if (ch === 92 /* \ */) {
      pos++;
    } else if (isBr(ch)) {
      break;
    }
  }
  throw syntaxError('Syntax error reading regular expression.');
}

function regexCharacterClass() {
  while (++pos < end) {
    const ch = source.charCodeAt(pos);
    if (ch === 93 /* ] */) return;
    if (ch === 92 /* \ */) {
      pos++;
    } else if (isBr(ch)) {
      break;
    }
  }
  throw syntaxError('Syntax error reading regular expression class.');
}

// Reads an identifier at pos; on success pos is after it, otherwise pos is
// unchanged. Escapes are not accepted.
function identifier() {
  const start = pos;
  let cp = source.codePointAt(pos);
  if (cp === undefined || !isIdentifierStart(cp)) return false;
  pos += cp > 0xFFFF ? 2 : 1;
  while (pos < end) {
    cp = source.codePointAt(pos);
    if (isIdentifierChar(cp)) {
      pos += cp > 0xFFFF ? 2 : 1;
    } else if (cp === 92 /* \ */) {
      pos = start;
      return false;
    } else {
      break;
    }
  }
  return true;
}

const kIdStart = /\p{ID_Start}/u;
const kIdContinue = /\p{ID_Continue}/u;

function isIdentifierStart(cp) {
  if (cp < 128) {
    return (cp >= 97 && cp <= 122) || (cp >= 65 && cp <= 90) || cp === 36 || cp === 95;
  }
  return kIdStart.test(String.fromCodePoint(cp));
}

function isIdentifierChar(cp) {
  if (cp < 128) {
    return (cp >= 97 && cp <= 122) || (cp >= 65 && cp <= 90) || (cp >= 48 && cp <= 57) ||
           cp === 36 || cp === 95;
  }
  return cp === 0x200C || cp === 0x200D || kIdContinue.test(String.fromCodePoint(cp));
}

function isBr(c) {
  return c === 10 || c === 13;
}

function isBrOrWs(c) {
  return (c > 8 && c < 14) || c === 32 || c === 160;
}

function isPunctuator(c) {
  // ! % & ( ) * + , - . / : ; < = > ? [ ] ^ { | } ~
  return c === 33 || c === 37 || c === 38 || (c > 39 && c < 48) || (c > 57 && c < 64) ||
         c === 91 || c === 93 || c === 94 || (c > 122 && c < 127);
}

function isExpressionPunctuator(c) {
  // Punctuators after which an expression starts: all but ) ] } /
  return isPunctuator(c) && c !== 41 && c !== 93 && c !== 125 && c !== 47;
}

function keywordStart(p) {
  if (p === 0) return true;
  const c = source.charCodeAt(p - 1);
  return isBrOrWs(c) || (isPunctuator(c) && c !== 46);
}

// Evaluates the string literal source[start, stop) (quotes included) as
// JavaScript would; a malformed escape or an unpaired surrogate in the
// result gives undefined, so that the name is dropped.
function decode(start, stop) {
  let out = '';
  let chunk = start + 1;
  const last = stop - 1;
  let i = chunk;
  while (i < last) {
    if (source.charCodeAt(i) !== 92) {
      i++;
      continue;
    }
    out += source.slice(chunk, i);
    const c = source.charCodeAt(++i);
    i++;
    switch (c) {
      case 110: out += '\n'; break;
      case 116: out += '\t'; break;
      case 114: out += '\r'; break;
      case 98: out += '\b'; break;
      case 102: out += '\f'; break;
      case 118: out += '\v'; break;
      case 13:
        if (source.charCodeAt(i) === 10) i++;
        break;
      case 10: case 0x2028: case 0x2029:
        break;
      case 120: { /* x */
        const v = hexValue(i, 2);
        if (v < 0) return undefined;
        out += String.fromCharCode(v);
        i += 2;
        break;
      }
      case 117: { /* u */
        let v;
        if (source.charCodeAt(i) === 123 /* { */) {
          let close = i + 1;
          while (close < last && source.charCodeAt(close) !== 125) close++;
          if (close >= last || close === i + 1) return undefined;
          v = hexValue(i + 1, close - i - 1);
          if (v < 0 || v > 0x10FFFF) return undefined;
          i = close + 1;
        } else {
          v = hexValue(i, 4);
          if (v < 0) return undefined;
          i += 4;
        }
        out += String.fromCodePoint(v);
        break;
      }
      default:
        if (c >= 48 && c <= 55) {
          // Legacy octal escape: up to three digits, value at most 0o377.
          let v = c - 48;
          const maxDigits = c <= 51 ? 3 : 2;
          for (let n = 1; n < maxDigits; n++) {
            const d = source.charCodeAt(i);
            if (!(d >= 48 && d <= 55)) break;
            v = v * 8 + d - 48;
            i++;
          }
          out += String.fromCharCode(v);
        } else {
          out += source[i - 1];
        }
    }
    chunk = i;
  }
  out += source.slice(chunk, last);
  for (let j = 0; j < out.length; j++) {
    const unit = out.charCodeAt(j) & 0xFC00;
    if (unit === 0xD800) {
      if ((out.charCodeAt(++j) & 0xFC00) !== 0xDC00) return undefined;
    } else if (unit === 0xDC00) {
      return undefined;
    }
  }
  return out;
}

// The value of `count` hex digits at p, or -1.
function hexValue(p, count) {
  let v = 0;
  for (let n = 0; n < count; n++) {
    const d = source.charCodeAt(p + n);
    let digit;
    if (d >= 48 && d <= 57) digit = d - 48;
    else if (d >= 97 && d <= 102) digit = d - 87;
    else if (d >= 65 && d <= 70) digit = d - 55;
    else return -1;
    v = v * 16 + digit;
    if (v > 0x10FFFF) return -1;
  }
  return v;
}

function syntaxError(message) {
  const p = pos < 0 ? 0 : (pos > end ? end : pos);
  const { line, column } = lineColumn(source, p);
  const err = new Error(`${message}\n  at ${name}:${line}:${column}`);
  err.loc = p;
  return err;
}

// 1-based line and column of index p; "\r\n", "\r" and "\n" each end a line.
function lineColumn(text, p) {
  let line = 1;
  let lineStart = 0;
  for (let i = 0; i < p; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) {
      line++;
      lineStart = i + 1;
    }
  }
  return { line, column: p - lineStart + 1 };
}

module.exports = { init, parse };
