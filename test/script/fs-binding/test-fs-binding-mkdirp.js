// Flags: --expose-internals --no-warnings
'use strict';
// Recursive mkdir in its three forms: the first directory it created, and
// how it fails on files in the way and without a working directory.

const {
  assert, binding, syncCall, callbackCall, promiseCall, allForms, scratchDir,
  writeFile, isRoot, E,
} = require('./harness');

const dir = scratchDir();
let round = 0;

// [what to create below a fresh base, setup inside the base, expected: the
// first created path below the base, undefined, or an error code]
const cases = [
  ['a/b/c', () => {}, 'a'],
  ['a/b/c', (base) => binding.mkdir(`${base}/a`, 0o755, false, undefined, {}),
   'a/b'],
  ['a/b/', () => {}, 'a'],
  ['a', (base) => binding.mkdir(`${base}/a`, 0o755, false, undefined, {}),
   undefined],
  ['f', (base) => writeFile(`${base}/f`, ''), E.EEXIST],
  ['f/x/y', (base) => writeFile(`${base}/f`, ''), E.ENOTDIR],
  ['a/f/x', (base) => {
    binding.mkdir(`${base}/a`, 0o755, false, undefined, {});
    writeFile(`${base}/a/f`, '');
  }, E.ENOTDIR],
];
if (!isRoot) {
  cases.push(['ro/a/b', (base) => {
    binding.mkdir(`${base}/ro`, 0o555, false, undefined, {});
  }, E.EACCES]);
}

function check(form, outcome, base, expected, label) {
  label = `${label} (${form})`;
  if (typeof expected === 'number') {
    assert.strictEqual(outcome.errno, expected, label);
    assert.strictEqual(outcome.syscall, 'mkdir', label);
    return;
  }
  assert.strictEqual(outcome.errno, undefined, label);
  assert.strictEqual(outcome.result,
                     expected === undefined ? undefined : `${base}/${expected}`,
                     label);
}

(async () => {
  for (const [path, setup, expected] of cases) {
    const bases = {};
    for (const form of ['sync', 'callback', 'promise']) {
      const base = `${dir}/${round++}`;
      binding.mkdir(base, 0o755, false, undefined, {});
      setup(base);
      bases[form] = base;
    }
    const callers = { sync: syncCall, callback: callbackCall,
                      promise: promiseCall };
    for (const form of ['sync', 'callback', 'promise']) {
      const outcome =
        await callers[form]('mkdir', [`${bases[form]}/${path}`, 0o755, true]);
      check(form, outcome, bases[form], expected, path);
      if (typeof expected !== 'number') {
        const ctx = {};
        binding.stat(`${bases[form]}/${path}`, false, undefined, ctx);
        assert.strictEqual(ctx.errno, undefined, `${path} made (${form})`);
      }
    }
  }

  // Without a working directory no parent can ever be made: every form
  // ends with ENOENT instead of retrying forever.
  const gone = `${dir}/gone`;
  binding.mkdir(gone, 0o755, false, undefined, {});
  const home = process.cwd();
  process.chdir(gone);
  binding.rmdir(gone, undefined, {});
  try {
    const outcomes = await allForms('mkdir', ['x/y/z', 0o755, true]);
    for (const form of ['sync', 'callback', 'promise'])
      assert.strictEqual(outcomes[form].errno, E.ENOENT, form);
  } finally {
    process.chdir(home);
  }
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
