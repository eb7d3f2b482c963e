'use strict';

const {
  ArrayPrototypeJoin,
  ArrayPrototypePop,
  ArrayPrototypePush,
  Error,
  ErrorCaptureStackTrace,
  MathMax,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ObjectIsExtensible,
  ObjectKeys,
  String,
  StringPrototypeSlice,
  StringPrototypeSplit,
} = primordials;

const { inspect } = require('internal/util/inspect');

let blue = '';
let green = '';
let red = '';
let white = '';

const kReadableOperator = {
  deepStrictEqual: 'Expected values to be strictly deep-equal:',
  strictEqual: 'Expected values to be strictly equal:',
  strictEqualObject: 'Expected "actual" to be reference-equal to "expected":',
  deepEqual: 'Expected values to be loosely deep-equal:',
  notDeepStrictEqual: 'Expected "actual" not to be strictly deep-equal to:',
  notStrictEqual: 'Expected "actual" to be strictly unequal to:',
  notStrictEqualObject:
    'Expected "actual" not to be reference-equal to "expected":',
  notDeepEqual: 'Expected "actual" not to be loosely deep-equal to:',
  notIdentical: 'Values have same structure but are not reference-equal:',
  notDeepEqualUnequal: 'Expected values not to be loosely deep-equal:',
};

// Comparing short primitives fits on one line: "1 !== 2".
const kMaxShortLength = 12;
// Unchanged lines kept around each change; longer runs collapse to "...".
const kContextLines = 3;
const kMinSkipped = 3;
// Beyond this many lines per side the diff is not computed line by line.
const kMaxDiffLines = 1000;

function copyError(source) {
  const keys = ObjectKeys(source);
  const target = { __proto__: ObjectGetPrototypeOf(source) };
  for (const key of keys) {
    target[key] = source[key];
  }
  ObjectDefineProperty(target, 'message', {
    __proto__: null,
    value: source.message,
  });
  return target;
}

function inspectValue(val) {
  // The util.inspect default values could be changed. This makes sure the
  // error messages contain the necessary information nevertheless.
  return inspect(
    val,
    {
      compact: false,
      customInspect: false,
      depth: 1000,
      maxArrayLength: Infinity,
      // Assert compares only enumerable properties (with a few exceptions).
      showHidden: false,
      // Assert does not detect proxies currently.
      showProxy: false,
      sorted: true,
      // Inspect getters as we also check them when comparing entries.
      getters: true,
    },
  );
}

// The edit script between two line lists as [kind, line] pairs, kind being
// ' ' (both), '+' (actual only) or '-' (expected only), from the longest
// common subsequence.
function diffLines(actual, expected) {
  const n = actual.length;
  const m = expected.length;
  if (n > kMaxDiffLines || m > kMaxDiffLines) {
    const script = [];
    for (const line of actual) ArrayPrototypePush(script, ['+', line]);
    for (const line of expected) ArrayPrototypePush(script, ['-', line]);
    return script;
  }
  // lcs[i][j]: length of the common subsequence of actual[i..] and
  // expected[j..].
  const lcs = [];
  for (let i = 0; i <= n; i++) {
    const row = [];
    for (let j = 0; j <= m; j++) ArrayPrototypePush(row, 0);
    ArrayPrototypePush(lcs, row);
  }
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i][j] = actual[i] === expected[j] ?
        lcs[i + 1][j + 1] + 1 :
        MathMax(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  const script = [];
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && actual[i] === expected[j]) {
      ArrayPrototypePush(script, [' ', actual[i]]);
      i++;
      j++;
    } else if (j < m && (i === n || lcs[i][j + 1] >= lcs[i + 1][j])) {
      // Prefer printing the actual line first within a changed block.
      if (i < n && lcs[i + 1][j] === lcs[i][j + 1]) {
        ArrayPrototypePush(script, ['+', actual[i]]);
        i++;
      } else {
        ArrayPrototypePush(script, ['-', expected[j]]);
        j++;
      }
    } else {
      ArrayPrototypePush(script, ['+', actual[i]]);
      i++;
    }
  }
  return orderChangedBlocks(script);
}

// Within each run of changes, actual lines come before expected ones.
function orderChangedBlocks(script) {
  const result = [];
  let plus = [];
  let minus = [];
  const flush = () => {
    for (const entry of plus) ArrayPrototypePush(result, entry);
    for (const entry of minus) ArrayPrototypePush(result, entry);
    plus = [];
    minus = [];
  };
  for (const entry of script) {
    if (entry[0] === '+') {
      ArrayPrototypePush(plus, entry);
    } else if (entry[0] === '-') {
      ArrayPrototypePush(minus, entry);
    } else {
      flush();
      ArrayPrototypePush(result, entry);
    }
  }
  flush();
  return result;
}

