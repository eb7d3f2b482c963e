'use strict';

// Turns the tokens of each TAP line into report items. As a stream it never
// fails: a line it cannot read comes out as an "Unknown" item with the
// line's text. `parseSync` is strict and throws at the first fault.

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  MathFloor,
  Number,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
} = primordials;
const { StringDecoder } = require('string_decoder');
const {
  codes: {
    ERR_TAP_PARSER_ERROR,
    ERR_TAP_VALIDATION_ERROR,
  },
} = require('internal/errors');
const Transform = require('internal/streams/transform');
const { TapLexer, TokenKind } = require('internal/test_runner/tap_lexer');
const { TapChecker } = require('internal/test_runner/tap_checker');

const kIndentationFactor = 4;
const kBailOut = /^Bail\s+out!/i;
const kLineEnds = new SafeSet([TokenKind.NEWLINE, TokenKind.EOL, TokenKind.EOF]);
const kControlEscapes = {
  __proto__: null, b: '\b', f: '\f', t: '\t', n: '\n', r: '\r', v: '\v',
};

// Thrown by a rule; `parseSync` turns it into ERR_TAP_PARSER_ERROR, stream
// mode into an "Unknown" item.
class RuleError {
  constructor(message, token) {
    this.message = message;
    this.token = token;
  }
}

function isLineEnd(token) {
  return token === undefined || kLineEnds.has(token.kind);
}

class TapParser extends Transform {
  #checker;
  #decoder = new StringDecoder('utf8');
  #lastLine = '';
  #strict = false;
  #items = [];
  #onItem = null;
  #bufferedComments = [];
  #bufferedTestPoint = null;

  // The line being parsed.
  #tokens = [];
  #index = 0;

  // The open YAML block, if any.
  #isYAMLBlock = false;
  #yamlNesting = 0;
  #yamlLines = [];
  #yamlDuration = undefined;

  constructor({ specs = TapChecker.TAP13 } = { __proto__: null }) {
    super({ __proto__: null, readableObjectMode: true });
    this.#checker = new TapChecker({ __proto__: null, specs });
  }

