// Flags: --expose-internals --no-warnings
'use strict';
// Stat records: the shared 36-element arrays of the binding in the
// synchronous and callback forms, an own 18-element array per promise, the
// element order, and both number kinds.

const {
  assert, binding, constants, syncCall, callbackCall, promiseCall, scratchDir,
  writeFile, E,
} = require('./harness');

const dir = scratchDir();
const file = `${dir}/file`;
writeFile(file, 'twelve bytes');
binding.symlink('file', `${dir}/link`, 0, undefined, {});
// A modification time before 1970 must come back negative.
binding.utimes(file, 1000, -86400.25, undefined, {});

assert.strictEqual(binding.kFsStatsFieldsNumber, 18);
assert(binding.statValues instanceof Float64Array);
assert(binding.bigintStatValues instanceof BigInt64Array);
assert.strictEqual(binding.statValues.length, 36);
assert.strictEqual(binding.bigintStatValues.length, 36);

const fd = binding.open(file, constants.O_RDONLY, 0, undefined, {});

// [operation, target, expected type bits]
const targets = [
  ['stat', file, constants.S_IFREG],
  ['stat', `${dir}/link`, constants.S_IFREG],
  ['lstat', `${dir}/link`, constants.S_IFLNK],
  ['stat', dir, constants.S_IFDIR],
  ['fstat', fd, constants.S_IFREG],
];

function checkRecord(record, offset, type, bigint, label) {
  const num = bigint ? BigInt : Number;
  assert.strictEqual(record[offset + 1] & num(constants.S_IFMT), num(type),
                     label);
  if (type !== constants.S_IFREG || label.includes('lstat')) return;
  assert.strictEqual(record[offset + 8], num(12), label);  // size
  assert(record[offset + 6] > num(0), label);  // block size before serial
  assert.strictEqual(record[offset + 10], num(1000), label);  // atime s
  // -86400.25 s: whole seconds below zero, nanoseconds from the fraction.
  assert(record[offset + 12] < num(0), label);
}

(async () => {
  for (const bigint of [false, true]) {
    const shared = bigint ? binding.bigintStatValues : binding.statValues;
    for (const [op, target, type] of targets) {
      const label = `${op}(${target}, bigint ${bigint})`;
      const tail = shared.slice(18);

      const sync = syncCall(op, [target, bigint]);
      assert.strictEqual(sync.result, shared, label);
      checkRecord(sync.result, 0, type, bigint, label);

      const callback = await callbackCall(op, [target, bigint], bigint);
      assert.strictEqual(callback.result, shared, label);
      checkRecord(callback.result, 0, type, bigint, label);
      // The watcher's half of the shared array is left alone.
      assert.deepStrictEqual(shared.slice(18), tail, label);

      const promise = await promiseCall(op, [target, bigint]);
      assert.notStrictEqual(promise.result, shared, label);
      assert.strictEqual(promise.result.length, 18, label);
      assert.strictEqual(promise.result instanceof BigInt64Array, bigint,
                         label);
      checkRecord(promise.result, 0, type, bigint, label);
    }
  }

  // A failed synchronous stat leaves the shared array as it was.
  const before = binding.statValues.slice();
  const failed = syncCall('stat', [`${dir}/missing`, false]);
  assert.deepStrictEqual(
    failed, { errno: E.ENOENT, syscall: 'stat', result: undefined });
  assert.deepStrictEqual(binding.statValues.slice(), before);

  binding.close(fd, undefined, {});
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
