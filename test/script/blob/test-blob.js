'use strict';
// Blob and File as scripts see them: what parts become, types, slicing,
// reads, inspection and the argument errors.

const assert = require('assert');
const { inspect } = require('util');
const buffer = require('buffer');
const { mustCall } = require('../common.js');

const { Blob, File } = buffer;
assert.strictEqual(globalThis.Blob, Blob);
assert.strictEqual(typeof buffer.resolveObjectURL, 'function');
{
  const desc = Object.getOwnPropertyDescriptor(globalThis, 'Blob');
  assert.deepStrictEqual([desc.writable, desc.enumerable, desc.configurable],
                         [true, false, true]);
}

const text = async (blob) => blob.text();
const checks = [];
const expectText = (blob, want, what) =>
  checks.push(text(blob).then((got) => assert.strictEqual(got, want, what)));

// Parts of every kind, and what the creator does to them afterwards.
{
  const ab = new TextEncoder().encode('ab').buffer;
  const view = new Uint8Array([0x78, 0x63, 0x64, 0x78]).subarray(1, 3);
  const dv = new DataView(new TextEncoder().encode('-ef-').buffer, 1, 2);
  const nested = new Blob(['gh']);
  const cases = [
    [[], ''],
    [[''], ''],
    [['ab'], 'ab'],
    [[ab], 'ab'],
    [[view], 'cd'],
    [[dv], 'ef'],
    [[nested, nested], 'ghgh'],
    [['é', 1, null, { toString: () => 'z' }], 'é1nullz'],
    [[ab, view, dv, nested, 'ij'], 'abcdefghij'],
  ];
  for (const [parts, want] of cases) {
    const blob = new Blob(parts);
    assert.strictEqual(blob.size, Buffer.byteLength(want));
    expectText(blob, want, JSON.stringify(want));
  }

  // The creator's buffers stay usable and do not reach the Blob.
  const mine = new Uint8Array([1, 2, 3]);
  const blob = new Blob([mine, mine.buffer]);
  mine[0] = 9;
  assert.strictEqual(mine.byteLength, 3);
  checks.push(blob.arrayBuffer().then((got) => {
    assert.deepStrictEqual([...new Uint8Array(got)], [1, 2, 3, 1, 2, 3]);
  }));
  // An iterable other than an array is a sequence too.
  expectText(new Blob(new Set(['s', 'e', 't'])), 'set');
}

// Line endings: only "native" rewrites them.
expectText(new Blob(['a\nb\r\nc\r'], { endings: 'transparent' }),
           'a\nb\r\nc\r');
expectText(new Blob(['a\nb\r\nc\r'], { endings: 'native' }), 'a\nb\nc\r');

// Types are lower-cased; one byte outside 0x20..0x7E makes no type.
for (const [type, want] of [
  [undefined, ''], ['Text/HTML; Charset=UTF-8', 'text/html; charset=utf-8'],
  ['a\u0019b', ''], ['é', ''], [42, '42'],
]) {
  assert.strictEqual(new Blob([], { type }).type, want);
}

// Slicing: negative positions count from the end, the rest clamps to the
// size, a reversed range is empty; the content type is the third argument.
{
  const blob = new Blob(['abc', 'defg', 'hij'], { type: 'text/plain' });
  const cases = [
    [[], 'abcdefghij'],
    [[2, 4], 'cd'],
    [[3], 'defghij'],
    [[-3], 'hij'],
    [[-20, 2], 'ab'],
    [[2, -2], 'cdefgh'],
    [[5, 2], ''],
    [[8, 100], 'ij'],
    [[100], ''],
    [['2', '4'], 'cd'],
    [[NaN, 3], 'abc'],
  ];
  for (const [args, want] of cases) {
    const slice = blob.slice(...args);
    assert.strictEqual(slice.size, want.length, `${args}`);
    assert.strictEqual(slice.type, '');
    expectText(slice, want, `slice(${args})`);
  }
  assert.strictEqual(blob.slice(0, 1, 'Image/PNG').type, 'image/png');
  const cdxyz = new Blob([blob.slice(2, 4), 'xyz']);
  expectText(cdxyz.slice(0, 5), 'cdxyz');
  expectText(blob.slice(1, 9).slice(2, 6).slice(1, 3), 'ef');
  expectText(blob.slice(1, 9).slice(-3, -1), 'gh');
}

// Reads: results are fresh buffers, also when a read in flight is shared.
{
  const big = new Blob([new Uint8Array(70000).fill(7)]);
  checks.push(Promise.all([big.arrayBuffer(), big.arrayBuffer()])
    .then(([x, y]) => {
      assert.notStrictEqual(x, y);
      assert.strictEqual(x.byteLength, 70000);
      assert.strictEqual(y.byteLength, 70000);
      new Uint8Array(x)[0] = 1;
      assert.strictEqual(new Uint8Array(y)[0], 7);
    }));
  expectText(new Blob([new Uint8Array([0xe2, 0x82])]), '\ufffd');
}

// Inspection.
assert.strictEqual(inspect(new Blob(['abc'], { type: 'text/a' })),
                   "Blob { size: 3, type: 'text/a' }");
