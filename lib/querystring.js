'use strict';

// Query strings of the form name=value&name=value.

const {
  ArrayIsArray,
  Int8Array,
  MathAbs,
  NumberIsFinite,
  ObjectKeys,
  RegExpPrototypeExec,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  TypedArrayPrototypeSubarray,
  decodeURIComponent,
} = primordials;

const { Buffer } = require('buffer');
const {
  encodeStr,
  hexTable,
  isHexTable,
} = require('internal/querystring');

const QueryString = module.exports = {
  unescapeBuffer,
  // `unescape()` is a JS global, so we need to use a different local name
  unescape: qsUnescape,

  // `escape()` is a JS global, so we need to use a different local name
  escape: qsEscape,

  stringify,
  encode: stringify,

  parse,
  decode: parse,
};

// The digit value of a hex digit, else -1.
const unhexTable = new Int8Array(256);
for (let i = 0; i < 256; i++) unhexTable[i] = -1;
for (let i = 0; i < 10; i++) unhexTable[0x30 + i] = i;
for (let i = 0; i < 6; i++) {
  unhexTable[0x41 + i] = 10 + i;
  unhexTable[0x61 + i] = 10 + i;
}

const nonAsciiRe = /[^\x00-\x7F]/;

// Decodes "%XX" escapes byte by byte, keeping what is not a valid escape.
// Characters outside ASCII are written as their UTF-8 bytes, so that the
// UTF-8 text of the result still holds them.
function unescapeBuffer(s, decodeSpaces) {
  const wide = RegExpPrototypeExec(nonAsciiRe, s) !== null;
  // At most three bytes per code unit (a surrogate pair makes four of two).
  const out = Buffer.allocUnsafe(wide ? s.length * 3 : s.length);
  const maxLength = s.length - 2;
  let index = 0;
  let outIndex = 0;
  let hasHex = false;
  while (index < s.length) {
    const c = StringPrototypeCharCodeAt(s, index);
    if (c === 43 /* '+' */ && decodeSpaces) {
      out[outIndex++] = 32; // ' '
      index++;
    } else if (c === 37 /* '%' */ && index < maxLength) {
      const high = unhex(StringPrototypeCharCodeAt(s, index + 1));
      const low = unhex(StringPrototypeCharCodeAt(s, index + 2));
      if (high >= 0 && low >= 0) {
        out[outIndex++] = high * 16 + low;
        index += 3;
        hasHex = true;
      } else {
        out[outIndex++] = 37;
        index++;
      }
    } else if (c < 0x80) {
      out[outIndex++] = c;
      index++;
    } else {
      outIndex = writeUtf8(out, outIndex, s, index);
      index += isSurrogatePair(s, index) ? 2 : 1;
    }
  }
  return hasHex || wide ? TypedArrayPrototypeSubarray(out, 0, outIndex) : out;
}

function unhex(code) {
  return code < 256 ? unhexTable[code] : -1;
}

function isSurrogatePair(s, index) {
  const c = StringPrototypeCharCodeAt(s, index);
  if (c < 0xD800 || c > 0xDBFF || index + 1 >= s.length) return false;
  const next = StringPrototypeCharCodeAt(s, index + 1);
  return next >= 0xDC00 && next <= 0xDFFF;
}

// Writes the character at s[index] (a surrogate pair counting as one) as
// UTF-8; a lone surrogate becomes U+FFFD.
function writeUtf8(out, pos, s, index) {
  let c = StringPrototypeCharCodeAt(s, index);
  if (c >= 0xD800 && c <= 0xDFFF) {
    if (isSurrogatePair(s, index)) {
      const next = StringPrototypeCharCodeAt(s, index + 1);
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      out[pos++] = 0xF0 | (c >> 18);
      out[pos++] = 0x80 | ((c >> 12) & 0x3F);
      out[pos++] = 0x80 | ((c >> 6) & 0x3F);
      out[pos++] = 0x80 | (c & 0x3F);
      return pos;
    }
    c = 0xFFFD;
  }
  if (c < 0x800) {
    out[pos++] = 0xC0 | (c >> 6);
  } else {
    out[pos++] = 0xE0 | (c >> 12);
    out[pos++] = 0x80 | ((c >> 6) & 0x3F);
  }
  out[pos++] = 0x80 | (c & 0x3F);
  return pos;
}

