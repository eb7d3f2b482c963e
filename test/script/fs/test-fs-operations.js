'use strict';
// Flags: --expose-internals

// Path and descriptor operations that succeed, in their three forms with
// the same results: directories, entries, links, modes, times, owners,
// stats and descriptors.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const util = require('util');
const { fresh, noLeak } = require('./tmpdir');
const { mustCall } = require('../common');

// Each form called alike: sync, callback (promisified), promise.
function forms(name) {
  return [
    [`${name}Sync`, async (...args) => fs[`${name}Sync`](...args)],
    [name, util.promisify(fs[name])],
    [`promises.${name}`, fs.promises[name]],
  ];
}

(async () => {
  await noLeak('directories', async () => {
    for (const [form, mkdir] of forms('mkdir')) {
      const base = fresh(form);
      const deep = path.join(base, 'a', 'b', 'c');
      assert.strictEqual(await mkdir(deep, { recursive: true }), path.join(base, 'a'), form);
      assert.strictEqual(await mkdir(deep, { recursive: true }), undefined, form);
      assert.strictEqual(await mkdir(path.join(base, 'plain'), 0o700), undefined, form);
      assert.strictEqual(fs.statSync(path.join(base, 'plain')).mode & 0o777, 0o700, form);
      await assert.rejects(mkdir(path.join(base, 'x', 'y')), { code: 'ENOENT' }, form);
      // A parent that exists but takes no children fails, never loops.
      await assert.rejects(mkdir('/proc/vorn-none/a', { recursive: true }), { code: 'ENOENT' },
                           form);
    }

    const base = fresh('entries');
    fs.mkdirSync(path.join(base, 'dir'));
    fs.writeFileSync(path.join(base, 'file'), '');
    fs.symlinkSync('file', path.join(base, 'link'));
    const names = ['dir', 'file', 'link'];
    for (const [form, readdir] of forms('readdir')) {
      assert.deepStrictEqual((await readdir(base)).sort(), names, form);
      assert.deepStrictEqual((await readdir(base, 'buffer')).map(String).sort(), names, form);
      const entries = (await readdir(base, { withFileTypes: true }))
        .sort((a, b) => (a.name < b.name ? -1 : 1));
      assert(entries.every((e) => e instanceof fs.Dirent), form);
      assert.deepStrictEqual(entries.map((e) => [e.name, e.isDirectory(), e.isFile(),
                                                 e.isSymbolicLink()]),
                             [['dir', true, false, false], ['file', false, true, false],
                              ['link', false, false, true]], form);
    }

    // Entries whose type the file system does not report answer from lstat,
    // in both the synchronous and the callback form.
    const { getDirents } = require('internal/fs/utils');
    const unknown = () => [['dir', 'file', 'link'], [0, 0, 0]];
    const check = (entries) => assert.deepStrictEqual(
      entries.map((e) => [e.isDirectory(), e.isFile(), e.isSymbolicLink()]),
      [[true, false, false], [false, true, false], [false, false, true]]);
    check(getDirents(base, unknown()));
    check(await util.promisify(getDirents)(base, unknown()));
    check(getDirents(Buffer.from(base), unknown()));
  });

  await noLeak('links and names', async () => {
    for (const [form, symlink] of forms('symlink')) {
      const base = fresh(form);
      // Unicode and a name of the largest length the file system takes.
      const target = path.join(base, `ζ-${'l'.repeat(200)}`);
      fs.writeFileSync(target, 'content');
      await symlink(path.basename(target), path.join(base, 'rel'));
      await symlink(base, path.join(base, 'dirlink'), 'dir');
      const readlink = util.promisify(fs.readlink);
      assert.strictEqual(await readlink(path.join(base, 'rel')), path.basename(target));
      assert.strictEqual(fs.readFileSync(path.join(base, 'rel'), 'utf8'), 'content');
      assert.strictEqual(fs.readlinkSync(path.join(base, 'dirlink')), base);
      assert(fs.lstatSync(path.join(base, 'rel')).isSymbolicLink(), form);
      assert(fs.statSync(path.join(base, 'rel')).isFile(), form);
    }
    for (const [form, link] of forms('link')) {
      const base = fresh(form);
      fs.writeFileSync(path.join(base, 'a'), 'x');
      await link(path.join(base, 'a'), path.join(base, 'b'));
      assert.strictEqual(fs.statSync(path.join(base, 'a')).nlink, 2, form);
    }
    for (const [form, rename] of forms('rename')) {
      const base = fresh(form);
      fs.writeFileSync(path.join(base, 'a'), 'x');
      await rename(path.join(base, 'a'), path.join(base, 'b'));
      assert.deepStrictEqual(fs.readdirSync(base), ['b'], form);
    }
    for (const [form, copyFile] of forms('copyFile')) {
      const base = fresh(form);
      fs.writeFileSync(path.join(base, 'a'), 'x');
      await copyFile(path.join(base, 'a'), path.join(base, 'b'));
      await copyFile(path.join(base, 'a'), path.join(base, 'c'), fs.constants.COPYFILE_FICLONE);
      assert.strictEqual(fs.readFileSync(path.join(base, 'c'), 'utf8'), 'x', form);
    }
  });

  await noLeak('modes, times, owners', async () => {
    const base = fresh('attributes');
    const file = path.join(base, 'f');
    fs.writeFileSync(file, '');
    for (const [form, chmod] of forms('chmod')) {
      for (const mode of [0o600, '640', 0o444]) {
        await chmod(file, mode);
        assert.strictEqual(fs.statSync(file).mode & 0o777,
                           typeof mode === 'string' ? parseInt(mode, 8) : mode, form);
      }
    }
    fs.chmodSync(file, 0o644);
    for (const [form, utimes] of forms('utimes')) {
      // [atime, mtime, expected mtimeMs]
      for (const [atime, mtime, ms] of [[1, '123.5', 123500], [0, new Date(5000), 5000]]) {
        await utimes(file, atime, mtime);
        assert.strictEqual(fs.statSync(file).mtimeMs, ms, form);
      }
      const before = Date.now();
      await utimes(file, -1, -1);
      assert(fs.statSync(file).mtimeMs >= before - 1000, form);
    }
    const { uid, gid } = fs.statSync(file);
    for (const name of ['chown', 'lchown']) {
      for (const [form, chown] of forms(name))
        await chown(file, -1, -1).then(() => chown(file, uid, gid), (e) => assert.fail(`${form} ${e}`));
    }
    for (const [form, access] of forms('access')) {
      await access(file);
      await access(file, fs.constants.R_OK | fs.constants.W_OK);
      fs.chmodSync(file, 0o444);
      if (process.getuid() !== 0)
        await assert.rejects(access(file, fs.W_OK), { code: 'EACCES' }, form);
      fs.chmodSync(file, 0o644);
    }
  });

  await noLeak('stats', async () => {
    const base = fresh('stats');
    const file = path.join(base, 'f');
    fs.writeFileSync(file, 'twelve bytes');
    for (const name of ['stat', 'lstat']) {
      for (const [form, stat] of forms(name)) {
        const s = await stat(file);
        assert(s instanceof fs.Stats, form);
        assert.strictEqual(s.size, 12, form);
        assert(s.isFile() && !s.isDirectory(), form);
        assert.strictEqual(s.mtime.getTime(), Math.round(s.mtimeMs), form);
        const b = await stat(file, { bigint: true });
        assert.strictEqual(b.size, 12n, form);
        assert.strictEqual(b.ino, BigInt(s.ino), form);
        assert.strictEqual(b.mtimeMs, b.mtimeNs / 1000000n, form);
        assert((await stat(base)).isDirectory(), form);
      }
    }
  });

  await noLeak('descriptors', async () => {
    const base = fresh('descriptors');
    const file = path.join(base, 'f');
    fs.writeFileSync(file, 'abcdef');
    // Without flags a file opens read-only.
    const ro = fs.openSync(file);
    assert.throws(() => fs.writeSync(ro, 'x'), { code: 'EBADF', syscall: 'write' });
    fs.closeSync(ro);
    assert.throws(() => fs.openSync(file, 'wx'), { code: 'EEXIST' });

    const fd = fs.openSync(file, 'r+');
    const buf = Buffer.alloc(6);
    // [call, expected result]
    const cases = [
      [() => fs.readSync(fd, buf, 0, 3, 0), 3],
      [() => fs.readSync(fd, buf, { position: 3, length: 2 }), 2],
      [() => fs.readSync(fd, buf, 0, 0, 0), 0],
      [() => fs.readSync(fd, buf, 0, 6, 10n), 0],
      [() => fs.writeSync(fd, 'XY', 1), 2],
      [() => fs.writeSync(fd, Buffer.from('--Z'), 2, 1, 5), 1],
      [() => fs.writeSync(fd, Buffer.from('Q'), { position: 0 }), 1],
      [() => fs.writevSync(fd, [Buffer.from('1'), Buffer.from('2')], 6), 2],
      [() => fs.readvSync(fd, [Buffer.alloc(4), Buffer.alloc(4)], 0), 8],
    ];
    for (const [call, expected] of cases)
      assert.strictEqual(call(), expected, String(call));
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'QXYdeZ12');
    fs.ftruncateSync(fd, 2);
    fs.fsyncSync(fd);
    fs.fdatasyncSync(fd);
    fs.fchmodSync(fd, 0o600);
    fs.futimesSync(fd, 10, 20);
    assert.strictEqual(fs.fstatSync(fd).mtimeMs, 20000);
    assert.strictEqual(fs.fstatSync(fd).size, 2);

    // The callback forms call back with (error, count, buffer).
    await new Promise((resolve) => fs.read(fd, mustCall((err, n, b) => {
      assert.ifError(err);
      // Positional calls left the file position at 0.
      assert.strictEqual(n, 2);
      assert.strictEqual(b.length, 16384);
      assert.strictEqual(b.toString('latin1', 0, n), 'QX');
      resolve();
    })));
    await new Promise((resolve) => fs.write(fd, 'hi', 0, mustCall((err, n, s) => {
      assert.deepStrictEqual([err, n, s], [null, 2, 'hi']);
      resolve();
    })));
    const { bytesRead, buffer } = await util.promisify(fs.read)(fd, Buffer.alloc(4), 0, 4, 0);
    assert.strictEqual(buffer.toString('latin1', 0, bytesRead), 'hi');
    await util.promisify(fs.ftruncate)(fd, -3);
    assert.strictEqual(fs.fstatSync(fd).size, 0);
    await util.promisify(fs.close)(fd);
  });

  // writeSync takes each kind of view's own bytes: views kept in their
  // cell, typed arrays whose buffer is not made yet (those of a warm
  // function, as stream chunks are), views at an offset, DataViews.
  await noLeak('views', async () => {
    const file = path.join(fresh('views'), 'f');
    const lazy = (n) => new Uint8Array(n);
    for (let i = 0; i < 5000; i++) lazy(2000);
    const byteAt = (i) => (i * 13 + 5) & 0xff;
    const fill = (view) => {
      const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
      for (let i = 0; i < bytes.length; i++) bytes[i] = byteAt(i);
      return view;
    };
    // Filled before its buffer is made: asking for .buffer would make it.
    const unbuffered = (n) => {
      const view = lazy(n);
      for (let i = 0; i < n; i++) view[i] = byteAt(i);
      return view;
    };
    const views = [
      ['small', fill(new Uint8Array(40))],
      ['no buffer yet, 1025', unbuffered(1025)],
      ['no buffer yet, 64 KiB', unbuffered(65536)],
      ['at an offset', fill(new Uint8Array(new ArrayBuffer(5000), 7, 3000))],
      ['DataView', fill(new DataView(new ArrayBuffer(3000), 11, 2000))],
      ['empty', new Uint8Array(0)],
    ];
    for (const [name, view] of views) {
      const fd = fs.openSync(file, 'w');
      assert.strictEqual(fs.writeSync(fd, view), view.byteLength, name);
      fs.closeSync(fd);
      const expected = Buffer.alloc(view.byteLength);
      for (let i = 0; i < expected.length; i++) expected[i] = byteAt(i);
      assert(fs.readFileSync(file).equals(expected), name);
    }
  });

  // A temporary directory per call; a template ending in X warns once.
  const base = fresh('mkdtemp');
  let warnings = 0;
  process.on('warning', (w) => {
    if (/mkdtemp\(\) templates ending with X are not portable/.test(w.message)) warnings++;
  });
  for (const [form, mkdtemp] of forms('mkdtemp')) {
    const made = await mkdtemp(path.join(base, 'tX'));
    assert.match(path.basename(made), /^tX[\w]{6}$/, form);
    assert(fs.statSync(made).isDirectory(), form);
  }
  await new Promise(setImmediate);
  assert.strictEqual(warnings, 1);
})().then(mustCall(), (err) => { process.exitCode = 1; console.error(err); });
