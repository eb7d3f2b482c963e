'use strict';

// Building a startup snapshot (--build-snapshot) is not part of this build
// yet: say so instead of writing a blob.

process._rawDebug('vorn: snapshot building (--build-snapshot) is not ' +
                  'available in this build');
process.exit(9);
