// Flags: --expose-gc
'use strict';
// Object URLs: their form, resolving before and after revoking, URLs that
// do not name the store, and records as the only holders of their Blobs.

const assert = require('assert');
const { resolveObjectURL } = require('buffer');
const { mustCall } = require('../common.js');

const prefix = 'blob:vorndata:';
const uuid =
  /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const blob = new Blob(['stored bytes'], { type: 'text/plain' });
const url = URL.createObjectURL(blob);
assert.ok(url.startsWith(prefix), url);
const id = url.slice(prefix.length);
assert.match(id, uuid);

// The same Blob stored twice has two ids; revoking one keeps the other.
const again = URL.createObjectURL(blob);
assert.notStrictEqual(again, url);

{
  const resolved = resolveObjectURL(url);
  assert.ok(resolved instanceof Blob);
  assert.notStrictEqual(resolved, blob);
  assert.strictEqual(resolved.size, blob.size);
  assert.strictEqual(resolved.type, 'text/plain');
  resolved.text().then(mustCall((t) => assert.strictEqual(t, 'stored bytes')));
}

// What does not name the store resolves to nothing and revokes nothing.
for (const other of [
  `blob:other:${id}`, `blob:${id}`, `blob:vorndata:${id}:x`, 'not a url',
  `${prefix}unknown-id`, '', undefined,
]) {
  assert.strictEqual(resolveObjectURL(other), undefined, other);
  URL.revokeObjectURL(other);
  assert.ok(resolveObjectURL(url) !== undefined, `revoked by ${other}`);
}

URL.revokeObjectURL(url);
assert.strictEqual(resolveObjectURL(url), undefined);
URL.revokeObjectURL(url);
assert.ok(resolveObjectURL(again) !== undefined);
URL.revokeObjectURL(again);

// A slice stores just its own bytes.
{
  const sliceUrl = URL.createObjectURL(blob.slice(7, -1).slice(1));
  resolveObjectURL(sliceUrl).text().then(mustCall((t) => {
    assert.strictEqual(t, 'yte');
    URL.revokeObjectURL(sliceUrl);
  }));
}

for (const obj of [undefined, 'x', {}, new Uint8Array(1)]) {
  assert.throws(() => URL.createObjectURL(obj),
                { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError' });
}

// A Blob whose only holder is its record survives collections.
const kept = URL.createObjectURL(new Blob([new Uint8Array(100000).fill(1)]));
globalThis.gc();
setImmediate(mustCall(async () => {
  globalThis.gc();
  const bytes = new Uint8Array(await resolveObjectURL(kept).arrayBuffer());
  assert.strictEqual(bytes.length, 100000);
  assert.ok(bytes.every((b) => b === 1));
  URL.revokeObjectURL(kept);
  assert.strictEqual(resolveObjectURL(kept), undefined);
}));
