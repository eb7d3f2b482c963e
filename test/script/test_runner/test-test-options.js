'use strict';

// Bad options throw when a test is declared; the framework is reachable only
// as "vorn:test".

const assert = require('assert');
const test = require('vorn:test');

assert.throws(() => require('test'), { code: 'MODULE_NOT_FOUND' });
assert.strictEqual(require('vorn:test'), test);
assert.deepStrictEqual(Object.keys(test).sort(), [
  'after', 'afterEach', 'before', 'beforeEach', 'describe', 'it', 'mock', 'run', 'test',
]);
assert.strictEqual(test.mock, test.mock);

const invalid = [
  [{ concurrency: 'x' }, { code: 'ERR_INVALID_ARG_TYPE', message: /options\.concurrency/ }],
  [{ concurrency: 0 }, { code: 'ERR_OUT_OF_RANGE' }],
  [{ concurrency: 1.5 }, { code: 'ERR_OUT_OF_RANGE' }],
  [{ timeout: -1 }, { code: 'ERR_OUT_OF_RANGE', message: /options\.timeout/ }],
  [{ timeout: 2 ** 31 }, { code: 'ERR_OUT_OF_RANGE' }],
  [{ timeout: '5' }, { code: 'ERR_INVALID_ARG_TYPE' }],
  [{ signal: {} }, { code: 'ERR_INVALID_ARG_TYPE', message: /options\.signal/ }],
];
for (const [options, error] of invalid) {
  assert.throws(() => test(options, () => {}), error, JSON.stringify(options));
  assert.throws(() => test.describe('d', options, () => {}), error);
}

// The valid forms run.
test('concurrency true and infinite timeout', { concurrency: true, timeout: Infinity }, async (t) => {
  await t.test({ concurrency: false }, function named() {});
  assert.strictEqual(t.name, 'concurrency true and infinite timeout');
});

process.on('exit', (code) => assert.strictEqual(code, 0));

// A reader that goes away ends the report quietly; the exit code stays.
{
  const { spawnSync } = require('child_process');
  const script = "const t = require('vorn:test'); for (let i = 0; i < 3000; i++) t('t' + i, () => {});" +
    " t('fails', () => { throw new Error('x'); });";
  const child = spawnSync('bash', ['-c', `"$0" -e "$1" | head -1 > /dev/null; exit \${PIPESTATUS[0]}`,
                                      process.execPath, script], { encoding: 'utf8' });
  assert.strictEqual(child.stderr, '');
  assert.strictEqual(child.status, 1);
}

// An invalid --test-name-pattern is a coded error when the framework loads.
{
  const { spawnSync } = require('child_process');
  const child = spawnSync(process.execPath, ['--test-name-pattern=(', '-e', "require('vorn:test')"],
                          { encoding: 'utf8' });
  assert.notStrictEqual(child.status, 0);
  assert.match(child.stderr, /ERR_INVALID_ARG_VALUE.*'--test-name-pattern' is an invalid regular expression\. /);
}
