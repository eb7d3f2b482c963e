'use strict';

// Worker threads are not part of this build yet: no environment should get
// here, so fail loudly if one does.

process._rawDebug('vorn: worker threads are not available in this build');
process.exit(9);
