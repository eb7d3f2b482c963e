'use strict';

// The key decoder: terminal input to keypress events.

const assert = require('assert');
const { EventEmitter } = require('events');
const { emitKeypressEvents } = require('readline');
const { mustCall } = require('../common');

function decoder(options) {
  const stream = new EventEmitter();
  const keys = [];
  stream.on('keypress', (s, key) => keys.push([s, key]));
  emitKeypressEvents(stream, options);
  return { stream, keys };
}

// Keys by their fields; flags default to false, code is only checked when
// given (escape sequences carry it).
function key(name, sequence, flags = '', code) {
  const k = {
    sequence,
    name,
    ctrl: flags.includes('c'),
    meta: flags.includes('m'),
    shift: flags.includes('s'),
  };
  if (code !== undefined) k.code = code;
  return k;
}

const E = '\x1b';
const cases = [
  // [input chunks, [[s, key], ...]]
  [['a'], [['a', key('a', 'a')]]],
  [['A'], [['A', key('a', 'A', 's')]]],
  [['7'], [['7', key('7', '7')]]],
  [['\r'], [['\r', key('return', '\r')]]],
  [['\n'], [['\n', key('enter', '\n')]]],
  [['\t'], [['\t', key('tab', '\t')]]],
  [['\x7f'], [['\x7f', key('backspace', '\x7f')]]],
  [['\b'], [['\b', key('backspace', '\b')]]],
  [[' '], [[' ', key('space', ' ')]]],
  [['\x01'], [['\x01', key('a', '\x01', 'c')]]],
  [['\x1a'], [['\x1a', key('z', '\x1a', 'c')]]],
  // Unnamed characters come with their text.
  [['é'], [['é', key(undefined, 'é')]]],
  [['\u{1F600}'], [['\u{1F600}', key(undefined, '\u{1F600}')]]],
  [['\x1f'], [['\x1f', key(undefined, '\x1f')]]],
  // Meta by escape prefix.
  [[`${E}b`], [[undefined, key('b', `${E}b`, 'm')]]],
  [[`${E}B`], [[undefined, key('b', `${E}B`, 'ms')]]],
  [[`${E}\x7f`], [[undefined, key('backspace', `${E}\x7f`, 'm')]]],
  [[`${E} `], [[undefined, key('space', `${E} `, 'm')]]],
  [[`${E}.`], [[undefined, key(undefined, `${E}.`, 'm')]]],
  // CSI and SS3 sequences.
  [[`${E}[A`], [[undefined, key('up', `${E}[A`, '', '[A')]]],
  [[`${E}OB`], [[undefined, key('down', `${E}OB`, '', 'OB')]]],
  [[`${E}[1;5C`], [[undefined, key('right', `${E}[1;5C`, 'c', '[C')]]],
  [[`${E}[1;2D`], [[undefined, key('left', `${E}[1;2D`, 's', '[D')]]],
  [[`${E}[1;3A`], [[undefined, key('up', `${E}[1;3A`, 'm', '[A')]]],
  [[`${E}[1;8H`], [[undefined, key('home', `${E}[1;8H`, 'cms', '[H')]]],
  [[`${E}[24;5~`], [[undefined, key('f12', `${E}[24;5~`, 'c', '[24~')]]],
  [[`${E}[3~`], [[undefined, key('delete', `${E}[3~`, '', '[3~')]]],
  [[`${E}[3;5~`], [[undefined, key('delete', `${E}[3;5~`, 'c', '[3~')]]],
  [[`${E}[5~`], [[undefined, key('pageup', `${E}[5~`, '', '[5~')]]],
  [[`${E}[[5~`], [[undefined, key('pageup', `${E}[[5~`, '', '[[5~')]]],
  [[`${E}[[A`], [[undefined, key('f1', `${E}[[A`, '', '[[A')]]],
  [[`${E}OP`], [[undefined, key('f1', `${E}OP`, '', 'OP')]]],
  [[`${E}O5P`], [[undefined, key('f1', `${E}O5P`, 'c', 'OP')]]],
  [[`${E}[15~`], [[undefined, key('f5', `${E}[15~`, '', '[15~')]]],
  [[`${E}[1~`], [[undefined, key('home', `${E}[1~`, '', '[1~')]]],
  [[`${E}[4~`], [[undefined, key('end', `${E}[4~`, '', '[4~')]]],
  [[`${E}[F`], [[undefined, key('end', `${E}[F`, '', '[F')]]],
  [[`${E}[Z`], [[undefined, key('tab', `${E}[Z`, 's', '[Z')]]],
  [[`${E}[a`], [[undefined, key('up', `${E}[a`, 's', '[a')]]],
  [[`${E}Od`], [[undefined, key('left', `${E}Od`, 'c', 'Od')]]],
  [[`${E}[7$`], [[undefined, key('home', `${E}[7$`, 's', '[7$')]]],
  [[`${E}[8^`], [[undefined, key('end', `${E}[8^`, 'c', '[8^')]]],
  // Double escape: the sequence is still decoded.
  [[`${E}${E}[A`], [[undefined, key('up', `${E}${E}[A`, '', '[A')]]],
  // Unknown codes are named "undefined".
  [[`${E}[99x`], [[undefined, key('undefined', `${E}[99x`, '', '[99x')]]],
  // A sequence split over chunks, and several keys in one chunk.
  [[`${E}[`, '2', '4;', '5~'],
   [[undefined, key('f12', `${E}[24;5~`, 'c', '[24~')]]],
  [[`ab${E}[Dc`], [['a', key('a', 'a')], ['b', key('b', 'b')],
                   [undefined, key('left', `${E}[D`, '', '[D')],
                   ['c', key('c', 'c')]]],
];

