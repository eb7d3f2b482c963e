'use strict';

// The report of a test run as TAP version 13 text, with YAML blocks for
// details. Every call becomes lines on the stream; results are also emitted
// as events. Lines written while the reader pauses wait in a buffer, so the
// output order is always the order of the calls.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ObjectEntries,
  RegExpPrototypeSymbolSplit,
  SafeMap,
  SafeSet,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToUpperCase,
} = primordials;
const { inspectWithNoCustomRetry } = require('internal/errors');
const { isError, kEmptyObject } = require('internal/util');
const Readable = require('internal/streams/readable');

const inspectOptions = { __proto__: null, colors: false, breakLength: Infinity };
const kLineBreakRegExp = /\n|\r\n/;
const kDefaultTAPVersion = 13;
// Multi-line values are literal blocks ("|"): the YAML subset that TAP
// consumers read has no chomping indicator, and "|-" would make them reject
// the whole report.
const kBlockIndicator = '|';

// Failures of these types are reported with their cause's details.
const kUnwrapErrors = new SafeSet()
  .add('testCodeFailure')
  .add('hookFailed')
  .add('uncaughtException')
  .add('unhandledRejection');

const kEscapes = new SafeMap([
  ['\b', '\\b'],
  ['\f', '\\f'],
  ['\t', '\\t'],
  ['\n', '\\n'],
  ['\r', '\\r'],
  ['\v', '\\v'],
]);

class TapStream extends Readable {
  #buffer;
  #canPush;

  constructor() {
    super();
    this.#buffer = [];
    this.#canPush = true;
  }

  _read() {
    this.#canPush = true;

    while (this.#buffer.length > 0) {
      const line = ArrayPrototypeShift(this.#buffer);

      if (!this.#tryPush(line)) {
        return;
      }
    }
  }

  bail(message) {
    this.#tryPush(`Bail out!${message ? ` ${tapEscape(message)}` : ''}\n`);
  }

  fail(indent, testNumber, name, details, directive) {
    this.emit('test:fail', { __proto__: null, name, testNumber, details, ...directive });
    this.#test(indent, testNumber, 'not ok', name, directive);
    this.#details(indent, details);
  }

  ok(indent, testNumber, name, details, directive) {
    this.emit('test:pass', { __proto__: null, name, testNumber, details, ...directive });
    this.#test(indent, testNumber, 'ok', name, directive);
    this.#details(indent, details);
  }

  plan(indent, count, explanation) {
    const exp = `${explanation ? ` # ${tapEscape(explanation)}` : ''}`;

    this.#tryPush(`${indent}1..${count}${exp}\n`);
  }

  getSkip(reason) {
    return { __proto__: null, skip: reason };
  }

  getTodo(reason) {
    return { __proto__: null, todo: reason };
  }

  subtest(indent, name) {
    this.#tryPush(`${indent}# Subtest: ${tapEscape(name)}\n`);
  }

  #details(indent, data = kEmptyObject) {
    const { error, duration_ms, yaml } = data ?? kEmptyObject;
    let details = `${indent}  ---\n`;

    details += `${yaml ? yaml : ''}`;
    details += jsToYaml(indent, 'duration_ms', duration_ms);
    details += jsToYaml(indent, null, error);
    details += `${indent}  ...\n`;
    this.#tryPush(details);
  }

  diagnostic(indent, message) {
    this.emit('test:diagnostic', message);
    this.#tryPush(`${indent}# ${tapEscape(message)}\n`);
  }

  version(spec = kDefaultTAPVersion) {
    this.#tryPush(`TAP version ${spec}\n`);
  }

  // Ends the report after everything already written; a plain push(null)
  // would overtake lines still waiting in the buffer.
  end() {
    this.#tryPush(null);
  }

  #test(indent, testNumber, status, name, directive = kEmptyObject) {
    let line = `${indent}${status} ${testNumber}`;

    if (name) {
      line += ` ${tapEscape(`- ${name}`)}`;
    }