function createErrDiff(actual, expected, operator) {
  let res = '';
  let skipped = false;
  const actualInspected = inspectValue(actual);
  const actualLines = StringPrototypeSplit(actualInspected, '\n');
  const expectedLines = StringPrototypeSplit(inspectValue(expected), '\n');

  if (operator === 'strictEqual' &&
      ((typeof actual === 'object' && actual !== null &&
        typeof expected === 'object' && expected !== null) ||
       (typeof actual === 'function' && typeof expected === 'function'))) {
    operator = 'strictEqualObject';
  }

  // Short single-line primitives: "actual !== expected".
  if (actualLines.length === 1 && expectedLines.length === 1 &&
    actualLines[0] !== expectedLines[0]) {
    const c = inspect.defaultOptions.colors;
    const actualRaw = c ? removeColors(actualLines[0]) : actualLines[0];
    const expectedRaw = c ? removeColors(expectedLines[0]) : expectedLines[0];
    const inputLength = actualRaw.length + expectedRaw.length;
    if (inputLength <= kMaxShortLength) {
      if ((typeof actual !== 'object' || actual === null) &&
          (typeof expected !== 'object' || expected === null) &&
          (actual !== 0 || expected !== 0)) { // -0 === +0
        return `${kReadableOperator[operator]}\n\n` +
            `${actualLines[0]} !== ${expectedLines[0]}\n`;
      }
    }
  }

  if (actualInspected === ArrayPrototypeJoin(expectedLines, '\n')) {
    let base = kReadableOperator.notIdentical;
    if (operator === 'deepStrictEqual' &&
        ObjectGetPrototypeOf(actual) !== ObjectGetPrototypeOf(expected)) {
      base = kReadableOperator.deepStrictEqual;
    }
    return `${base}\n\n${ArrayPrototypeJoin(actualLines, '\n')}\n`;
  }

  const script = diffLines(actualLines, expectedLines);
  // Unchanged lines far from any change collapse into "...", unless that
  // would hide fewer than kMinSkipped lines.
  const nearChange = [];
  let lastChange = -Infinity;
  for (let i = 0; i < script.length; i++) {
    if (script[i][0] !== ' ') lastChange = i;
    ArrayPrototypePush(nearChange, i - lastChange <= kContextLines);
  }
  lastChange = Infinity;
  for (let i = script.length - 1; i >= 0; i--) {
    if (script[i][0] !== ' ') lastChange = i;
    if (lastChange - i <= kContextLines) nearChange[i] = true;
  }
  // The first and last lines (usually the braces) frame the excerpt.
  nearChange[0] = true;
  nearChange[script.length - 1] = true;
  for (let i = 0; i < script.length;) {
    if (nearChange[i]) {
      i++;
      continue;
    }
    let end = i;
    while (end < script.length && !nearChange[end]) end++;
    if (end - i < kMinSkipped) {
      for (let j = i; j < end; j++) nearChange[j] = true;
    }
    i = end;
  }
  let inSkip = false;
  for (let i = 0; i < script.length; i++) {
    const { 0: kind, 1: line } = script[i];
    if (!nearChange[i]) {
      if (!inSkip) {
        res += `\n${blue}...${white}`;
        skipped = true;
        inSkip = true;
      }
      continue;
    }
    inSkip = false;
    if (kind === '+') {
      res += `\n${green}+${white} ${line}`;
    } else if (kind === '-') {
      res += `\n${red}-${white} ${line}`;
    } else {
      res += `\n  ${line}`;
    }
  }

  const msg = kReadableOperator[operator] +
        `\n${green}+ actual${white} ${red}- expected${white}`;
  const skippedMsg = ` ${blue}...${white} Lines skipped`;
  return `${msg}${skipped ? skippedMsg : ''}\n${res}`;
}

