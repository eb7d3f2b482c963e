'use strict';

// Splits TAP text into tokens, one chunk of tokens per line.

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  MathMax,
  SafeSet,
  StringPrototypeCharCodeAt,
  StringPrototypeTrim,
} = primordials;
const {
  codes: { ERR_TAP_LEXER_ERROR },
} = require('internal/errors');

const TokenKind = {
  __proto__: null,
  EOF: 'EOF',
  EOL: 'EOL',
  NEWLINE: 'NewLine',
  NUMERIC: 'Numeric',
  LITERAL: 'Literal',
  KEYWORD: 'Keyword',
  WHITESPACE: 'Whitespace',
  COMMENT: 'Comment',
  DASH: 'Dash',
  PLUS: 'Plus',
  HASH: 'Hash',
  ESCAPE: 'Escape',
  UNKNOWN: 'Unknown',

  // TAP tokens
  TAP: 'TAPKeyword',
  TAP_VERSION: 'VersionKeyword',
  TAP_PLAN: 'PlanKeyword',
  TAP_TEST_POINT: 'TestPointKeyword',
  TAP_SUBTEST_POINT: 'SubTestPointKeyword',
  TAP_TEST_OK: 'TestOkKeyword',
  TAP_TEST_NOTOK: 'TestNotOkKeyword',
  TAP_YAML_START: 'YamlStartKeyword',
  TAP_YAML_END: 'YamlEndKeyword',
  TAP_YAML_BLOCK: 'YamlKeyword',
  TAP_PRAGMA: 'PragmaKeyword',
  TAP_BAIL_OUT: 'BailOutKeyword',
};

const kKeywords = new SafeSet(['TAP', 'version', 'ok', 'not', '..', 'pragma']);
const kLiteralPunctuation = new SafeSet([
  '!', '"', '$', '%', '&', "'", '(', ')', '*', ',', '.', '/', ':', ';', '<',
  '=', '>', '?', '@', '[', ']', '^', '_', '`', '{', '|', '}', '~',
]);

class InputStream {
  constructor(source) {
    this.source = source;
    this.pos = 0;
    this.column = 0;
    this.line = 1;
  }

  eof() {
    return this.pos >= this.source.length;
  }

  peek(offset = 0) {
    return this.source[this.pos + offset];
  }

  next() {
    const char = this.source[this.pos];
    if (char === undefined) return undefined;
    this.pos++;
    this.column++;
    if (char === '\n') {
      this.line++;
      this.column = 0;
    }
    return char;
  }
}

class Token {
  constructor(kind, value, stream, line = stream.line) {
    const length = value.length;
    this.kind = kind;
    this.value = value;
    this.location = {
      __proto__: null,
      line,
      column: MathMax(stream.column - length + 1, 1),
      start: MathMax(stream.pos - length, 0),
      end: length === 0 ? stream.pos : stream.pos - 1,
    };
  }
}

function isNewLine(char) {
  return char === '\n' || char === '\r';
}

function isDigit(char) {
  return char >= '0' && char <= '9';
}

function isWhitespace(char) {
  return char === ' ' || char === '\t';
}

// Letters, the punctuation TAP gives no meaning, and every character past
// ASCII: a test named "café" is ordinary text.
function isLiteral(char) {
  if (char === undefined) return false;
  if ((char >= 'a' && char <= 'z') || (char >= 'A' && char <= 'Z')) return true;
  if (kLiteralPunctuation.has(char)) return true;
  return StringPrototypeCharCodeAt(char, 0) >= 0x80;
}

class TapLexer {
  static Keywords = kKeywords;

  #source;
  #escapeStack = [];
  #isComment = false;
  #lastScannedToken;

  constructor(source) {
    this.#source = new InputStream(`${source}`);
    this.#lastScannedToken = new Token(TokenKind.EOL, TokenKind.EOL, this.#source);
  }

