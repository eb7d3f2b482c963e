// Flags: --expose-internals
'use strict';

// TAP lines and their parsed items, the stream parser's handling of lines
// it cannot read, the strict parser's errors and the checker's rules.

const assert = require('assert');
const { TapLexer, TokenKind } = require('internal/test_runner/tap_lexer');
const { TapParser } = require('internal/test_runner/tap_parser');
const { TapChecker } = require('internal/test_runner/tap_checker');
const { mustCall } = require('../common');

function plain(value) {
  return JSON.parse(JSON.stringify(value));
}

function parse(text) {
  return plain(new TapParser().parseSync(text)).map(({ kind, node, nesting, comments }) =>
    (comments ? { kind, node, nesting, comments } : { kind, node, nesting }));
}

const point = (fields, status = {}) => ({
  status: { fail: false, pass: true, todo: false, skip: false, ...status },
  id: '', description: '', reason: '', time: 0, diagnostics: [], ...fields,
});

// Lexing: kinds of the tokens of one line.
const lexed = [
  ['TAP version 14', ['TAPKeyword', 'Whitespace', 'VersionKeyword', 'Whitespace', 'Numeric']],
  ['1..3', ['Numeric', 'PlanKeyword', 'Numeric']],
  ['not ok 2 - a\\#b', ['TestNotOkKeyword', 'Whitespace', 'TestOkKeyword', 'Whitespace', 'Numeric',
                        'Whitespace', 'Dash', 'Whitespace', 'Literal', 'Escape', 'Literal', 'Literal']],
  ['  --- ok', ['Whitespace', 'Whitespace', 'YamlStartKeyword', 'Whitespace', 'Literal']],
  ['# x # y', ['Comment', 'Whitespace', 'Literal', 'Whitespace', 'Hash', 'Whitespace', 'Literal']],
  ['    ok café', ['Whitespace', 'Whitespace', 'Whitespace', 'Whitespace', 'TestOkKeyword',
                   'Whitespace', 'Literal']],
];
for (const [line, kinds] of lexed) {
  const [chunk, [eof]] = new TapLexer(line).scan();
  assert.deepStrictEqual(chunk.map((t) => t.kind), [...kinds, 'EOL'], line);
  assert.strictEqual(eof.kind, TokenKind.EOF);
  assert.strictEqual(eof.location.start, line.length + 1);
}
{
  const [[ok]] = new TapLexer('ok').scan();
  assert.deepStrictEqual({ ...ok.location }, { line: 1, column: 1, start: 0, end: 1 });
}

// Parsing: text and the items it yields.
const parsed = [
  ['TAP version 13\n', [{ kind: 'VersionKeyword', node: { version: '13' }, nesting: 0 }]],
  ['1..3 # three\n', [{ kind: 'PlanKeyword', node: { start: '1', end: '3', reason: 'three' }, nesting: 0 }]],
  ['not ok 2 foo # TODO later\n',
   [{ kind: 'TestPointKeyword', node: point({ id: '2', description: 'foo', reason: 'later' },
                                            { fail: true, pass: false, todo: true }), nesting: 0 }]],
  ['ok 1 - café # skip not today\n',
   [{ kind: 'TestPointKeyword',
      node: point({ id: '1', description: 'café', reason: 'not today' }, { skip: true }), nesting: 0 }]],
  ['ok 1 - tab\\tand \\\\ \\# hash\n',
   [{ kind: 'TestPointKeyword', node: point({ id: '1', description: 'tab\tand \\ # hash' }), nesting: 0 }]],
  ['ok 1\n  ---\n  duration_ms: 1.5\n  key: value\n  ...\n',
   [{ kind: 'TestPointKeyword',
      node: point({ id: '1', time: 1.5, diagnostics: ['duration_ms: 1.5', 'key: value'] }), nesting: 0 }]],
  ['    # Subtest: inner \\# 2\n',
   [{ kind: 'SubTestPointKeyword', node: { name: 'inner # 2' }, nesting: 1 }]],
  ['# first\n# second\nok 3\n# last\n',
   [{ kind: 'TestPointKeyword', node: point({ id: '3' }), nesting: 0, comments: ['first', 'second'] },
    { kind: 'Comment', node: { comment: 'last' }, nesting: 0 }]],
  ['Bail out! # no disk\n', [{ kind: 'BailOutKeyword', node: { bailout: true, reason: 'no disk' }, nesting: 0 }]],
  ['pragma +strict, -quiet\n',
   [{ kind: 'PragmaKeyword', node: { pragmas: { strict: true, quiet: false } }, nesting: 0 }]],
  ['  ---\n  a: 1\n  ...\n', [{ kind: 'YamlEndKeyword', node: { diagnostics: ['a: 1'] }, nesting: 0 }]],
];
for (const [text, items] of parsed) {
  assert.deepStrictEqual(parse(text), items, text);
}

