'use strict';

// The SourceMap model of "module": mapping decoding (VLQ, sections, names,
// sorting), findEntry's rules at the ends of a line, the payload copy, and
// hostile input that must neither hang nor throw.

const assert = require('assert');
const { SourceMap, findSourceMap } = require('module');

// Base64 VLQ of one signed value, as producers write it.
function vlq(value) {
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let v = value < 0 ? (-value << 1) | 1 : value << 1;
  let out = '';
  do {
    let digit = v & 31;
    v >>>= 5;
    if (v > 0) digit |= 32;
    out += digits[digit];
  } while (v > 0);
  return out;
}

function map(mappings, extra = {}) {
  return new SourceMap({
    version: 3, sources: ['a.ts', 'b.ts'], names: ['first', 'second'],
    mappings, ...extra,
  });
}

const entry = (generatedLine, generatedColumn, originalSource, originalLine,
               originalColumn, name) => ({
  generatedLine, generatedColumn, originalSource, originalLine,
  originalColumn, name,
});

// Line 0: col 2 -> a.ts 0:0, col 10 -> a.ts 0:5 named "first";
// line 1: col 4 -> b.ts 3:1 named "second", col 8 generated only.
const twoLines = map(`EAAA,QAAKA;I${vlq(1)}${vlq(3)}${vlq(-4)}${vlq(1)},I`);

for (const [line, column, expected] of [
  // Before the first mapping of the first line and of a later line.
  [0, 0, {}],
  [0, 1, {}],
  [1, 3, {}],
  // At a mapping and between two.
  [0, 2, entry(0, 2, 'a.ts', 0, 0, undefined)],
  [0, 9, entry(0, 2, 'a.ts', 0, 0, undefined)],
  [0, 10, entry(0, 10, 'a.ts', 0, 5, 'first')],
  // After the last mapping of a line: that mapping.
  [0, 500, entry(0, 10, 'a.ts', 0, 5, 'first')],
  [1, 4, entry(1, 4, 'b.ts', 3, 1, 'second')],
  // A generated-only segment has no original position.
  [1, 9, entry(1, 8, undefined, undefined, undefined, undefined)],
  // Lines past the map.
  [2, 0, {}],
  [-1, 0, {}],
]) {
  assert.deepStrictEqual(twoLines.findEntry(line, column), expected,
                         `findEntry(${line}, ${column})`);
}

// VLQ values: multi-digit, negative, and a negative zero, whose sign bit
// is kept: -2147483648.
for (const [segment, column, field, expected] of [
  [`A${vlq(0)}${vlq(0)}${vlq(1000)}`, 0, 'originalColumn', 1000],
  [`A${vlq(0)}${vlq(123456)}A`, 0, 'originalLine', 123456],
  [`${vlq(70000)}AAA`, 70000, 'generatedColumn', 70000],
  ['AAAB', 0, 'originalColumn', -2147483648],
  ['AABA', 0, 'originalLine', -2147483648],
]) {
  assert.strictEqual(map(segment).findEntry(0, column)[field], expected,
                     segment);
}

// Producers may emit a line's segments out of order.
assert.deepStrictEqual(map('KAAC,LAAD').findEntry(0, 3),
                       entry(0, 0, 'a.ts', 0, 0, undefined));
assert.deepStrictEqual(map('KAAC,LAAD').findEntry(0, 5),
                       entry(0, 5, 'a.ts', 0, 1, undefined));

// Index maps: each section starts at its offset; the column offset holds
// for the section's first line only.
const indexed = new SourceMap({
  version: 3,
  sections: [
    { offset: { line: 0, column: 0 },
      map: { version: 3, sources: ['one.ts'], names: [], mappings: 'AAAA' } },
    { offset: { line: 2, column: 10 },
      map: { version: 3, sources: ['two.ts'], names: ['n'],
             mappings: 'AACAA;EAAE' } },
  ],
});
assert.deepStrictEqual(indexed.findEntry(0, 3), entry(0, 0, 'one.ts', 0, 0));
assert.deepStrictEqual(indexed.findEntry(2, 12),
                       entry(2, 10, 'two.ts', 1, 0, 'n'));
assert.deepStrictEqual(indexed.findEntry(3, 2), entry(3, 2, 'two.ts', 1, 2));
assert.deepStrictEqual(indexed.findEntry(2, 9), {});

// The payload is a copy, and each read of it a fresh one.
const payload = { version: 3, sources: ['x.ts'], names: [], mappings: 'AAAA',
                  custom: { kept: true } };
const copied = new SourceMap(payload);
payload.sources.push('late.ts');
payload.mappings = '';
assert.deepStrictEqual(copied.payload.sources, ['x.ts']);
assert.strictEqual(copied.payload.mappings, 'AAAA');
assert.notStrictEqual(copied.payload, copied.payload);
assert.notStrictEqual(copied.payload.sources, copied.payload.sources);
assert.strictEqual(copied.payload.custom, payload.custom);
copied.payload.sources.push('mutated.ts');
assert.deepStrictEqual(copied.payload.sources, ['x.ts']);
// A "__proto__" member of parsed JSON stays a member.
const protoMember = new SourceMap(JSON.parse(
  '{"version":3,"mappings":"","__proto__":["a"]}'));
assert.deepStrictEqual(Object.getOwnPropertyDescriptor(protoMember.payload,
                                                       '__proto__').value,
                       ['a']);

for (const bad of [undefined, null, 'map', 3, true]) {
  assert.throws(() => new SourceMap(bad), {
    code: 'ERR_INVALID_ARG_TYPE',
    message: /The "payload" argument must be of type object/,
  });
}

// Hostile and malformed maps decode what they can and never hang.
const hostile = [
  // Nothing usable.
  [{}, 0, 0, {}],
  [{ mappings: 42, sources: 'no' }, 0, 0, {}],
  // Segments of two, three and six values, and a bad digit, are skipped.
  [{ sources: ['s'], mappings: 'AA,AAA,AAAAAA,A!AA,KAAA' }, 0, 7,
   entry(0, 5, 's', 0, 0, undefined)],
  // A run of continuation digits to the end of the text.
  [{ sources: ['s'], mappings: `AAAA,${'g'.repeat(200000)}` }, 0, 0,
   entry(0, 0, 's', 0, 0, undefined)],
  // A source index outside `sources`.
  [{ sources: ['s'], mappings: 'AKAA' }, 0, 0,
   entry(0, 0, undefined, 0, 0, undefined)],
  // Sections nested in a section are not followed.
  [{ sections: [{ offset: { line: 0, column: 0 },
                  map: { sections: [{ offset: { line: 0, column: 0 },
                                      map: { sources: ['deep'],
                                             mappings: 'AAAA' } }] } },
                null, { offset: null, map: 'text' }] }, 0, 0, {}],
];
for (const [payload, line, column, expected] of hostile) {
  assert.deepStrictEqual(new SourceMap(payload).findEntry(line, column),
                         expected, JSON.stringify(payload).slice(0, 80));
}
// Deeply nested sections: built without recursion, decoded in one step.
let deep = { sources: ['deep'], mappings: 'AAAA' };
for (let i = 0; i < 100000; i++) {
  deep = { sections: [{ offset: { line: 0, column: 0 }, map: deep }] };
}
assert.deepStrictEqual(new SourceMap(deep).findEntry(0, 0), {});

// Nothing was loaded with a map: nothing is found, whatever the argument.
for (const value of [__filename, 'file:///nowhere.js', new URL('file:///x'),
                     undefined, 42, {}]) {
  assert.strictEqual(findSourceMap(value), undefined);
}
