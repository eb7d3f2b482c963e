'use strict';
// Flags: --expose-internals

// Path resolution by the script walk (sync and callback) and natively:
// link chains, relative targets, dangling links, loops, Unicode and long
// names, encodings; and a walk that judges each component by its own stat.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { promisify } = require('util');
const { fresh, noLeak } = require('./tmpdir');
const { realpathCacheKey } = require('internal/fs/utils');

// The temporary root itself may sit below a link (/tmp on some systems).
const dir = fs.realpathSync.native(fresh('realpath'));
const at = (...names) => path.join(dir, ...names);

fs.mkdirSync(at('real', 'deep'), { recursive: true });
fs.writeFileSync(at('real', 'deep', 'file'), 'x');
const unicode = 'ünï-€-𝄞';
fs.mkdirSync(at(unicode));
const long = 'n'.repeat(255);
fs.writeFileSync(at(unicode, long), '');

// [link, target as stored]
const links = [
  ['abs', at('real')],
  ['rel', 'real/deep'],
  ['chain1', 'chain2'],
  ['chain2', 'chain3'],
  ['chain3', './real/deep/file'],
  ['up', '../' + path.basename(dir) + '/real'],
  ['dangling', 'nowhere'],
  ['loop1', 'loop2'],
  ['loop2', 'loop1'],
  ['self', 'self'],
  ['uni', unicode],
  [path.join('real', 'back'), '..'],
];
for (const [name, target] of links) fs.symlinkSync(target, at(name));

const ok = [
  // [input, resolved]
  [at('abs'), at('real')],
  [at('abs', 'deep', 'file'), at('real', 'deep', 'file')],
  [at('rel', 'file'), at('real', 'deep', 'file')],
  [at('chain1'), at('real', 'deep', 'file')],
  [at('up', 'deep'), at('real', 'deep')],
  [at('real', 'back', 'abs', 'back', 'rel'), at('real', 'deep')],
  [at('real', 'deep', '..', '.', 'deep'), at('real', 'deep')],
  [at('uni', long), at(unicode, long)],
  [dir + '//real///deep/', at('real', 'deep')],
  ['/', '/'],
];
// [input, code of the error, path named by it]
const failing = [
  [at('dangling'), 'ENOENT', at('dangling')],
  [at('abs', 'missing'), 'ENOENT', at('real', 'missing')],
  [at('loop1'), 'ELOOP', at('loop1')],
  [at('self', 'x'), 'ELOOP', at('self')],
  [at('real', 'deep', 'file', 'x'), 'ENOTDIR', at('real', 'deep', 'file', 'x')],
];

const forms = [
  ['realpathSync', async (p, o) => fs.realpathSync(p, o)],
  ['realpath', promisify(fs.realpath)],
  ['realpathSync.native', async (p, o) => fs.realpathSync.native(p, o)],
  ['realpath.native', promisify(fs.realpath.native)],
  ['promises.realpath', fs.promises.realpath],
];

(async () => {
  await noLeak('resolution', async () => {
    for (const [name, resolve] of forms) {
      for (const [input, expected] of ok)
        assert.strictEqual(await resolve(input), expected, `${name} ${input}`);
      for (const [input, code, named] of failing) {
        await assert.rejects(resolve(input), (err) => {
          assert.strictEqual(err.code, code, `${name} ${input}`);
          // The native resolution names the path it was given.
          assert.strictEqual(err.path, name.includes('ative') ||
                                       name.startsWith('promises') ? input : named,
                             `${name} ${input}`);
          return true;
        });
      }
      // Encodings of the result.
      const asBuffer = await resolve(at('abs'), { encoding: 'buffer' });
      assert(Buffer.isBuffer(asBuffer), name);
      assert.strictEqual(asBuffer.toString(), at('real'), name);
      assert.strictEqual(await resolve(at('abs'), 'hex'),
                         Buffer.from(at('real')).toString('hex'), name);
      // A Buffer path works like its string.
      assert.strictEqual(await resolve(Buffer.from(at('rel'))), at('real', 'deep'), name);
    }
  });

  // A relative input resolves against the working directory.
  const cwd = process.cwd();
  process.chdir(dir);
  assert.strictEqual(fs.realpathSync('rel'), at('real', 'deep'));
  process.chdir(cwd);

  // The module loader's cache: answers from it, and fills it per component.
  const cache = new Map();
  assert.strictEqual(fs.realpathSync(at('rel'), { [realpathCacheKey]: cache }),
                     at('real', 'deep'));
  assert.strictEqual(cache.get(at('rel')), at('real', 'deep'));
  assert.strictEqual(cache.get(at('real')), at('real'));
  cache.set(at('abs'), '/cached/answer');
  assert.strictEqual(fs.realpathSync(at('abs'), { [realpathCacheKey]: cache }),
                     '/cached/answer');

  // A component known to be real is judged by its own stat: the binding's
  // shared stats array describing a FIFO (left there by any other stat
  // call) must not stop the walk early.
  const { internalBinding } = require('internal/test/binding');
  const { statValues } = internalBinding('fs');
  const warmed = new Map();
  fs.realpathSync(at('real', 'deep'), { [realpathCacheKey]: warmed });
  for (const type of [fs.constants.S_IFIFO, fs.constants.S_IFSOCK]) {
    statValues[1] = type;
    const cacheCopy = new Map(warmed);
    assert.strictEqual(fs.realpathSync(at('real', 'deep', '..', 'back', 'rel'),
                                       { [realpathCacheKey]: cacheCopy }),
                       at('real', 'deep'));
  }
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
