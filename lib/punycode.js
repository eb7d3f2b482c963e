'use strict';

// Punycode (RFC 3492): Unicode labels in the ASCII letters, digits and
// hyphen, and the IDNA label forms built on it.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  MathFloor,
  RangeError,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  RegExpPrototypeSymbolSplit,
  StringFromCharCode,
  StringFromCodePoint,
  StringPrototypeCharCodeAt,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
} = primordials;

const maxInt = 2147483647; // The largest value the algorithm may reach.

// The bootstring parameters for Punycode.
const base = 36;
const tMin = 1;
const tMax = 26;
const skew = 38;
const damp = 700;
const initialBias = 72;
const initialN = 128;
const delimiter = '-';

const regexPunycode = /^xn--/;
const regexNonASCII = /[^\0-\x7F]/;
// The label separators of IDNA2003: full stop, ideographic, fullwidth and
// halfwidth ideographic full stops.
const regexSeparators = /[\x2E\u3002\uFF0E\uFF61]/g;

const errors = {
  __proto__: null,
  'overflow': 'Overflow: input needs wider integers to process',
  'not-basic': 'Illegal input >= 0x80 (not a basic code point)',
  'invalid-input': 'Invalid input',
};

function error(type) {
  throw new RangeError(errors[type]);
}

// Applies `fn` to each label of a domain; an e-mail address keeps its
// local part as it is.
function mapDomain(domain, fn) {
  domain = `${domain}`;
  let result = '';
  const at = StringPrototypeLastIndexOf(domain, '@');
  if (at !== -1) {
    result = StringPrototypeSlice(domain, 0, at + 1);
    domain = StringPrototypeSlice(domain, at + 1);
  }
  domain = RegExpPrototypeSymbolReplace(regexSeparators, domain, '.');
  const labels = RegExpPrototypeSymbolSplit(/\./, domain);
  return result + ArrayPrototypeJoin(ArrayPrototypeMap(labels, fn), '.');
}

// The code points of a string; a surrogate without its partner stays a
// code point of its own.
function ucs2decode(string) {
  // Read as a string once: an object that only claims a length would be
  // walked character by character up to it.
  string = `${string}`;
  const output = [];
  const length = string.length;
  for (let i = 0; i < length; i++) {
    const value = StringPrototypeCharCodeAt(string, i);
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < length) {
      const extra = StringPrototypeCharCodeAt(string, i + 1);
      if ((extra & 0xFC00) === 0xDC00) {
        ArrayPrototypePush(output,
                           ((value & 0x3FF) << 10) + (extra & 0x3FF) + 0x10000);
        i++;
        continue;
      }
    }
    ArrayPrototypePush(output, value);
  }
  return output;
}

function ucs2encode(codePoints) {
  let result = '';
  for (let i = 0; i < codePoints.length; i++)
    result += StringFromCodePoint(codePoints[i]);
  return result;
}

// A digit's value: 0-9 are 26-35, letters of either case 0-25.
function basicToDigit(codePoint) {
  if (codePoint >= 0x30 && codePoint < 0x3A) return 26 + (codePoint - 0x30);
  if (codePoint >= 0x41 && codePoint < 0x5B) return codePoint - 0x41;
  if (codePoint >= 0x61 && codePoint < 0x7B) return codePoint - 0x61;
  return base;
}

// Encoders write lower-case letters.
function digitToBasic(digit) {
  return digit + 22 + 75 * (digit < 26);
}

function adapt(delta, numPoints, firstTime) {
  let k = 0;
  delta = firstTime ? MathFloor(delta / damp) : delta >> 1;
  delta += MathFloor(delta / numPoints);
  for (; delta > ((base - tMin) * tMax) >> 1; k += base)
    delta = MathFloor(delta / (base - tMin));
  return MathFloor(k + (base - tMin + 1) * delta / (delta + skew));
}