// Strict parsing throws, naming the token.
const strictErrors = [
  ['hello world\n', 'Expected a valid token, received "hello" (Literal) at line 1, column 1 (start 0, end 4)'],
  ['TAP 13\n', /^Expected "version" keyword, received "13"/],
  ['1..\n', /^Expected a plan end count, received "\\n" \(NewLine\)/],
  ['1..2 three\n', /^Expected "#" symbol before a reason/],
  ['  ...\n', /^Unexpected YAML end marker/],
  ['  ---\n  ---\n', /^Unexpected YAML start marker/],
  ['ok\n  ---\n  a: 1\n', /^Expected end of YAML block/],
  ['   x\n', /^Expected valid YAML indentation \(2 spaces\)/],
  ['pragma strict\n', /^Expected "\+" or "-" before pragma keys/],
];
for (const [text, message] of strictErrors) {
  assert.throws(() => new TapParser().parseSync(text),
                { code: 'ERR_TAP_PARSER_ERROR', name: 'SyntaxError', message }, text);
}
assert.throws(() => new TapParser().parseSync('ok \u0001\n'),
              { code: 'ERR_TAP_LEXER_ERROR', message: 'Unexpected character: \u0001 at line 1, column 4' });
assert.deepStrictEqual(new TapParser().parseSync(''), []);
assert.deepStrictEqual(new TapParser().parseSync(5), []);

// The stream parser never fails: what it cannot read comes out as text, and
// a line is parsed only once it is complete, even split inside a character.
{
  const parser = new TapParser();
  const items = [];
  parser.on('data', (item) => items.push(item));
  parser.on('end', mustCall(() => {
    assert.deepStrictEqual(plain(items).map(({ kind, node }) => [kind, node]), [
      ['TestPointKeyword', point({ id: '1', description: 'café', time: 2, diagnostics: ['duration_ms: 2'] })],
      ['Unknown', { value: 'hello world' }],
      ['Unknown', { value: 'ESC \u001b[31mred' }],
      ['Unknown', { value: '5 apples' }],
      ['PlanKeyword', { start: '1', end: '1' }],
      ['Comment', { comment: 'tail' }],
    ]);
  }));
  const bytes = Buffer.from('ok 1 - café\n  ---\n  duration_ms: 2\n  ...\nhello world\n' +
                            'ESC \u001b[31mred\n5 apples\n1..1\n# tail');
  const split = bytes.indexOf(0xa9);
  parser.write(bytes.subarray(0, split));
  parser.write(bytes.subarray(split, split + 10));
  parser.end(bytes.subarray(split + 10));
}
{
  const parser = new TapParser();
  assert.throws(() => parser.check(), {
    code: 'ERR_TAP_VALIDATION_ERROR',
    message: 'TAP validation is not supported for async parsing',
  });
  parser.parse('ok 1\n', mustCall((item, error) => {
    assert.strictEqual(error, undefined);
    assert.strictEqual(item.kind, 'EOF');
  }));
}

// The checker's rules, in the order it applies them.
const documents = [
  ['TAP version 13\n1..1\nok 1\n', true],
  ['TAP version 14\n1..0 # skip all\n', true],
  ['TAP version 13\n1..2\nok 1\nBail out!\n', true],
  ['1..1\nok 1\n', 'missing TAP version'],
  ['TAP version 12\n1..1\nok 1\n', 'TAP version should be 13 or 14'],
  ['TAP version 13\nok 1\n', 'missing TAP plan'],
  ['TAP version 13\n3..2\nok 1\nok 2\n', 'plan start 3 is greater than plan end 2'],
  ['TAP version 13\n1..0\nok 1\nok 2\n', 'found 2 Test Points but plan is 1..0'],
  ['TAP version 13\n1..0\nok 1\n', 'found 1 Test Point but plan is 1..0'],
  ['TAP version 13\n1..2\n', 'missing Test Points'],
  ['TAP version 13\n1..2\nok 1\n', 'test Points count 1 does not match plan count 2'],
  ['TAP version 13\n1..2\nok 1\nok 3\n', 'test 3 is out of plan range 1..2'],
];
for (const [text, expected] of documents) {
  const parser = new TapParser({ specs: TapChecker.TAP14 });
  parser.parseSync(text);
  if (expected === true) {
    assert.strictEqual(parser.check(), true, text);
  } else {
    assert.throws(() => parser.check(), { code: 'ERR_TAP_VALIDATION_ERROR', message: expected }, text);
  }
}
assert.strictEqual(new TapChecker({ specs: '13' }).specs, '13');
assert.strictEqual(new TapChecker({ specs: 'other' }).specs, '14');
