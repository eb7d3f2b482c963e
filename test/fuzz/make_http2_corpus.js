'use strict';
// Writes seeds for the http2 fuzz target into the directory given: frame
// sequences a client sends after its preface (mode byte 0) and packed
// header strings with their count (mode byte 1).
// Usage: vorn --expose-internals make_http2_corpus.js DIR

const fs = require('fs');
const path = require('path');
const w = require('../fixtures/http2/h2-wire');
const { TYPE, FLAG, REQUEST } = w;

const dir = process.argv[2];
fs.mkdirSync(dir, { recursive: true });
const settings = w.settingsFrame([[4, 65535], [3, 100]]);
const ack = w.settingsFrame([], FLAG.ACK);
const get = (id, extra = []) =>
  w.headersFrame(id, [...REQUEST, ...extra], FLAG.END_HEADERS | FLAG.END_STREAM);
const post = (id) => w.headersFrame(id, [[':method', 'POST'], ...REQUEST.slice(1)]);
const priority = Buffer.from([0x80, 0, 0, 3, 40]);
const goaway = Buffer.alloc(8);
const seeds = {
  get: [settings, ack, get(1)],
  gets: [settings, ack, get(1), get(3), get(5), get(7), get(21)],
  post: [settings, ack, post(1), w.dataFrame(1, 'hello'), w.dataFrame(1, 'x', FLAG.END_STREAM)],
  empty: [settings, post(1), w.dataFrame(1, ''), w.dataFrame(1, ''), w.dataFrame(1, '')],
  ping: [settings, w.pingFrame('12345678'), w.pingFrame('87654321', FLAG.ACK)],
  priority: [settings, w.frame(TYPE.PRIORITY, 0, 5, priority), get(5)],
  rst: [settings, post(1), w.frame(TYPE.RST_STREAM, 0, 1, Buffer.from([0, 0, 0, 8]))],
  window: [settings, get(1), w.frame(TYPE.WINDOW_UPDATE, 0, 0, Buffer.from([0, 1, 0, 0]))],
  goaway: [settings, get(1), w.frame(TYPE.GOAWAY, 0, 0, goaway)],
  sensitive: [settings, get(1, [['authorization', 'x', true], ['cookie', 'a=b']])],
  continuation: [settings, w.frame(TYPE.HEADERS, FLAG.END_STREAM, 1, w.hpack(REQUEST.slice(0, 2))),
                 w.frame(TYPE.CONTINUATION, FLAG.END_HEADERS, 1, w.hpack(REQUEST.slice(2)))],
};
for (const [name, frames] of Object.entries(seeds))
  fs.writeFileSync(path.join(dir, `frames-${name}`), Buffer.concat([Buffer.from([0]), ...frames]));

const lists = {
  one: [':status\0' + '200\0\0', 1],
  two: ['a\0b\0\x01c\0d\0\0', 2],
  short: ['a\0b\0\0', 2],
  long: ['x'.repeat(3000) + '\0v\0\0', 1],
};
for (const [name, [text, count]] of Object.entries(lists)) {
  fs.writeFileSync(path.join(dir, `headers-${name}`),
                   Buffer.concat([Buffer.from([1, count & 0xff, count >> 8]),
                                  Buffer.from(text, 'latin1')]));
}
