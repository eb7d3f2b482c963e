'use strict';
// Flags: --expose-internals

// Invalid arguments throw coded errors in the caller's stack before
// anything reaches the binding; the argument helpers normalise valid ones.

const assert = require('assert');
const fs = require('fs');
const utils = require('internal/fs/utils');
const { O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_EXCL, O_APPEND,
        O_SYNC, S_IFREG, S_IFIFO } = fs.constants;

const noop = () => {};

// [description, call, expected error]
const throwing = [
  ['path of wrong type', () => fs.readFileSync(1.5),
   { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError' }],
  ['path with NUL', () => fs.statSync('a\u0000b'),
   { code: 'ERR_INVALID_ARG_VALUE',
     message: /must be a string or Uint8Array without null bytes/ }],
  ['Buffer path with NUL', () => fs.lstatSync(Buffer.from([0x61, 0, 0x62])),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['negative fd', () => fs.closeSync(-1), { code: 'ERR_OUT_OF_RANGE' }],
  ['fractional fd', () => fs.fstatSync(1.5), { code: 'ERR_OUT_OF_RANGE' }],
  ['string fd', () => fs.fsyncSync('1'), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['missing callback', () => fs.stat('.'), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['non-function callback', () => fs.access('.', 0, 5),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['bad flags string', () => fs.openSync('x', 'rw'),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['bad flags number', () => fs.openSync('x', 2 ** 40),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['bad mode string', () => fs.openSync('x', 'r', '8'),
   { code: 'ERR_INVALID_ARG_VALUE',
     message: /must be a 32-bit unsigned integer or an octal string/ }],
  ['access mode out of range', () => fs.accessSync('.', 8),
   { code: 'ERR_OUT_OF_RANGE',
     message: /It must be an integer >= 0 && <= 7\. Received 8/ }],
  ['access mode of wrong type', () => fs.accessSync('.', 'r'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['copy mode out of range', () => fs.copyFileSync('a', 'b', 8),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['invalid encoding', () => fs.readFileSync('x', { encoding: 'nope' }),
   { code: 'ERR_INVALID_ARG_VALUE',
     message: "The argument 'encoding' is invalid encoding. Received 'nope'" }],
  ['options of wrong type', () => fs.readdirSync('.', 5),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['signal not a signal', () => fs.readFile('x', { signal: {} }, noop),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['mkdir recursive not boolean', () => fs.mkdirSync('x', { recursive: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['uid below -1', () => fs.chownSync('x', -2, 0),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['gid above the largest id', () => fs.chownSync('x', 0, 2 ** 32),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['time of wrong type', () => fs.utimesSync('x', {}, 0),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['ftruncate length not integer', () => fs.ftruncateSync(0, 1.5),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['read into empty buffer', () => fs.readSync(0, Buffer.alloc(0), 0, 1, 0),
   { code: 'ERR_INVALID_ARG_VALUE', message: /is empty and cannot be written/ }],
  ['read past the buffer', () => fs.readSync(0, Buffer.alloc(4), 2, 3, 0),
   { code: 'ERR_OUT_OF_RANGE', message: /"length" is out of range. It must be <= 2/ }],
  ['read at negative offset', () => fs.readSync(0, Buffer.alloc(4), -1, 1, 0),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['read position of wrong type', () => fs.readSync(0, Buffer.alloc(4), 0, 1, '1'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['read position beyond 64 bits', () => fs.readSync(0, Buffer.alloc(4), 0, 1, 2n ** 63n),
   { code: 'ERR_OUT_OF_RANGE',
     message: /It must be >= -9223372036854775808 && <= 9223372036854775807/ }],
  ['write offset past the end', () => fs.writeSync(1, Buffer.alloc(2), 3),
   { code: 'ERR_OUT_OF_RANGE', message: /"offset" is out of range. It must be <= 2/ }],
  ['write at negative offset', () => fs.writeSync(1, Buffer.alloc(2), -1),
   { code: 'ERR_OUT_OF_RANGE', message: /"offset" is out of range. It must be >= 0/ }],
  ['write at fractional offset', () => fs.writeSync(1, Buffer.alloc(2), 0.5),
   { code: 'ERR_OUT_OF_RANGE', message: /"offset" is out of range. It must be an integer/ }],
  ['write length past the end', () => fs.writeSync(1, Buffer.alloc(2), 1, 2),
   { code: 'ERR_OUT_OF_RANGE', message: /"length" is out of range. It must be <= 1/ }],
  ['write of negative length', () => fs.writeSync(1, Buffer.alloc(2), 0, -1),
   { code: 'ERR_OUT_OF_RANGE', message: /"length" is out of range. It must be >= 0/ }],
  ['write of fractional length', () => fs.writeSync(1, Buffer.alloc(2), 0, 1.5),
   { code: 'ERR_OUT_OF_RANGE', message: /"length" is out of range. It must be an integer/ }],
  ['write of length beyond 32 bits', () => fs.writeSync(1, Buffer.alloc(2), 0, 2 ** 32),
   { code: 'ERR_OUT_OF_RANGE', message: /"length" is out of range/ }],
  ['write to fd beyond 32 bits', () => fs.writeSync(2 ** 32 + 1, Buffer.alloc(1)),
   { code: 'ERR_OUT_OF_RANGE', message: /"fd" is out of range/ }],
  ['write to negative fd', () => fs.writeSync(-1, Buffer.alloc(1)),
   { code: 'ERR_OUT_OF_RANGE', message: /"fd" is out of range/ }],
  ['write at fractional position', () => fs.writeSync(1, Buffer.alloc(1), 0, 1, 0.5),
   { code: 'ERR_OUT_OF_RANGE', message: /"position" is out of range/ }],
  ['write of a number', () => fs.writeSync(1, 5),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['write of odd-length hex', () => fs.writeSync(1, 'abc', null, 'hex'),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['writev of non-buffers', () => fs.writevSync(1, ['a']),
   { code: 'ERR_INVALID_ARG_TYPE', message: /ArrayBufferView\[\]/ }],
  ['symlink of unknown type', () => fs.symlinkSync('a', 'b', 'pipe'),
   { code: 'ERR_FS_INVALID_SYMLINK_TYPE' }],
  ['mkdtemp prefix not a string', () => fs.mkdtempSync(5),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['rm without callback', () => fs.rm('x'), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['rm retryDelay negative', () => fs.rmSync('x', { retryDelay: -1 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['rm force not boolean', () => fs.rmSync('x', { force: 'yes' }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['cp dereference with verbatimSymlinks',
   () => fs.cpSync('a', 'b', { dereference: true, verbatimSymlinks: true }),
   { code: 'ERR_INCOMPATIBLE_OPTION_PAIR' }],
  ['cp filter not a function', () => fs.cpSync('a', 'b', { filter: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['watch recursively', () => fs.watch('.', { recursive: true }),
   { code: 'ERR_FEATURE_UNAVAILABLE_ON_PLATFORM' }],
  ['read stream start after end',
   () => fs.createReadStream('x', { start: 5, end: 4 }),
   { code: 'ERR_OUT_OF_RANGE', message: /"start" is out of range. It must be <= "end" \(here: 4\). Received 5/ }],
  ['read stream fd of wrong type', () => fs.createReadStream(null, { fd: '3' }),
   { code: 'ERR_INVALID_ARG_TYPE', message: /"options\.fd"/ }],
  ['write stream without write functions',
   () => fs.createWriteStream('x', { fs: { open: noop, close: noop } }),
   { code: 'ERR_INVALID_ARG_TYPE', message: /"options\.fs\.write"/ }],
];

for (const [description, call, expected] of throwing) {
  assert.throws(call, expected, description);
}

assert.strictEqual(fs.lchmod, undefined);
assert.strictEqual(fs.lchmodSync, undefined);
assert.strictEqual(fs.existsSync(1.5), false);
assert.strictEqual(fs.existsSync('a\u0000b'), false);
fs.exists('a\u0000b', (exists) => assert.strictEqual(exists, false));

// Normalising helpers: [function, arguments, result]
const now = Date.now() / 1000;
const normalising = [
  [utils.getValidatedFd, [-0], 0],
  [utils.getValidatedFd, [7], 7],
  [utils.stringToFlags, [undefined], O_RDONLY],
  [utils.stringToFlags, ['r+'], O_RDWR],
  [utils.stringToFlags, ['sr'], O_RDONLY | O_SYNC],
  [utils.stringToFlags, ['wx'], O_TRUNC | O_CREAT | O_WRONLY | O_EXCL],
  [utils.stringToFlags, ['xa+'], O_APPEND | O_CREAT | O_RDWR | O_EXCL],
  [utils.stringToFlags, ['as'], O_APPEND | O_CREAT | O_WRONLY | O_SYNC],
  [utils.stringToFlags, [O_WRONLY], O_WRONLY],
  [utils.getValidMode, [undefined, 'access'], 0],
  [utils.getValidMode, [undefined, 'copyFile'], 0],
  [utils.getValidMode, [7, 'copyFile'], 7],
  [utils.toUnixTimestamp, ['123.5'], 123.5],
  [utils.toUnixTimestamp, [new Date(1500)], 1.5],
  [utils.toUnixTimestamp, [42], 42],
  [utils.stringToSymlinkType, ['dir'], 1],
  [utils.stringToSymlinkType, [undefined], 0],
  [utils.stringToSymlinkType, ['file'], 0],
];
for (const [fn, args, expected] of normalising)
  assert.strictEqual(fn(...args), expected, `${fn.name}(${args})`);

// A negative time means now.
assert(utils.toUnixTimestamp(-1) >= now);

// getOptions: a string is the encoding, null and functions give defaults.
const defaults = { flag: 'r' };
assert.strictEqual(utils.getOptions(null, defaults), defaults);
assert.strictEqual(utils.getOptions(noop, defaults), defaults);
assert.deepStrictEqual(utils.getOptions('hex', defaults), { flag: 'r', encoding: 'hex' });
assert.deepStrictEqual(defaults, { flag: 'r' });
assert.deepStrictEqual(utils.getOptions({ encoding: 'buffer' }), { encoding: 'buffer' });

// A file URL stands for its path until the URL class lands.
const url = { href: 'file:///tmp/a%20b', protocol: 'file:', hostname: '', pathname: '/tmp/a%20b' };
assert.strictEqual(utils.toPathIfFileURL(url), '/tmp/a b');
assert.throws(() => utils.getValidatedPath({ ...url, protocol: 'http:' }),
              { code: 'ERR_INVALID_URL_SCHEME' });
assert.throws(() => utils.getValidatedPath({ ...url, hostname: 'example.com' }),
              { code: 'ERR_INVALID_FILE_URL_HOST' });
assert.throws(() => utils.getValidatedPath({ ...url, pathname: '/a%2fb' }),
              { code: 'ERR_INVALID_FILE_URL_PATH' });

// Stats from a binding record: millisecond times, rounded dates, bigint
// nanoseconds; the type tests read the mode.
const record = [1, S_IFREG | 0o644, 1, 2, 3, 0, 4096, 99, 10, 8,
                1, 500000, 2, 0, 3, 999999, -1, 0];
const stats = utils.getStatsFromBinding(new Float64Array(record));
assert(stats instanceof fs.Stats);
assert.deepStrictEqual(Object.keys(stats), [
  'dev', 'mode', 'nlink', 'uid', 'gid', 'rdev', 'blksize', 'ino', 'size',
  'blocks', 'atimeMs', 'mtimeMs', 'ctimeMs', 'birthtimeMs', 'atime', 'mtime',
  'ctime', 'birthtime']);
assert.strictEqual(stats.atimeMs, 1000.5);
assert.strictEqual(stats.ctime.getTime(), 3001);
assert.strictEqual(stats.birthtimeMs, -1000);
assert(stats.isFile() && !stats.isDirectory() && !stats.isFIFO());
const big = utils.getStatsFromBinding(
  new BigInt64Array(record.map(BigInt)), 0);
assert.strictEqual(big.atimeNs, 1000500000n);
assert.strictEqual(big.atimeMs, 1000n);
assert.strictEqual(big.mtime.getTime(), 2000);
assert(big.isFile() && !big.isSymbolicLink());
// A record read at an offset (the previous record of a stat watcher).
const twice = new Float64Array(36);
twice.set(record, 18);
twice[19] = S_IFIFO;
assert(utils.getStatsFromBinding(twice, 18).isFIFO());

// Entries with unknown types answer from their stats.
const dirent = new utils.DirentFromStats('n', stats);
assert(dirent.isFile() && !dirent.isSocket());
