'use strict';
// The lexer builds under test, each with how its errors give index and
// message (the compiled build reports the position only).

const script = require('internal/deps/tarsel/lexer');

module.exports.builds = [
  {
    label: 'script',
    lexer: {
      init: script.init,
      parse: script.parse,
      errorIndex: (e) => e.loc,
      errorMessage: (e) => e.message.slice(0, e.message.indexOf('\n')),
    },
  },
];