  // Stream input: only complete lines are parsed; the rest waits for the
  // next chunk (or the end of the input).
  _transform(chunk, encoding, callback) {
    const text = this.#lastLine +
      (typeof chunk === 'string' ? chunk : this.#decoder.write(chunk));
    const end = StringPrototypeLastIndexOf(text, '\n');

    if (end === -1) {
      this.#lastLine = text;
      callback();
      return;
    }
    this.#lastLine = StringPrototypeSlice(text, end + 1);
    this.#parseLines(StringPrototypeSlice(text, 0, end + 1));
    callback();
  }

  _flush(callback) {
    const rest = this.#lastLine + this.#decoder.end();
    this.#lastLine = '';
    if (rest !== '') {
      this.#parseLines(rest);
    }
    this.#flushBuffers();
    callback();
  }

  parse(text, callback) {
    try {
      this.#parseLines(`${text}`);
    } catch (err) {
      callback(null, err);
      return;
    }
    callback({ __proto__: null, kind: TokenKind.EOF });
  }

  parseSync(text = '', callback = null) {
    if (typeof text !== 'string' || text === '') {
      return [];
    }
    this.#strict = true;
    this.#onItem = callback;
    const chunks = new TapLexer(text).scan();

    for (let i = 0; i < chunks.length; i++) {
      this.#parseChunk(chunks[i]);
    }
    if (this.#isYAMLBlock) {
      const eof = chunks[chunks.length - 1][0];
      this.#throw(new RuleError('Expected end of YAML block', eof));
    }
    this.#flushBuffers();
    return this.#items;
  }

  check() {
    if (!this.#strict) {
      throw new ERR_TAP_VALIDATION_ERROR(
        'TAP validation is not supported for async parsing');
    }
    return this.#checker.check(this.#items);
  }

  // Lexes and parses complete lines in stream mode. A line the lexer cannot
  // read (a control character, say) becomes an "Unknown" item on its own, so
  // the lines around it are kept.
  #parseLines(text) {
    let chunks;
    try {
      chunks = new TapLexer(text).scan();
    } catch (err) {
      if (err?.code !== 'ERR_TAP_LEXER_ERROR') throw err;
      const lines = StringPrototypeSplit(text, '\n');
      if (lines.length > 1 && lines[lines.length - 1] === '') ArrayPrototypePop(lines);
      if (lines.length === 1) {
        this.#emit(TokenKind.UNKNOWN, { __proto__: null, value: StringPrototypeTrim(lines[0]) },
                   0, lines[0]);
        return;
      }
      for (let i = 0; i < lines.length; i++) this.#parseLines(`${lines[i]}\n`);
      return;
    }
    for (let i = 0; i < chunks.length; i++) {
      this.#parseChunk(chunks[i]);
    }
  }

  #parseChunk(tokens) {
    this.#tokens = tokens;
    let leading = 0;
    while (leading < tokens.length && tokens[leading].kind === TokenKind.WHITESPACE) {
      leading++;
    }
    const nesting = MathFloor(leading / kIndentationFactor);
    const lexeme = this.#text(0, false);
    this.#index = (this.#isYAMLBlock ? this.#yamlNesting : nesting) * kIndentationFactor;

    let result;
    try {
      result = this.#parseLine(nesting);
    } catch (err) {
      if (!(err instanceof RuleError)) throw err;
      if (this.#strict) this.#throw(err);
      result = { kind: TokenKind.UNKNOWN, node: { __proto__: null, value: StringPrototypeTrim(lexeme) } };
    }
    if (result !== undefined) {
      this.#emit(result.kind, result.node, nesting, lexeme);
    }
  }

  #parseLine(nesting) {
    const token = this.#peek();
    if (token === undefined) return undefined;

    switch (token.kind) {
      case TokenKind.EOF:
      case TokenKind.NEWLINE:
      case TokenKind.EOL:
        return undefined;
      case TokenKind.TAP:
        return this.#version();
      case TokenKind.NUMERIC:
        return this.#plan();
      case TokenKind.TAP_TEST_OK:
      case TokenKind.TAP_TEST_NOTOK:
        return this.#testPoint();
      case TokenKind.COMMENT:
      case TokenKind.HASH:
        return this.#comment();
      case TokenKind.TAP_PRAGMA:
        return this.#pragma();
      case TokenKind.WHITESPACE:
        return this.#yaml(nesting);
      case TokenKind.LITERAL:
        if (RegExpPrototypeExec(kBailOut, this.#text(this.#index, false)) !== null) {
          return this.#bailOut();
        }
        if (this.#isYAMLBlock) {
          this.#yamlLine();
          return undefined;
        }
        break;
    }
    throw new RuleError('Expected a valid token', token);
  }

  #version() {
    this.#next();
    this.#skipWhitespace();
    this.#expect(TokenKind.TAP_VERSION, 'Expected "version" keyword');
    this.#skipWhitespace();
    const version = this.#expect(TokenKind.NUMERIC, 'Expected a version number');
    return { kind: TokenKind.TAP_VERSION, node: { __proto__: null, version: version.value } };
  }

  #plan() {
    const start = this.#next().value;
    this.#expect(TokenKind.TAP_PLAN, 'Expected ".." symbol');
    const end = this.#expect(TokenKind.NUMERIC, 'Expected a plan end count').value;
    const node = { __proto__: null, start, end };
    this.#skipWhitespace();
    const token = this.#peek();
    if (token?.kind === TokenKind.HASH) {
      this.#next();
      node.reason = StringPrototypeTrim(this.#text(this.#index, true));
    } else if (token?.kind === TokenKind.LITERAL) {
      throw new RuleError('Expected "#" symbol before a reason', token);
    }
    return { kind: TokenKind.TAP_PLAN, node };
  }

  #testPoint() {
    const status = { __proto__: null, fail: false, pass: false, todo: false, skip: false };
    if (this.#peek().kind === TokenKind.TAP_TEST_NOTOK) {
      this.#next();
      status.fail = true;
      this.#skipWhitespace();
    }
    this.#expect(TokenKind.TAP_TEST_OK, 'Expected "ok" or "not ok" keyword');
    status.pass = !status.fail;
    this.#skipWhitespace();

    let id = '';
    if (this.#peek()?.kind === TokenKind.NUMERIC) {
      id = this.#next().value;
      this.#skipWhitespace();
    }
    if (this.#peek()?.kind === TokenKind.DASH) {
      this.#next();
    }

    const descriptionStart = this.#index;
    while (!isLineEnd(this.#peek()) && this.#peek().kind !== TokenKind.HASH) {
      this.#index++;
    }
    const description = StringPrototypeTrim(this.#textBetween(descriptionStart, this.#index));

    let reason = '';
    if (this.#peek()?.kind === TokenKind.HASH) {
      this.#next();
      this.#skipWhitespace();
      const word = this.#peek();
      if (word?.kind === TokenKind.LITERAL) {
        const lower = StringPrototypeToLowerCase(word.value);
        if (StringPrototypeIncludes(lower, 'todo')) {
          status.todo = true;
        } else if (StringPrototypeIncludes(lower, 'skip')) {
          status.skip = true;
        }
        if (status.todo || status.skip) {
          this.#next();
          reason = StringPrototypeTrim(this.#text(this.#index, true));
        }
      }
    }

    return {
      kind: TokenKind.TAP_TEST_POINT,
      node: { __proto__: null, status, id, description, reason, time: 0, diagnostics: [] },
    };
  }

  #comment() {
    this.#next();
    this.#skipWhitespace();
    const word = this.#peek();
    if (word?.kind === TokenKind.LITERAL &&
        StringPrototypeStartsWith(StringPrototypeToLowerCase(word.value), 'subtest:')) {
      this.#next();
      const name = StringPrototypeTrim(
        StringPrototypeSlice(word.value, 8) + this.#text(this.#index, true));
      return { kind: TokenKind.TAP_SUBTEST_POINT, node: { __proto__: null, name } };
    }
    const comment = StringPrototypeTrim(this.#text(this.#index, true));
    return { kind: TokenKind.COMMENT, node: { __proto__: null, comment } };
  }

  #pragma() {
    this.#next();
    const pragmas = { __proto__: null };
    for (;;) {
      this.#skipWhitespace();
      const sign = this.#peek();
      if (isLineEnd(sign)) break;
      if (sign.kind !== TokenKind.PLUS && sign.kind !== TokenKind.DASH) {
        throw new RuleError('Expected "+" or "-" before pragma keys', sign);
      }
      this.#next();
      const key = this.#peek();
      if (key?.kind !== TokenKind.LITERAL) {
        throw new RuleError('Expected pragma key', key ?? sign);
      }
      this.#next();
      pragmas[StringPrototypeReplaceAll(key.value, ',', '')] = sign.kind === TokenKind.PLUS;
    }
    return { kind: TokenKind.TAP_PRAGMA, node: { __proto__: null, pragmas } };
  }

  #yaml() {
    for (let i = 0; i < 2 && this.#peek()?.kind === TokenKind.WHITESPACE; i++) {
      this.#next();
    }
    const token = this.#peek();

    if (token?.kind === TokenKind.TAP_YAML_START) {
      if (this.#isYAMLBlock) {
        throw new RuleError('Unexpected YAML start marker', token);
      }
      this.#isYAMLBlock = true;
      this.#yamlNesting = MathFloor(this.#index / kIndentationFactor);
      this.#yamlLines = [];
      this.#yamlDuration = undefined;
      return undefined;
    }

    if (token?.kind === TokenKind.TAP_YAML_END) {
      if (!this.#isYAMLBlock) {
        throw new RuleError('Unexpected YAML end marker', token);
      }
      this.#isYAMLBlock = false;
      return {
        kind: TokenKind.TAP_YAML_END,
        node: { __proto__: null, diagnostics: this.#yamlLines },
      };
    }

    if (this.#isYAMLBlock) {
      this.#yamlLine();
      return undefined;
    }

    if (token?.kind === TokenKind.WHITESPACE) {
      throw new RuleError('Expected valid YAML indentation (2 spaces)', token);
    }
    return {
      kind: TokenKind.UNKNOWN,
      node: { __proto__: null, value: StringPrototypeTrim(this.#text(this.#index, false)) },
    };
  }

  // The text is kept as written so that a re-emitted block is unchanged.
  #yamlLine() {
    const line = this.#text(this.#index, false);
    const colon = StringPrototypeIndexOf(line, ':');
    if (colon !== -1) {
      const key = StringPrototypeTrim(StringPrototypeSlice(line, 0, colon));
      if (key === 'duration_ms') {
        const value = StringPrototypeSplit(StringPrototypeSlice(line, colon + 1), ':')[0];
        this.#yamlDuration = Number(StringPrototypeTrim(value));
      }
    }
    ArrayPrototypePush(this.#yamlLines, line);
  }

  #bailOut() {
    this.#next();
    this.#skipWhitespace();
    this.#next();
    this.#skipWhitespace();
    if (this.#peek()?.kind === TokenKind.HASH) this.#next();
    const reason = StringPrototypeTrim(this.#text(this.#index, true));
    return { kind: TokenKind.TAP_BAIL_OUT, node: { __proto__: null, bailout: true, reason } };
  }

  #peek() {
    return this.#tokens[this.#index];
  }

  #next() {
    return this.#tokens[this.#index++];
  }

  #skipWhitespace() {
    while (this.#peek()?.kind === TokenKind.WHITESPACE) this.#index++;
  }

  #expect(kind, message) {
    const token = this.#peek();
    if (token?.kind !== kind) {
      throw new RuleError(message, token ?? this.#tokens[this.#tokens.length - 1]);
    }
    this.#index++;
    return token;
  }

  #text(from, unescape) {
    let to = from;
    while (!isLineEnd(this.#tokens[to])) to++;
    return unescape ? this.#textBetween(from, to) : this.#raw(from, to);
  }

  #raw(from, to) {
    let text = '';
    for (let i = from; i < to; i++) text += this.#tokens[i].value;
    return text;
  }

  // Undoes the reporter's escaping: "\#", "\\" and the control characters.
  #textBetween(from, to) {
    let text = '';
    for (let i = from; i < to; i++) {
      const token = this.#tokens[i];
      if (token.kind !== TokenKind.ESCAPE) {
        text += token.value;
        continue;
      }
      const next = this.#tokens[i + 1];
      if (i + 1 < to && next.kind === TokenKind.LITERAL &&
          kControlEscapes[next.value[0]] !== undefined) {
        text += kControlEscapes[next.value[0]] + StringPrototypeSlice(next.value, 1);
        i++;
      }
    }
    return text;
  }

  #throw(error) {
    const { token } = error;
    const value = StringPrototypeReplaceAll(`${token.value}`, '\n', '\\n');
    throw new ERR_TAP_PARSER_ERROR(
      error.message, `, received "${value}" (${token.kind})`, token, this.#tokens);
  }

  #emit(kind, node, nesting, lexeme) {
    const item = { __proto__: null, kind, node, nesting, lexeme };

    switch (kind) {
      case TokenKind.UNKNOWN:
        if (node.value === '') return;
        this.#flushTestPoint();
        this.#attachComments(item);
        this.#push(item);
        return;
      case TokenKind.TAP_TEST_POINT:
        this.#flushTestPoint();
        this.#attachComments(item);
        this.#bufferedTestPoint = item;
        return;
      case TokenKind.COMMENT:
        ArrayPrototypePush(this.#bufferedComments, item);
        return;
      case TokenKind.TAP_YAML_END: {
        const point = this.#bufferedTestPoint;
        if (point !== null && point.nesting === nesting) {
          point.node.time = this.#yamlDuration ?? 0;
          for (let i = 0; i < node.diagnostics.length; i++) {
            if (node.diagnostics[i] !== '') {
              ArrayPrototypePush(point.node.diagnostics, node.diagnostics[i]);
            }
          }
          this.#bufferedTestPoint = null;
          this.#push(point);
          return;
        }
        this.#push(item);
        return;
      }
      case TokenKind.EOF:
        return;
      default:
        this.#flushTestPoint();
        this.#attachComments(item);
        this.#push(item);
    }
  }

  #attachComments(item) {
    if (this.#bufferedComments.length === 0) return;
    const comments = [];
    while (this.#bufferedComments.length > 0) {
      ArrayPrototypePush(comments, ArrayPrototypeShift(this.#bufferedComments).node.comment);
    }
    item.comments = comments;
  }

  #flushTestPoint() {
    if (this.#bufferedTestPoint !== null) {
      const point = this.#bufferedTestPoint;
      this.#bufferedTestPoint = null;
      this.#push(point);
    }
  }

  #flushBuffers() {
    this.#flushTestPoint();
    while (this.#bufferedComments.length > 0) {
      this.#push(ArrayPrototypeShift(this.#bufferedComments));
    }
  }

  #push(item) {
    const copy = { __proto__: null, ...item };
    if (this.#strict) {
      ArrayPrototypePush(this.#items, item);
      if (typeof this.#onItem === 'function') this.#onItem(copy);
    } else {
      this.push(copy);
    }
  }
}

module.exports = { TapParser };
