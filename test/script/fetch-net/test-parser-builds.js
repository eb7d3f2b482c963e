'use strict';
// Flags: --expose-internals
// The two WebAssembly builds of the response parser (with SIMD and
// without) give the same trace for every message of the parser library's
// own table, fed whole and one byte at a time; and the messages the table
// holds as valid parse without error where they need no leniency that the
// earlier interface lacks.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { tolva } = require('./helpers');

const corpus = path.join(__dirname, '../../../httpparser/fuzz/corpus');
const { ERROR, LENIENT_FLAGS } = tolva.parser;
const knownLeniency = Object.values(LENIENT_FLAGS).reduce((a, b) => a | b, 0);
const errorNames = Object.keys(ERROR);

async function instantiate(base64) {
  let trace = null;
  let memory = null;
  // Consecutive pieces of one span are joined, so that the split does not
  // show in the trace.
  const span = (name) => (p, at, length) => {
    const text = Buffer.from(memory.buffer, at, length).toString('latin1');
    const last = trace[trace.length - 1];
    if (last && last[0] === name) last[1] += text;
    else trace.push([name, text]);
    return 0;
  };
  let skipBody = false;
  const event = (name) => (p, ...args) => {
    trace.push([name, args.join(',')]);
    return name === 'headers' && skipBody ? 1 : 0;
  };
  const module = await WebAssembly.compile(Buffer.from(base64, 'base64'));
  const instance = await WebAssembly.instantiate(module, { env: {
    wasm_on_message_begin: event('begin'),
    wasm_on_url: span('url'),
    wasm_on_status: span('status'),
    wasm_on_header_field: span('field'),
    wasm_on_header_value: span('value'),
    wasm_on_headers_complete: event('headers'),
    wasm_on_body: span('body'),
    wasm_on_message_complete: event('complete'),
  } });
  const w = instance.exports;
  memory = w.memory;
  const input = w.malloc(65536);
  // skip: the answer to a HEAD request, which has no body whatever it says.
  return function run(type, lenient, bytes, step, skip = false) {
    trace = [];
    skipBody = skip;
    const parser = w.orvex_alloc(type);
    w.orvex_set_lenient_flags(parser, lenient);
    let outcome = 'ok';
    for (let at = 0; at < bytes.length; at += step) {
      const piece = bytes.subarray(at, at + step);
      new Uint8Array(memory.buffer, input, piece.length).set(piece);
      const ret = w.orvex_execute(parser, input, piece.length);
      if (ret !== 0) {
        const reason = w.orvex_get_error_reason(parser);
        const mem = new Uint8Array(memory.buffer);
        let end = reason;
        while (mem[end]) end++;
        outcome = `${errorNames[ret]} ${Buffer.from(mem.subarray(reason, end)).toString()} @` +
                  (at + w.orvex_get_error_pos(parser) - input);
        break;
      }
    }
    if (outcome === 'ok') outcome = `finish ${w.orvex_finish(parser)}`;
    w.free(parser);
    trace.push(['outcome', outcome]);
    return trace;
  };
}

(async () => {
  const builds = tolva.parserBuilds();
  assert.notStrictEqual(builds.simd, builds.plain);
  const simd = await instantiate(builds.simd);
  const plain = await instantiate(builds.plain);
  const files = fs.readdirSync(corpus).sort();
  assert(files.length > 50, 'the message table is missing');
  for (const file of files) {
    const raw = fs.readFileSync(path.join(corpus, file));
    const type = raw[0];
    const lenient = raw[1] & knownLeniency;
    const bytes = raw.subarray(3);
    const skip = file.endsWith('_to_head');
    const whole = simd(type, lenient, bytes, bytes.length || 1, skip);
    assert.deepStrictEqual(plain(type, lenient, bytes, bytes.length || 1, skip), whole, file);
    // Byte-wise, a span open at the end of a piece is delivered early.
    assert.deepStrictEqual(plain(type, lenient, bytes, 1, skip), simd(type, lenient, bytes, 1, skip),
                           `${file} byte-wise`);
    const outcome = whole[whole.length - 1][1];
    if (file.startsWith('msg_') && raw[1] === lenient) {
      assert.match(outcome, /^finish 0$|^PAUSED_UPGRADE/, `${file}: ${outcome}`);
    }
    if (file.startsWith('err_')) assert.doesNotMatch(outcome, /^finish/, file);
  }
  // The earlier interface has no code 25: a chunk not ended by CR LF is a
  // strict-mode error there.
  const chunk = Buffer.from('HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY0\r\n\r\n');
  const trace = plain(2, 0, chunk, chunk.length);
  assert.strictEqual(trace[trace.length - 1][1], 'STRICT Missing expected CR after chunk data @52');
})().then(() => console.log('ok'));