function decode(input) {
  input = `${input}`;
  const output = [];
  const inputLength = input.length;
  let i = 0;
  let n = initialN;
  let bias = initialBias;

  // The basic code points come first, up to the last delimiter.
  let basic = StringPrototypeLastIndexOf(input, delimiter);
  if (basic < 0) basic = 0;
  for (let j = 0; j < basic; ++j) {
    const code = StringPrototypeCharCodeAt(input, j);
    if (code >= 0x80) error('not-basic');
    ArrayPrototypePush(output, code);
  }

  for (let index = basic > 0 ? basic + 1 : 0; index < inputLength;) {
    // One generalized variable-length integer into `i`.
    const oldi = i;
    for (let w = 1, k = base; ; k += base) {
      if (index >= inputLength) error('invalid-input');
      const digit = basicToDigit(StringPrototypeCharCodeAt(input, index++));
      if (digit >= base) error('invalid-input');
      if (digit > MathFloor((maxInt - i) / w)) error('overflow');
      i += digit * w;
      const t = k <= bias ? tMin : (k >= bias + tMax ? tMax : k - bias);
      if (digit < t) break;
      const baseMinusT = base - t;
      if (w > MathFloor(maxInt / baseMinusT)) error('overflow');
      w *= baseMinusT;
    }
    const out = output.length + 1;
    bias = adapt(i - oldi, out, oldi === 0);
    if (MathFloor(i / out) > maxInt - n) error('overflow');
    n += MathFloor(i / out);
    i %= out;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) error('invalid-input');
    ArrayPrototypeSplice(output, i++, 0, n);
  }
  return ucs2encode(output);
}

function encode(input) {
  const output = [];
  const codePoints = ucs2decode(`${input}`);
  const inputLength = codePoints.length;
  let n = initialN;
  let delta = 0;
  let bias = initialBias;

  for (let j = 0; j < inputLength; j++) {
    if (codePoints[j] < 0x80)
      ArrayPrototypePush(output, StringFromCharCode(codePoints[j]));
  }
  const basicLength = output.length;
  let handledCPCount = basicLength;
  if (basicLength) ArrayPrototypePush(output, delimiter);

  while (handledCPCount < inputLength) {
    // The smallest code point not yet handled.
    let m = maxInt;
    for (let j = 0; j < inputLength; j++) {
      if (codePoints[j] >= n && codePoints[j] < m) m = codePoints[j];
    }
    const handledCPCountPlusOne = handledCPCount + 1;
    if (m - n > MathFloor((maxInt - delta) / handledCPCountPlusOne))
      error('overflow');
    delta += (m - n) * handledCPCountPlusOne;
    n = m;

    for (let j = 0; j < inputLength; j++) {
      const currentValue = codePoints[j];
      if (currentValue < n && ++delta > maxInt) error('overflow');
      if (currentValue !== n) continue;
      // `delta` as a generalized variable-length integer.
      let q = delta;
      for (let k = base; ; k += base) {
        const t = k <= bias ? tMin : (k >= bias + tMax ? tMax : k - bias);
        if (q < t) break;
        const qMinusT = q - t;
        const baseMinusT = base - t;
        ArrayPrototypePush(output,
                           StringFromCharCode(
                             digitToBasic(t + qMinusT % baseMinusT)));
        q = MathFloor(qMinusT / baseMinusT);
      }
      ArrayPrototypePush(output, StringFromCharCode(digitToBasic(q)));
      bias = adapt(delta, handledCPCountPlusOne,
                   handledCPCount === basicLength);
      delta = 0;
      ++handledCPCount;
    }
    ++delta;
    ++n;
  }
  return ArrayPrototypeJoin(output, '');
}

function toUnicode(input) {
  return mapDomain(input, (label) => {
    return RegExpPrototypeExec(regexPunycode, label) !== null ?
      decode(StringPrototypeToLowerCase(StringPrototypeSlice(label, 4))) :
      label;
  });
}

function toASCII(input) {
  return mapDomain(input, (label) => {
    return RegExpPrototypeExec(regexNonASCII, label) !== null ?
      'xn--' + encode(label) :
      label;
  });
}

module.exports = {
  version: '1.0.0',
  ucs2: {
    decode: ucs2decode,
    encode: ucs2encode,
  },
  decode,
  encode,
  toASCII,
  toUnicode,
};
