'use strict';

// The standalone REPL: the server with the settings its environment
// variables choose, and its history kept on terminals.

const {
  NumberParseInt,
  ObjectSetPrototypeOf,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  Number,
} = primordials;

const REPL = require('repl');
const { kStandaloneREPL } = require('internal/repl/utils');

function createInternalRepl(env, opts, cb) {
  if (typeof opts === 'function') {
    cb = opts;
    opts = null;
  }
  opts = {
    [kStandaloneREPL]: true,
    ignoreUndefined: false,
    useGlobal: true,
    breakEvalOnSigint: true,
    ...opts,
  };

  if (NumberParseInt(env.VORN_NO_READLINE)) {
    opts.terminal = false;
  }

  if (env.VORN_REPL_MODE) {
    opts.replMode = {
      '__proto__': null,
      'strict': REPL.REPL_MODE_STRICT,
      'sloppy': REPL.REPL_MODE_SLOPPY,
    }[StringPrototypeToLowerCase(StringPrototypeTrim(env.VORN_REPL_MODE))];
  }
  if (opts.replMode === undefined) {
    opts.replMode = REPL.REPL_MODE_SLOPPY;
  }

  // Zero, a negative number or text keep the default.
  const historySize = Number(env.VORN_REPL_HISTORY_SIZE);
  opts.historySize = historySize > 0 ? historySize : 1000;

  const repl = REPL.start(opts);
  const term = 'terminal' in opts ? opts.terminal : process.stdout.isTTY;
  repl.setupHistory(term ? env.VORN_REPL_HISTORY : '', cb);
}

module.exports = ObjectSetPrototypeOf({ createInternalRepl }, REPL);
