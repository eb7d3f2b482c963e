'use strict';
// Flags: --expose-internals
// The colour depth guessed from the environment, and hasColors on top of it.

const assert = require('assert');
const { getColorDepth, hasColors } = require('internal/tty');

// [environment, depth]
const cases = [
  [{}, 1],
  [{ TERM: 'dumb' }, 1],
  [{ TERM: 'xterm' }, 4],
  [{ TERM: 'xterm-256color' }, 8],
  [{ TERM: 'screen' }, 4],
  [{ TERM: 'linux' }, 4],
  [{ TERM: 'KONSOLE' }, 4],
  [{ TERM: 'xterm-kitty' }, 24],
  [{ TERM: 'unknown-terminal' }, 1],
  [{ COLORTERM: 'truecolor' }, 24],
  [{ COLORTERM: '24bit', TERM: 'xterm' }, 24],
  [{ COLORTERM: 'yes' }, 4],
  [{ TMUX: '1' }, 24],
  [{ NO_COLOR: '1', TERM: 'xterm-256color' }, 1],
  [{ NO_COLOR: '', COLORTERM: 'truecolor' }, 1],
  [{ VORN_DISABLE_COLORS: '1', TERM: 'xterm' }, 1],
  [{ FORCE_COLOR: '' }, 4],
  [{ FORCE_COLOR: '1', TERM: 'dumb' }, 4],
  [{ FORCE_COLOR: 'true' }, 4],
  [{ FORCE_COLOR: '2' }, 8],
  [{ FORCE_COLOR: '3' }, 24],
  [{ FORCE_COLOR: '0', COLORTERM: 'truecolor' }, 1],
  [{ FORCE_COLOR: 'false' }, 1],
  [{ CI: '1' }, 1],
  [{ CI: '1', GITHUB_ACTIONS: 'true' }, 24],
  [{ CI: '1', TRAVIS: '1' }, 8],
  [{ CI: '1', CI_NAME: 'codeship' }, 8],
  [{ TEAMCITY_VERSION: '9.1.0' }, 4],
  [{ TEAMCITY_VERSION: '8.0' }, 1],
  [{ TERM_PROGRAM: 'iTerm.app', TERM_PROGRAM_VERSION: '3.4' }, 24],
  [{ TERM_PROGRAM: 'iTerm.app', TERM_PROGRAM_VERSION: '2.9' }, 8],
  [{ TERM_PROGRAM: 'Apple_Terminal' }, 8],
];

for (const [env, depth] of cases) {
  assert.strictEqual(getColorDepth(env), depth, JSON.stringify(env));
}

// FORCE_COLOR over NO_COLOR says once that NO_COLOR is ignored.
process.on('warning', (w) => {
  assert.match(w.message, /'NO_COLOR' env is ignored/);
  warnings++;
});
let warnings = 0;
getColorDepth({ FORCE_COLOR: '1', NO_COLOR: '1' });
getColorDepth({ FORCE_COLOR: '2', NO_COLOR: '1' });
setImmediate(() => assert.strictEqual(warnings, 1));

// [arguments, result]
const colorCases = [
  [[{}], false],
  [[{ TERM: 'xterm' }], true],
  [[256, { TERM: 'xterm' }], false],
  [[256, { TERM: 'xterm-256color' }], true],
  [[2, {}], true],
  [[2 ** 24, { COLORTERM: 'truecolor' }], true],
];
for (const [args, result] of colorCases) {
  assert.strictEqual(hasColors(...args), result, JSON.stringify(args));
}
assert.throws(() => hasColors(1, {}), { code: 'ERR_OUT_OF_RANGE' });
assert.throws(() => hasColors('16', {}), { code: 'ERR_INVALID_ARG_TYPE' });