  scan() {
    const tokens = [];
    let chunk = [];

    while (!this.#source.eof()) {
      const token = this.#scanToken();

      if (token.kind !== TokenKind.WHITESPACE) {
        this.#lastScannedToken = token;
      }
      // An escape applies to the one character after it.
      if (token.kind !== TokenKind.ESCAPE) {
        this.#escapeStack = [];
      }

      ArrayPrototypePush(chunk, token);
      if (token.kind === TokenKind.NEWLINE) {
        ArrayPrototypePush(tokens, chunk);
        chunk = [];
      }
    }

    if (chunk.length > 0) {
      ArrayPrototypePush(chunk, new Token(TokenKind.EOL, TokenKind.EOL, this.#source));
      ArrayPrototypePush(tokens, chunk);
    }

    ArrayPrototypePush(tokens, [this.#scanEOF()]);
    return tokens;
  }

  #scanEOF() {
    this.#isComment = false;
    const token = new Token(TokenKind.EOF, TokenKind.EOF, this.#source);
    const end = this.#source.source.length + 1;
    token.location = {
      __proto__: null,
      line: this.#source.line,
      column: this.#source.column + 1,
      start: end,
      end,
    };
    return token;
  }

  #scanToken() {
    const source = this.#source;
    const line = source.line;
    const char = source.next();

    if (isNewLine(char)) {
      this.#escapeStack = [];
      this.#isComment = false;
      return new Token(TokenKind.NEWLINE, char, source, line);
    }

    if (isDigit(char)) {
      let number = char;
      while (isDigit(source.peek())) number += source.next();
      return new Token(TokenKind.NUMERIC, number, source);
    }

    if (char === '-') {
      if (source.peek() === '-' && source.peek(1) === '-') {
        source.next();
        source.next();
        return new Token(TokenKind.TAP_YAML_START, '---', source);
      }
      return new Token(TokenKind.DASH, char, source);
    }

    if (char === '+') {
      return new Token(TokenKind.PLUS, char, source);
    }

    if (char === '#') {
      return this.#scanHash(char);
    }

    if (char === '\\') {
      if (this.#escapeStack.length > 0) {
        ArrayPrototypePop(this.#escapeStack);
        return new Token(TokenKind.LITERAL, char, source);
      }
      ArrayPrototypePush(this.#escapeStack, char);
      return new Token(TokenKind.ESCAPE, char, source);
    }

    if (isWhitespace(char)) {
      return new Token(TokenKind.WHITESPACE, char, source);
    }

    if (isLiteral(char)) {
      return this.#scanLiteral(char);
    }

    throw new ERR_TAP_LEXER_ERROR(
      `Unexpected character: ${char} at line ${source.line}, column ${source.column}`,
    );
  }

  #scanHash(char) {
    const source = this.#source;
    const previous = source.peek(-2);

    if (previous === undefined || isNewLine(previous)) {
      this.#isComment = true;
      return new Token(TokenKind.COMMENT, char, source);
    }

    if (isWhitespace(previous) && source.peek() !== '#') {
      return new Token(TokenKind.HASH, char, source);
    }

    if (this.#escapeStack.length > 0) {
      ArrayPrototypePop(this.#escapeStack);
    }
    return new Token(TokenKind.LITERAL, char, source);
  }

  #scanLiteral(char) {
    const source = this.#source;
    let word = char;

    while (isLiteral(source.peek())) {
      word += source.next();
    }
    word = StringPrototypeTrim(word);

    if (kKeywords.has(word)) {
      const kind = this.#keywordKind(word);
      if (kind !== null) {
        return new Token(kind, word, source);
      }
    }

    if (word === '...') {
      return new Token(TokenKind.TAP_YAML_END, word, source);
    }

    return new Token(TokenKind.LITERAL, word, source);
  }

  #keywordKind(word) {
    const last = this.#lastScannedToken.kind;
    const atLineStart = last === TokenKind.EOL || last === TokenKind.NEWLINE;

    if (word === 'TAP' && atLineStart) return TokenKind.TAP;
    if (word === 'version' && last === TokenKind.TAP) return TokenKind.TAP_VERSION;
    if (word === '..' && last === TokenKind.NUMERIC) return TokenKind.TAP_PLAN;
    if (word === 'not' && atLineStart) return TokenKind.TAP_TEST_NOTOK;
    if (word === 'ok' && (last === TokenKind.TAP_TEST_NOTOK || atLineStart)) {
      return TokenKind.TAP_TEST_OK;
    }
    if (word === 'pragma' && atLineStart) return TokenKind.TAP_PRAGMA;
    return null;
  }
}

module.exports = { TapLexer, TokenKind };
