'use strict';
// Flags: --preserve-symlinks
require('./test-modules-symlinks');
