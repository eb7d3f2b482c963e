'use strict';
// TextEncoderStream/TextDecoderStream across split characters, and
// CompressionStream/DecompressionStream against gzip and zlib-flate.

const assert = require('assert');
const cp = require('child_process');
const crypto = require('crypto');
const { mustCall } = require('../common.js');

function streamOf(chunks) {
  return new ReadableStream({
    start(c) {
      for (const chunk of chunks) c.enqueue(chunk);
      c.close();
    },
  });
}

async function collect(readable) {
  const out = [];
  for await (const chunk of readable) out.push(chunk);
  return out;
}

const bytes = (...b) => new Uint8Array(b);

async function main() {
  // Decoding characters split across chunks, with fatal and ignoreBOM.
  for (const [chunks, options, want] of [
    [[bytes(0xe2, 0x82), bytes(0xac)], {}, '€'],
    [[bytes(0xf0, 0x9f), bytes(0x98), bytes(0x80, 0x41)], {}, '😀A'],
    [[bytes(0xef, 0xbb, 0xbf, 0x41)], {}, 'A'],
    [[bytes(0xef, 0xbb), bytes(0xbf, 0x41)], { ignoreBOM: true }, '\ufeffA'],
    [[bytes(0xe2, 0x82)], {}, '\ufffd'],
    [[bytes(0xe2, 0x82)], { fatal: true }, 'error'],
    [[bytes(0xff)], { fatal: true }, 'error'],
    [[new Uint16Array([0x6968]).buffer], {}, 'hi'],
  ]) {
    const ds = new TextDecoderStream('utf-8', options);
    const result = await collect(streamOf(chunks).pipeThrough(ds))
      .then((parts) => parts.join(''), (e) => (e instanceof TypeError ? 'error' : e));
    assert.strictEqual(result, want, JSON.stringify(options));
  }
  {
    const ds = new TextDecoderStream('utf-16le', { fatal: true });
    assert.strictEqual(ds.encoding, 'utf-16le');
    assert.strictEqual(ds.fatal, true);
    assert.strictEqual(ds.ignoreBOM, false);
    await assert.rejects(collect(streamOf(['text']).pipeThrough(new TextDecoderStream())),
                         { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => new TextDecoderStream('nope'), RangeError);
  }

  // Encoding: a surrogate pair split across chunks stays one character; a
  // lone high surrogate at the end becomes U+FFFD.
  for (const [chunks, want] of [
    [['a', 'é'], [0x61, 0xc3, 0xa9]],
    [['\ud83d', '\ude00'], [0xf0, 0x9f, 0x98, 0x80]],
    [['x\ud83d'], [0x78, 0xef, 0xbf, 0xbd]],
    [['\ude00'], [0xef, 0xbf, 0xbd]],
  ]) {
    const out = await collect(streamOf(chunks).pipeThrough(new TextEncoderStream()));
    assert.deepStrictEqual(out.flatMap((c) => [...c]), want, JSON.stringify(chunks));
  }

  // Compression: output that the peers read, and peer output read back.
  const input = Buffer.concat([crypto.randomBytes(5000), Buffer.alloc(200000, 'abc')]);
  const halves = [input.subarray(0, 77777), input.subarray(77777)];
  for (const [format, peer, peerArgs] of [
    ['gzip', 'gzip', ['-c']],
    ['deflate', 'zlib-flate', ['-compress']],
  ]) {
    const packed = Buffer.concat(await collect(streamOf(halves).pipeThrough(new CompressionStream(format))));
    const unpackArgs = peer === 'gzip' ? ['-dc'] : ['-uncompress'];
    assert(cp.execFileSync(peer, unpackArgs, { input: packed }).equals(input), `${peer} reads ${format}`);

    const fromPeer = cp.execFileSync(peer, peerArgs, { input });
    const split = [fromPeer.subarray(0, 10), fromPeer.subarray(10)];
    const unpacked = Buffer.concat(await collect(streamOf(split).pipeThrough(new DecompressionStream(format))));
    assert(unpacked.equals(input), `${format} reads ${peer}`);

    const truncated = fromPeer.subarray(0, fromPeer.length - 8);
    await assert.rejects(collect(streamOf([truncated]).pipeThrough(new DecompressionStream(format))));
    await assert.rejects(collect(streamOf([bytes(1, 2, 3, 4)]).pipeThrough(new DecompressionStream(format))));
  }
  {
    const raw = await collect(streamOf([bytes(1, 2, 3)]).pipeThrough(new CompressionStream('deflate-raw')));
    const back = await collect(streamOf(raw).pipeThrough(new DecompressionStream('deflate-raw')));
    assert.deepStrictEqual(back.flatMap((c) => [...c]), [1, 2, 3]);
  }
  assert.throws(() => new CompressionStream('br'), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => new DecompressionStream(), { code: 'ERR_INVALID_ARG_VALUE' });
  await assert.rejects(collect(streamOf(['text']).pipeThrough(new CompressionStream('gzip'))),
                       { code: 'ERR_INVALID_ARG_TYPE' });
}

main().then(mustCall());
