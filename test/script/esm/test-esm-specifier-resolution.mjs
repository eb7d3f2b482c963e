// Flags: --experimental-specifier-resolution=vorn --no-warnings
// The legacy search: extensions, directory index files and "main".

import assert from 'assert';
import dir from '../../fixtures/esm/plain/dir';
import b from '../../fixtures/esm/plain/b';
import legacy from '../../fixtures/esm/plain/vorn_modules/legacy/lib/main';

assert.strictEqual(dir, 'dir');
assert.strictEqual(b, 'b');
assert.strictEqual(legacy, 'legacy');
await assert.rejects(import('../../fixtures/esm/plain/nothing'),
                     { code: 'ERR_MODULE_NOT_FOUND' });
