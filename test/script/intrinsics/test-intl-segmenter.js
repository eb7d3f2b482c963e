'use strict';

// Intl.Segmenter: the segments ICU's break iterators find for each
// granularity, containing() at and between boundaries, iteration, locale
// negotiation and the errors of bad arguments and receivers.

const assert = require('assert');
const vm = require('vm');

const texts = (granularity, input, locale = 'en') =>
  [...new Intl.Segmenter(locale, { granularity }).segment(input)]
    .map((s) => s.segment);

// [granularity, input, segments]
const splits = [
  ['grapheme', '', []],
  ['grapheme', 'abc', ['a', 'b', 'c']],
  // A combining mark, a ZWJ family, a flag and a skin tone each stay whole.
  ['grapheme', 'e\u0301\u{1F468}\u200D\u{1F469}\u200D\u{1F467}\u{1F1EB}\u{1F1F7}\u{1F44B}\u{1F3FD}a',
   ['e\u0301', '\u{1F468}\u200D\u{1F469}\u200D\u{1F467}', '\u{1F1EB}\u{1F1F7}', '\u{1F44B}\u{1F3FD}', 'a']],
  ['grapheme', '\r\n\n', ['\r\n', '\n']],
  ['word', 'Hello, world!', ['Hello', ',', ' ', 'world', '!']],
  ['word', "can't 3.14 x", ["can't", ' ', '3.14', ' ', 'x']],
  ['sentence', 'Hi there. How are you? Fine.', ['Hi there. ', 'How are you? ', 'Fine.']],
  ['sentence', 'no end', ['no end']],
];
for (const [granularity, input, expected] of splits) {
  assert.deepStrictEqual(texts(granularity, input), expected,
                         `${granularity} ${JSON.stringify(input)}`);
}
// The segments join back to the input, with indices in UTF-16 units.
{
  const input = 'x\u{1F600} y.\u00E9';
  const segments = [...new Intl.Segmenter('en', { granularity: 'word' }).segment(input)];
  assert.strictEqual(segments.map((s) => s.segment).join(''), input);
  let index = 0;
  for (const s of segments) {
    assert.strictEqual(s.index, index);
    assert.strictEqual(s.input, input);
    index += s.segment.length;
  }
}

// Segment data: the word granularity alone has isWordLike, and in this order.
{
  const [word] = new Intl.Segmenter('en', { granularity: 'word' }).segment('hi');
  assert.deepStrictEqual(Object.keys(word), ['segment', 'index', 'input', 'isWordLike']);
  for (const granularity of ['grapheme', 'sentence']) {
    const [s] = new Intl.Segmenter('en', { granularity }).segment('hi');
    assert.deepStrictEqual(Object.keys(s), ['segment', 'index', 'input']);
  }
  const words = [...new Intl.Segmenter('en', { granularity: 'word' }).segment('A1, \u4E2D ?')];
  assert.deepStrictEqual(words.map((s) => [s.segment, s.isWordLike]), [
    ['A1', true], [',', false], [' ', false], ['\u4E2D', true], [' ', false], ['?', false],
  ]);
}

// containing(): [index, segment or undefined], on 'Hello, world' by words.
{
  const segments = new Intl.Segmenter('en', { granularity: 'word' }).segment('Hello, world');
  const cases = [
    [0, 'Hello'], [4, 'Hello'], [5, ','], [6, ' '], [7, 'world'], [11, 'world'],
    [12, undefined], [-1, undefined], [Infinity, undefined], [-Infinity, undefined],
    [NaN, 'Hello'], [undefined, 'Hello'], ['8', 'world'], [7.9, 'world'], [-0.5, 'Hello'],
  ];
  for (const [index, expected] of cases) {
    const found = segments.containing(index);
    assert.strictEqual(found && found.segment, expected, `containing(${String(index)})`);
    if (found) assert.strictEqual(found.input, 'Hello, world');
  }
  assert.strictEqual(segments.containing(8).index, 7);
  // Inside a surrogate pair or a grapheme cluster, the whole cluster.
  const graphemes = new Intl.Segmenter().segment('a\u{1F600}e\u0301');
  assert.deepStrictEqual([1, 2, 3, 4].map((i) => graphemes.containing(i).index), [1, 1, 3, 3]);
  assert.strictEqual(graphemes.containing(4).segment, 'e\u0301');
}

// Iteration: iterators are independent of each other and of containing().
{
  const segments = new Intl.Segmenter('en', { granularity: 'word' }).segment('a b c');
  const first = segments[Symbol.iterator]();
  const second = segments[Symbol.iterator]();
  assert.strictEqual(first.next().value.segment, 'a');
  assert.strictEqual(segments.containing(4).segment, 'c');
  assert.strictEqual(first.next().value.segment, ' ');
  assert.strictEqual(second.next().value.segment, 'a');
  assert.deepStrictEqual([...first].map((s) => s.segment), ['b', ' ', 'c']);
  assert.deepStrictEqual(first.next(), { value: undefined, done: true });
  assert.deepStrictEqual(first.next(), { value: undefined, done: true });
  // The input is read once: a later change to the source object is not seen.
  let reads = 0;
  const input = { toString() { reads++; return 'xy'; } };
  const s = new Intl.Segmenter().segment(input);
  assert.strictEqual([...s].length + [...s].length, 4);
  assert.strictEqual(reads, 1);
}

