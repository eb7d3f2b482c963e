'use strict';

// TextEncoder and TextDecoder of the WHATWG Encoding Standard. Encoding is
// always UTF-8 through the buffer binding; non-fatal one-shot UTF-8 decodes
// take the buffer binding's fast path, everything else goes through ICU.

const {
  ObjectDefineProperties,
  ObjectGetOwnPropertyDescriptors,
  ObjectSetPrototypeOf,
  ObjectValues,
  SafeMap,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolToStringTag,
  Uint32Array,
  Uint8Array,
} = primordials;

const {
  ERR_ENCODING_NOT_SUPPORTED,
  ERR_INVALID_ARG_TYPE,
  ERR_INVALID_THIS,
} = require('internal/errors').codes;
const {
  customInspectSymbol: inspect,
  getConstructorOf,
  kEmptyObject,
  kEnumerableProperty,
} = require('internal/util');
const { isUint8Array } = require('internal/util/types');
const { validateObject, validateString } = require('internal/validators');

const {
  decodeUTF8,
  encodeInto,
  encodeUtf8String,
} = internalBinding('buffer');

const kHandle = Symbol('handle');
const kFlags = Symbol('flags');
const kEncoding = Symbol('encoding');
const kDecoder = Symbol('decoder');
const kEncoder = Symbol('encoder');
const kUTF8FastPath = Symbol('kUTF8FastPath');
const kIgnoreBOM = Symbol('kIgnoreBOM');

// The same bits as the icu binding's decoder flags.
const CONVERTER_FLAGS_FLUSH = 0x1;
const CONVERTER_FLAGS_FATAL = 0x2;
const CONVERTER_FLAGS_IGNORE_BOM = 0x4;

const empty = new Uint8Array(0);

// Encoding name (also the ICU converter name) -> its labels. The
// replacement and x-user-defined encodings are left out, so their labels
// are refused.
const encodingLabels = {
  '__proto__': null,
  'utf-8': ['unicode-1-1-utf-8', 'utf8', 'utf-8'],
  'ibm866': ['866', 'cp866', 'csibm866', 'ibm866'],
  'iso-8859-2': ['csisolatin2', 'iso-8859-2', 'iso-ir-101', 'iso8859-2',
                 'iso88592', 'iso_8859-2', 'iso_8859-2:1987', 'l2', 'latin2'],
  'iso-8859-3': ['csisolatin3', 'iso-8859-3', 'iso-ir-109', 'iso8859-3',
                 'iso88593', 'iso_8859-3', 'iso_8859-3:1988', 'l3', 'latin3'],
  'iso-8859-4': ['csisolatin4', 'iso-8859-4', 'iso-ir-110', 'iso8859-4',
                 'iso88594', 'iso_8859-4', 'iso_8859-4:1988', 'l4', 'latin4'],
  'iso-8859-5': ['csisolatincyrillic', 'cyrillic', 'iso-8859-5', 'iso-ir-144',
                 'iso8859-5', 'iso88595', 'iso_8859-5', 'iso_8859-5:1988'],
  'iso-8859-6': ['arabic', 'asmo-708', 'csiso88596e', 'csiso88596i',
                 'csisolatinarabic', 'ecma-114', 'iso-8859-6', 'iso-8859-6-e',
                 'iso-8859-6-i', 'iso-ir-127', 'iso8859-6', 'iso88596',
                 'iso_8859-6', 'iso_8859-6:1987'],
  'iso-8859-7': ['csisolatingreek', 'ecma-118', 'elot_928', 'greek', 'greek8',
                 'iso-8859-7', 'iso-ir-126', 'iso8859-7', 'iso88597',
                 'iso_8859-7', 'iso_8859-7:1987', 'sun_eu_greek'],
  'iso-8859-8': ['csiso88598e', 'csisolatinhebrew', 'hebrew', 'iso-8859-8',
                 'iso-8859-8-e', 'iso-ir-138', 'iso8859-8', 'iso88598',
                 'iso_8859-8', 'iso_8859-8:1988', 'visual'],
  'iso-8859-8-i': ['csiso88598i', 'iso-8859-8-i', 'logical'],
  'iso-8859-10': ['csisolatin6', 'iso-8859-10', 'iso-ir-157', 'iso8859-10',
                  'iso885910', 'l6', 'latin6'],
  'iso-8859-13': ['iso-8859-13', 'iso8859-13', 'iso885913'],
  'iso-8859-14': ['iso-8859-14', 'iso8859-14', 'iso885914'],
  'iso-8859-15': ['csisolatin9', 'iso-8859-15', 'iso8859-15', 'iso885915',
                  'iso_8859-15', 'l9'],
  'koi8-r': ['cskoi8r', 'koi', 'koi8', 'koi8-r', 'koi8_r'],
  'koi8-u': ['koi8-ru', 'koi8-u'],
  'macintosh': ['csmacintosh', 'mac', 'macintosh', 'x-mac-roman'],
  'windows-874': ['dos-874', 'iso-8859-11', 'iso8859-11', 'iso885911',
                  'tis-620', 'windows-874'],
  'windows-1250': ['cp1250', 'windows-1250', 'x-cp1250'],
  'windows-1251': ['cp1251', 'windows-1251', 'x-cp1251'],
  'windows-1252': ['ansi_x3.4-1968', 'ascii', 'cp1252', 'cp819',
                   'csisolatin1', 'ibm819', 'iso-8859-1', 'iso-ir-100',
                   'iso8859-1', 'iso88591', 'iso_8859-1', 'iso_8859-1:1987',
                   'l1', 'latin1', 'us-ascii', 'windows-1252', 'x-cp1252'],
  'windows-1253': ['cp1253', 'windows-1253', 'x-cp1253'],
  'windows-1254': ['cp1254', 'csisolatin5', 'iso-8859-9', 'iso-ir-148',
                   'iso8859-9', 'iso88599', 'iso_8859-9', 'iso_8859-9:1989',
                   'l5', 'latin5', 'windows-1254', 'x-cp1254'],
  'windows-1255': ['cp1255', 'windows-1255', 'x-cp1255'],
  'windows-1256': ['cp1256', 'windows-1256', 'x-cp1256'],
  'windows-1257': ['cp1257', 'windows-1257', 'x-cp1257'],
  'windows-1258': ['cp1258', 'windows-1258', 'x-cp1258'],
  'x-mac-cyrillic': ['x-mac-cyrillic', 'x-mac-ukrainian'],
  'gbk': ['chinese', 'csgb2312', 'csiso58gb231280', 'gb2312', 'gb_2312',
          'gb_2312-80', 'gbk', 'iso-ir-58', 'x-gbk'],
  'gb18030': ['gb18030'],
  'big5': ['big5', 'big5-hkscs', 'cn-big5', 'csbig5', 'x-x-big5'],
  'euc-jp': ['cseucpkdfmtjapanese', 'euc-jp', 'x-euc-jp'],
  'iso-2022-jp': ['csiso2022jp', 'iso-2022-jp'],
  'shift_jis': ['csshiftjis', 'ms932', 'ms_kanji', 'shift-jis', 'shift_jis',
                'sjis', 'windows-31j', 'x-sjis'],
  'euc-kr': ['cseuckr', 'csksc56011987', 'euc-kr', 'iso-ir-149', 'korean',
             'ks_c_5601-1987', 'ks_c_5601-1989', 'ksc5601', 'ksc_5601',
             'windows-949'],
  'utf-16be': ['utf-16be'],
  'utf-16le': ['utf-16le', 'utf-16'],
};