for (const [chunks, expected] of cases) {
  const { stream, keys } = decoder();
  for (const chunk of chunks) stream.emit('data', Buffer.from(chunk));
  assert.deepStrictEqual(keys, expected, JSON.stringify(chunks));
}

// UTF-8 split inside a character, and invalid bytes as U+FFFD.
{
  const { stream, keys } = decoder();
  const bytes = Buffer.from('€');
  stream.emit('data', bytes.subarray(0, 1));
  stream.emit('data', bytes.subarray(1));
  stream.emit('data', Buffer.from([0xff, 0x61]));
  assert.deepStrictEqual(keys.map(([s]) => s), ['€', '\ufffd', 'a']);
}

// A lone escape is the escape key, reported after escapeCodeTimeout.
{
  const { stream, keys } = decoder({ escapeCodeTimeout: 50 });
  const start = Date.now();
  stream.emit('data', Buffer.from(E));
  assert.deepStrictEqual(keys, []);
  setTimeout(mustCall(() => {
    assert.deepStrictEqual(keys, [[undefined, key('escape', E, 'm')]]);
    assert(Date.now() - start >= 50);
  }), 120);
}

// Once per stream: a second call adds no second decoder.
{
  const { stream, keys } = decoder();
  emitKeypressEvents(stream);
  stream.emit('data', Buffer.from('x'));
  assert.strictEqual(keys.length, 1);
}

// Without keypress listeners the data is not decoded; a listener added
// later starts it.
{
  const stream = new EventEmitter();
  emitKeypressEvents(stream);
  assert.strictEqual(stream.listenerCount('data'), 0);
  const seen = [];
  stream.on('keypress', (s) => seen.push(s));
  assert.strictEqual(stream.listenerCount('data'), 1);
  stream.emit('data', Buffer.from('q'));
  assert.deepStrictEqual(seen, ['q']);
}

// A listener that throws resets the decoder: the half-read sequence is
// dropped and the next key decodes cleanly.
{
  const stream = new EventEmitter();
  const seen = [];
  let fail = true;
  stream.on('keypress', (s, k) => {
    if (fail) {
      fail = false;
      throw new Error('listener failed');
    }
    seen.push(k.name);
  });
  emitKeypressEvents(stream);
  assert.throws(() => stream.emit('data', Buffer.from(`a${E}[`)),
                /listener failed/);
  stream.emit('data', Buffer.from(`${E}[Bz`));
  assert.deepStrictEqual(seen, ['down', 'z']);
}