function removeColors(str) {
  return ArrayPrototypeJoin(StringPrototypeSplit(str, /\u001b\[\d\d?m/), '');
}

function addEllipsis(string) {
  const lines = StringPrototypeSplit(string, '\n', 11);
  if (lines.length > 10) {
    lines.length = 10;
    return `${ArrayPrototypeJoin(lines, '\n')}\n...`;
  } else if (string.length > 512) {
    return `${StringPrototypeSlice(string, 0, 512)}...`;
  }
  return string;
}

function setColors() {
  // Colours only when the process writes its errors to a colour terminal.
  const stderr = process.stderr;
  if (stderr !== undefined && stderr.isTTY &&
      typeof stderr.hasColors === 'function' && stderr.hasColors()) {
    blue = '\u001b[34m';
    green = '\u001b[32m';
    white = '\u001b[39m';
    red = '\u001b[31m';
  } else {
    blue = '';
    green = '';
    white = '';
    red = '';
  }
}

function isErrorStackTraceLimitWritable() {
  const desc = ObjectGetOwnPropertyDescriptor(Error, 'stackTraceLimit');
  if (desc === undefined) {
    return ObjectIsExtensible(Error);
  }
  return desc.writable === true || desc.set !== undefined;
}

function validateOptions(options) {
  if (options === null || typeof options !== 'object') {
    const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  }
}

class AssertionError extends Error {
  constructor(options) {
    validateOptions(options);
    const {
      message,
      operator,
      stackStartFn,
      details,
      // Compatibility with older versions.
      stackStartFunction,
    } = options;
    let {
      actual,
      expected,
    } = options;

    const limit = Error.stackTraceLimit;
    // The stack is captured below, from the caller's frame.
    if (isErrorStackTraceLimitWritable()) Error.stackTraceLimit = 0;

    if (message != null) {
      super(String(message));
    } else {
      setColors();
      // Prevent the error stack from being visible by duplicating the error
      // in a very close way to the original in case both sides are actually
      // instances of Error.
      if (typeof actual === 'object' && actual !== null &&
          typeof expected === 'object' && expected !== null &&
          'stack' in actual && actual instanceof Error &&
          'stack' in expected && expected instanceof Error) {
        actual = copyError(actual);
        expected = copyError(expected);
      }

      if (operator === 'deepStrictEqual' || operator === 'strictEqual') {
        super(createErrDiff(actual, expected, operator));
      } else if (operator === 'notDeepStrictEqual' ||
        operator === 'notStrictEqual') {
        // In case the objects are equal but the operator requires unequal, show
        // the first object and say A equals B
        let base = kReadableOperator[operator];
        const res = StringPrototypeSplit(inspectValue(actual), '\n');

        // In case "actual" is an object or a function, it should not be
        // reference equal.
        if (operator === 'notStrictEqual' &&
            ((typeof actual === 'object' && actual !== null) ||
             typeof actual === 'function')) {
          base = kReadableOperator.notStrictEqualObject;
        }

        // Only remove lines in case it makes sense to collapse those.
        if (res.length > 50) {
          res[46] = `${blue}...${white}`;
          while (res.length > 47) {
            ArrayPrototypePop(res);
          }
        }

        // Only print a single input.
        if (res.length === 1) {
          super(`${base}${res[0].length > 5 ? '\n\n' : ' '}${res[0]}`);
        } else {
          super(`${base}\n\n${ArrayPrototypeJoin(res, '\n')}\n`);
        }
      } else {
        let res = inspectValue(actual);
        let other = inspectValue(expected);
        const knownOperator = kReadableOperator[operator];
        if (operator === 'notDeepEqual' && res === other) {
          res = `${knownOperator}\n\n${res}`;
          if (res.length > 1024) {
            res = `${StringPrototypeSlice(res, 0, 1021)}...`;
          }
          super(res);
        } else {
          if (res.length > 512) {
            res = `${StringPrototypeSlice(res, 0, 509)}...`;
          }
          if (other.length > 512) {
            other = `${StringPrototypeSlice(other, 0, 509)}...`;
          }
          if (operator === 'deepEqual') {
            res = `${knownOperator}\n\n${res}\n\nshould loosely deep-equal\n\n`;
          } else {
            const newOp = kReadableOperator[`${operator}Unequal`];
            if (newOp) {
              res = `${newOp}\n\n${res}\n\nshould not loosely deep-equal\n\n`;
            } else {
              other = ` ${operator} ${other}`;
            }
          }
          super(`${res}${other}`);
        }
      }
    }

    if (isErrorStackTraceLimitWritable()) Error.stackTraceLimit = limit;

    this.generatedMessage = !message;
    ObjectDefineProperty(this, 'name', {
      __proto__: null,
      value: 'AssertionError [ERR_ASSERTION]',
      enumerable: false,
      writable: true,
      configurable: true,
    });
    this.code = 'ERR_ASSERTION';
    if (details) {
      this.actual = undefined;
      this.expected = undefined;
      this.operator = undefined;
      for (let i = 0; i < details.length; i++) {
        this['message ' + i] = details[i].message;
        this['actual ' + i] = details[i].actual;
        this['expected ' + i] = details[i].expected;
        this['operator ' + i] = details[i].operator;
        this['stack trace ' + i] = details[i].stack;
      }
    } else {
      this.actual = actual;
      this.expected = expected;
      this.operator = operator;
    }
    ErrorCaptureStackTrace(this, stackStartFn || stackStartFunction);
    // Reading the stack fixes its first line with the code in the name.
    // eslint-disable-next-line no-unused-expressions
    this.stack;
    // Reset the name.
    this.name = 'AssertionError';
  }

  toString() {
    return `${this.name} [${this.code}]: ${this.message}`;
  }

  [inspect.custom](recurseTimes, ctx) {
    // Long values are cut so that the error stays readable.
    const tmpActual = this.actual;
    const tmpExpected = this.expected;

    if (typeof this.actual === 'string') {
      this.actual = addEllipsis(this.actual);
    }
    if (typeof this.expected === 'string') {
      this.expected = addEllipsis(this.expected);
    }

    // This limits the `actual` and `expected` property default inspection to
    // the minimum depth. Otherwise those values would be too verbose compared
    // to the actual error message which contains a combined view of these two
    // input values.
    const result = inspect(this, {
      ...ctx,
      customInspect: false,
      depth: 0,
    });

    // Reset the properties after inspection.
    this.actual = tmpActual;
    this.expected = tmpExpected;

    return result;
  }
}

module.exports = AssertionError;