// Where ICU's converter of the same name is narrower than the standard's
// encoding: its euc-kr lacks the windows-949 extension, its big5 the
// HKSCS characters.
const icuConverterNames = {
  '__proto__': null,
  'big5': 'big5-hkscs',
  'euc-kr': 'windows-949',
};

// Label -> encoding name, made by the first decoder: the loops would
// otherwise warm up and compile this whole script at every start.
let encodings;
function labelsToEncodings() {
  encodings = new SafeMap();
  for (const name in encodingLabels) {
    for (const label of encodingLabels[name])
      encodings.set(label, name);
  }
  return encodings;
}

// The ASCII whitespace of the Encoding Standard: TAB, LF, FF, CR, SPACE.
function isASCIIWhitespace(code) {
  return code === 0x09 || code === 0x0A || code === 0x0C || code === 0x0D ||
         code === 0x20;
}

function trimASCIIWhitespace(label) {
  let start = 0;
  let end = label.length;
  while (start < end && isASCIIWhitespace(StringPrototypeCharCodeAt(label, start))) start++;
  while (end > start && isASCIIWhitespace(StringPrototypeCharCodeAt(label, end - 1))) end--;
  return StringPrototypeSlice(label, start, end);
}

function getEncodingFromLabel(label) {
  const map = encodings ?? labelsToEncodings();
  const enc = map.get(label);
  if (enc !== undefined) return enc;
  return map.get(trimASCIIWhitespace(StringPrototypeToLowerCase(label)));
}

function validateEncoder(obj) {
  if (obj == null || obj[kEncoder] !== true)
    throw new ERR_INVALID_THIS('TextEncoder');
}

function validateDecoder(obj) {
  if (obj == null || obj[kDecoder] !== true)
    throw new ERR_INVALID_THIS('TextDecoder');
}

// Options bags may be null, arrays or functions; other primitives fail.
const kOptionsBag = { __proto__: null, nullable: true, allowArray: true,
                      allowFunction: true };

const encodeIntoResults = new Uint32Array(2);

// Loaded on first use, off the start-up path.
function lazyInspect() {
  return require('internal/util/inspect').inspect;
}

class TextEncoder {
  constructor() {
    this[kEncoder] = true;
  }

