'use strict';
// util.format and util.formatWithOptions: each placeholder, and what
// happens to missing and surplus arguments.

const util = require('util');

class WithToString {
  toString() { return 'custom text'; }
}
const circular = {};
circular.self = circular;

const cases = [
  // Strings and the %s conversion.
  [['plain'], 'plain'],
  [['%s', 'a'], 'a'],
  [['%s', 1.5], '1.5'],
  [['%s', -0], '-0'],
  [['%s', 12n], '12n'],
  [['%s', null], 'null'],
  [['%s', Symbol('s')], 'Symbol(s)'],
  [['%s', { a: { b: 1 } }], '{ a: [Object] }'],
  [['%s', [1, [2]]], '[ 1, [Array] ]'],
  [['%s', new WithToString()], 'custom text'],
  // Numbers.
  [['%d', '42'], '42'],
  [['%d', 1.5], '1.5'],
  [['%d', 5n], '5n'],
  [['%d', Symbol('s')], 'NaN'],
  [['%d', {}], 'NaN'],
  [['%i', 42.9], '42'],
  [['%i', '-7.2'], '-7'],
  [['%i', 3n], '3n'],
  [['%f', '1.25x'], '1.25'],
  [['%f', Symbol('s')], 'NaN'],
  // JSON, objects, CSS, percent signs.
  [['%j', { a: [1] }], '{"a":[1]}'],
  [['%j', circular], '[Circular]'],
  [['%O', { a: 1 }], '{ a: 1 }'],
  [['%o', [1]], '[ 1, [length]: 1 ]'],
  [['%c', 'color: red'], ''],
  [['a%cb', 'color: red'], 'ab'],
  [['100%%'], '100%%'],
  [['100%%', 1], '100% 1'],
  [['%s%%', 'x'], 'x%'],
  [['%x', 1], '%x 1'],
  [['%'], '%'],
  [['a%'], 'a%'],
  // Missing and surplus arguments.
  [['%s %s', 'only'], 'only %s'],
  [['%s', 'a', 'b', 3], 'a b 3'],
  [['no placeholders', 1, 'x'], 'no placeholders 1 x'],
  [[1, 'x', { a: 1 }], "1 x { a: 1 }"],
  [[], ''],
  [['%s:%d:%i:%f:%j', 'a', 1, 2.5, '3.5', [1]], 'a:1:2:3.5:[1]'],
];

let failures = 0;
for (const [args, expected] of cases) {
  const actual = util.format(...args);
  if (actual !== expected) {
    failures++;
    console.error(`format(${args.map((a) => util.inspect(a)).join(', ')})\n` +
                  `  expected: ${JSON.stringify(expected)}\n` +
                  `  actual:   ${JSON.stringify(actual)}`);
  }
}

// formatWithOptions passes its options to every inspected argument.
{
  const actual = util.formatWithOptions({ compact: false }, { a: 1 });
  if (actual !== '{\n  a: 1\n}') {
    failures++;
    console.error(`formatWithOptions: ${JSON.stringify(actual)}`);
  }
  const colored = util.formatWithOptions({ colors: true }, '%O', 1);
  if (colored !== '\u001b[33m1\u001b[39m') {
    failures++;
    console.error(`formatWithOptions colors: ${JSON.stringify(colored)}`);
  }
  let code;
  try {
    util.formatWithOptions('not options', 'x');
  } catch (err) {
    code = err.code;
  }
  if (code !== 'ERR_INVALID_ARG_TYPE') {
    failures++;
    console.error(`formatWithOptions with a string gave ${code}`);
  }
}

// A getter that throws inside %j is not swallowed.
{
  let threw = false;
  try {
    util.format('%j', { get a() { throw new RangeError('no'); } });
  } catch (err) {
    threw = err instanceof RangeError;
  }
  if (!threw) {
    failures++;
    console.error('%j swallowed an exception');
  }
}

if (failures !== 0) {
  console.error(`${failures} format case(s) failed`);
  process.exit(1);
}
