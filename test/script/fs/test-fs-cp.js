'use strict';

// Recursive copy in the three forms: trees with links, the options, and the
// checks that refuse a copy before anything is changed.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { promisify } = require('util');
const { fresh, noLeak } = require('./tmpdir');

const forms = [
  ['cpSync', async (...args) => fs.cpSync(...args)],
  ['cp', promisify(fs.cp)],
  ['promises.cp', fs.promises.cp],
];

function makeSource(base) {
  const src = path.join(base, 'src');
  fs.mkdirSync(path.join(src, 'sub', 'skipme'), { recursive: true });
  fs.writeFileSync(path.join(src, 'top'), 'top');
  fs.writeFileSync(path.join(src, 'sub', 'inner'), 'inner');
  fs.writeFileSync(path.join(src, 'sub', 'skipme', 'x'), 'x');
  fs.writeFileSync(path.join(src, 'readonly'), 'ro');
  fs.chmodSync(path.join(src, 'readonly'), 0o444);
  fs.utimesSync(path.join(src, 'readonly'), 1000, 2000);
  fs.chmodSync(path.join(src, 'sub'), 0o750);
  fs.symlinkSync('sub/inner', path.join(src, 'rel-link'));
  return src;
}

const read = (...parts) => fs.readFileSync(path.join(...parts), 'utf8');

(async () => {
  await noLeak('trees', async () => {
    for (const [name, cp] of forms) {
      const base = fresh(name);
      const src = makeSource(base);
      const dest = path.join(base, 'new', 'dest');

      await cp(src, dest, {
        recursive: true,
        preserveTimestamps: true,
        filter: (s) => !s.endsWith('skipme'),
      });
      assert.strictEqual(read(dest, 'top'), 'top', name);
      assert.strictEqual(read(dest, 'sub', 'inner'), 'inner', name);
      assert(!fs.existsSync(path.join(dest, 'sub', 'skipme')), name);
      assert.strictEqual(fs.statSync(path.join(dest, 'sub')).mode & 0o777, 0o750, name);
      const ro = fs.statSync(path.join(dest, 'readonly'));
      assert.strictEqual(ro.mode & 0o777, 0o444, name);
      assert.strictEqual(ro.mtimeMs, 2000000, name);
      // A relative link becomes absolute against the source's directory.
      assert.strictEqual(fs.readlinkSync(path.join(dest, 'rel-link')),
                         path.join(src, 'sub', 'inner'), name);

      const verbatim = path.join(base, 'verbatim');
      await cp(src, verbatim, { recursive: true, verbatimSymlinks: true });
      assert.strictEqual(fs.readlinkSync(path.join(verbatim, 'rel-link')), 'sub/inner', name);
      const deref = path.join(base, 'deref');
      await cp(src, deref, { recursive: true, dereference: true });
      assert(fs.lstatSync(path.join(deref, 'rel-link')).isFile(), name);
    }
  });

  await noLeak('existing files', async () => {
    // [options, resulting content, expected error code]
    const cases = [
      [undefined, 'new'],
      [{ force: true }, 'new'],
      [{ force: false }, 'old'],
      [{ force: false, errorOnExist: true }, 'old', 'ERR_FS_CP_EEXIST'],
    ];
    for (const [name, cp] of forms) {
      for (const [options, content, code] of cases) {
        const base = fresh(name);
        fs.writeFileSync(path.join(base, 'a'), 'new');
        fs.writeFileSync(path.join(base, 'b'), 'old');
        const done = cp(path.join(base, 'a'), path.join(base, 'b'), options);
        if (code)
          await assert.rejects(done, { code, errno: require('os').constants.errno.EEXIST });
        else
          await done;
        assert.strictEqual(read(base, 'b'), content, `${name} ${JSON.stringify(options)}`);
      }
    }
  });

  // Files of the types that cannot be copied; the listening socket stays
  // open across the leak check.
  const special = fresh('special');
  const fifo = path.join(special, 'fifo');
  require('child_process').execFileSync('mkfifo', [fifo]);
  const sock = path.join(special, 'sock');
  const server = require('net').createServer().listen(sock);
  await require('events').once(server, 'listening');
  await noLeak('refusals', async () => {
    const { errno } = require('os').constants;
    for (const [name, cp] of forms) {
      const base = fresh(name);
      const src = makeSource(base);
      const file = path.join(src, 'top');
      fs.symlinkSync(path.join(src, 'sub'), path.join(base, 'to-inner'));
      fs.symlinkSync(src, path.join(base, 'to-src'));
      // [src, dest, options, code, errno, message part]
      const cases = [
        [src, path.join(base, 'x'), undefined, 'ERR_FS_EISDIR', errno.EISDIR,
         `${src} is a directory (not copied)`],
        [src, path.join(src, 'sub', 'inside'), { recursive: true },
         'ERR_FS_CP_EINVAL', errno.EINVAL, 'to a subdirectory of self'],
        [src, src, { recursive: true }, 'ERR_FS_CP_EINVAL', errno.EINVAL,
         'src and dest cannot be the same'],
        [file, file, undefined, 'ERR_FS_CP_EINVAL', errno.EINVAL,
         'src and dest cannot be the same'],
        [src, file, { recursive: true }, 'ERR_FS_CP_DIR_TO_NON_DIR', errno.EISDIR,
         `cannot overwrite directory ${src} with non-directory ${file}`],
        [file, path.join(src, 'sub'), undefined, 'ERR_FS_CP_NON_DIR_TO_DIR',
         errno.ENOTDIR, 'cannot overwrite non-directory'],
        [path.join(base, 'missing'), path.join(base, 'y'), undefined, 'ENOENT',
         -errno.ENOENT],
        [fifo, path.join(base, 'f2'), undefined, 'ERR_FS_CP_FIFO_PIPE', errno.EINVAL,
         `cannot copy a FIFO pipe: ${path.join(base, 'f2')}`],
        [sock, path.join(base, 's2'), undefined, 'ERR_FS_CP_SOCKET', errno.EINVAL,
         `cannot copy a socket file: ${path.join(base, 's2')}`],
        // A link replacing one whose target lies inside its own target.
        [path.join(base, 'to-src'), path.join(base, 'to-inner'), undefined,
         'ERR_FS_CP_EINVAL', errno.EINVAL,
         `cannot copy ${src} to a subdirectory of self ${path.join(src, 'sub')}`],
        // A link replacing one whose target holds its own target.
        [path.join(base, 'to-inner'), path.join(base, 'to-src'), undefined,
         'ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY', errno.EINVAL,
         `cannot overwrite ${src} with ${path.join(src, 'sub')}`],
      ];
      for (const [from, to, options, code, number, text] of cases) {
        await assert.rejects(cp(from, to, options), (err) => {
          const label = `${name} ${code}`;
          assert.strictEqual(err.code, code, label);
          assert.strictEqual(err.errno, number, label);
          if (text) assert(err.message.includes(text), `${label}: ${err.message}`);
          return true;
        });
      }
      // Nothing was created by the refused copies.
      assert(!fs.existsSync(path.join(base, 'x')), name);
      assert(!fs.existsSync(path.join(src, 'sub', 'inside')), name);
    }
  }).finally(() => server.close());

  // The synchronous form wants a boolean from the filter, not a promise.
  const base = fresh('filter');
  fs.writeFileSync(path.join(base, 'a'), '');
  assert.throws(() => fs.cpSync(path.join(base, 'a'), path.join(base, 'b'),
                                { filter: async () => true }),
                { code: 'ERR_INVALID_RETURN_VALUE' });
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
