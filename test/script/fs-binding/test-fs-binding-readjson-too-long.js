// Flags: --expose-internals --no-warnings
'use strict';
// A package file too long for any script string is an error the loader can
// report, not a crash. The file is sparse: it takes no disk space.

const {
  assert, binding, constants, scratchDir,
} = require('./harness');

const dir = scratchDir();
const file = `${dir}/package.json`;
const kMaxStringLength = 2 ** 30 - 25;

const fd = binding.open(file, constants.O_WRONLY | constants.O_CREAT, 0o644,
                        undefined, {});
binding.ftruncate(fd, kMaxStringLength + 1, undefined, {});
binding.close(fd, undefined, {});

assert.throws(() => binding.internalModuleReadJSON(file),
              { code: 'ERR_STRING_TOO_LONG' });
