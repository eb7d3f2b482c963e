'use strict';

// How many colours a terminal shows, guessed from the environment the way
// terminal programs advertise themselves. Depths are bits per colour: 1 (two
// colours), 4 (16), 8 (256) and 24 (true colour).

const {
  ArrayPrototypeSome,
  ObjectPrototypeHasOwnProperty,
  RegExpPrototypeExec,
  StringPrototypeToLowerCase,
} = primordials;

const COLORS_2 = 1;
const COLORS_16 = 4;
const COLORS_256 = 8;
const COLORS_16m = 24;

// Terminals known by their TERM name alone.
const TERM_ENVS = {
  'eterm': COLORS_16,
  'cons25': COLORS_16,
  'console': COLORS_16,
  'cygwin': COLORS_16,
  'dtterm': COLORS_16,
  'gnome': COLORS_16,
  'hurd': COLORS_16,
  'jfbterm': COLORS_16,
  'konsole': COLORS_16,
  'kterm': COLORS_16,
  'mlterm': COLORS_16,
  'mosh': COLORS_16m,
  'putty': COLORS_16,
  'st': COLORS_16,
  'rxvt-unicode-24bit': COLORS_16m,
  'terminator': COLORS_16m,
  'xterm-kitty': COLORS_16m,
};

// Families of TERM names that show at least 16 colours.
const TERM_ENVS_REG_EXP = [
  /ansi/,
  /color/,
  /linux/,
  /^con[0-9]*x[0-9]/,
  /^rxvt/,
  /^screen/,
  /^xterm/,
  /^vt100/,
];

// Continuous-integration services whose log viewers render colour.
const CI_ENVS = [
  ['APPVEYOR', COLORS_256],
  ['BUILDKITE', COLORS_256],
  ['CIRCLECI', COLORS_16m],
  ['DRONE', COLORS_256],
  ['GITEA_ACTIONS', COLORS_16m],
  ['GITHUB_ACTIONS', COLORS_16m],
  ['GITLAB_CI', COLORS_256],
  ['TRAVIS', COLORS_256],
];

let warned = false;
function warnOnDeactivatedColors(env) {
  if (warned) return;
  let name = '';
  if (env.NO_COLOR !== undefined) name = 'NO_COLOR';
  if (env.VORN_DISABLE_COLORS !== undefined) name = 'VORN_DISABLE_COLORS';
  if (name !== '') {
    process.emitWarning(
      `The '${name}' env is ignored due to the 'FORCE_COLOR' env being set.`,
      'Warning');
    warned = true;
  }
}

function has(env, name) {
  return ObjectPrototypeHasOwnProperty(env, name) || env[name] !== undefined;
}

function getColorDepth(env = process.env) {
  // FORCE_COLOR wins over everything, so that output piped through tools
  // can keep its colours.
  if (env.FORCE_COLOR !== undefined) {
    switch (env.FORCE_COLOR) {
      case '':
      case '1':
      case 'true':
        warnOnDeactivatedColors(env);
        return COLORS_16;
      case '2':
        warnOnDeactivatedColors(env);
        return COLORS_256;
      case '3':
        warnOnDeactivatedColors(env);
        return COLORS_16m;
      default:
        return COLORS_2;
    }
  }

  if (env.VORN_DISABLE_COLORS !== undefined ||
      env.NO_COLOR !== undefined ||
      env.TERM === 'dumb') {
    return COLORS_2;
  }

  if (env.TMUX) return COLORS_16m;

  if (env.CI) {
    for (let i = 0; i < CI_ENVS.length; i++) {
      if (has(env, CI_ENVS[i][0])) return CI_ENVS[i][1];
    }
    if (env.CI_NAME === 'codeship') return COLORS_256;
    return COLORS_2;
  }

  if (has(env, 'TEAMCITY_VERSION')) {
    return RegExpPrototypeExec(/^(9\.(0*[1-9]\d*)\.|\d{2,}\.)/,
                               env.TEAMCITY_VERSION) !== null ?
      COLORS_16 : COLORS_2;
  }

  switch (env.TERM_PROGRAM) {
    case 'iTerm.app':
      if (!env.TERM_PROGRAM_VERSION ||
          RegExpPrototypeExec(/^[0-2]\./, env.TERM_PROGRAM_VERSION) !== null) {
        return COLORS_256;
      }
      return COLORS_16m;
    case 'HyperTerm':
    case 'MacTerm':
      return COLORS_16m;
    case 'Apple_Terminal':
      return COLORS_256;
  }

  if (env.COLORTERM === 'truecolor' || env.COLORTERM === '24bit')
    return COLORS_16m;

  if (env.TERM) {
    if (RegExpPrototypeExec(/^xterm-256/, env.TERM) !== null)
      return COLORS_256;
    const termEnv = StringPrototypeToLowerCase(env.TERM);
    if (ObjectPrototypeHasOwnProperty(TERM_ENVS, termEnv))
      return TERM_ENVS[termEnv];
    const matches = (term) => RegExpPrototypeExec(term, termEnv) !== null;
    if (ArrayPrototypeSome(TERM_ENVS_REG_EXP, matches))
      return COLORS_16;
  }

  // Any other COLORTERM still promises the basic 16.
  if (env.COLORTERM) return COLORS_16;

  return COLORS_2;
}

function hasColors(count, env) {
  if (env === undefined &&
      (count === undefined || (typeof count === 'object' && count !== null))) {
    env = count;
    count = 16;
  } else {
    const { validateInteger } = require('internal/validators');
    validateInteger(count, 'count', 2);
  }
  return count <= 2 ** getColorDepth(env);
}

module.exports = {
  getColorDepth,
  hasColors,
};