function qsUnescape(s, decodeSpaces) {
  try {
    return decodeURIComponent(s);
  } catch {
    return QueryString.unescapeBuffer(s, decodeSpaces).toString();
  }
}

// What escape leaves alone: letters, digits and ! ' ( ) * - . _ ~
const noEscape = new Int8Array([
/*
  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, A, B, C, D, E, F
*/
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x00 - 0x0F
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 0x10 - 0x1F
  0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 0, // 0x20 - 0x2F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, // 0x30 - 0x3F
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x40 - 0x4F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, // 0x50 - 0x5F
  0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, // 0x60 - 0x6F
  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 0,  // 0x70 - 0x7F
]);

function qsEscape(str) {
  if (typeof str !== 'string') {
    if (typeof str === 'object')
      str = String(str);
    else
      str += '';
  }
  return encodeStr(str, noEscape, hexTable);
}

// The text of a value for the default encoder, already encoded.
function encodeStringified(v, encode) {
  if (typeof v === 'string')
    return (v.length ? encode(v) : '');
  if (typeof v === 'number' && NumberIsFinite(v)) {
    // Large numbers are written in exponent form, whose "+" is escaped.
    return (MathAbs(v) < 1e21 ? '' + v : encode('' + v));
  }
  if (typeof v === 'bigint')
    return '' + v;
  if (typeof v === 'boolean')
    return v ? 'true' : 'false';
  return '';
}

function stringifyPrimitive(v) {
  if (typeof v === 'string')
    return v;
  if (typeof v === 'number' && NumberIsFinite(v))
    return '' + v;
  if (typeof v === 'bigint')
    return '' + v;
  if (typeof v === 'boolean')
    return v ? 'true' : 'false';
  return '';
}

function encodeWith(v, encode) {
  return encode(stringifyPrimitive(v));
}

function stringify(obj, sep, eq, options) {
  sep = sep || '&';
  eq = eq || '=';

  let encode = QueryString.escape;
  if (options && typeof options.encodeURIComponent === 'function') {
    encode = options.encodeURIComponent;
  }
  const convert = (encode === qsEscape ? encodeStringified : encodeWith);

  if (obj === null || typeof obj !== 'object')
    return '';

  const keys = ObjectKeys(obj);
  let fields = '';
  for (let i = 0; i < keys.length; ++i) {
    const k = keys[i];
    const v = obj[k];
    const ks = convert(k, encode) + eq;

    if (ArrayIsArray(v)) {
      if (v.length === 0)
        continue;
      if (fields)
        fields += sep;
      for (let j = 0; j < v.length; ++j) {
        if (j)
          fields += sep;
        fields += ks;
        fields += convert(v[j], encode);
      }
    } else {
      if (fields)
        fields += sep;
      fields += ks;
      fields += convert(v, encode);
    }
  }
  return fields;
}

function charCodes(str) {
  if (str.length === 0) return [];
  if (str.length === 1) return [StringPrototypeCharCodeAt(str, 0)];
  const ret = new Array(str.length);
  for (let i = 0; i < str.length; ++i)
    ret[i] = StringPrototypeCharCodeAt(str, i);
  return ret;
}
const defSepCodes = [38]; // &
const defEqCodes = [61]; // =

function addKeyVal(obj, key, value, keyEncoded, valEncoded, decode) {
  if (key.length > 0 && keyEncoded)
    key = decodeStr(key, decode);
  if (value.length > 0 && valEncoded)
    value = decodeStr(value, decode);

  const current = obj[key];
  if (current === undefined) {
    obj[key] = value;
  } else if (typeof current === 'string') {
    obj[key] = [current, value];
  } else {
    current[current.length] = value;
  }
}

