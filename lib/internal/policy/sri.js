'use strict';

// Subresource Integrity strings: entries of an algorithm, "-", a base64
// digest and optional "?" options, separated by blanks or tabs.

const {
  ArrayPrototypePush,
  ObjectFreeze,
  RegExp,
  RegExpPrototypeExec,
  StringPrototypeSlice,
} = primordials;

const { Buffer } = require('buffer');
const { ERR_SRI_PARSE } = require('internal/errors').codes;

const kWSP = '[\\x20\\x09]';
const kVCHAR = '[\\x21-\\x7E]';
const kHashAlgorithm = 'sha(?:256|384|512)';
// A digest ends with at most two "=": what follows is where the next entry
// must start.
const kHashValue = '[A-Za-z0-9+/]+={0,2}';
const kEntry = `(${kWSP}*)(${kHashAlgorithm})-(${kHashValue})` +
  `(?:[?](${kVCHAR}*))?`;
const kOnlyBlanks = RegExp(`^${kWSP}*$`);

function parse(str) {
  // A fresh pattern per call: its lastIndex is this parse's alone.
  const pattern = RegExp(kEntry, 'g');
  const entries = [];
  let position = 0;
  let match;
  while ((match = RegExpPrototypeExec(pattern, str)) !== null) {
    // Each entry starts where the one before it ended, and every entry but
    // the first after at least one blank.
    if (match.index !== position ||
        (entries.length > 0 && match[1] === '')) {
      throw new ERR_SRI_PARSE(str, str[position], position);
    }
    position += match[0].length;
    ArrayPrototypePush(entries, ObjectFreeze({
      __proto__: null,
      algorithm: match[2],
      value: Buffer.from(match[3], 'base64'),
      options: match[4] === undefined ? null : match[4],
    }));
  }
  if (position !== str.length &&
      RegExpPrototypeExec(kOnlyBlanks, StringPrototypeSlice(str, position)) === null) {
    throw new ERR_SRI_PARSE(str, str[position], position);
  }
  return entries;
}

module.exports = ObjectFreeze({
  __proto__: null,
  parse,
});
