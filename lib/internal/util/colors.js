'use strict';

// Escape sequences for messages on stderr: set only while stderr is a
// terminal that shows colours, empty strings otherwise. `refresh()` reads
// the terminal again (after stderr was replaced, for example).

function stderrHasColors() {
  const stderr = process.stderr;
  if (stderr?.isTTY !== true) return false;
  if (typeof stderr.getColorDepth === 'function')
    return stderr.getColorDepth() > 2;
  if (typeof stderr.hasColors === 'function')
    return stderr.hasColors();
  return true;
}

module.exports = {
  blue: '',
  green: '',
  white: '',
  red: '',
  gray: '',
  clear: '',
  hasColors: false,
  refresh() {
    const hasColors = stderrHasColors();
    module.exports.blue = hasColors ? '\u001b[34m' : '';
    module.exports.green = hasColors ? '\u001b[32m' : '';
    module.exports.white = hasColors ? '\u001b[39m' : '';
    module.exports.red = hasColors ? '\u001b[31m' : '';
    module.exports.gray = hasColors ? '\u001b[90m' : '';
    module.exports.clear = hasColors ? '\u001bc' : '';
    module.exports.hasColors = hasColors;
  },
};

module.exports.refresh();
