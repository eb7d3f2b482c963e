'use strict';

// MIME types and their parameters, parsed and serialized after the WHATWG
// MIME Sniffing Standard.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ObjectDefineProperty,
  RegExpPrototypeExec,
  SafeMap,
  SafeStringIterator,
  StringPrototypeCharCodeAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  SymbolIterator,
  SymbolToStringTag,
} = primordials;

const {
  ERR_INVALID_MIME_SYNTAX,
  ERR_INVALID_THIS,
} = require('internal/errors').codes;
const { customInspectSymbol: kInspect } = require('internal/util');

// Loaded on first use, off the start-up path.
function lazyInspect() {
  return require('internal/util/inspect').inspect;
}

// Anything outside the HTTP token code points.
const NOT_HTTP_TOKEN_CODE_POINT = /[^!#$%&'*+\-.^_`|~A-Za-z0-9]/g;
// Anything outside the HTTP quoted-string token code points.
const NOT_HTTP_QUOTED_STRING_CODE_POINT = /[^\t\u0020-\u007E\u0080-\u00FF]/g;

// The index of the first code unit outside the set, or -1.
function firstInvalid(pattern, str) {
  pattern.lastIndex = 0;
  const match = RegExpPrototypeExec(pattern, str);
  return match === null ? -1 : match.index;
}

// TAB, LF, CR and SPACE.
function isHTTPWhitespace(code) {
  return code === 0x09 || code === 0x0A || code === 0x0D || code === 0x20;
}

function trimHTTPWhitespaceEnd(str) {
  let end = str.length;
  while (end > 0 && isHTTPWhitespace(StringPrototypeCharCodeAt(str, end - 1)))
    end--;
  return StringPrototypeSlice(str, 0, end);
}

function trimHTTPWhitespace(str) {
  let start = 0;
  while (start < str.length &&
         isHTTPWhitespace(StringPrototypeCharCodeAt(str, start)))
    start++;
  return trimHTTPWhitespaceEnd(StringPrototypeSlice(str, start));
}

// From `position`, up to (not including) the next `char` or the end.
function collectUntil(str, position, char) {
  const end = StringPrototypeIndexOf(str, char, position);
  return end === -1 ? str.length : end;
}

// An HTTP quoted string that starts at `position` (a '"'): its value with
// the escapes taken out, and the position after it.
function collectQuotedString(str, position) {
  let value = '';
  position++;
  while (position < str.length) {
    const char = str[position++];
    if (char === '"') break;
    if (char === '\\') {
      if (position >= str.length) {
        value += '\\';
        break;
      }
      value += str[position++];
    } else {
      value += char;
    }
  }
  return { value, position };
}

// How a value appears in a serialization: quoted unless it is a non-empty
// token.
function serializeValue(value) {
  if (value.length > 0 && firstInvalid(NOT_HTTP_TOKEN_CODE_POINT, value) === -1)
    return value;
  let quoted = '"';
  for (const char of new SafeStringIterator(value))
    quoted += char === '"' || char === '\\' ? `\\${char}` : char;
  return quoted + '"';
}

function validateToken(production, value) {
  const invalid = firstInvalid(NOT_HTTP_TOKEN_CODE_POINT, value);
  if (value.length === 0 || invalid !== -1)
    throw new ERR_INVALID_MIME_SYNTAX(production, value, invalid);
}

let parseParameters;

class MIMEParams {
  #data = new SafeMap();

  static #check(value) {
    if (value == null || typeof value !== 'object' || !(#data in value))
      throw new ERR_INVALID_THIS('MIMEParams');
  }

  // Parameter names are case-insensitive: kept in lower case.
  delete(name) {
    MIMEParams.#check(this);
    this.#data.delete(StringPrototypeToLowerCase(`${name}`));
  }

  get(name) {
    MIMEParams.#check(this);
    const value = this.#data.get(StringPrototypeToLowerCase(`${name}`));
    return value === undefined ? null : value;
  }

  has(name) {
    MIMEParams.#check(this);
    return this.#data.has(StringPrototypeToLowerCase(`${name}`));
  }

  set(name, value) {
    MIMEParams.#check(this);
    name = `${name}`;
    value = `${value}`;
    validateToken('parameter name', name);
    const invalid = firstInvalid(NOT_HTTP_QUOTED_STRING_CODE_POINT, value);
    if (invalid !== -1)
      throw new ERR_INVALID_MIME_SYNTAX('parameter value', value, invalid);
    this.#data.set(StringPrototypeToLowerCase(name), value);
  }

  *entries() {
    MIMEParams.#check(this);
    yield* this.#data.entries();
  }

  *keys() {
    MIMEParams.#check(this);
    yield* this.#data.keys();
  }

  *values() {
    MIMEParams.#check(this);
    yield* this.#data.values();
  }

  toString() {
    MIMEParams.#check(this);
    const parts = [];
    for (const { 0: name, 1: value } of this.#data)
      ArrayPrototypePush(parts, `${name}=${serializeValue(value)}`);
    return ArrayPrototypeJoin(parts, ';');
  }

  toJSON() {
    return this.toString();
  }

  [kInspect](depth, options) {
    if (typeof depth === 'number' && depth < 0) return this;
    const inspect = lazyInspect();
    const parts = [];
    for (const { 0: name, 1: value } of this.#data) {
      ArrayPrototypePush(parts, `${inspect(name, options)} => ` +
                                `${inspect(value, options)}`);
    }
    return parts.length === 0 ? 'MIMEParams {}' :
      `MIMEParams { ${ArrayPrototypeJoin(parts, ', ')} }`;
  }

  static {
    // The parameters of a MIME type from `position` on (a ';'); invalid
    // ones are skipped and the first of a name wins.
    parseParameters = (params, str, position) => {
      const data = params.#data;
      while (position < str.length) {
        position++;
        while (position < str.length &&
               isHTTPWhitespace(StringPrototypeCharCodeAt(str, position)))
          position++;
        let end = position;
        while (end < str.length && str[end] !== ';' && str[end] !== '=')
          end++;
        const name = StringPrototypeToLowerCase(
          StringPrototypeSlice(str, position, end));
        position = end;
        if (position < str.length) {
          if (str[position] === ';') continue;
          position++;
        }
        if (position >= str.length) break;

        let value;
        if (str[position] === '"') {
          ({ value, position } = collectQuotedString(str, position));
          position = collectUntil(str, position, ';');
        } else {
          end = collectUntil(str, position, ';');
          value = trimHTTPWhitespaceEnd(StringPrototypeSlice(str, position,
                                                              end));
          position = end;
          if (value.length === 0) continue;
        }
        if (name.length > 0 &&
            firstInvalid(NOT_HTTP_TOKEN_CODE_POINT, name) === -1 &&
            firstInvalid(NOT_HTTP_QUOTED_STRING_CODE_POINT, value) === -1 &&
            !data.has(name)) {
          data.set(name, value);
        }
      }
    };
  }
}

MIMEParams.prototype[SymbolIterator] = MIMEParams.prototype.entries;
ObjectDefineProperty(MIMEParams.prototype, SymbolToStringTag, {
  __proto__: null, configurable: true, value: 'MIMEParams',
});

class MIMEType {
  #type;
  #subtype;
  #parameters;

  constructor(string) {
    string = trimHTTPWhitespace(`${string}`);
    const slash = StringPrototypeIndexOf(string, '/');
    const type = slash === -1 ? string : StringPrototypeSlice(string, 0, slash);
    const typeInvalid = firstInvalid(NOT_HTTP_TOKEN_CODE_POINT, type);
    if (type.length === 0 || typeInvalid !== -1 || slash === -1)
      throw new ERR_INVALID_MIME_SYNTAX('type', string, typeInvalid);

    const semicolon = collectUntil(string, slash + 1, ';');
    const subtype = trimHTTPWhitespaceEnd(
      StringPrototypeSlice(string, slash + 1, semicolon));
    const subtypeInvalid = firstInvalid(NOT_HTTP_TOKEN_CODE_POINT, subtype);
    if (subtype.length === 0 || subtypeInvalid !== -1) {
      throw new ERR_INVALID_MIME_SYNTAX(
        'subtype', string,
        subtypeInvalid === -1 ? -1 : slash + 1 + subtypeInvalid);
    }

    this.#type = StringPrototypeToLowerCase(type);
    this.#subtype = StringPrototypeToLowerCase(subtype);
    this.#parameters = new MIMEParams();
    parseParameters(this.#parameters, string, semicolon);
  }

  static #check(value) {
    if (value == null || typeof value !== 'object' || !(#type in value))
      throw new ERR_INVALID_THIS('MIMEType');
  }

  get type() {
    MIMEType.#check(this);
    return this.#type;
  }

  set type(value) {
    MIMEType.#check(this);
    value = `${value}`;
    validateToken('type', value);
    this.#type = StringPrototypeToLowerCase(value);
  }

  get subtype() {
    MIMEType.#check(this);
    return this.#subtype;
  }

  set subtype(value) {
    MIMEType.#check(this);
    value = `${value}`;
    validateToken('subtype', value);
    this.#subtype = StringPrototypeToLowerCase(value);
  }

  get essence() {
    MIMEType.#check(this);
    return `${this.#type}/${this.#subtype}`;
  }

  get params() {
    MIMEType.#check(this);
    return this.#parameters;
  }

  toString() {
    MIMEType.#check(this);
    const params = this.#parameters.toString();
    return `${this.#type}/${this.#subtype}${params ? `;${params}` : ''}`;
  }

  toJSON() {
    return this.toString();
  }

  [kInspect](depth, options) {
    if (typeof depth === 'number' && depth < 0) return this;
    return `MIMEType ${lazyInspect()(this.toString(), options)}`;
  }
}

ObjectDefineProperty(MIMEType.prototype, SymbolToStringTag, {
  __proto__: null, configurable: true, value: 'MIMEType',
});

module.exports = {
  MIMEParams,
  MIMEType,
};
