'use strict';

// The exit listener behind exit code 13 (an entry module whose top-level
// await never settled). It is the process methods' own function, so that
// process.exit() can remove it by identity.
const { handleProcessExit } = require('internal/process/per_thread');

module.exports = {
  handleProcessExit,
};
