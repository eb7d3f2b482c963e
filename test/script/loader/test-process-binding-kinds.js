'use strict';
// Native functions that take another native object as an argument check
// its kind: handing them a live object of some other binding throws a
// TypeError instead of reading that object as the wrong class.

const assert = require('assert');

const tcpWrap = process.binding('tcp_wrap');
const zlib = process.binding('zlib');
const crypto = process.binding('crypto');

const foreign = {
  tcp: new tcpWrap.TCP(tcpWrap.constants.SOCKET),
  zlib: new zlib.Zlib(1 /* deflate */),
  hash: new crypto.Hash('sha256'),
  key: new crypto.KeyObjectHandle(),
  // No native object at all.
  plain: {},
};
foreign.key.init(0 /* secret */, Buffer.from('secret'));

function sign(key) {
  const signer = new crypto.Sign();
  signer.init('sha256');
  signer.update(Buffer.from('data'));
  return signer.sign(key, undefined, undefined, undefined, undefined,
                     undefined, undefined);
}

// [what is called, the call, the objects it may take]
const cases = [
  // A plain object there is the context of a synchronous call.
  ['fs request', (o) => process.binding('fs').fstat(0, false, o), ['plain']],
  ['icu converter',
   (o) => process.binding('icu').decode(o, new Uint8Array(1), 0, 'utf8')],
  ['js_stream write request',
   (o) => new (process.binding('js_stream').JSStream)().finishWrite(o, 0)],
  ['js_stream shutdown request',
   (o) => new (process.binding('js_stream').JSStream)().finishShutdown(o, 0)],
  ['hash to copy', (o) => new crypto.Hash(o), ['hash']],
  ['key to compare', (o) => foreign.key.equals(o), ['key']],
  ['key to sign with', sign, ['key']],
  ['tls stream',
   (o) => process.binding('tls_wrap').wrap(o, foreign.zlib, false), ['tcp']],
  ['tls secure context',
   (o) => process.binding('tls_wrap').wrap(foreign.tcp, o, false)],
];

for (const [what, call, takes = []] of cases) {
  for (const [name, object] of Object.entries(foreign)) {
    if (takes.includes(name)) continue;
    assert.throws(() => call(object), {
      name: 'TypeError',
      code: 'ERR_INVALID_ARG_TYPE',
    }, `${what} given a ${name} object`);
  }
}

// The objects and bindings are unharmed.
assert.strictEqual(foreign.key.equals(foreign.key), true);
foreign.hash.update(Buffer.from('abc'));
const copy = new crypto.Hash(foreign.hash);
assert.strictEqual(copy.digest('hex'), foreign.hash.digest('hex'));
const fs = require('fs');
assert.ok(fs.fstatSync(0) instanceof fs.Stats);
fs.stat(__filename, (err, stats) => {
  assert.ifError(err);
  assert.ok(stats.isFile());
});

// The stream "onread" accessor has no signature: its receiver is checked.
{
  let proto = tcpWrap.TCP.prototype;
  let onread;
  while (!(onread = Object.getOwnPropertyDescriptor(proto, 'onread')))
    proto = Object.getPrototypeOf(proto);
  for (const [name, object] of Object.entries(foreign)) {
    if (name === 'tcp') continue;
    assert.throws(() => onread.set.call(object, () => {}), {
      name: 'TypeError',
      code: 'ERR_INVALID_THIS',
    }, `onread set on a ${name} object`);
    assert.strictEqual(onread.get.call(object), undefined);
  }
  const fn = () => {};
  onread.set.call(foreign.tcp, fn);
  assert.strictEqual(onread.get.call(foreign.tcp), fn);
}
