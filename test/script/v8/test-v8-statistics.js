'use strict';
// Flags: --expose-internals

// The v8 module's statistics under V8's names, its flags, the code-cache
// tag, the near-heap-limit switch's argument checks and its re-exports.

const assert = require('assert');
const v8 = require('v8');

// Heap statistics: the 14 keys in order, all numbers, and the relations
// between them.
{
  const keys = [
    'total_heap_size', 'total_heap_size_executable', 'total_physical_size',
    'total_available_size', 'used_heap_size', 'heap_size_limit',
    'malloced_memory', 'peak_malloced_memory', 'does_zap_garbage',
    'number_of_native_contexts', 'number_of_detached_contexts',
    'total_global_handles_size', 'used_global_handles_size',
    'external_memory',
  ];
  const s = v8.getHeapStatistics();
  assert.deepStrictEqual(Object.keys(s), keys);
  for (const key of keys) {
    assert.strictEqual(typeof s[key], 'number', key);
    assert.ok(Number.isFinite(s[key]) && s[key] >= 0, `${key}: ${s[key]}`);
  }
  assert.ok(s.does_zap_garbage === 0 || s.does_zap_garbage === 1);
  assert.ok(s.used_heap_size > 0);
  assert.ok(s.used_heap_size <= s.heap_size_limit);
  assert.ok(s.total_heap_size <= s.heap_size_limit);
  assert.ok(s.malloced_memory <= s.peak_malloced_memory);
  assert.ok(s.used_global_handles_size <= s.total_global_handles_size);
  assert.ok(s.number_of_native_contexts >= 1);

  // Each call reads live figures into a new object.
  assert.notStrictEqual(v8.getHeapStatistics(), v8.getHeapStatistics());
}

// Space statistics: V8's space names, the young generation as
// new_space plus new_large_object_space.
{
  const spaces = v8.getHeapSpaceStatistics();
  const names = spaces.map((space) => space.space_name);
  assert.deepStrictEqual(names, [
    'read_only_space', 'old_space', 'code_space', 'map_space',
    'large_object_space', 'code_large_object_space', 'new_space',
    'new_large_object_space',
  ]);
  for (const space of spaces) {
    assert.deepStrictEqual(Object.keys(space), [
      'space_name', 'space_size', 'space_used_size', 'space_available_size',
      'physical_space_size',
    ]);
    assert.ok(space.space_used_size <= space.space_size, space.space_name);
    assert.ok(space.space_available_size <= space.space_size, space.space_name);
  }
  const old = spaces.find((space) => space.space_name === 'old_space');
  assert.ok(old.space_used_size > 0);
  const young = spaces.find((space) => space.space_name === 'new_space');
  assert.ok(young.space_size > 0);
}

// Code statistics.
{
  const s = v8.getHeapCodeStatistics();
  assert.deepStrictEqual(Object.keys(s), [
    'code_and_metadata_size', 'bytecode_and_metadata_size',
    'external_script_source_size', 'cpu_profiler_metadata_size',
  ]);
  for (const value of Object.values(s)) assert.strictEqual(typeof value, 'number');
}

// The code-cache tag: one unsigned 32-bit value per build and flag set.
{
  const tag = v8.cachedDataVersionTag();
  assert.ok(Number.isInteger(tag) && tag >= 0 && tag <= 0xffffffff);
  assert.strictEqual(v8.cachedDataVersionTag(), tag);
}

// Flags: known and unknown ones are the engine's business; a non-string
// is refused.
{
  const { spawnSync } = require('child_process');
  const cases = [
    // A known flag takes effect at once.
    ['--trace-gc', /Mark-Compact/, ''],
    ['', '', ''],
    // An unknown one is reported and ignored.
    ['--no-such-flag-at-all', '', /unrecognized flag --no-such-flag-at-all/],
  ];
  for (const [flags, stdout, stderr] of cases) {
    const child = spawnSync(process.execPath, ['--expose-gc', '-e', `
      require('v8').setFlagsFromString(${JSON.stringify(flags)});
      globalThis.gc();
    `], { encoding: 'utf8' });
    assert.strictEqual(child.status, 0, child.stderr);
    for (const [got, wanted] of [[child.stdout, stdout], [child.stderr, stderr]]) {
      if (wanted === '') assert.strictEqual(got, '', flags);
      else assert.match(got, wanted);
    }
  }
  for (const bad of [undefined, 1, null, {}, ['--x']]) {
    assert.throws(() => v8.setFlagsFromString(bad), {
      code: 'ERR_INVALID_ARG_TYPE',
      message: /The "flags" argument must be of type string/,
    });
  }
}

// The near-heap-limit switch checks its limit before anything else.
{
  const cases = [
    ['1', 'ERR_INVALID_ARG_TYPE'],
    [undefined, 'ERR_INVALID_ARG_TYPE'],
    [1.5, 'ERR_OUT_OF_RANGE'],
    [0, 'ERR_OUT_OF_RANGE'],
    [-1, 'ERR_OUT_OF_RANGE'],
    [2 ** 32, 'ERR_OUT_OF_RANGE'],
    [NaN, 'ERR_OUT_OF_RANGE'],
  ];
  for (const [limit, code] of cases) {
    assert.throws(() => v8.setHeapSnapshotNearHeapLimit(limit), { code },
                  String(limit));
  }
  // Installed once: a second call does nothing.
  v8.setHeapSnapshotNearHeapLimit(1);
  v8.setHeapSnapshotNearHeapLimit(2);
}

// Re-exports.
{
  assert.strictEqual(v8.promiseHooks, require('internal/promise_hooks'));
  for (const name of ['createHook', 'onInit', 'onBefore', 'onAfter', 'onSettled'])
    assert.strictEqual(typeof v8.promiseHooks[name], 'function');
  // The profiler binding's, which do nothing without VORN_V8_COVERAGE.
  const { internalBinding } = require('internal/test/binding');
  assert.strictEqual(v8.takeCoverage, internalBinding('profiler').takeCoverage);
  assert.strictEqual(v8.stopCoverage, internalBinding('profiler').stopCoverage);
  v8.takeCoverage();
  v8.stopCoverage();
}