// Shapes: prototypes, tags and lengths as scripts that feature-test read them.
{
  const segmenter = new Intl.Segmenter();
  const segments = segmenter.segment('x');
  const iterator = segments[Symbol.iterator]();
  const iteratorPrototype = Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]()));
  assert.strictEqual(Object.prototype.toString.call(segmenter), '[object Intl.Segmenter]');
  assert.strictEqual(Object.prototype.toString.call(iterator), '[object Segmenter String Iterator]');
  assert.strictEqual(Object.getPrototypeOf(Object.getPrototypeOf(iterator)), iteratorPrototype);
  assert.strictEqual(iterator[Symbol.iterator](), iterator);
  assert.strictEqual(typeof Object.getPrototypeOf(segments).containing, 'function');
  assert.strictEqual(Intl.Segmenter.length, 0);
  assert.strictEqual(Intl.Segmenter.prototype.constructor, Intl.Segmenter);
  assert.strictEqual(Intl.Segmenter.prototype.segment.length, 1);
  assert.strictEqual(Intl.Segmenter.supportedLocalesOf.length, 1);
  assert.ok(!Object.keys(Intl).includes('Segmenter'));
  class Sub extends Intl.Segmenter {}
  const sub = new Sub('en', { granularity: 'sentence' });
  assert.ok(sub instanceof Sub);
  assert.strictEqual(sub.resolvedOptions().granularity, 'sentence');
}

// Locales and options: [locales, options, resolved options].
const resolved = [
  [undefined, undefined, { locale: new Intl.DateTimeFormat().resolvedOptions().locale, granularity: 'grapheme' }],
  ['en-US', { granularity: 'word' }, { locale: 'en-US', granularity: 'word' }],
  [['zz', 'fr-CA'], {}, { locale: 'fr-CA', granularity: 'grapheme' }],
  ['de-u-co-phonebk', { localeMatcher: 'lookup' }, { locale: 'de', granularity: 'grapheme' }],
  ['EN-gb', { granularity: 'sentence', localeMatcher: 'best fit' }, { locale: 'en-GB', granularity: 'sentence' }],
  ['en-US-x-private', undefined, { locale: 'en-US', granularity: 'grapheme' }],
];
for (const [locales, options, expected] of resolved) {
  const got = new Intl.Segmenter(locales, options).resolvedOptions();
  assert.deepStrictEqual(got, expected, `${locales} ${JSON.stringify(options)}`);
  assert.deepStrictEqual(Object.keys(got), ['locale', 'granularity']);
}
assert.deepStrictEqual(
  Intl.Segmenter.supportedLocalesOf(['en-US', 'zz', 'de-u-co-phonebk', 'fr']),
  ['en-US', 'de-u-co-phonebk', 'fr']);
assert.deepStrictEqual(Intl.Segmenter.supportedLocalesOf('en', { localeMatcher: 'lookup' }), ['en']);
assert.deepStrictEqual(Intl.Segmenter.supportedLocalesOf(), []);

// [what, function, error class, message or undefined]
const segments = new Intl.Segmenter().segment('x');
const errors = [
  ['call without new', () => Intl.Segmenter(), TypeError, "Constructor Intl.Segmenter requires 'new'"],
  ['granularity', () => new Intl.Segmenter('en', { granularity: 'char' }), RangeError,
   'Value char out of range for Intl.Segmenter options property granularity'],
  ['localeMatcher', () => new Intl.Segmenter('en', { localeMatcher: 'x' }), RangeError,
   'Value x out of range for Intl.Segmenter options property localeMatcher'],
  ['options a number', () => new Intl.Segmenter('en', 5), TypeError, undefined],
  ['options null', () => new Intl.Segmenter('en', null), TypeError, undefined],
  ['bad tag', () => new Intl.Segmenter('en_US'), RangeError, undefined],
  ['locale of a bad type', () => new Intl.Segmenter([5]), TypeError, undefined],
  ['supportedLocalesOf matcher', () => Intl.Segmenter.supportedLocalesOf('en', { localeMatcher: 1 }),
   RangeError, undefined],
  ['segment on a plain object', () => Intl.Segmenter.prototype.segment.call({}, 'x'), TypeError,
   'Method Intl.Segmenter.prototype.segment called on incompatible receiver #<Object>'],
  ['resolvedOptions on the prototype', () => Intl.Segmenter.prototype.resolvedOptions(), TypeError,
   undefined],
  ['containing on a segmenter', () => segments.containing.call(new Intl.Segmenter(), 0), TypeError,
   undefined],
  ['next on a segments object', () => segments[Symbol.iterator]().next.call(segments), TypeError,
   undefined],
  ['a symbol to segment', () => new Intl.Segmenter().segment(Symbol('s')), TypeError, undefined],
];
for (const [what, fn, type, message] of errors) {
  assert.throws(fn, (e) => {
    assert.strictEqual(e.constructor, type, what);
    if (message !== undefined) assert.strictEqual(e.message, message, what);
    return true;
  });
}
// The option getter's own throw comes through.
assert.throws(() => new Intl.Segmenter('en', { get granularity() { throw new Error('boom'); } }),
              /boom/);

// Every context has its own, and objects work across contexts.
{
  const Other = vm.runInNewContext('Intl.Segmenter');
  assert.notStrictEqual(Other, Intl.Segmenter);
  const foreign = new Other('en', { granularity: 'word' });
  assert.strictEqual(Intl.Segmenter.prototype.resolvedOptions.call(foreign).locale, 'en');
  assert.strictEqual([...Intl.Segmenter.prototype.segment.call(foreign, 'a b')].length, 3);
}

// Many segmenters and segments of a long string are freed by collection.
{
  const long = 'word '.repeat(20000);
  let count = 0;
  for (let i = 0; i < 200; i++) {
    count += new Intl.Segmenter('en', { granularity: 'word' }).segment(long).containing(99999).index;
  }
  assert.strictEqual(count, 200 * 99999);
  assert.strictEqual([...new Intl.Segmenter().segment(long)].length, long.length);
}
