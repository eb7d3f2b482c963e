// Flags: --expose-internals --expose-gc --no-warnings
'use strict';
// The blob binding on its own: taking over views, sharing Blob parts,
// slicing across entries, the synchronous/asynchronous read boundary and
// the object-URL store.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { mustCall } = require('../common.js');
const {
  createBlob,
  FixedSizeBlobCopyJob,
  storeDataObject,
  getDataObject,
  revokeDataObject,
} = internalBinding('blob');

const bytes = (s) => new TextEncoder().encode(s);
const fill = (n) => new Uint8Array(n).fill(0x61);
const read = (handle) => Buffer.from(handle.toArrayBuffer()).toString('latin1');

// Empty Blobs, slices and reads.
{
  const empty = createBlob([], 0);
  assert.strictEqual(empty.toArrayBuffer().byteLength, 0);
  assert.strictEqual(empty.slice(0, 0).toArrayBuffer().byteLength, 0);
  const ab = new FixedSizeBlobCopyJob(empty).run();
  assert.ok(ab instanceof ArrayBuffer);
  assert.strictEqual(ab.byteLength, 0);
}

// The views handed over are detached, large and small alike, so later
// writes through them cannot reach the Blob.
for (const size of [3, 256, 257, 100000]) {
  const view = fill(size);
  const blob = createBlob([view], size);
  assert.strictEqual(view.buffer.byteLength, 0, `size ${size}`);
  assert.strictEqual(view.byteLength, 0);
  assert.strictEqual(read(blob), 'a'.repeat(size));
}

// An exception while the sources are read makes no Blob; what was taken
// over so far stays detached.
{
  const boom = new Error('boom');
  const taken = fill(300);
  const sources = [taken];
  Object.defineProperty(sources, 1, { get() { throw boom; } });
  assert.throws(() => createBlob(sources, 600), boom);
  assert.strictEqual(taken.byteLength, 0);
}

// Nested Blobs share the parts' bytes; lengths add up.
{
  const inner = createBlob([bytes('abc'), bytes('def')], 6);
  const outer = createBlob([bytes('<'), inner, inner, bytes('>')], 14);
  assert.strictEqual(read(outer), '<abcdefabcdef>');
  assert.strictEqual(read(inner), 'abcdef');
}

// Slices, across and at entry boundaries, of slices and of nested Blobs.
{
  const aj = createBlob([bytes('abc'), bytes('defg'), bytes('hij')], 10);
  const cd = aj.slice(2, 4);
  const cdxyz = createBlob([cd, bytes('xyz')], 5);
  const cases = [
    [aj, 2, 4, 'cd'],
    [aj, 3, 7, 'defg'],
    [aj, 3, 4, 'd'],
    [aj, 2, 8, 'cdefgh'],
    [aj, 0, 10, 'abcdefghij'],
    [aj, 9, 10, 'j'],
    [aj, 10, 10, ''],
    [cd, 0, 2, 'cd'],
    [cdxyz, 0, 5, 'cdxyz'],
    [cdxyz, 1, 4, 'dxy'],
    [aj.slice(1, 9).slice(2, 6), 1, 3, 'ef'],
  ];
  for (const [blob, start, end, want] of cases)
    assert.strictEqual(read(blob.slice(start, end)), want, `${start}..${end}`);
}

// Reads of at most 4095 bytes in at most 3 pieces answer at once; more
// bytes or more pieces go to the thread pool and come back through ondone.
{
  const cases = [
    [[fill(4095)], 'sync'],
    [[fill(4000), fill(90), fill(5)], 'sync'],
    [[fill(4096)], 'async'],
    [[fill(1), fill(1), fill(1), fill(1)], 'async'],
    [[fill(2000), fill(2000), fill(96)], 'async'],
  ];
  for (const [parts, mode] of cases) {
    const length = parts.reduce((n, p) => n + p.byteLength, 0);
    const job = new FixedSizeBlobCopyJob(createBlob(parts, length));
    const result = job.run();
    if (mode === 'sync') {
      assert.strictEqual(result.byteLength, length);
      continue;
    }
    assert.strictEqual(result, undefined);
    job.ondone = mustCall((err, ab) => {
      assert.strictEqual(err, undefined);
      assert.strictEqual(Buffer.from(ab).toString(), 'a'.repeat(length));
    });
  }
  // Without ondone the job still completes and is freed.
  const silent = new FixedSizeBlobCopyJob(createBlob([fill(5000)], 5000));
  assert.strictEqual(silent.run(), undefined);
}

// The object-URL store: unknown ids, replacing, revoking twice.
{
  assert.strictEqual(getDataObject('never-stored'), undefined);
  revokeDataObject('never-stored');

  const first = createBlob([bytes('one')], 3);
  const second = createBlob([bytes('second')], 6);
  storeDataObject('id', first, 3, 'text/a');
  const [handle, length, type] = getDataObject('id');
  assert.strictEqual(handle, first);
  assert.strictEqual(length, 3);
  assert.strictEqual(type, 'text/a');

  storeDataObject('id', second, 6, 'text/b');
  assert.deepStrictEqual(getDataObject('id'), [second, 6, 'text/b']);

  revokeDataObject('id');
  revokeDataObject('id');
  assert.strictEqual(getDataObject('id'), undefined);
}

// A record alone keeps its Blob alive and readable.
{
  storeDataObject('kept', createBlob([fill(300)], 300), 300, '');
  globalThis.gc();
  globalThis.gc();
  setImmediate(mustCall(() => {
    globalThis.gc();
    const [handle] = getDataObject('kept');
    assert.strictEqual(read(handle), 'a'.repeat(300));
    revokeDataObject('kept');
  }));
}

// Copy jobs are async resources of their own type.
{
  const types = [];
  const hook = require('async_hooks').createHook({
    init(id, type) { if (type === 'FIXEDSIZEBLOBCOPY') types.push(type); },
  }).enable();
  new FixedSizeBlobCopyJob(createBlob([fill(1)], 1)).run();
  hook.disable();
  assert.deepStrictEqual(types, ['FIXEDSIZEBLOBCOPY']);
}