  get encoding() {
    validateEncoder(this);
    return 'utf-8';
  }

  encode(input = '') {
    validateEncoder(this);
    return encodeUtf8String(`${input}`);
  }

  encodeInto(src, dest) {
    validateEncoder(this);
    validateString(src, 'src');
    if (!dest || !isUint8Array(dest))
      throw new ERR_INVALID_ARG_TYPE('dest', 'Uint8Array', dest);
    encodeInto(src, dest, encodeIntoResults);
    return { read: encodeIntoResults[0], written: encodeIntoResults[1] };
  }

  [inspect](depth, opts) {
    validateEncoder(this);
    if (typeof depth === 'number' && depth < 0)
      return this;
    return lazyInspect()({ encoding: this.encoding }, opts);
  }
}

ObjectDefineProperties(
  TextEncoder.prototype, {
    'encode': kEnumerableProperty,
    'encodeInto': kEnumerableProperty,
    'encoding': kEnumerableProperty,
    [SymbolToStringTag]: { __proto__: null, configurable: true,
                           value: 'TextEncoder' },
  });

function makeConverter(decoder) {
  if (decoder[kHandle] !== undefined) return;
  const { getConverter } = internalBinding('icu');
  const name = icuConverterNames[decoder[kEncoding]] ?? decoder[kEncoding];
  const handle = getConverter(name, decoder[kFlags]);
  if (handle === undefined)
    throw new ERR_ENCODING_NOT_SUPPORTED(decoder[kEncoding]);
  decoder[kHandle] = handle;
}

class TextDecoder {
  constructor(encoding = 'utf-8', options = kEmptyObject) {
    encoding = `${encoding}`;
    validateObject(options, 'options', kOptionsBag);

    const enc = getEncodingFromLabel(encoding);
    if (enc === undefined)
      throw new ERR_ENCODING_NOT_SUPPORTED(encoding);

    let flags = 0;
    if (options !== null) {
      flags |= options.fatal ? CONVERTER_FLAGS_FATAL : 0;
      flags |= options.ignoreBOM ? CONVERTER_FLAGS_IGNORE_BOM : 0;
    }

    this[kDecoder] = true;
    this[kFlags] = flags;
    this[kEncoding] = enc;
    this[kIgnoreBOM] = Boolean(options?.ignoreBOM);
    this[kUTF8FastPath] = enc === 'utf-8' && !options?.fatal;
    this[kHandle] = undefined;

    if (!this[kUTF8FastPath])
      makeConverter(this);
  }

  decode(input = empty, options = kEmptyObject) {
    validateDecoder(this);

    // A stream keeps an unfinished character between calls, which only
    // the ICU decoder can do; once streamed, always through ICU.
    this[kUTF8FastPath] &&= !(options?.stream);
    if (this[kUTF8FastPath])
      return decodeUTF8(input, this[kIgnoreBOM]);

    makeConverter(this);
    validateObject(options, 'options', kOptionsBag);

    let flags = 0;
    if (options !== null)
      flags |= options.stream ? 0 : CONVERTER_FLAGS_FLUSH;
    else
      flags |= CONVERTER_FLAGS_FLUSH;

    const { decode } = internalBinding('icu');
    return decode(this[kHandle], input, flags, this[kEncoding]);
  }
}

const sharedProperties = ObjectGetOwnPropertyDescriptors({
  get encoding() {
    validateDecoder(this);
    return this[kEncoding];
  },

  get fatal() {
    validateDecoder(this);
    return (this[kFlags] & CONVERTER_FLAGS_FATAL) === CONVERTER_FLAGS_FATAL;
  },

  get ignoreBOM() {
    validateDecoder(this);
    return (this[kFlags] & CONVERTER_FLAGS_IGNORE_BOM) ===
           CONVERTER_FLAGS_IGNORE_BOM;
  },

  [inspect](depth, opts) {
    validateDecoder(this);
    if (typeof depth === 'number' && depth < 0)
      return this;
    const constructor = getConstructorOf(this) || TextDecoder;
    const obj = {};
    obj.encoding = this.encoding;
    obj.fatal = this.fatal;
    obj.ignoreBOM = this.ignoreBOM;
    if (opts.showHidden) {
      obj[kFlags] = this[kFlags];
      obj[kHandle] = this[kHandle];
    }
    return `${constructor.name} ${lazyInspect()(obj)}`;
  },
});
// The getters' descriptors carry no prototype of their own.
for (const descriptor of ObjectValues(sharedProperties))
  ObjectSetPrototypeOf(descriptor, null);
sharedProperties[inspect].enumerable = false;

ObjectDefineProperties(TextDecoder.prototype, {
  decode: kEnumerableProperty,
  ...sharedProperties,
  [SymbolToStringTag]: {
    __proto__: null,
    configurable: true,
    value: 'TextDecoder',
  },
});

module.exports = {
  getEncodingFromLabel,
  TextDecoder,
  TextEncoder,
};
