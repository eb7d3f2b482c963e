'use strict';

// The CommonJS export lexer compiled to WebAssembly from tarsel/src (see
// tarsel/src/wasm.c for the memory layout). The module's bytes are put in
// place of the placeholder below by the build's source-table generator.

const { Buffer } = require('buffer');
const { ERR_INVALID_ARG_TYPE } = require('internal/errors').codes;

const kWasmBase64 = '__embedded_base64__';

// Record kinds of tarsel.h.
const kExport = 1;
const kReexport = 2;
const kUnsafeGetter = 3;
const kClearReexports = 4;
const kStarBinding = 5;
const kStarReexport = 6;
const kOutOfMemory = 255;

let wasm;
let initPromise;

function init() {
  if (initPromise === undefined) {
    initPromise = (async () => {
      const bytes = Buffer.from(kWasmBase64, 'base64');
      const { exports } = await WebAssembly.instantiate(await WebAssembly.compile(bytes));
      wasm = exports;
    })();
  }
  return initPromise;
}

function parse(source, name = '@') {
  if (wasm === undefined) throw new Error('Not initialized');
  if (typeof source !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('source', 'string', source);
  }
  const length = source.length;
  const heapBase = wasm.__heap_base.value;
  const need = heapBase + length * 4 + 1;
  const have = wasm.memory.buffer.byteLength;
  if (need > have) wasm.memory.grow(Math.ceil((need - have) / 65536));
  // ucs2Write stores the code units little-endian, as WebAssembly memory
  // holds them, whatever the host's byte order.
  Buffer.from(wasm.memory.buffer, heapBase, length * 2).ucs2Write(source, 0);

  const status = wasm.parse(length);
  if (status === kOutOfMemory) {
    throw new RangeError('Out of memory lexing ' + name);
  }
  if (status !== 0) {
    const err = new Error(`Parse error ${name}:${wasm.error_line()}:${wasm.error_column()}`);
    err.idx = wasm.error_pos();
    throw err;
  }
  return readRecords(source);
}

function readRecords(source) {
  const buffer = wasm.memory.buffer;
  const start = wasm.records();
  const stop = wasm.records_end();
  const words = new Int32Array(buffer, start, (stop - start) >> 2);
  const units = new Uint16Array(buffer, start, (stop - start) >> 1);
  const exports = new Set();
  const unsafeGetters = new Set();
  let reexports = new Set();
  const starExportMap = { __proto__: null };
  let w = 0;
  while (w < words.length) {
    const kind = words[w];
    const nameLength = words[w + 1];
    const valueLength = words[w + 2];
    const nameIndex = words[w + 3];
    w += 4;
    let recordName;
    if (nameIndex >= 0) {
      recordName = source.slice(nameIndex, nameIndex + nameLength);
    } else {
      recordName = readUnits(units, w * 2, nameLength);
      w += (nameLength + 1) >> 1;
    }
    switch (kind) {
      case kExport: exports.add(recordName); break;
      case kReexport: reexports.add(recordName); break;
      case kUnsafeGetter: unsafeGetters.add(recordName); break;
      case kClearReexports: reexports = new Set(); break;
      case kStarBinding:
        starExportMap[recordName] =
          valueLength < 0 ? undefined : readUnits(units, w * 2, valueLength);
        if (valueLength > 0) w += (valueLength + 1) >> 1;
        break;
      case kStarReexport: {
        const specifier = starExportMap[recordName];
        if (specifier !== undefined) reexports.add(specifier);
        break;
      }
    }
  }
  const exportList = [];
  for (const e of exports) {
    if (!unsafeGetters.has(e)) exportList.push(e);
  }
  return { exports: exportList, reexports: [...reexports] };
}

function readUnits(units, from, count) {
  let text = '';
  for (let i = 0; i < count; i += 4096) {
    const to = from + Math.min(count, i + 4096);
    text += String.fromCharCode.apply(null, units.subarray(from + i, to));
  }
  return text;
}

module.exports = { init, parse };
