'use strict';

// Percent-encoding shared by "querystring" and URLSearchParams.

const {
  Array,
  Int8Array,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
} = primordials;

const { ERR_INVALID_URI } = require('internal/errors').codes;

const upperHexDigits = '0123456789ABCDEF';

// Entry b is "%" and the two upper-case hex digits of b. Built from the
// digits by index: every start builds it, and the conversions made three
// strings and two calls an entry.
const hexTable = new Array(256);
for (let i = 0; i < 256; ++i) {
  hexTable[i] = '%' + upperHexDigits[i >> 4] + upperHexDigits[i & 15];
}

// 1 for the code units of 0-9, A-F and a-f.
const isHexTable = new Int8Array(256);
for (let i = 0; i < 256; ++i) {
  isHexTable[i] = (i >= 0x30 && i <= 0x39) || (i >= 0x41 && i <= 0x46) ||
    (i >= 0x61 && i <= 0x66) ? 1 : 0;
}

// Percent-encodes the UTF-8 form of str; ASCII code units whose entry in
// noEscapeTable is 1 stay. Returns str itself when nothing changed.
function encodeStr(str, noEscapeTable, hexTable) {
  const len = str.length;
  if (len === 0)
    return '';

  let out = '';
  let lastPos = 0;

  for (let i = 0; i < len; i++) {
    let c = StringPrototypeCharCodeAt(str, i);

    if (c < 0x80) {
      if (noEscapeTable[c] === 1)
        continue;
      if (lastPos < i)
        out += StringPrototypeSlice(str, lastPos, i);
      lastPos = i + 1;
      out += hexTable[c];
      continue;
    }

    if (lastPos < i)
      out += StringPrototypeSlice(str, lastPos, i);

    if (c < 0x800) {
      lastPos = i + 1;
      out += hexTable[0xC0 | (c >> 6)] + hexTable[0x80 | (c & 0x3F)];
      continue;
    }
    if (c < 0xD800 || c >= 0xE000) {
      lastPos = i + 1;
      out += hexTable[0xE0 | (c >> 12)] +
        hexTable[0x80 | ((c >> 6) & 0x3F)] +
        hexTable[0x80 | (c & 0x3F)];
      continue;
    }
    // A surrogate takes the next code unit as its partner.
    ++i;
    if (i >= len)
      throw new ERR_INVALID_URI();
    const c2 = StringPrototypeCharCodeAt(str, i) & 0x3FF;
    lastPos = i + 1;
    c = 0x10000 + (((c & 0x3FF) << 10) | c2);
    out += hexTable[0xF0 | (c >> 18)] +
      hexTable[0x80 | ((c >> 12) & 0x3F)] +
      hexTable[0x80 | ((c >> 6) & 0x3F)] +
      hexTable[0x80 | (c & 0x3F)];
  }
  if (lastPos === 0)
    return str;
  if (lastPos < len)
    return out + StringPrototypeSlice(str, lastPos);
  return out;
}

module.exports = {
  encodeStr,
  hexTable,
  isHexTable,
};
