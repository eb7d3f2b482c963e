// Flags: --expose-internals --no-warnings
'use strict';
// Operations on paths and descriptors: each case runs in the synchronous,
// callback and promise forms, which must agree; failures carry errno, code,
// syscall and the paths as the operation knows them.

const {
  assert, binding, constants, allForms, scratchDir, writeFile, E,
} = require('./harness');

const dir = scratchDir();
const file = `${dir}/file`;
const sub = `${dir}/sub`;
const link = `${dir}/link`;
const missing = `${dir}/missing`;
writeFile(file, 'hello');
binding.mkdir(sub, 0o755, false, undefined, {});
binding.symlink('file', link, 0, undefined, {});
const typed = `${dir}/typed`;
binding.mkdir(`${typed}/dir`, 0o755, true, undefined, {});
writeFile(`${typed}/file`, '');
binding.symlink('file', `${typed}/link`, 0, undefined, {});

const unlinkQuietly = (path) => () => binding.unlink(path, undefined, {});
const rmdirQuietly = (path) => () => binding.rmdir(path, undefined, {});

// [name, args, expected, prepare]: expected is a result check, or the error
// as { errno, syscall, path, dest } (undefined path/dest: none reported).
const cases = [
  ['access', [file, constants.F_OK], undefined],
  ['access', [missing, constants.F_OK],
   { errno: E.ENOENT, syscall: 'access', path: missing }],
  ['access', [file, constants.X_OK],
   { errno: E.EACCES, syscall: 'access', path: file }],
  ['access', [`${file}/below`, constants.F_OK],
   { errno: E.ENOTDIR, syscall: 'access', path: `${file}/below` }],

  ['rename', [`${dir}/r1`, `${dir}/r2`], undefined,
   () => writeFile(`${dir}/r1`, 'r')],
  ['rename', [missing, `${dir}/r3`],
   { errno: E.ENOENT, syscall: 'rename', path: missing, dest: `${dir}/r3` }],
  ['rename', [file, sub],
   { errno: E.EISDIR, syscall: 'rename', path: file, dest: sub }],
  ['rename', [sub, file],
   { errno: E.ENOTDIR, syscall: 'rename', path: sub, dest: file }],

  ['mkdir', [`${dir}/m`, 0o755, false], undefined, rmdirQuietly(`${dir}/m`)],
  ['mkdir', [sub, 0o755, false],
   { errno: E.EEXIST, syscall: 'mkdir', path: sub }],
  ['mkdir', [`${file}/m`, 0o755, false],
   { errno: E.ENOTDIR, syscall: 'mkdir', path: `${file}/m` }],

  ['rmdir', [`${dir}/m`], undefined,
   () => binding.mkdir(`${dir}/m`, 0o755, false, undefined, {})],
  ['rmdir', [file], { errno: E.ENOTDIR, syscall: 'rmdir', path: file }],
  ['rmdir', [missing], { errno: E.ENOENT, syscall: 'rmdir', path: missing }],

  ['readdir', [sub, 'utf8', false], (r) => assert.deepStrictEqual(r, [])],
  ['readdir', [sub, 'utf8', true], (r) => assert.deepStrictEqual(r, [[], []])],
  ['readdir', [typed, 'utf8', true], (r) => {
    const types = {};
    r[0].forEach((name, i) => { types[name] = r[1][i]; });
    assert.deepStrictEqual(types, { file: 1, dir: 2, link: 3 });
  }],
  ['readdir', [typed, 'buffer', false], (r) => {
    assert(r.every((name) => Buffer.isBuffer(name)));
    assert.deepStrictEqual(r.map(String).sort(), ['dir', 'file', 'link']);
  }],
  ['readdir', [file, 'utf8', false],
   { errno: E.ENOTDIR, syscall: 'scandir', path: file }],
  ['readdir', [missing, 'utf8', false],
   { errno: E.ENOENT, syscall: 'scandir', path: missing }],

  ['link', [file, `${dir}/hard`], undefined, unlinkQuietly(`${dir}/hard`)],
  ['link', [file, link],
   { errno: E.EEXIST, syscall: 'link', path: file, dest: link }],
  ['link', [missing, `${dir}/hard2`],
   { errno: E.ENOENT, syscall: 'link', path: missing, dest: `${dir}/hard2` }],

  ['symlink', ['file', `${dir}/sym`, 0], undefined,
   unlinkQuietly(`${dir}/sym`)],
  ['symlink', ['file', link, 0],
   { errno: E.EEXIST, syscall: 'symlink', path: 'file', dest: link }],

  ['readlink', [link, 'utf8'], (r) => assert.strictEqual(r, 'file')],
  ['readlink', [link, 'buffer'],
   (r) => assert.deepStrictEqual(r, Buffer.from('file'))],
  ['readlink', [file, 'utf8'],
   { errno: E.EINVAL, syscall: 'readlink', path: file }],
  ['readlink', [missing, 'utf8'],
   { errno: E.ENOENT, syscall: 'readlink', path: missing }],

  ['unlink', [`${dir}/u`], undefined, () => writeFile(`${dir}/u`, 'u')],
  ['unlink', [sub], { errno: E.EISDIR, syscall: 'unlink', path: sub }],
  ['unlink', [missing], { errno: E.ENOENT, syscall: 'unlink', path: missing }],

  ['realpath', [`${sub}/../link`, 'utf8'],
   (r) => assert.strictEqual(r, binding.realpath(file, 'utf8', undefined, {}))],
  ['realpath', [missing, 'utf8'],
   { errno: E.ENOENT, syscall: 'realpath', path: missing }],

  ['copyFile', [file, `${dir}/copy`, 0], undefined,
   unlinkQuietly(`${dir}/copy`)],
  ['copyFile', [file, link, constants.COPYFILE_EXCL],
   { errno: E.EEXIST, syscall: 'copyfile', path: file, dest: link }],
  ['copyFile', [missing, `${dir}/copy2`, 0],
   { errno: E.ENOENT, syscall: 'copyfile', path: missing,
     dest: `${dir}/copy2` }],

  ['chmod', [file, 0o644], undefined],
  ['chmod', [missing, 0o644],
   { errno: E.ENOENT, syscall: 'chmod', path: missing }],
  ['chown', [file, -1, -1], undefined],
  ['chown', [missing, -1, -1],
   { errno: E.ENOENT, syscall: 'chown', path: missing }],
  ['lchown', [link, -1, -1], undefined],
  ['utimes', [file, 1000.5, 2000], undefined],
  ['utimes', [missing, 1, 2],
   { errno: E.ENOENT, syscall: 'utime', path: missing }],
  ['lutimes', [link, 1000, 2000], undefined],
  ['lutimes', [missing, 1, 2],
   { errno: E.ENOENT, syscall: 'lutime', path: missing }],

  ['mkdtemp', [`${dir}/tmp-XXXXXX`, 'utf8'], (r) => {
    assert.match(r, /\/tmp-[A-Za-z0-9]{6}$/);
    binding.rmdir(r, undefined, {});
  }],
  ['mkdtemp', [`${missing}/tmp-XXXXXX`, 'utf8'],
   // libuv fills in the template's letters before it fails.
   { errno: E.ENOENT, syscall: 'mkdtemp', path: /\/missing\/tmp-\w{6}$/ }],
];

