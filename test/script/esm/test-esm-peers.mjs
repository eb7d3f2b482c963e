// Flags: --preserve-symlinks --experimental-loader ../../fixtures/esm/peers/builtin-scheme.mjs --no-warnings
// Debian's chalk (module-only, "exports" with import and require, "imports")
// and yargs with its dependencies (condition arrays, "./helpers"),
// unpacked by tools/install-deps.sh, imported and required from a package
// folder of links to them.

import assert from 'assert';
import fs from 'fs';
import os from 'os';
import path from 'path';
import { createRequire } from 'module';
import { fileURLToPath, pathToFileURL } from 'url';

const here = path.dirname(fileURLToPath(import.meta.url));
const peers = path.resolve(here, '../../../out/deps/peers');
if (!fs.existsSync(path.join(peers, 'node-chalk'))) {
  console.log('skipped: tools/install-deps.sh has not unpacked the peers');
  process.exit(0);
}

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'esm-peers-')));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
const modules = path.join(root, 'vorn_modules');
fs.mkdirSync(modules);
for (const peer of fs.readdirSync(peers)) {
  const dir = path.join(peers, peer, 'usr/share/nodejs');
  if (!fs.existsSync(dir)) continue;
  for (const name of fs.readdirSync(dir)) {
    if (name[0] !== '@' && !fs.existsSync(path.join(modules, name)))
      fs.symlinkSync(path.join(dir, name), path.join(modules, name));
  }
}
const require = createRequire(path.join(root, 'main.cjs'));
// yargs-parser refuses hosts whose version it does not know; this is its
// own switch for that check.
process.env.YARGS_MIN_NODE_VERSION = '0';

// chalk: the import condition gives the ES build, require the CommonJS one,
// with the same names.
const chalkPath = path.join(modules, 'chalk');
const esmChalk = (await importFrom('chalk')).default;
const cjsChalk = require('chalk');
assert.strictEqual(require.resolve('chalk'),
                   path.join(chalkPath, 'cjs/index.cjs'));
assert.strictEqual(typeof esmChalk.red, 'function');
assert.strictEqual(esmChalk.red('x'), cjsChalk.red('x'));
assert.ok(Object.keys(await importFrom('chalk')).includes('chalkStderr'));
// Its CommonJS build imported by path is the instance require gave.
const cjsBuild = await import(pathToFileURL(require.resolve('chalk')).href);
assert.strictEqual(cjsBuild.default, cjsChalk);

// yargs: the condition array and "./helpers" either way (its CommonJS build
// needs packages Debian ships only as ES modules, so it is only resolved).
const yargs = (await importFrom('yargs')).default;
const { hideBin } = await importFrom('yargs/helpers');
assert.strictEqual(yargs(hideBin(['vorn', 'x', '--n', '3'])).parse().n, 3);
assert.strictEqual(require.resolve('yargs'),
                   path.join(modules, 'yargs/index.cjs'));
assert.strictEqual(require.resolve('yargs/helpers'),
                   path.join(modules, 'yargs/helpers/index.js'));
await assert.rejects(importFrom('yargs/nothing-here'),
                     { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });

function importFrom(specifier) {
  // Resolved from the package folder, as its own main module would.
  fs.writeFileSync(path.join(root, 'from.mjs'),
                   'export const load = (s) => import(s);\n');
  return import(pathToFileURL(path.join(root, 'from.mjs')).href)
    .then(({ load }) => load(specifier));
}