// Parse a key/val string.
function parse(qs, sep, eq, options) {
  const obj = { __proto__: null };

  if (typeof qs !== 'string' || qs.length === 0) {
    return obj;
  }

  const sepCodes = (!sep ? defSepCodes : charCodes(String(sep)));
  const eqCodes = (!eq ? defEqCodes : charCodes(String(eq)));
  const sepLen = sepCodes.length;
  const eqLen = eqCodes.length;

  let pairs = 1000;
  if (options && typeof options.maxKeys === 'number') {
    // 0 or less means no limit: the count below never reaches 0 then.
    pairs = (options.maxKeys > 0 ? options.maxKeys : 0);
  }

  let decode = QueryString.unescape;
  if (options && typeof options.decodeURIComponent === 'function') {
    decode = options.decodeURIComponent;
  }
  const customDecode = (decode !== qsUnescape);

  let lastPos = 0;
  let sepIdx = 0;
  let eqIdx = 0;
  let key = '';
  let value = '';
  let keyEncoded = customDecode;
  let valEncoded = customDecode;
  const plusChar = (customDecode ? '%20' : ' ');
  let encodeCheck = 0;
  for (let i = 0; i < qs.length; ++i) {
    const code = StringPrototypeCharCodeAt(qs, i);

    // Try matching the pair separator.
    if (code === sepCodes[sepIdx]) {
      if (++sepIdx === sepLen) {
        const end = i - sepIdx + 1;
        if (eqIdx < eqLen) {
          // No (complete) key/value separator in this pair.
          if (lastPos < end) {
            key += StringPrototypeSlice(qs, lastPos, end);
          } else if (key.length === 0) {
            // An empty pair still counts towards the limit.
            if (--pairs === 0)
              return obj;
            lastPos = i + 1;
            sepIdx = eqIdx = 0;
            continue;
          }
        } else if (lastPos < end) {
          value += StringPrototypeSlice(qs, lastPos, end);
        }

        addKeyVal(obj, key, value, keyEncoded, valEncoded, decode);

        if (--pairs === 0)
          return obj;
        keyEncoded = valEncoded = customDecode;
        key = value = '';
        encodeCheck = 0;
        lastPos = i + 1;
        sepIdx = eqIdx = 0;
      }
    } else {
      sepIdx = 0;
      // Only the first key/value separator of a pair counts.
      if (eqIdx < eqLen) {
        if (code === eqCodes[eqIdx]) {
          if (++eqIdx === eqLen) {
            const end = i - eqIdx + 1;
            if (lastPos < end)
              key += StringPrototypeSlice(qs, lastPos, end);
            encodeCheck = 0;
            lastPos = i + 1;
          }
          continue;
        } else {
          eqIdx = 0;
          if (!keyEncoded) {
            // Decoding is needed only once a valid escape was seen.
            if (code === 37/* % */) {
              encodeCheck = 1;
              continue;
            } else if (encodeCheck > 0) {
              if (isHexTable[code] === 1) {
                if (++encodeCheck === 3)
                  keyEncoded = true;
                continue;
              } else {
                encodeCheck = 0;
              }
            }
          }
        }
        if (code === 43/* + */) {
          if (lastPos < i)
            key += StringPrototypeSlice(qs, lastPos, i);
          key += plusChar;
          lastPos = i + 1;
          continue;
        }
      }
      if (code === 43/* + */) {
        if (lastPos < i)
          value += StringPrototypeSlice(qs, lastPos, i);
        value += plusChar;
        lastPos = i + 1;
      } else if (!valEncoded) {
        if (code === 37/* % */) {
          encodeCheck = 1;
        } else if (encodeCheck > 0) {
          if (isHexTable[code] === 1) {
            if (++encodeCheck === 3)
              valEncoded = true;
          } else {
            encodeCheck = 0;
          }
        }
      }
    }
  }

  // What is left of the last pair.
  if (lastPos < qs.length) {
    if (eqIdx < eqLen)
      key += StringPrototypeSlice(qs, lastPos);
    else if (sepIdx < sepLen)
      value += StringPrototypeSlice(qs, lastPos);
  } else if (eqIdx === 0 && key.length === 0) {
    // The string ended right after a separator.
    return obj;
  }

  addKeyVal(obj, key, value, keyEncoded, valEncoded, decode);

  return obj;
}

// A failing decoder falls back to the lenient byte decoder.
function decodeStr(s, decoder) {
  try {
    return decoder(s);
  } catch {
    return QueryString.unescape(s, true);
  }
}