function check(form, outcome, expected, label) {
  label = `${label} (${form})`;
  if (typeof expected === 'object') {
    assert.strictEqual(outcome.errno, expected.errno, label);
    assert.strictEqual(outcome.syscall, expected.syscall, label);
    if (form === 'sync') return;  // the script adds path and dest itself
    const code = Object.keys(E).find((k) => E[k] === expected.errno);
    assert.strictEqual(outcome.code, code, label);
    if (expected.path instanceof RegExp)
      assert.match(outcome.path, expected.path, label);
    else
      assert.strictEqual(outcome.path, expected.path, label);
    assert.strictEqual(outcome.dest, expected.dest, label);
    return;
  }
  assert.strictEqual(outcome.errno, undefined,
                     `${label}: ${outcome.message || outcome.errno}`);
  if (typeof expected === 'function') {
    expected(outcome.result);
  } else {
    assert.strictEqual(outcome.result, undefined, label);
    // A success without a value calls back with exactly `null`.
    if (form === 'callback') assert.strictEqual(outcome.argc, 1, label);
  }
}

// Operations on a descriptor: no path and no destination in their errors.
function descriptorCases() {
  const fd = binding.open(file, constants.O_RDWR, 0, undefined, {});
  const closed = binding.open(file, constants.O_RDONLY, 0, undefined, {});
  binding.close(closed, undefined, {});
  const bad = (syscall) => ({ errno: E.EBADF, syscall });
  return [fd, [
    ['fstat', [fd, false], (r) => assert.strictEqual(r[8], 5)],
    ['fstat', [closed, false], bad('fstat')],
    ['ftruncate', [fd, 5], undefined],
    ['ftruncate', [closed, 0], bad('ftruncate')],
    ['fsync', [fd], undefined],
    ['fsync', [closed], bad('fsync')],
    ['fdatasync', [fd], undefined],
    ['fdatasync', [closed], bad('fdatasync')],
    ['fchmod', [fd, 0o644], undefined],
    ['fchmod', [closed, 0o644], bad('fchmod')],
    ['fchown', [fd, -1, -1], undefined],
    ['fchown', [closed, -1, -1], bad('fchown')],
    ['futimes', [fd, 1000, 2000], undefined],
    ['futimes', [closed, 1, 2], bad('futime')],
    ['close', [closed], bad('close')],
  ]];
}

(async () => {
  for (const [name, args, expected, prepare] of cases) {
    const outcomes = await allForms(name, args, prepare);
    for (const form of ['sync', 'callback', 'promise'])
      check(form, outcomes[form], expected, `${name}(${args.join(', ')})`);
  }

  const [fd, fdCases] = descriptorCases();
  for (const [name, args, expected] of fdCases) {
    const outcomes = await allForms(name, args);
    for (const form of ['sync', 'callback', 'promise'])
      check(form, outcomes[form], expected, `${name}(${args.join(', ')})`);
  }
  binding.close(fd, undefined, {});

  // The synchronous mkdtemp names what it tried even when it failed.
  const ctx = {};
  const name = binding.mkdtemp(`${missing}/t-XXXXXX`, 'utf8', undefined, ctx);
  assert.strictEqual(ctx.errno, E.ENOENT);
  assert.strictEqual(typeof name, 'string');

  // open in all forms: a descriptor, or the negative code synchronously.
  const openCtx = {};
  assert.strictEqual(binding.open(missing, constants.O_RDONLY, 0, undefined,
                                  openCtx), E.ENOENT);
  assert.deepStrictEqual(openCtx, { errno: E.ENOENT, syscall: 'open' });
  const opened = await allForms('open', [file, constants.O_RDONLY, 0]);
  for (const form of ['sync', 'callback', 'promise']) {
    assert(opened[form].result >= 0, form);
    binding.close(opened[form].result, undefined, {});
  }

  // A request without a usable oncomplete completes silently.
  for (const oncomplete of [undefined, 42]) {
    const req = new binding.FSReqCallback();
    req.oncomplete = oncomplete;
    binding.access(file, constants.F_OK, req);
  }
})().then(() => {}, (err) => { process.exitCode = 1; console.error(err); });
