'use strict';
// Symbolic links: real paths name modules unless --preserve-symlinks.
// The same checks run with the flag in test-modules-preserve-symlinks.js.

const assert = require('assert');
const path = require('path');
const makeSymlinkTree = require('../../fixtures/modules/symlink-tree');

const preserve = process.execArgv.includes('--preserve-symlinks');
const root = makeSymlinkTree();
const real = path.join(root, 'real', 'dep.js');

const a = require(path.join(root, 'link-a.js'));
const b = require(path.join(root, 'link-b.js'));
assert.strictEqual(a.filename, preserve ? path.join(root, 'link-a.js') : real);
// Two links to one file are one module only when links are resolved.
assert.strictEqual(a === b, !preserve);
// A linked user finds its neighbours next to the link when links stay.
assert.strictEqual(require(path.join(root, 'other', 'user.js')).filename,
                   preserve ? 'other' : real);
assert.strictEqual(require.resolve(path.join(root, 'link-a')),
                   preserve ? path.join(root, 'link-a.js') : real);
