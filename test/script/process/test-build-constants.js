// Flags: --expose-internals
'use strict';
// The config binding and the constants object.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');

const config = internalBinding('config');
assert.strictEqual(config.bits, 64);
assert.strictEqual(config.hasOpenSSL, true);
assert.strictEqual(config.noBrowserGlobals, false);
assert.strictEqual(config.hasSmallICU, undefined);
for (const key of Object.keys(config)) {
  assert.strictEqual(Object.getOwnPropertyDescriptor(config, key).writable,
                     false, key);
}

const constants = internalBinding('constants');
const { os, fs, crypto, trace } = constants;
for (const group of [os, os.signals, os.errno, os.priority, os.dlopen, fs,
                     crypto, constants.zlib, trace]) {
  assert.strictEqual(Object.getPrototypeOf(group), null);
}
assert.strictEqual(Reflect.set(os.signals, 'SIGINT', 99), false);
assert.strictEqual(os.signals.SIGINT, 2);
const fsKeys = Object.keys(fs);
assert.strictEqual(fsKeys[0], 'UV_FS_SYMLINK_DIR');
assert.strictEqual(fsKeys.filter((k) => k === 'O_EXCL').length, 1);

const expected = [
  [os.signals, 'SIGKILL', 9], [os.signals, 'SIGSYS', 31],
  [os.signals, 'SIGIOT', 6], [os.errno, 'ENOENT', 2],
  [os.errno, 'EWOULDBLOCK', 11], [os.errno, 'ENOTSUP', 95],
  [os.priority, 'PRIORITY_HIGHEST', -20], [os.dlopen, 'RTLD_NOW', 2],
  [os, 'UV_UDP_REUSEADDR', 4], [fs, 'O_SYNC', 0x101000],
  [fs, 'S_IFLNK', 0xA000], [fs, 'COPYFILE_FICLONE_FORCE', 4],
  [crypto, 'TLS1_3_VERSION', 0x0304], [crypto, 'ALPN_ENABLED', 1],
  [crypto, 'SSL_OP_NO_SSLv2', 0], [crypto, 'RSA_PSS_SALTLEN_AUTO', -2],
  [constants.zlib, 'Z_NO_FLUSH', 0], [constants.zlib, 'Z_BLOCK', 5],
  [constants.zlib, 'Z_VERSION_ERROR', -6], [constants.zlib, 'ZLIB_VERNUM', 4816],
  [constants.zlib, 'DEFLATE', 1], [constants.zlib, 'BROTLI_ENCODE', 9],
  [constants.zlib, 'Z_MAX_CHUNK', Infinity], [constants.zlib, 'Z_DEFAULT_CHUNK', 16384],
  [constants.zlib, 'Z_DEFAULT_LEVEL', -1], [constants.zlib, 'BROTLI_DEFAULT_WINDOW', 22],
  [constants.zlib, 'BROTLI_DECODER_ERROR_FORMAT_DISTANCE', -16],
  [constants.zlib, 'BROTLI_DECODER_ERROR_DICTIONARY_NOT_SET', -19],
  [constants.zlib, 'BROTLI_DECODER_ERROR_UNREACHABLE', -31],
  [trace, 'TRACE_EVENT_PHASE_BEGIN', 66], [trace, 'TRACE_EVENT_PHASE_LINK_IDS', 61],
];
for (const [group, name, value] of expected) {
  assert.strictEqual(group[name], value, name);
}
assert.strictEqual(Object.keys(os.errno).length, 79);
assert.strictEqual(Object.keys(os.signals).length, 33);
assert.strictEqual(Object.keys(trace).length, 26);
const zlibKeys = Object.keys(constants.zlib);
assert.strictEqual(zlibKeys.length, 107);
assert.deepStrictEqual([zlibKeys[0], zlibKeys[24], zlibKeys[25], zlibKeys[106]],
                       ['Z_NO_FLUSH', 'ZLIB_VERNUM', 'DEFLATE',
                        'BROTLI_DECODER_ERROR_UNREACHABLE']);
assert.strictEqual(Reflect.set(constants.zlib, 'Z_OK', 1), false);
assert.strictEqual(Reflect.deleteProperty(constants.zlib, 'Z_OK'), false);
assert.match(crypto.defaultCoreCipherList, /^TLS_AES_256_GCM_SHA384:/);