assert.strictEqual(inspect({ b: new Blob([]) }, { depth: 0 }), '{ b: [Blob] }');
assert.strictEqual(Object.prototype.toString.call(new Blob()), '[object Blob]');

// File: a Blob with a name and a modification time.
{
  const file = new File(['xy', new Blob(['z'])], 'a.txt', {
    type: 'Text/Plain', lastModified: 1234.9,
  });
  assert.ok(file instanceof Blob);
  assert.strictEqual(file.name, 'a.txt');
  assert.strictEqual(file.lastModified, 1234);
  assert.strictEqual(file.type, 'text/plain');
  assert.strictEqual(file.size, 3);
  expectText(file, 'xyz');
  assert.strictEqual(inspect(file),
                     "File { size: 3, type: 'text/plain', name: 'a.txt', " +
                     'lastModified: 1234 }');
  const before = Date.now();
  const now = new File([], 7).lastModified;
  assert.ok(now >= before && now <= Date.now());
  assert.strictEqual(new File([], 7).name, '7');
  assert.strictEqual(new File([], 'n', { lastModified: 'x' }).lastModified, 0);
}

// Argument errors, all before anything is made.
{
  const cases = [
    [() => new Blob('abc'), 'ERR_INVALID_ARG_TYPE'],
    [() => new Blob(null), 'ERR_INVALID_ARG_TYPE'],
    [() => new Blob({}), 'ERR_INVALID_ARG_TYPE'],
    [() => new Blob([], 1), 'ERR_INVALID_ARG_TYPE'],
    [() => new Blob([], { endings: 'unix' }), 'ERR_INVALID_ARG_VALUE'],
    [() => new File([]), 'ERR_MISSING_ARGS'],
    [() => Blob.prototype.slice.call({}), 'ERR_INVALID_THIS'],
    [() => Object.getOwnPropertyDescriptor(Blob.prototype, 'size').get.call({}),
     'ERR_INVALID_THIS'],
    [() => Object.getOwnPropertyDescriptor(File.prototype, 'name')
      .get.call(new Blob()), 'ERR_INVALID_THIS'],
  ];
  for (const [fn, code] of cases)
    assert.throws(fn, { code }, fn.toString());

  // An exception while reading the parts leaves no Blob behind.
  const boom = new Error('boom');
  const parts = ['a', { toString() { throw boom; } }];
  assert.throws(() => new Blob(parts), boom);
  function* failing() { yield 'a'; throw boom; }
  assert.throws(() => new Blob(failing()), boom);

  // A subclass that misreports its size or type cannot mislead the store.
  class Liar extends Blob {
    get size() { return 'many'; }
    get type() { return 1; }
  }
  const liar = new Liar(['true']);
  expectText(new Blob([liar, liar]), 'truetrue');
  const liarUrl = URL.createObjectURL(liar);
  expectText(buffer.resolveObjectURL(liarUrl), 'true');
  URL.revokeObjectURL(liarUrl);

  for (const method of ['arrayBuffer', 'text']) {
    checks.push(assert.rejects(Blob.prototype[method].call({}),
                               { code: 'ERR_INVALID_THIS' }));
  }
}


// stream(): chunks of at most 65536 bytes that add up to the Blob, through
// the default and the BYOB reader; stream/consumers makes Blobs of streams.
{
  const { blob: toBlob } = require('stream/consumers');
  const { Readable } = require('stream');
  const collect = async (blob) => {
    const sizes = [];
    const chunks = [];
    for await (const chunk of blob.stream()) {
      assert.ok(chunk instanceof Uint8Array);
      sizes.push(chunk.byteLength);
      chunks.push(chunk);
    }
    return [sizes, Buffer.concat(chunks)];
  };
  const source = Buffer.alloc(200000);
  for (let i = 0; i < source.length; i++) source[i] = i % 251;
  for (const [size, wantSizes] of [
    [0, []], [1, [1]], [65536, [65536]], [65537, [65536, 1]],
    [200000, [65536, 65536, 65536, 3392]],
  ]) {
    const bytes = source.subarray(0, size);
    checks.push(collect(new Blob([bytes])).then(([sizes, got]) => {
      assert.deepStrictEqual(sizes, wantSizes, `size ${size}`);
      assert.ok(got.equals(bytes));
    }));
  }
  checks.push(collect(new Blob(['abc', 'defg']).slice(1, 6)).then(([, got]) => {
    assert.strictEqual(got.toString(), 'bcdef');
  }));
  checks.push((async () => {
    const reader = new Blob([source]).stream().getReader({ mode: 'byob' });
    const { value } = await reader.read(new Uint8Array(10));
    assert.deepStrictEqual([...value], [...source.subarray(0, 10)]);
    await reader.cancel();
  })());
  checks.push((async () => {
    const made = await toBlob(Readable.from([Buffer.from('ab'), 'cd']));
    assert.ok(made instanceof Blob);
    assert.strictEqual(await made.text(), 'abcd');
    const again = await toBlob(new Blob(['ef', 'gh']).stream());
    assert.strictEqual(await again.text(), 'efgh');
  })());
}

Promise.all(checks).then(mustCall());
