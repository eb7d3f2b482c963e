'use strict';
// Flags: --expose-internals

// Removal of files and trees in the three forms: missing paths, names that
// are not UTF-8, links to directories, the option checks, and retries.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { promisify } = require('util');
const { fresh, noLeak } = require('./tmpdir');
const { mustCall } = require('../common');

const forms = [
  ['rmSync', async (...args) => fs.rmSync(...args)],
  ['rm', promisify(fs.rm)],
  ['promises.rm', fs.promises.rm],
];

// Builds a tree: some files, nested directories, a name that is not valid
// UTF-8 and a link to a directory outside the tree.
function makeTree(base, outside) {
  fs.mkdirSync(path.join(base, 'a', 'b', 'c'), { recursive: true });
  for (let i = 0; i < 20; i++)
    fs.writeFileSync(path.join(base, 'a', `f${i}`), `${i}`);
  fs.writeFileSync(path.join(base, 'a', 'b', 'c', 'deep'), 'deep');
  const odd = Buffer.concat([Buffer.from(path.join(base, 'a', 'b') + '/'),
                             Buffer.from([0xff, 0xfe, 0x41])]);
  fs.writeFileSync(odd, 'odd');
  fs.symlinkSync(outside, path.join(base, 'a', 'link'));
}

(async () => {
  await noLeak('trees', async () => {
    for (const [name, rm] of forms) {
      const base = fresh(name);
      const outside = fresh(`${name}-outside`);
      fs.writeFileSync(path.join(outside, 'keep'), 'keep');
      makeTree(base, outside);
      await rm(path.join(base, 'a'), { recursive: true });
      assert.deepStrictEqual(fs.readdirSync(base), [], name);
      // The link went, not what it pointed at.
      assert.deepStrictEqual(fs.readdirSync(outside), ['keep'], name);
    }
  });

  await noLeak('cases', async () => {
    for (const [name, rm] of forms) {
      const base = fresh(name);
      const file = path.join(base, 'file');
      const sub = path.join(base, 'sub');
      const missing = path.join(base, 'missing');
      fs.writeFileSync(file, '');
      fs.mkdirSync(sub);
      // A link to a directory is removed without recursive.
      fs.symlinkSync(sub, path.join(base, 'dirlink'));
      await rm(path.join(base, 'dirlink'));
      assert(fs.existsSync(sub));

      await assert.rejects(rm(sub), (err) => {
        assert.strictEqual(err.code, 'ERR_FS_EISDIR', name);
        assert.strictEqual(err.syscall, 'rm', name);
        assert.strictEqual(err.errno, require('os').constants.errno.EISDIR, name);
        assert.strictEqual(err.path, sub, name);
        assert.match(err.message, /Path is a directory: rm returned EISDIR \(is a directory\)/, name);
        return true;
      });
      await assert.rejects(rm(missing), { code: 'ENOENT' }, name);
      await rm(missing, { force: true });
      await rm(missing, { force: true, recursive: true });
      await rm(file);
      assert(!fs.existsSync(file), name);
      await rm(sub, { recursive: true, maxRetries: 2, retryDelay: 0 });
      assert(!fs.existsSync(sub), name);
    }
  });

  await noLeak('rmdir', async () => {
    const rmdirForms = [
      ['rmdirSync', async (...args) => fs.rmdirSync(...args)],
      ['rmdir', promisify(fs.rmdir)],
      ['promises.rmdir', fs.promises.rmdir],
    ];
    process.on('warning', mustCall((warning) => {
      assert.strictEqual(warning.code, 'DEP0147');
    }));
    for (const [name, rmdir] of rmdirForms) {
      const base = fresh(name);
      makeTree(base, fresh(`${name}-outside`));
      await assert.rejects(rmdir(path.join(base, 'a')), { code: 'ENOTEMPTY' }, name);
      await rmdir(path.join(base, 'a'), { recursive: true });
      assert.deepStrictEqual(fs.readdirSync(base), [], name);
      fs.writeFileSync(path.join(base, 'f'), '');
      // Recursive on a file still reports the rmdir error of the file.
      await assert.rejects(rmdir(path.join(base, 'f'), { recursive: true }),
                           { code: 'ENOTDIR' }, name);
    }
  });

  // A removal that keeps failing with a retried code gives up after the
  // retries, waiting 1, 2, 3 times the delay between them.
  const busy = fresh('busy');
  fs.mkdirSync(path.join(busy, 'sub'));
  const { rimraf } = require('internal/fs/rimraf');
  const { lstat, unlink } = fs;
  let attempts = 0;
  const started = Date.now();
  const busyError = () => Object.assign(new Error('busy'), { code: 'EBUSY' });
  fs.lstat = (p, cb) => process.nextTick(cb, busyError());
  fs.unlink = (p, cb) => {
    attempts++;
    process.nextTick(cb, busyError());
  };
  await new Promise((resolve) => {
    rimraf(path.join(busy, 'sub'), { maxRetries: 3, retryDelay: 20 }, mustCall((err) => {
      Object.assign(fs, { lstat, unlink });
      assert.strictEqual(err.code, 'EBUSY');
      assert.strictEqual(attempts, 4);
      assert(Date.now() - started >= 20 + 40 + 60 - 5);
      resolve();
    }));
  });
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
