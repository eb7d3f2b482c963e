'use strict';

// The source map model (revision 3): a copy of the payload and its mappings
// decoded from base64 VLQ, sorted by generated position, with the lookup
// that stack traces use. Public as `SourceMap` of "module".

const {
  ArrayIsArray,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  Int32Array,
  Int8Array,
  NumberIsSafeInteger,
  ObjectDefineProperty,
  ObjectKeys,
  StringPrototypeCharCodeAt,
  TypedArrayPrototypeSet,
  Uint32Array,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');

let debug = require('internal/util/debuglog').debuglog('source_map', (fn) => {
  debug = fn;
});

const kComma = 44;  // ','
const kSemicolon = 59;  // ';'
const kBase64Chars =
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// Character code to digit value, -1 for anything that is not a digit.
let base64Digits;
function digitTable() {
  if (base64Digits === undefined) {
    base64Digits = new Int8Array(128);
    for (let i = 0; i < 128; i++) base64Digits[i] = -1;
    for (let i = 0; i < kBase64Chars.length; i++) {
      base64Digits[StringPrototypeCharCodeAt(kBase64Chars, i)] = i;
    }
  }
  return base64Digits;
}

// The decoder's read position in the mappings text, and whether the last
// value read was well formed.
let cursor = 0;
let badValue = false;

function readVLQ(text, length, digits) {
  let sum = 0;
  let shift = 0;
  let digit;
  do {
    if (cursor >= length) {
      badValue = true;
      return 0;
    }
    const code = StringPrototypeCharCodeAt(text, cursor++);
    digit = code < 128 ? digits[code] : -1;
    if (digit === -1) {
      // Leave separators to the caller: the segment ends there.
      if (code === kComma || code === kSemicolon) cursor--;
      badValue = true;
      return 0;
    }
    // Digits past 32 bits are read and dropped: a hostile run ends with the
    // text, never with an overflow.
    if (shift < 32) sum += (digit & 31) * 2 ** shift;
    shift += 5;
  } while ((digit & 32) !== 0);
  const magnitude = (sum / 2) >>> 0;
  if ((sum % 2) === 0) return magnitude;
  // A negative zero keeps its sign bit: -2147483648.
  return (-magnitude | 0x80000000);
}

function isSeparator(text, length) {
  if (cursor >= length) return true;
  const code = StringPrototypeCharCodeAt(text, cursor);
  return code === kComma || code === kSemicolon;
}

function skipToSeparator(text, length) {
  while (!isSeparator(text, length)) cursor++;
}

function nonNegativeInteger(value) {
  return NumberIsSafeInteger(value) && value >= 0 ? value : 0;
}

// Growable columns of the decoded mappings: generated line and column,
// source (index into `sources`, -1 for a mapping without one), original
// line and column, name (index into `names`, -1 for none).
class MappingColumns {
  constructor(capacity) {
    this.length = 0;
    this.allocate(capacity < 16 ? 16 : capacity);
    this.sources = [];
    this.names = [];
  }

  allocate(capacity) {
    const old = this.generatedLine;
    this.generatedLine = new Int32Array(capacity);
    this.generatedColumn = new Int32Array(capacity);
    this.source = new Int32Array(capacity);
    this.originalLine = new Int32Array(capacity);
    this.originalColumn = new Int32Array(capacity);
    this.name = new Int32Array(capacity);
    if (old !== undefined) {
      TypedArrayPrototypeSet(this.generatedLine, old);
      TypedArrayPrototypeSet(this.generatedColumn, this.oldGeneratedColumn);
      TypedArrayPrototypeSet(this.source, this.oldSource);
      TypedArrayPrototypeSet(this.originalLine, this.oldOriginalLine);
      TypedArrayPrototypeSet(this.originalColumn, this.oldOriginalColumn);
      TypedArrayPrototypeSet(this.name, this.oldName);
    }
  }

  grow() {
    this.oldGeneratedColumn = this.generatedColumn;
    this.oldSource = this.source;
    this.oldOriginalLine = this.originalLine;
    this.oldOriginalColumn = this.originalColumn;
    this.oldName = this.name;
    this.allocate(this.generatedLine.length * 2);
    this.oldGeneratedColumn = this.oldSource = this.oldOriginalLine =
      this.oldOriginalColumn = this.oldName = undefined;
  }
}

// Decodes one map's mappings into `out`, starting at generated position
// (line, column). Malformed segments are skipped; the rest still counts.
function decodeMappings(map, line, column, out) {
  const text = typeof map.mappings === 'string' ? map.mappings : '';
  const sources = ArrayIsArray(map.sources) ? map.sources : [];
  const names = ArrayIsArray(map.names) ? map.names : [];
  const sourceBase = out.sources.length;
  const nameBase = out.names.length;
  for (let i = 0; i < sources.length; i++) {
    ArrayPrototypePush(out.sources, sources[i]);
  }
  for (let i = 0; i < names.length; i++) {
    ArrayPrototypePush(out.names, names[i]);
  }
  const digits = digitTable();
  const length = text.length;
  let sourceIndex = 0;
  let originalLine = 0;
  let originalColumn = 0;
  let nameIndex = 0;
  let skipped = 0;
  cursor = 0;
  while (cursor < length) {
    const code = StringPrototypeCharCodeAt(text, cursor);
    if (code === kSemicolon) {
      line++;
      column = 0;
      cursor++;
      continue;
    }
    if (code === kComma) {
      cursor++;
      continue;
    }
    badValue = false;
    const columnDelta = readVLQ(text, length, digits);
    if (badValue) {
      skipped++;
      skipToSeparator(text, length);
      continue;
    }
    let source = -1;
    let name = -1;
    if (!isSeparator(text, length)) {
      const sourceDelta = readVLQ(text, length, digits);
      const lineDelta = readVLQ(text, length, digits);
      const columnDelta2 = readVLQ(text, length, digits);
      let nameDelta = 0;
      const hasName = !badValue && !isSeparator(text, length);
      if (hasName) nameDelta = readVLQ(text, length, digits);
      if (badValue || !isSeparator(text, length)) {
        // A segment of two, three or more than five values.
        skipped++;
        skipToSeparator(text, length);
        continue;
      }
      sourceIndex += sourceDelta;
      originalLine += lineDelta;
      originalColumn += columnDelta2;
      source = sourceIndex >= 0 && sourceIndex < sources.length ?
        sourceBase + sourceIndex : -2;
      if (hasName) {
        nameIndex += nameDelta;
        name = nameIndex >= 0 && nameIndex < names.length ?
          nameBase + nameIndex : -1;
      }
    }
    column += columnDelta;
    const n = out.length;
    if (n === out.generatedLine.length) out.grow();
    out.generatedLine[n] = line;
    out.generatedColumn[n] = column;
    out.source[n] = source;
    out.originalLine[n] = originalLine;
    out.originalColumn[n] = originalColumn;
    out.name[n] = name;
    out.length = n + 1;
  }
  if (skipped > 0) debug(`skipped ${skipped} malformed mapping segments`);
}

function decodeSections(sections, out) {
  for (let i = 0; i < sections.length; i++) {
    const section = sections[i];
    if (section === null || typeof section !== 'object') continue;
    const { map, offset } = section;
    if (map === null || typeof map !== 'object') {
      debug('skipped a section without an inline map');
      continue;
    }
    // Index maps do not nest: a section's own sections are not decoded.
    const line = nonNegativeInteger(offset?.line);
    const column = nonNegativeInteger(offset?.column);
    decodeMappings(map, line, column, out);
  }
}

function isSorted(out) {
  const { generatedLine, generatedColumn } = out;
  for (let i = 1; i < out.length; i++) {
    const line = generatedLine[i];
    const previous = generatedLine[i - 1];
    if (line < previous ||
        (line === previous && generatedColumn[i] < generatedColumn[i - 1])) {
      return false;
    }
  }
  return true;
}

// Producers emit mappings in order, so sorting is mostly a check. When it
// is not, a stable sort of positions keeps equal ones in map order.
function sortMappings(out) {
  if (isSorted(out)) return;
  const count = out.length;
  const order = [];
  for (let i = 0; i < count; i++) ArrayPrototypePush(order, i);
  const { generatedLine, generatedColumn } = out;
  ArrayPrototypeSort(order, (a, b) =>
    (generatedLine[a] - generatedLine[b]) ||
    (generatedColumn[a] - generatedColumn[b]) || (a - b));
  for (const column of ['generatedLine', 'generatedColumn', 'source',
                        'originalLine', 'originalColumn', 'name']) {
    const from = out[column];
    const to = new Int32Array(count);
    for (let i = 0; i < count; i++) to[i] = from[order[i]];
    out[column] = to;
  }
}

// A shallow copy whose array members are copies too.
function clonePayload(payload) {
  const copy = { ...payload };
  const keys = ObjectKeys(copy);
  for (let i = 0; i < keys.length; i++) {
    const value = copy[keys[i]];
    if (!ArrayIsArray(value)) continue;
    // Defined, not assigned: a "__proto__" member stays a member.
    ObjectDefineProperty(copy, keys[i], {
      __proto__: null,
      value: ArrayPrototypeSlice(value),
      writable: true,
      enumerable: true,
      configurable: true,
    });
  }
  return copy;
}

class SourceMap {
  #payload;
  #mappings;

  constructor(payload) {
    if (payload === null || typeof payload !== 'object') {
      throw new ERR_INVALID_ARG_TYPE('payload', 'Object', payload);
    }
    this.#payload = clonePayload(payload);
    const mappings = this.#payload.mappings;
    const estimate = typeof mappings === 'string' ? mappings.length >>> 2 : 0;
    const out = new MappingColumns(estimate);
    if (ArrayIsArray(this.#payload.sections)) {
      decodeSections(this.#payload.sections, out);
    } else {
      decodeMappings(this.#payload, 0, 0, out);
    }
    sortMappings(out);
    this.#mappings = out;
  }

  get payload() {
    return clonePayload(this.#payload);
  }

  // The mapping at or before a 0-based generated position on its line; an
  // empty object when the line has none there.
  findEntry(lineNumber, columnNumber) {
    const out = this.#mappings;
    const { generatedLine, generatedColumn } = out;
    let first = 0;
    let count = out.length;
    if (count === 0) return {};
    while (count > 1) {
      const step = count >>> 1;
      const middle = first + step;
      const line = generatedLine[middle];
      if (lineNumber < line ||
          (lineNumber === line && columnNumber < generatedColumn[middle])) {
        count = step;
      } else {
        first = middle;
        count -= step;
      }
    }
    // A position before the first mapping of its line maps to nothing: the
    // mapping found belongs to code on an earlier line.
    if (generatedLine[first] !== lineNumber ||
        columnNumber < generatedColumn[first]) {
      return {};
    }
    const source = out.source[first];
    const name = out.name[first];
    return {
      generatedLine: generatedLine[first],
      generatedColumn: generatedColumn[first],
      originalSource: source >= 0 ? out.sources[source] : undefined,
      originalLine: source === -1 ? undefined : out.originalLine[first],
      originalColumn: source === -1 ? undefined : out.originalColumn[first],
      name: name >= 0 ? out.names[name] : undefined,
    };
  }
}

module.exports = {
  SourceMap,
};