    line += ArrayPrototypeJoin(ArrayPrototypeMap(ObjectEntries(directive), ({ 0: key, 1: value }) => (
      ` # ${StringPrototypeToUpperCase(key)}${value ? ` ${tapEscape(value)}` : ''}`
    )), '');

    line += '\n';
    this.#tryPush(line);
  }

  #tryPush(message) {
    if (this.#canPush) {
      this.#canPush = this.push(message);
    } else {
      ArrayPrototypePush(this.#buffer, message);
    }

    return this.#canPush;
  }
}

function tapEscape(input) {
  let result = StringPrototypeReplaceAll(`${input}`, '\\', '\\\\');
  result = StringPrototypeReplaceAll(result, '#', '\\#');
  for (const { 0: character, 1: replacement } of kEscapes) {
    result = StringPrototypeReplaceAll(result, character, replacement);
  }
  return result;
}

function inspectValue(value) {
  return inspectWithNoCustomRetry(value, inspectOptions);
}

function jsToYaml(indent, name, value) {
  if (value === null || value === undefined) {
    return '';
  }

  if (typeof value !== 'object') {
    const prefix = `${indent}  ${name}: `;

    if (typeof value !== 'string') {
      return `${prefix}${inspectValue(value)}\n`;
    }

    const lines = RegExpPrototypeSymbolSplit(kLineBreakRegExp, value);

    if (lines.length === 1) {
      return `${prefix}${inspectValue(value)}\n`;
    }

    let str = `${prefix}${kBlockIndicator}\n`;
    for (let i = 0; i < lines.length; i++) {
      str += `${indent}    ${lines[i]}\n`;
    }
    return str;
  }

  const entries = ObjectEntries(value);
  const isErrorObj = isError(value);
  let result = '';

  for (let i = 0; i < entries.length; i++) {
    const { 0: key, 1: entryValue } = entries[i];

    if (isErrorObj && (key === 'cause' || key === 'code')) {
      continue;
    }

    result += jsToYaml(indent, key, entryValue);
  }

  if (isErrorObj) {
    result += errorToYaml(indent, value);
  }

  return result;
}

function isAssertionLike(value) {
  return value !== null && typeof value === 'object' &&
    'expected' in value && 'actual' in value;
}

function errorToYaml(indent, value) {
  const { message, code, stack, expected, actual, operator, failureType, cause } = value;
  let errMsg = message ?? '<unknown error>';
  let errCode = code;
  let errStack = stack;
  let errExpected = expected;
  let errActual = actual;
  let errOperator = operator;
  let isAssertion = isAssertionLike(value);

  if (code === 'ERR_TEST_FAILURE' && kUnwrapErrors.has(failureType)) {
    errStack = cause?.stack ?? errStack;
    errCode = cause?.code ?? errCode;
    if (isAssertionLike(cause)) {
      errExpected = cause.expected;
      errActual = cause.actual;
      errOperator = cause.operator ?? errOperator;
      isAssertion = true;
    }
    if (failureType === 'testCodeFailure') {
      errMsg = cause?.message ?? errMsg;
    }
  }

  let result = jsToYaml(indent, 'error', errMsg);

  if (errCode) {
    result += jsToYaml(indent, 'code', errCode);
  }

  if (isAssertion) {
    result += jsToYaml(indent, 'expected', errExpected);
    result += jsToYaml(indent, 'actual', errActual);
    if (errOperator) {
      result += jsToYaml(indent, 'operator', errOperator);
    }
  }

  if (typeof errStack === 'string') {
    const frames = [];

    ArrayPrototypeForEach(
      RegExpPrototypeSymbolSplit(kLineBreakRegExp, errStack),
      (frame) => {
        if (StringPrototypeStartsWith(frame, '    at ')) {
          ArrayPrototypePush(frames, StringPrototypeSlice(frame, 7));
        }
      },
    );

    if (frames.length > 0) {
      const frameDelimiter = `\n${indent}    `;

      result += `${indent}  stack: ${kBlockIndicator}${frameDelimiter}`;
      result += `${ArrayPrototypeJoin(frames, frameDelimiter)}\n`;
    }
  }

  return result;
}

module.exports = { TapStream, kUnwrapErrors };
