'use strict';
// The vorn sides of bench/httpparser/run.sh: the message in FILE repeated
// 4096 times in one buffer, parsed over and over for SECONDS after one
// untimed buffer; prints the messages parsed a second.
//   vorn --expose-internals httpparser_bench.js binding request|response FILE SECONDS
//     through the runtime's HTTPParser binding, as the http module uses it
//   vorn httpparser_bench.js wasm request|response FILE SECONDS WASM
//     through the same parser built for WebAssembly (the module the fetch
//     client carries), its callbacks in script
const fs = require('fs');

const kMessages = 4096;
const [side, type, file, secondsText, wasmFile] = process.argv.slice(2);
const seconds = Number(secondsText);
const buffer = Buffer.from(fs.readFileSync(file, 'latin1').repeat(kMessages), 'latin1');

let messages = 0;
let touched = 0;

function binding() {
  const { internalBinding } = require('internal/test/binding');
  const { HTTPParser } = internalBinding('http_parser');
  const parser = new HTTPParser();
  parser.initialize(type === 'request' ? HTTPParser.REQUEST : HTTPParser.RESPONSE, {});
  // The callbacks touch what they get, as the http module's do.
  parser[HTTPParser.kOnHeaders] = (headers, url) => { touched += headers.length + url.length; };
  parser[HTTPParser.kOnHeadersComplete] =
    (major, minor, headers, method, url, status, message) => {
      touched += headers.length + (url ? url.length : 0) + (message ? message.length : 0);
      return 0;
    };
  parser[HTTPParser.kOnBody] = (body) => { touched += body.length; };
  parser[HTTPParser.kOnMessageComplete] = () => { messages++; };
  return () => {
    const ret = parser.execute(buffer);
    if (ret !== buffer.length) throw ret instanceof Error ? ret : new Error(`parsed ${ret}`);
  };
}

function wasm() {
  let memory;
  // Each span becomes a string, as the binding hands the http module its
  // URL, header names and values (the fetch client does the same).
  const span = (p, at, length) => {
    touched += memory.latin1Slice(at, at + length).length;
    return 0;
  };
  const env = {
    wasm_on_message_begin: () => 0,
    wasm_on_url: span,
    wasm_on_status: span,
    wasm_on_header_field: span,
    wasm_on_header_value: span,
    wasm_on_headers_complete: () => 0,
    wasm_on_body: span,
    wasm_on_message_complete: () => { messages++; return 0; },
  };
  const module = new WebAssembly.Module(fs.readFileSync(wasmFile));
  const instance = new WebAssembly.Instance(module, { env }).exports;
  const ptr = instance.orvex_alloc(type === 'request' ? 1 : 2);
  const input = instance.malloc(buffer.length);
  if (ptr === 0 || input === 0) throw new RangeError('out of wasm memory');
  memory = Buffer.from(instance.memory.buffer);
  return () => {
    // The fetch client copies each read into the instance's memory.
    memory.set(buffer, input);
    const ret = instance.orvex_execute(ptr, input, buffer.length);
    if (ret !== 0) throw new Error(`orvex_execute: error ${ret}`);
  };
}

const execute = side === 'binding' ? binding() : side === 'wasm' ? wasm() : null;
if (execute === null || !(seconds > 0)) {
  console.error('usage: httpparser_bench.js binding|wasm request|response FILE SECONDS [WASM]');
  process.exit(2);
}
execute();
messages = 0;
let rounds = 0;
const start = process.hrtime.bigint();
let elapsed;
do {
  execute();
  rounds++;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
} while (elapsed < seconds);
if (messages !== rounds * kMessages) throw new Error(`${messages} messages of ${rounds * kMessages}`);
process.stderr.write(`${touched}\n`);
console.log(Math.round(messages / elapsed));
