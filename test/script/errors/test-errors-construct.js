'use strict';

// What the error constructors make: the own properties SpiderMonkey gives
// an error (fileName, lineNumber, columnNumber) placed where the error was
// made, the message, options and the file/line arguments read in their
// order, the prototype of new.target, and stacks deeper than any fixed
// capture limit.

const assert = require('assert');
const fs = require('fs');
const vm = require('vm');

const source = fs.readFileSync(__filename, 'utf8').split('\n');

// [line, column] of the first `text` after a marker: where the engine
// places a call (`new`, a plain call's parenthesis, a method's name).
function placeOf(marker, text) {
  const tag = `/* ${marker} */ `;
  const index = source.findIndex((line) => line.includes(tag));
  assert.notStrictEqual(index, -1, marker);
  const column = source[index].indexOf(text, source[index].indexOf(tag));
  return [index + 1, column + 1];
}

function own(error) {
  return Object.getOwnPropertyNames(error);
}

/* Sub */ class Sub extends TypeError {}
function Legacy() {}
Legacy.prototype = Object.create(RangeError.prototype);
const bound = function() {}.bind(null);

const cases = [
  {
    name: 'plain',
    make: () => /* plain */ new Error('m'),
    proto: Error.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
  {
    name: 'called',
    make: () => /* called */ TypeError('m'),
    at: ['called', '('],
    proto: TypeError.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
  {
    name: 'no message',
    make: () => /* no message */ new URIError(undefined),
    proto: URIError.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'stack'],
  },
  {
    name: 'cause',
    make: () => /* cause */ new SyntaxError('m', { cause: 0 }),
    proto: SyntaxError.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'cause',
            'stack'],
    cause: 0,
  },
  {
    name: 'options without cause',
    make: () => /* options without cause */ new Error('m', {}, 9),
    proto: Error.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
  {
    name: 'subclass',
    make: () => new Sub('m'),
    at: ['Sub', 'class'],  // made in the class's own constructor
    proto: Sub.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
  {
    name: 'reflect',
    make: () => /* reflect */ Reflect.construct(RangeError, ['m'], Legacy),
    at: ['reflect', 'construct'],
    proto: Legacy.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
  {
    // No prototype of its own: the realm's RangeError.prototype.
    name: 'bound target',
    make: () => /* bound target */ Reflect.construct(RangeError, ['m'], bound),
    at: ['bound target', 'construct'],
    proto: RangeError.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
  {
    name: 'aggregate',
    make: () => /* aggregate */ new AggregateError([1], 'm'),
    proto: AggregateError.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'errors',
            'stack'],
  },
  {
    name: 'wasm',
    make: () => /* wasm */ new WebAssembly.RuntimeError('m'),
    proto: WebAssembly.RuntimeError.prototype,
    props: ['fileName', 'lineNumber', 'columnNumber', 'message', 'stack'],
  },
];

for (const { name, make, proto, props, cause, at = [name, 'new'] } of cases) {
  const error = make();
  const [line, column] = placeOf(...at);
  assert.strictEqual(Object.getPrototypeOf(error), proto, name);
  assert.deepStrictEqual(own(error), props, name);
  assert.deepStrictEqual(
    [error.fileName, error.lineNumber, error.columnNumber],
    [__filename, line, column], name);
  assert.strictEqual(error.cause, cause, name);
  if (props.includes('message')) assert.strictEqual(error.message, 'm', name);
  const top = error.stack.split('\n')[1];
  assert.ok(top.endsWith(`${__filename}:${line}:${column})`), `${name}: ${top}`);
}

// The second and third arguments name the file and line when there are no
// options; the line given, the column is 0. Read after the message.
{
  const order = [];
  const arg = (text, value) => ({
    toString() { order.push(text); return value; },
    valueOf() { order.push(text); return value; },
  });
  const error = new Error(arg('message', 'm'), 'named.js', arg('line', 7));
  assert.deepStrictEqual(order, ['message', 'line']);
  assert.deepStrictEqual(
    [error.fileName, error.lineNumber, error.columnNumber],
    ['named.js', 7, 0]);
  const [line, column] = placeOf('file only', 'new');
  const fileOnly = /* file only */ new Error('m', 'named.js');
  assert.deepStrictEqual(
    [fileOnly.fileName, fileOnly.lineNumber, fileOnly.columnNumber],
    ['named.js', line, column]);
}

// The message is converted first, then the options are asked for a cause;
// nothing is read from the new.target of a plain `new`, and a proxy as
// new.target is asked for its prototype once, before the message.
{
  const order = [];
  const message = { toString() { order.push('message'); return 'm'; } };
  const options = new Proxy({ cause: 'c' }, {
    has(target, key) { order.push(`has ${key}`); return key in target; },
    get(target, key) { order.push(`get ${String(key)}`); return target[key]; },
  });
  const target = new Proxy(function() {}, {
    get(t, key) {
      order.push(`target ${String(key)}`);
      return key === 'prototype' ? Legacy.prototype : t[key];
    },
  });
  const error = Reflect.construct(Error, [message, options], target);
  assert.deepStrictEqual(order, [
    'target prototype', 'message', 'has cause', 'get cause',
  ]);
  assert.strictEqual(Object.getPrototypeOf(error), Legacy.prototype);
  assert.strictEqual(error.cause, 'c');

  const thrown = new Error('from toString');
  assert.throws(() => new Error({ toString() { throw thrown; } }),
                (err) => err === thrown);
}

// Another context's constructors make that context's errors, with their
// own stacks, also when called from here; its global is no receiver.
{
  const context = vm.createContext({});
  const OtherError = vm.runInContext('TypeError', context);
  const error = new OtherError('m');
  assert.strictEqual(Object.getPrototypeOf(error), OtherError.prototype);
  assert.ok(!(error instanceof TypeError));
  assert.match(error.stack, /^TypeError: m\n {4}at /);
  const made = vm.runInContext('new RangeError("x")', context,
                               { filename: 'other.js' });
  assert.deepStrictEqual(
    [made.fileName, made.lineNumber, made.columnNumber], ['other.js', 1, 1]);
  // Its top-level code runs on the context's global, as code of a script.
  assert.match(made.stack, /^RangeError: x\n {4}at other\.js:1:1\n/);
  const called = vm.runInContext(
    '(function f() { return new Error("y"); }).call(this)', context,
    { filename: 'other.js' });
  assert.match(called.stack, /^Error: y\n {4}at f \(other\.js:1:24\)\n/);
}

// A stack deeper than 128 frames shows as many as Error.stackTraceLimit asks,
// however deep it is.
{
  const saved = Error.stackTraceLimit;
  Error.stackTraceLimit = 300;
  try {
    function down(n) {
      return n === 0 ? new Error('deep') : down(n - 1);
    }
    const frames = down(200).stack.split('\n').slice(1);
    assert.ok(frames.length > 200, String(frames.length));
    assert.strictEqual(frames.filter((f) => f.includes('at down ')).length,
                       201);
    Error.stackTraceLimit = 150;
    assert.strictEqual(down(200).stack.split('\n').length, 151);
    // Far deeper (the capture then stops past the limit), and a limit
    // past 128 there too.
    Error.stackTraceLimit = 300;
    assert.strictEqual(down(3000).stack.split('\n').length, 301);
    const captured = {};
    (function deeper(n) {
      if (n === 0) Error.captureStackTrace(captured);
      else deeper(n - 1);
    })(3000);
    assert.strictEqual(captured.stack.split('\n').length, 301);
  } finally {
    Error.stackTraceLimit = saved;
  }
}
