'use strict';

// The fetch client library, in one module: first its network layer
// (errors, the HTTP/1 response parser, Client, Pool, Agent and the global
// dispatcher), then the Fetch Standard layer built on the global dispatcher
// (Headers, Request, Response, FormData, the body mixin and fetch itself).

// ---------------------------------------------------------------------------
// Network layer
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Fetch Standard layer
// ---------------------------------------------------------------------------

// Both layers share this module's scope; this layer keeps its own names in a
// block so that neither can shadow the other's, and hands out the five
// interfaces through these bindings.
let fetch, FormData, Headers, Request, Response;
{
  const { Buffer } = require('buffer');
  const { Blob, isBlob, resolveObjectURL } = require('internal/blob');
  const { File } = require('internal/file');
  const { URL, URLSearchParams } = require('internal/url');
  const {
    ReadableStream,
    isReadableStream,
  } = require('internal/webstreams/readablestream');
  const { kState: kStreamState } = require('internal/webstreams/util');
  const { TextDecoder, TextEncoder } = require('internal/encoding');
  const { MIMEType } = require('internal/mime');
  const {
    AbortSignal,
    abortSignal,
    createAbortSignal,
  } = require('internal/abort_controller');
  const { isAnyArrayBuffer, isArrayBufferView, isUint8Array } =
    require('internal/util/types');
  const {
    customInspectSymbol: kInspect,
    toUSVString: utilToUSVString,
  } = require('internal/util');

  let zlib;
  let utilInspect;
  const textEncoder = new TextEncoder();
  const kDispatcherSymbol = Symbol.for('tolva.globalDispatcher.1');

  // Internal slots of the interfaces; none is reachable through a public
  // name.
  const kHeadersList = Symbol('headers list');
  const kGuard = Symbol('guard');
  const kState = Symbol('state');
  const kHeaders = Symbol('headers');
  const kSignal = Symbol('signal');
  const kEntries = Symbol('entries');

  // -------------------------------------------------------------------------
  // Common checks and conversions
  // -------------------------------------------------------------------------

  const kTokenRegExp = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
  // A header value, once trimmed, holds no NUL, CR or LF.
  const kInvalidValueRegExp = /[\0\r\n]/;
  // Leading and trailing HTTP whitespace: tab, LF, CR and space.
  const kHTTPWhitespaceRegExp = /^[\t\n\r ]+|[\t\n\r ]+$/g;
  // RFC 9110 reason-phrase: tab, space, visible ASCII and obs-text.
  const kReasonPhraseRegExp = /^[\t\x20-\x7e\x80-\xff]*$/;

  function isToken(string) {
    return kTokenRegExp.test(string);
  }

  function requireArguments(length, required, context) {
    if (length < required) {
      throw new TypeError(`${context}: ${required} argument${
        required > 1 ? 's' : ''} required, but only ${length} present.`);
    }
  }

  // WebIDL ByteString: every code unit must fit in a byte.
  function toByteString(value, context) {
    const string = typeof value === 'symbol' ? value : `${value}`;
    if (typeof string === 'symbol')
      throw new TypeError(`${context}: a symbol is no string.`);
    for (let i = 0; i < string.length; i++) {
      if (string.charCodeAt(i) > 255) {
        throw new TypeError(`${context}: the character at index ${i} has ` +
                            `the value ${string.charCodeAt(i)}, above 255.`);
      }
    }
    return string;
  }

  function toUSVString(value) {
    if (typeof value === 'symbol')
      throw new TypeError('A symbol cannot be converted to a string.');
    return utilToUSVString(`${value}`);
  }

  function toEnum(value, allowed, context) {
    const string = `${value}`;
    if (!allowed.includes(string)) {
      throw new TypeError(`${context}: '${string}' is not a valid value; ` +
                          `expected one of ${allowed.join(', ')}.`);
    }
    return string;
  }

  function normalizeHeaderValue(value) {
    return value.replace(kHTTPWhitespaceRegExp, '');
  }

  function checkHeader(name, value, context) {
    if (!isToken(name))
      throw new TypeError(`${context}: "${name}" is an invalid header name.`);
    if (kInvalidValueRegExp.test(value)) {
      throw new TypeError(
        `${context}: "${value}" is an invalid header value.`);
    }
  }

  function lazyInspect() {
    utilInspect ??= require('internal/util/inspect');
    return utilInspect.inspect;
  }

  // The serialised MIME type of a header value, or '' when it is none.
  function serializedMimeType(value) {
    if (value === null) return '';
    try {
      return new MIMEType(value).toString();
    } catch {
      return '';
    }
  }

  function parseMimeType(value) {
    if (value === null) return null;
    try {
      return new MIMEType(value);
    } catch {
      return null;
    }
  }

  // An iterator prototype of the WebIDL kind (`Headers Iterator`, ...):
  // `next` reads the source's current list by index, so changes made while
  // iterating are seen.
  function makeIteratorFactory(tag, listOf) {
    const proto = Object.create(
      Object.getPrototypeOf(Object.getPrototypeOf([][Symbol.iterator]())));
    const kTarget = Symbol('target');
    const kKind = Symbol('kind');
    const kIndex = Symbol('index');
    Object.defineProperties(proto, {
      next: {
        __proto__: null,
        writable: true,
        enumerable: true,
        configurable: true,
        value: function next() {
          if (typeof this !== 'object' || this === null ||
              !(kTarget in this)) {
            throw new TypeError(
              `'next' called on an object that is not a ${tag}.`);
          }
          const list = listOf(this[kTarget]);
          const index = this[kIndex];
          if (index >= list.length) return { value: undefined, done: true };
          this[kIndex] = index + 1;
          const { 0: key, 1: value } = list[index];
          switch (this[kKind]) {
            case 'key': return { value: key, done: false };
            case 'value': return { value, done: false };
            default: return { value: [key, value], done: false };
          }
        },
      },
      [Symbol.toStringTag]: {
        __proto__: null,
        configurable: true,
        value: tag,
      },
    });
    return function createIterator(target, kind) {
      const iterator = Object.create(proto);
      iterator[kTarget] = target;
      iterator[kKind] = kind;
      iterator[kIndex] = 0;
      return iterator;
    };
  }

  function defineInterface(ctor, tag, members) {
    const descriptors = {
      [Symbol.toStringTag]: {
        __proto__: null,
        configurable: true,
        value: tag,
      },
    };
    for (const name of members) {
      descriptors[name] = { __proto__: null, enumerable: true };
    }
    Object.defineProperties(ctor.prototype, descriptors);
  }

  // -------------------------------------------------------------------------
  // Headers
  // -------------------------------------------------------------------------

  // A header list keyed by lower-case name. Values of one name are combined
  // with ", "; set-cookie values are kept apart too, since they cannot be
  // combined without losing meaning.
  class HeadersList {
    constructor(other) {
      if (other === undefined) {
        this.map = new Map();
        this.cookies = null;
      } else {
        this.map = new Map();
        for (const { 0: key, 1: entry } of other.map)
          this.map.set(key, { name: entry.name, value: entry.value });
        this.cookies = other.cookies === null ? null : [...other.cookies];
      }
      this.sorted = null;
    }

    contains(lowerName) {
      return this.map.has(lowerName);
    }

    get(lowerName) {
      const entry = this.map.get(lowerName);
      return entry === undefined ? null : entry.value;
    }

    append(name, value) {
      this.sorted = null;
      const lower = name.toLowerCase();
      const entry = this.map.get(lower);
      if (entry === undefined)
        this.map.set(lower, { name, value });
      else
        entry.value += `, ${value}`;
      if (lower === 'set-cookie') (this.cookies ??= []).push(value);
    }

    set(name, value) {
      this.sorted = null;
      const lower = name.toLowerCase();
      if (lower === 'set-cookie') this.cookies = [value];
      this.map.set(lower, { name, value });
    }

    delete(lowerName) {
      this.sorted = null;
      if (lowerName === 'set-cookie') this.cookies = null;
      this.map.delete(lowerName);
    }

    // Sorted by name and combined, set-cookie expanded: what iteration
    // shows.
    sortAndCombine() {
      if (this.sorted !== null) return this.sorted;
      const names = [...this.map.keys()].sort();
      const list = [];
      for (const name of names) {
        if (name === 'set-cookie') {
          for (const value of this.cookies) list.push([name, value]);
        } else {
          list.push([name, this.map.get(name).value]);
        }
      }
      this.sorted = list;
      return list;
    }

    // Name and value strings one after the other, as the dispatcher takes
    // them.
    flatten() {
      const out = [];
      for (const { 1: entry } of this.map) {
        if (entry.name.toLowerCase() === 'set-cookie') {
          for (const value of this.cookies) out.push(entry.name, value);
        } else {
          out.push(entry.name, entry.value);
        }
      }
      return out;
    }
  }

  const kGuards = ['immutable', 'request', 'request-no-cors', 'response',
                   'none'];
  const kNoCorsSafelisted = ['accept', 'accept-language', 'content-language',
                             'content-type'];

  // A no-cors request keeps only the headers a page could send without
  // asking the server first.
  function isNoCorsSafelisted(lowerName, value) {
    if (!kNoCorsSafelisted.includes(lowerName) || value.length > 128)
      return false;
    if (lowerName === 'content-type') {
      const essence = parseMimeType(value)?.essence;
      return essence === 'application/x-www-form-urlencoded' ||
             essence === 'multipart/form-data' || essence === 'text/plain';
    }
    return true;
  }

  function checkHeadersThis(object) {
    if (typeof object !== 'object' || object === null ||
        !(kHeadersList in object))
      throw new TypeError('Illegal invocation');
  }

  function appendHeader(headers, name, value, context) {
    value = normalizeHeaderValue(value);
    checkHeader(name, value, context);
    const guard = headers[kGuard];
    if (guard === 'immutable') throw new TypeError('immutable');
    if (guard === 'request-no-cors' &&
        !isNoCorsSafelisted(name.toLowerCase(), value)) return;
    headers[kHeadersList].append(name, value);
  }

  function fillHeaders(headers, init) {
    if (typeof init !== 'object' && typeof init !== 'function') {
      throw new TypeError('Headers constructor: the init value must be a ' +
                          'sequence of pairs or a record.');
    }
    if (typeof init[Symbol.iterator] === 'function') {
      for (const pair of init) {
        if (typeof pair !== 'object' || pair === null ||
            typeof pair[Symbol.iterator] !== 'function') {
          throw new TypeError('Headers constructor: every header must be a ' +
                              'name/value pair.');
        }
        const array = [...pair];
        if (array.length !== 2) {
          throw new TypeError('Headers constructor: expected name/value ' +
                              `pair to be length 2, found ${array.length}.`);
        }
        appendHeader(headers,
                     toByteString(array[0], 'Headers constructor'),
                     toByteString(array[1], 'Headers constructor'),
                     'Headers constructor');
      }
      return;
    }
    for (const key of Reflect.ownKeys(init)) {
      const desc = Reflect.getOwnPropertyDescriptor(init, key);
      if (desc === undefined || !desc.enumerable) continue;
      if (typeof key === 'symbol') {
        throw new TypeError('Headers constructor: a symbol is no header ' +
                            'name.');
      }
      appendHeader(headers, toByteString(key, 'Headers constructor'),
                   toByteString(init[key], 'Headers constructor'),
                   'Headers constructor');
    }
  }

  const createHeadersIterator = makeIteratorFactory(
    'Headers Iterator', (headers) => headers[kHeadersList].sortAndCombine());

  Headers = class Headers {
    constructor(init = undefined) {
      this[kHeadersList] = new HeadersList();
      this[kGuard] = 'none';
      if (init !== undefined) fillHeaders(this, init);
    }

    append(name, value) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 2, 'Headers.append');
      appendHeader(this, toByteString(name, 'Headers.append'),
                   toByteString(value, 'Headers.append'), 'Headers.append');
    }

    delete(name) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.delete');
      name = toByteString(name, 'Headers.delete');
      if (!isToken(name)) {
        throw new TypeError(
          `Headers.delete: "${name}" is an invalid header name.`);
      }
      const guard = this[kGuard];
      if (guard === 'immutable') throw new TypeError('immutable');
      const lower = name.toLowerCase();
      if (guard === 'request-no-cors' && !kNoCorsSafelisted.includes(lower))
        return;
      this[kHeadersList].delete(lower);
    }

    get(name) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.get');
      name = toByteString(name, 'Headers.get');
      if (!isToken(name)) {
        throw new TypeError(
          `Headers.get: "${name}" is an invalid header name.`);
      }
      return this[kHeadersList].get(name.toLowerCase());
    }

    has(name) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.has');
      name = toByteString(name, 'Headers.has');
      if (!isToken(name)) {
        throw new TypeError(
          `Headers.has: "${name}" is an invalid header name.`);
      }
      return this[kHeadersList].contains(name.toLowerCase());
    }

    set(name, value) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 2, 'Headers.set');
      name = toByteString(name, 'Headers.set');
      value = normalizeHeaderValue(toByteString(value, 'Headers.set'));
      checkHeader(name, value, 'Headers.set');
      const guard = this[kGuard];
      if (guard === 'immutable') throw new TypeError('immutable');
      if (guard === 'request-no-cors' &&
          !isNoCorsSafelisted(name.toLowerCase(), value)) return;
      this[kHeadersList].set(name, value);
    }

    getSetCookie() {
      checkHeadersThis(this);
      const cookies = this[kHeadersList].cookies;
      return cookies === null ? [] : [...cookies];
    }

    forEach(callback, thisArg = undefined) {
      checkHeadersThis(this);
      requireArguments(arguments.length, 1, 'Headers.forEach');
      if (typeof callback !== 'function') {
        throw new TypeError('Headers.forEach: the callback is not a ' +
                            'function.');
      }
      const list = this[kHeadersList];
      for (let i = 0; i < list.sortAndCombine().length; i++) {
        const { 0: name, 1: value } = list.sortAndCombine()[i];
        Reflect.apply(callback, thisArg, [value, name, this]);
      }
    }

    keys() {
      checkHeadersThis(this);
      return createHeadersIterator(this, 'key');
    }

    values() {
      checkHeadersThis(this);
      return createHeadersIterator(this, 'value');
    }

    entries() {
      checkHeadersThis(this);
      return createHeadersIterator(this, 'key+value');
    }

    [kInspect](depth, options) {
      const object = {};
      for (const { 0: name, 1: value } of this[kHeadersList].sortAndCombine())
        object[name] = value;
      return `Headers ${lazyInspect()(object, options)}`;
    }
  };
  Object.defineProperty(Headers.prototype, Symbol.iterator, {
    __proto__: null,
    writable: true,
    configurable: true,
    value: Headers.prototype.entries,
  });
  defineInterface(Headers, 'Headers', [
    'append', 'delete', 'get', 'has', 'set', 'getSetCookie', 'forEach',
    'keys', 'values', 'entries',
  ]);

  function makeHeaders(list, guard) {
    const headers = Object.create(Headers.prototype);
    headers[kHeadersList] = list;
    headers[kGuard] = guard;
    return headers;
  }

  // -------------------------------------------------------------------------
  // FormData
  // -------------------------------------------------------------------------

  // A Blob entry becomes a File; a File keeps its bytes under a new name
  // when one is given.
  function makeEntry(name, value, filename) {
    name = toUSVString(name);
    if (typeof value !== 'object' || value === null || !isBlob(value))
      return [name, toUSVString(value)];
    if (filename !== undefined) {
      filename = toUSVString(filename);
    } else if (value instanceof File) {
      return [name, value];
    } else {
      filename = 'blob';
    }
    const options = { type: value.type };
    if (value instanceof File) options.lastModified = value.lastModified;
    return [name, new File([value], filename, options)];
  }

  function checkFormDataThis(object) {
    if (typeof object !== 'object' || object === null ||
        !(kEntries in object))
      throw new TypeError('Illegal invocation');
  }

  function checkEntryValue(value, length, context) {
    if (length > 2 && (typeof value !== 'object' || value === null ||
                       !isBlob(value))) {
      throw new TypeError(`${context}: parameter 2 is not of type 'Blob'.`);
    }
  }

  const createFormDataIterator = makeIteratorFactory(
    'FormData Iterator', (formData) => formData[kEntries]);

  FormData = class FormData {
    constructor(form = undefined) {
      if (form !== undefined) {
        throw new TypeError('FormData constructor: the form argument is ' +
                            'not supported.');
      }
      this[kEntries] = [];
    }

    append(name, value, filename = undefined) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 2, 'FormData.append');
      checkEntryValue(value, arguments.length, 'FormData.append');
      this[kEntries].push(makeEntry(name, value, filename));
    }

    delete(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.delete');
      name = toUSVString(name);
      this[kEntries] = this[kEntries].filter((entry) => entry[0] !== name);
    }

    get(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.get');
      name = toUSVString(name);
      const entry = this[kEntries].find((entry) => entry[0] === name);
      return entry === undefined ? null : entry[1];
    }

    getAll(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.getAll');
      name = toUSVString(name);
      return this[kEntries].filter((entry) => entry[0] === name)
        .map((entry) => entry[1]);
    }

    has(name) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.has');
      name = toUSVString(name);
      return this[kEntries].some((entry) => entry[0] === name);
    }

    // Replaces the first entry of the name and drops the others.
    set(name, value, filename = undefined) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 2, 'FormData.set');
      checkEntryValue(value, arguments.length, 'FormData.set');
      const entry = makeEntry(name, value, filename);
      const entries = this[kEntries];
      const first = entries.findIndex((e) => e[0] === entry[0]);
      if (first === -1) {
        entries.push(entry);
        return;
      }
      this[kEntries] = [
        ...entries.slice(0, first), entry,
        ...entries.slice(first + 1).filter((e) => e[0] !== entry[0]),
      ];
    }

    forEach(callback, thisArg = undefined) {
      checkFormDataThis(this);
      requireArguments(arguments.length, 1, 'FormData.forEach');
      if (typeof callback !== 'function') {
        throw new TypeError('FormData.forEach: the callback is not a ' +
                            'function.');
      }
      for (let i = 0; i < this[kEntries].length; i++) {
        const { 0: name, 1: value } = this[kEntries][i];
        Reflect.apply(callback, thisArg, [value, name, this]);
      }
    }

    keys() {
      checkFormDataThis(this);
      return createFormDataIterator(this, 'key');
    }

    values() {
      checkFormDataThis(this);
      return createFormDataIterator(this, 'value');
    }

    entries() {
      checkFormDataThis(this);
      return createFormDataIterator(this, 'key+value');
    }

    [kInspect](depth, options) {
      return `FormData ${lazyInspect()(this[kEntries], options)}`;
    }
  };
  Object.defineProperty(FormData.prototype, Symbol.iterator, {
    __proto__: null,
    writable: true,
    configurable: true,
    value: FormData.prototype.entries,
  });
  defineInterface(FormData, 'FormData', [
    'append', 'delete', 'get', 'getAll', 'has', 'set', 'forEach', 'keys',
    'values', 'entries',
  ]);

  // -------------------------------------------------------------------------
  // multipart/form-data: writing
  // -------------------------------------------------------------------------

  const kCRLF = Buffer.from('\r\n');

  // Names and string values carry CR LF line breaks only.
  function normalizeLineBreaks(string) {
    return string.replace(/\r\n|\r|\n/g, '\r\n');
  }

  function escapeMultipartName(string) {
    return string.replace(/\n/g, '%0A').replace(/\r/g, '%0D')
      .replace(/"/g, '%22');
  }

  function randomBoundaryDigits() {
    return `${Math.floor(Math.random() * 1e11)}`.padStart(11, '0');
  }

  // The parts as byte arrays and Blobs, with their total length; the
  // entries are taken as they are now.
  function serializeFormData(formData) {
    const boundary = `----formdata-tolva-0${randomBoundaryDigits()}`;
    const prefix = `--${boundary}\r\nContent-Disposition: form-data`;
    const parts = [];
    let length = 0;
    for (const { 0: name, 1: value } of formData[kEntries]) {
      const escapedName = escapeMultipartName(normalizeLineBreaks(name));
      if (typeof value === 'string') {
        const bytes = textEncoder.encode(
          `${prefix}; name="${escapedName}"\r\n\r\n` +
          `${normalizeLineBreaks(value)}\r\n`);
        parts.push(bytes);
        length += bytes.byteLength;
      } else {
        const head = textEncoder.encode(
          `${prefix}; name="${escapedName}"; filename="${
            escapeMultipartName(value.name)}"\r\n` +
          `Content-Type: ${value.type || 'application/octet-stream'}` +
          '\r\n\r\n');
        parts.push(head, value, kCRLF);
        length += head.byteLength + value.size + 2;
      }
    }
    const tail = textEncoder.encode(`--${boundary}--\r\n`);
    parts.push(tail);
    length += tail.byteLength;
    return {
      parts,
      length,
      type: `multipart/form-data; boundary=${boundary}`,
    };
  }

  async function* formDataChunks(parts) {
    for (const part of parts) {
      if (isUint8Array(part)) {
        yield part;
        continue;
      }
      const reader = part.stream().getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        yield value;
      }
    }
  }

  // -------------------------------------------------------------------------
  // multipart/form-data: parsing
  // -------------------------------------------------------------------------

  // Bytes of one part's header block, and of the bytes between boundaries
  // before the first part and after the first transport padding: beyond
  // these the body is refused rather than buffered.
  const kMaxPartHeaderBytes = 16384;
  const kMaxBoundaryLineBytes = 1024;

  const kPreamble = 0;
  const kAfterBoundary = 1;
  const kPartHeaders = 2;
  const kPartBody = 3;
  const kDone = 4;

  const kHeaderEnd = Buffer.from('\r\n\r\n');

  function multipartError(message) {
    return new TypeError(`Failed to parse body as FormData: ${message}.`);
  }

  // One parameter value of Content-Disposition: a quoted string (with
  // backslash escapes) or a token; `name*`-style values carry a charset.
  function parseDispositionParams(text) {
    const params = { __proto__: null };
    let i = 0;
    const length = text.length;
    while (i < length) {
      while (i < length && (text[i] === ';' || text[i] === ' ' ||
                            text[i] === '\t')) i++;
      const eq = text.indexOf('=', i);
      if (eq === -1) break;
      const key = text.slice(i, eq).trim().toLowerCase();
      i = eq + 1;
      while (i < length && (text[i] === ' ' || text[i] === '\t')) i++;
      let value = '';
      if (text[i] === '"') {
        i++;
        while (i < length && text[i] !== '"') {
          if (text[i] === '\\' && i + 1 < length) i++;
          value += text[i++];
        }
        i++;
      } else {
        const end = text.indexOf(';', i);
        value = text.slice(i, end === -1 ? length : end).trim();
        i = end === -1 ? length : end;
      }
      if (key.endsWith('*')) {
        // charset'language'percent-encoded (RFC 5987)
        const match = /^([^']*)'[^']*'(.*)$/.exec(value);
        if (match !== null) {
          try {
            value = decodeURIComponent(match[2]);
            params[key.slice(0, -1)] = value;
          } catch {
            // An undecodable extended value is ignored; the plain one stays.
          }
        }
        continue;
      }
      if (!(key in params)) params[key] = value;
    }
    return params;
  }

  function parsePartHeaders(bytes) {
    const text = bytes.toString('utf8');
    const headers = { __proto__: null };
    for (const line of text.split('\r\n')) {
      if (line === '') continue;
      const colon = line.indexOf(':');
      if (colon <= 0) throw multipartError('malformed part header');
      const name = line.slice(0, colon).trim().toLowerCase();
      if (!isToken(name)) throw multipartError('malformed part header');
      headers[name] = line.slice(colon + 1).trim();
    }
    return headers;
  }

  // A streaming parser: `push` takes chunks as they come (a boundary may be
  // cut anywhere), `end` checks the close delimiter was seen; entries go to
  // `formData`.
  class MultipartParser {
    constructor(boundary, formData) {
      // Every delimiter is CR LF "--" boundary; the body is read as if it
      // began with CR LF so the first one matches as well.
      this.delimiter = Buffer.from(`\r\n--${boundary}`, 'latin1');
      this.formData = formData;
      this.state = kPreamble;
      this.pending = Buffer.from(kCRLF);
      this.partName = null;
      this.partFile = null;
      this.chunks = [];
    }

    push(chunk) {
      this.pending = this.pending.length === 0 ? chunk :
        Buffer.concat([this.pending, chunk]);
      while (this.step());
    }

    end() {
      if (this.state !== kDone) throw multipartError('unexpected end of data');
    }

    // Runs one state over the pending bytes; false when it needs more.
    step() {
      const data = this.pending;
      switch (this.state) {
        case kPreamble:
        case kPartBody: {
          const at = data.indexOf(this.delimiter);
          if (at !== -1) {
            if (this.state === kPartBody) {
              this.addPartBytes(data.subarray(0, at));
              this.finishPart();
            }
            this.pending = data.subarray(at + this.delimiter.length);
            this.state = kAfterBoundary;
            return true;
          }
          // Keep what may be the start of a delimiter cut at the chunk edge.
          const keep = this.partialDelimiterAt(data);
          if (this.state === kPartBody)
            this.addPartBytes(data.subarray(0, keep));
          this.pending = data.subarray(keep);
          return false;
        }
        case kAfterBoundary: {
          if (data.length < 2) return false;
          if (data[0] === 0x2D && data[1] === 0x2D) {
            this.state = kDone;
            this.pending = Buffer.alloc(0);
            return false;
          }
          // Transport padding (spaces and tabs) may precede the CR LF.
          let i = 0;
          while (i < data.length && (data[i] === 0x20 || data[i] === 0x09))
            i++;
          if (i > kMaxBoundaryLineBytes)
            throw multipartError('malformed boundary line');
          if (data.length < i + 2) return false;
          if (data[i] !== 0x0D || data[i + 1] !== 0x0A)
            throw multipartError('malformed boundary line');
          // The CR LF stays, so that an empty header block is CR LF CR LF.
          this.pending = data.subarray(i);
          this.state = kPartHeaders;
          return true;
        }
        case kPartHeaders: {
          const at = data.indexOf(kHeaderEnd);
          if (at === -1) {
            if (data.length > kMaxPartHeaderBytes)
              throw multipartError('part headers are too large');
            return false;
          }
          if (at > kMaxPartHeaderBytes)
            throw multipartError('part headers are too large');
          this.startPart(parsePartHeaders(data.subarray(2, at)));
          // The body's closing CR LF belongs to the next delimiter, so an
          // empty body is found right here as well.
          this.pending = data.subarray(at + kHeaderEnd.length);
          this.state = kPartBody;
          return true;
        }
        default:
          return false;
      }
    }

    // The offset of the longest tail of `data` that begins the delimiter.
    partialDelimiterAt(data) {
      const delimiter = this.delimiter;
      let i = data.indexOf(0x0D,
                           Math.max(0, data.length - delimiter.length + 1));
      while (i !== -1) {
        if (data.compare(delimiter, 0, data.length - i, i) === 0) return i;
        i = data.indexOf(0x0D, i + 1);
      }
      return data.length;
    }

    startPart(headers) {
      const disposition = headers['content-disposition'];
      this.partName = null;
      this.partFile = null;
      this.chunks = [];
      this.size = 0;
      if (disposition === undefined) return;
      const semicolon = disposition.indexOf(';');
      const kind = (semicolon === -1 ? disposition :
        disposition.slice(0, semicolon)).trim().toLowerCase();
      if (kind !== 'form-data') return;
      const params = parseDispositionParams(
        semicolon === -1 ? '' : disposition.slice(semicolon + 1));
      if (params.name === undefined) return;
      this.partName = params.name;
      if (params.filename !== undefined) {
        this.partFile = {
          name: params.filename,
          type: headers['content-type'] ?? 'text/plain',
        };
      }
    }

    addPartBytes(bytes) {
      if (bytes.length === 0 || this.partName === null) return;
      this.chunks.push(bytes);
    }

    finishPart() {
      if (this.partName === null) return;
      if (this.partFile !== null) {
        this.formData.append(this.partName, new File(
          this.chunks, this.partFile.name, { type: this.partFile.type }));
      } else {
        this.formData.append(this.partName,
                             Buffer.concat(this.chunks).toString('utf8'));
      }
      this.chunks = [];
    }
  }

  function multipartBoundary(mimeType) {
    const boundary = mimeType.params.get('boundary');
    if (boundary === null || boundary.length === 0 || boundary.length > 70)
      throw multipartError('missing or invalid boundary');
    return boundary;
  }

  // -------------------------------------------------------------------------
  // Bodies
  // -------------------------------------------------------------------------

  // A body is { stream, source, length, used }. `source` is what it was made
  // from when that can be read again (bytes, a string, a Blob, FormData
  // parts), else null; the stream is made on first need, so a body that is
  // read whole never goes through one.
  function makeBody(source, length, stream = null) {
    return { stream, source, length, used: false };
  }

  function isDisturbed(stream) {
    return stream[kStreamState].disturbed;
  }

  function bytesOf(source) {
    if (typeof source === 'string') return textEncoder.encode(source);
    return source;
  }

  function streamFromIterator(iterator) {
    return new ReadableStream({
      async pull(controller) {
        const { done, value } = await iterator.next();
        if (done) {
          controller.close();
          return;
        }
        if (typeof value === 'string') {
          controller.enqueue(textEncoder.encode(value));
        } else if (isUint8Array(value)) {
          controller.enqueue(value);
        } else if (isArrayBufferView(value)) {
          controller.enqueue(new Uint8Array(value.buffer, value.byteOffset,
                                            value.byteLength));
        } else if (isAnyArrayBuffer(value)) {
          controller.enqueue(new Uint8Array(value));
        } else {
          throw new TypeError('A body chunk must be a string or bytes.');
        }
      },
      async cancel(reason) {
        await iterator.return?.(reason);
      },
    });
  }

  function getStream(body) {
    if (body.stream !== null) return body.stream;
    const source = body.source;
    if (isBlob(source)) {
      body.stream = source.stream();
    } else if (source !== null && source.parts !== undefined) {
      body.stream = streamFromIterator(formDataChunks(source.parts));
    } else {
      const bytes = bytesOf(source);
      body.stream = new ReadableStream({
        start(controller) {
          if (bytes.byteLength > 0) controller.enqueue(bytes);
          controller.close();
        },
      });
    }
    return body.stream;
  }

  function isBodyUnusable(body) {
    if (body === null) return false;
    if (body.used) return true;
    const stream = body.stream;
    return stream !== null && (stream.locked || isDisturbed(stream));
  }

  // Body and Content-Type from a BodyInit: copies what may change later
  // (bytes), takes streams and iterables as they are.
  function extractBody(object) {
    if (typeof object === 'string')
      return { body: makeBody(object, null), type: 'text/plain;charset=UTF-8' };
    if (object instanceof URLSearchParams) {
      return {
        body: makeBody(object.toString(), null),
        type: 'application/x-www-form-urlencoded;charset=UTF-8',
      };
    }
    if (isAnyArrayBuffer(object)) {
      const bytes = new Uint8Array(object.slice(0));
      return { body: makeBody(bytes, bytes.byteLength), type: null };
    }
    if (isArrayBufferView(object)) {
      const bytes = new Uint8Array(
        object.buffer.slice(object.byteOffset,
                            object.byteOffset + object.byteLength));
      return { body: makeBody(bytes, bytes.byteLength), type: null };
    }
    if (isBlob(object)) {
      return {
        body: makeBody(object, object.size),
        type: object.type === '' ? null : object.type,
      };
    }
    if (object instanceof FormData) {
      const serialized = serializeFormData(object);
      return {
        body: makeBody(serialized, serialized.length),
        type: serialized.type,
      };
    }
    if (isReadableStream(object)) {
      if (object.locked || isDisturbed(object)) {
        throw new TypeError('Response body object should not be disturbed ' +
                            'or locked');
      }
      return { body: makeBody(null, null, object), type: null };
    }
    if (object !== null && typeof object === 'object' &&
        typeof object[Symbol.asyncIterator] === 'function') {
      return {
        body: makeBody(null, null,
                       streamFromIterator(object[Symbol.asyncIterator]())),
        type: null,
      };
    }
    // Anything else is taken as a string.
    return {
      body: makeBody(toUSVString(object), null),
      type: 'text/plain;charset=UTF-8',
    };
  }

  function bodyLength(body) {
    if (body.length !== null) return body.length;
    if (typeof body.source === 'string') {
      body.source = textEncoder.encode(body.source);
      body.length = body.source.byteLength;
      return body.length;
    }
    return null;
  }

  // Two bodies over the same bytes: a stream is teed; a source is shared,
  // since neither reader can change it.
  function cloneBody(body) {
    if (body.stream === null) {
      const source = isUint8Array(body.source) ?
        new Uint8Array(body.source) : body.source;
      return makeBody(source, body.length);
    }
    const { 0: out1, 1: out2 } = body.stream.tee();
    body.stream = out1;
    return makeBody(body.source, body.length, out2);
  }

  function concatBytes(chunks, total) {
    if (chunks.length === 1 && chunks[0].byteOffset === 0 &&
        chunks[0].byteLength === chunks[0].buffer.byteLength) {
      return chunks[0];
    }
    const out = new Uint8Array(total);
    let offset = 0;
    for (const chunk of chunks) {
      out.set(chunk, offset);
      offset += chunk.byteLength;
    }
    return out;
  }

  async function readAllBytes(stream) {
    const reader = stream.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (!isUint8Array(value)) {
        throw new TypeError('Received non-Uint8Array chunk');
      }
      chunks.push(value);
      total += value.byteLength;
    }
    return concatBytes(chunks, total);
  }

  // The body's bytes, once: a second read (or a read of a locked stream) is
  // refused.
  async function consumeBytes(body) {
    if (body.stream === null) {
      body.used = true;
      const source = body.source;
      if (isBlob(source)) return new Uint8Array(await source.arrayBuffer());
      if (source.parts === undefined) return bytesOf(source);
    }
    return readAllBytes(getStream(body));
  }

  function checkBodyThis(object) {
    if (typeof object !== 'object' || object === null ||
        !(kState in object))
      throw new TypeError('Illegal invocation');
  }

  function bodyBytes(object, context) {
    checkBodyThis(object);
    const body = object[kState].body;
    if (isBodyUnusable(body))
      return Promise.reject(new TypeError('Body is unusable'));
    if (body === null) return Promise.resolve(new Uint8Array(0));
    try {
      return consumeBytes(body);
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function bodyMimeType(object) {
    return parseMimeType(object[kHeaders][kHeadersList].get('content-type'));
  }

  function toArrayBuffer(bytes) {
    if (bytes.byteOffset === 0 &&
        bytes.byteLength === bytes.buffer.byteLength) {
      return bytes.buffer;
    }
    return bytes.buffer.slice(bytes.byteOffset,
                              bytes.byteOffset + bytes.byteLength);
  }

  function decodeUtf8(bytes) {
    return new TextDecoder().decode(bytes);
  }

  async function formDataFromBody(object) {
    checkBodyThis(object);
    const mimeType = bodyMimeType(object);
    const essence = mimeType?.essence;
    const body = object[kState].body;
    if (isBodyUnusable(body)) throw new TypeError('Body is unusable');
    if (essence === 'multipart/form-data') {
      const formData = new FormData();
      const parser = new MultipartParser(multipartBoundary(mimeType),
                                         formData);
      if (body === null) {
        parser.end();
        return formData;
      }
      const reader = getStream(body).getReader();
      try {
        for (;;) {
          const { done, value } = await reader.read();
          if (done) break;
          if (!isUint8Array(value))
            throw new TypeError('Received non-Uint8Array chunk');
          parser.push(Buffer.from(value.buffer, value.byteOffset,
                                  value.byteLength));
        }
      } catch (err) {
        reader.cancel(err).catch(() => {});
        throw err;
      }
      parser.end();
      return formData;
    }
    if (essence === 'application/x-www-form-urlencoded') {
      const bytes = body === null ? new Uint8Array(0) :
        await consumeBytes(body);
      const formData = new FormData();
      for (const { 0: name, 1: value } of new URLSearchParams(
        decodeUtf8(bytes))) {
        formData.append(name, value);
      }
      return formData;
    }
    throw new TypeError('Content-Type was not one of "multipart/form-data" ' +
                        'or "application/x-www-form-urlencoded".');
  }

  // The body mixin, shared by Request and Response.
  const bodyMixin = {
    get body() {
      checkBodyThis(this);
      const body = this[kState].body;
      return body === null ? null : getStream(body);
    },

    get bodyUsed() {
      checkBodyThis(this);
      const body = this[kState].body;
      return body !== null &&
        (body.used || (body.stream !== null && isDisturbed(body.stream)));
    },

    arrayBuffer() {
      return bodyBytes(this).then(toArrayBuffer);
    },

    blob() {
      return bodyBytes(this).then((bytes) => new Blob([bytes], {
        type: bodyMimeType(this)?.toString() ?? '',
      }));
    },

    formData() {
      return formDataFromBody(this);
    },

    json() {
      return bodyBytes(this).then((bytes) => JSON.parse(decodeUtf8(bytes)));
    },

    text() {
      return bodyBytes(this).then(decodeUtf8);
    },
  };

  function mixBody(ctor) {
    for (const name of Reflect.ownKeys(bodyMixin)) {
      const desc = Reflect.getOwnPropertyDescriptor(bodyMixin, name);
      desc.enumerable = true;
      Reflect.defineProperty(ctor.prototype, name, desc);
    }
  }

  // -------------------------------------------------------------------------
  // Request
  // -------------------------------------------------------------------------

  const kReferrerPolicies = [
    '', 'no-referrer', 'no-referrer-when-downgrade', 'same-origin', 'origin',
    'strict-origin', 'origin-when-cross-origin',
    'strict-origin-when-cross-origin', 'unsafe-url',
  ];
  const kRequestModes = ['navigate', 'same-origin', 'no-cors', 'cors'];
  const kCredentials = ['omit', 'same-origin', 'include'];
  const kCacheModes = ['default', 'no-store', 'reload', 'no-cache',
                       'force-cache', 'only-if-cached'];
  const kRedirectModes = ['follow', 'error', 'manual'];
  const kDuplexModes = ['half'];
  const kPriorities = ['high', 'low', 'auto'];
  const kForbiddenMethods = ['CONNECT', 'TRACE', 'TRACK'];
  const kNormalizedMethods = ['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST',
                              'PUT'];
  const kRequestInitMembers = [
    'method', 'headers', 'body', 'referrer', 'referrerPolicy', 'mode',
    'credentials', 'cache', 'redirect', 'integrity', 'keepalive', 'signal',
    'duplex', 'priority', 'window',
  ];

  // Aborts of a followed signal reach the follower without the followed
  // one keeping it alive.
  const followRegistry = new FinalizationRegistry(({ parent, listener }) => {
    parent.removeEventListener('abort', listener);
  });

  function followSignal(signal, parent) {
    if (parent.aborted) {
      abortSignal(signal, parent.reason);
      return;
    }
    const ref = new WeakRef(signal);
    const listener = () => {
      const follower = ref.deref();
      if (follower !== undefined) abortSignal(follower, parent.reason);
    };
    parent.addEventListener('abort', listener, { once: true });
    followRegistry.register(signal, { parent, listener });
  }

  function makeRequestState(url) {
    return {
      method: 'GET',
      urlList: [url],
      headersList: new HeadersList(),
      body: null,
      referrer: 'client',
      referrerPolicy: '',
      mode: 'cors',
      credentials: 'same-origin',
      cache: 'default',
      redirect: 'follow',
      integrity: '',
      keepalive: false,
      reloadNavigation: false,
      historyNavigation: false,
      duplex: 'half',
      priority: 'auto',
      redirectCount: 0,
    };
  }

  function parseRequestURL(input) {
    let url;
    try {
      url = new URL(input);
    } catch (err) {
      throw new TypeError(`Failed to parse URL from ${input}`, { cause: err });
    }
    if (url.username !== '' || url.password !== '') {
      throw new TypeError('Request cannot be constructed from a URL that ' +
                          `includes credentials: ${input}`);
    }
    return url;
  }

  function normalizeMethod(method) {
    const upper = method.toUpperCase();
    return kNormalizedMethods.includes(upper) ? upper : method;
  }

  Request = class Request {
    constructor(input, init = {}) {
      requireArguments(arguments.length, 1, 'Request constructor');
      if (init !== undefined && init !== null && typeof init !== 'object' &&
          typeof init !== 'function') {
        throw new TypeError('Request constructor: init must be an object.');
      }
      init ??= {};
      let request;
      let fallbackMode = null;
      let parentSignal = null;
      const inputIsRequest = input instanceof Request && kState in input;
      if (inputIsRequest) {
        request = { ...input[kState] };
        request.headersList = new HeadersList(input[kState].headersList);
        request.urlList = [...request.urlList];
        parentSignal = input[kSignal];
      } else {
        const url = parseRequestURL(toUSVString(input));
        request = makeRequestState(url);
        fallbackMode = 'cors';
      }

      if (kRequestInitMembers.some((name) => init[name] !== undefined)) {
        if (request.mode === 'navigate') request.mode = 'same-origin';
        request.reloadNavigation = false;
        request.historyNavigation = false;
        request.referrer = 'client';
        request.referrerPolicy = '';
        request.urlList = [request.urlList[request.urlList.length - 1]];
      }

      if (init.window != null)
        throw new TypeError("Request constructor: 'window' must be null.");

      if (init.referrer !== undefined) {
        const referrer = toUSVString(init.referrer);
        if (referrer === '') {
          request.referrer = 'no-referrer';
        } else {
          let parsed;
          try {
            parsed = new URL(referrer);
          } catch (err) {
            throw new TypeError(`Referrer "${referrer}" is not a valid URL.`,
                                { cause: err });
          }
          request.referrer = parsed.href === 'about:client' ? 'client' :
            parsed;
        }
      }
      if (init.referrerPolicy !== undefined) {
        request.referrerPolicy = toEnum(init.referrerPolicy, kReferrerPolicies,
                                        'Request constructor');
      }
      let mode = init.mode !== undefined ?
        toEnum(init.mode, kRequestModes, 'Request constructor') : fallbackMode;
      if (mode === 'navigate') {
        throw new TypeError('Request constructor: invalid request mode ' +
                            'navigate.');
      }
      if (mode !== null) request.mode = mode;
      if (init.credentials !== undefined) {
        request.credentials = toEnum(init.credentials, kCredentials,
                                     'Request constructor');
      }
      if (init.cache !== undefined) {
        request.cache = toEnum(init.cache, kCacheModes, 'Request constructor');
      }
      if (request.cache === 'only-if-cached' &&
          request.mode !== 'same-origin') {
        throw new TypeError("'only-if-cached' can be set only with " +
                            "'same-origin' mode");
      }
      if (init.redirect !== undefined) {
        request.redirect = toEnum(init.redirect, kRedirectModes,
                                  'Request constructor');
      }
      if (init.integrity !== undefined) request.integrity = `${init.integrity}`;
      if (init.keepalive !== undefined) request.keepalive = !!init.keepalive;
      if (init.priority !== undefined) {
        request.priority = toEnum(init.priority, kPriorities,
                                  'Request constructor');
      }
      if (init.method !== undefined) {
        const method = toByteString(init.method, 'Request constructor');
        if (!isToken(method))
          throw new TypeError(`'${method}' is not a valid HTTP method.`);
        if (kForbiddenMethods.includes(method.toUpperCase()))
          throw new TypeError(`'${method}' HTTP method is unsupported.`);
        request.method = normalizeMethod(method);
      }
      if (init.duplex !== undefined) {
        request.duplex = toEnum(init.duplex, kDuplexModes,
                                'Request constructor');
      }

      if (init.signal != null &&
          !(init.signal instanceof AbortSignal)) {
        throw new TypeError("Failed to construct 'Request': member signal " +
                            'is not of type AbortSignal.');
      }
      if (init.signal !== undefined) parentSignal = init.signal;

      this[kState] = request;
      this[kSignal] = createAbortSignal();
      if (parentSignal !== null) followSignal(this[kSignal], parentSignal);

      const headers = makeHeaders(request.headersList, 'request');
      this[kHeaders] = headers;
      if (request.mode === 'no-cors') {
        if (!['GET', 'HEAD', 'POST'].includes(request.method)) {
          throw new TypeError(`'${request.method}' is unsupported in ` +
                              'no-cors mode.');
        }
        headers[kGuard] = 'request-no-cors';
      }
      if (init.headers !== undefined) {
        request.headersList = new HeadersList();
        headers[kHeadersList] = request.headersList;
        fillHeaders(headers, init.headers);
      }

      const inputBody = inputIsRequest ? input[kState].body : null;
      if ((init.body != null || inputBody !== null) &&
          (request.method === 'GET' || request.method === 'HEAD')) {
        throw new TypeError('Request with GET/HEAD method cannot have body.');
      }

      let initBody = null;
      if (init.body != null) {
        const extracted = extractBody(init.body);
        initBody = extracted.body;
        if (extracted.type !== null &&
            !request.headersList.contains('content-type')) {
          request.headersList.append('content-type', extracted.type);
        }
      }

      const inputOrInitBody = initBody ?? inputBody;
      if (inputOrInitBody !== null && inputOrInitBody.source === null) {
        if (initBody !== null && init.duplex === undefined) {
          throw new TypeError('RequestInit: duplex option is required when ' +
                              'sending a body.');
        }
        if (request.mode !== 'same-origin' && request.mode !== 'cors') {
          throw new TypeError('If request is made from ReadableStream, ' +
                              "mode should be 'same-origin' or 'cors'");
        }
      }

      let finalBody = inputOrInitBody;
      if (initBody === null && inputBody !== null) {
        if (isBodyUnusable(inputBody)) {
          throw new TypeError('Cannot construct a Request with a Request ' +
                              'object that has already been used.');
        }
        // The new request takes the input's body over; the input's is used.
        finalBody = makeBody(inputBody.source, inputBody.length,
                             getStream(inputBody));
        inputBody.used = true;
      }
      request.body = finalBody;
    }

    get method() {
      return requestState(this).method;
    }

    get url() {
      return requestState(this).urlList[0].href;
    }

    get headers() {
      requestState(this);
      return this[kHeaders];
    }

    get destination() {
      requestState(this);
      return '';
    }

    get referrer() {
      const { referrer } = requestState(this);
      if (referrer === 'no-referrer') return '';
      if (referrer === 'client') return 'about:client';
      return referrer.href;
    }

    get referrerPolicy() {
      return requestState(this).referrerPolicy;
    }

    get mode() {
      return requestState(this).mode;
    }

    get credentials() {
      return requestState(this).credentials;
    }

    get cache() {
      return requestState(this).cache;
    }

    get redirect() {
      return requestState(this).redirect;
    }

    get integrity() {
      return requestState(this).integrity;
    }

    get keepalive() {
      return requestState(this).keepalive;
    }

    get isReloadNavigation() {
      return requestState(this).reloadNavigation;
    }

    get isHistoryNavigation() {
      return requestState(this).historyNavigation;
    }

    get signal() {
      requestState(this);
      return this[kSignal];
    }

    get duplex() {
      return requestState(this).duplex;
    }

    clone() {
      const state = requestState(this);
      if (isBodyUnusable(state.body))
        throw new TypeError('Request.clone: Body has already been consumed.');
      const clone = cloneRequestState(state);
      const object = makeRequestObject(clone, this[kHeaders][kGuard]);
      followSignal(object[kSignal], this[kSignal]);
      return object;
    }

    [kInspect](depth, options) {
      const state = this[kState];
      return `Request ${lazyInspect()({
        method: state.method,
        url: state.urlList[0].href,
        headers: this[kHeaders],
        destination: '',
        referrer: this.referrer,
        referrerPolicy: state.referrerPolicy,
        mode: state.mode,
        credentials: state.credentials,
        cache: state.cache,
        redirect: state.redirect,
        integrity: state.integrity,
        keepalive: state.keepalive,
        isReloadNavigation: state.reloadNavigation,
        isHistoryNavigation: state.historyNavigation,
        signal: this[kSignal],
      }, options)}`;
    }
  };
  mixBody(Request);
  defineInterface(Request, 'Request', [
    'method', 'url', 'headers', 'destination', 'referrer', 'referrerPolicy',
    'mode', 'credentials', 'cache', 'redirect', 'integrity', 'keepalive',
    'isReloadNavigation', 'isHistoryNavigation', 'signal', 'duplex', 'clone',
  ]);

  function requestState(object) {
    if (typeof object !== 'object' || object === null ||
        !(kSignal in object))
      throw new TypeError('Illegal invocation');
    return object[kState];
  }

  function cloneRequestState(state) {
    return {
      ...state,
      urlList: [...state.urlList],
      headersList: new HeadersList(state.headersList),
      body: state.body === null ? null : cloneBody(state.body),
    };
  }

  function makeRequestObject(state, guard) {
    const object = Object.create(Request.prototype);
    object[kState] = state;
    object[kSignal] = createAbortSignal();
    object[kHeaders] = makeHeaders(state.headersList, guard);
    return object;
  }

  // -------------------------------------------------------------------------
  // Response
  // -------------------------------------------------------------------------

  const kNullBodyStatuses = [101, 204, 205, 304];
  const kRedirectStatuses = [301, 302, 303, 307, 308];

  function makeResponseState(init) {
    return {
      type: 'default',
      aborted: false,
      status: 200,
      statusText: '',
      urlList: [],
      headersList: new HeadersList(),
      body: null,
      error: null,
      ...init,
    };
  }

  function makeNetworkError(cause) {
    return makeResponseState({
      type: 'error',
      status: 0,
      error: cause instanceof Error ? cause :
        new Error(cause === undefined ? 'fetch failed' : `${cause}`),
    });
  }

  function responseState(object) {
    if (typeof object !== 'object' || object === null ||
        !(kState in object) || kSignal in object)
      throw new TypeError('Illegal invocation');
    return object[kState];
  }

  function initializeResponse(object, init, body) {
    const status = init.status === undefined ? 200 : +init.status;
    if (!Number.isInteger(status) || status < 200 || status > 599) {
      throw new RangeError('init["status"] must be in the range of 200 to ' +
                           '599, inclusive.');
    }
    const statusText = init.statusText === undefined ? '' :
      toByteString(init.statusText, 'Response constructor');
    if (!kReasonPhraseRegExp.test(statusText))
      throw new TypeError('Invalid statusText');
    const state = object[kState];
    state.status = status;
    state.statusText = statusText;
    if (init.headers !== undefined) fillHeaders(object[kHeaders], init.headers);
    if (body !== null) {
      if (kNullBodyStatuses.includes(status)) {
        throw new TypeError('Response constructor: Invalid response status ' +
                            `code ${status}`);
      }
      state.body = body.body;
      if (body.type !== null && !state.headersList.contains('content-type'))
        state.headersList.append('content-type', body.type);
    }
  }

  function makeResponseObject(state, guard) {
    const object = Object.create(Response.prototype);
    object[kState] = state;
    object[kHeaders] = makeHeaders(state.headersList, guard);
    return object;
  }

  Response = class Response {
    constructor(body = null, init = {}) {
      if (init !== undefined && init !== null && typeof init !== 'object' &&
          typeof init !== 'function') {
        throw new TypeError('Response constructor: init must be an object.');
      }
      init ??= {};
      this[kState] = makeResponseState();
      this[kHeaders] = makeHeaders(this[kState].headersList, 'response');
      initializeResponse(this, init, body === null ? null : extractBody(body));
    }

    static error() {
      return makeResponseObject(makeResponseState({
        type: 'error',
        status: 0,
      }), 'immutable');
    }

    static json(data, init = {}) {
      const text = JSON.stringify(data);
      if (text === undefined)
        throw new TypeError('Value is not JSON serializable');
      const object = makeResponseObject(makeResponseState(), 'response');
      initializeResponse(object, init ?? {}, {
        body: makeBody(textEncoder.encode(text), null),
        type: 'application/json',
      });
      return object;
    }

    static redirect(url, status = 302) {
      requireArguments(arguments.length, 1, 'Response.redirect');
      let parsed;
      try {
        parsed = new URL(toUSVString(url));
      } catch (err) {
        throw new TypeError(`Failed to parse URL from ${url}`, { cause: err });
      }
      status = +status;
      if (!kRedirectStatuses.includes(status))
        throw new RangeError(`Invalid status code ${status}`);
      const state = makeResponseState({ status });
      state.headersList.set('location', parsed.href);
      return makeResponseObject(state, 'immutable');
    }

    get type() {
      return responseState(this).type;
    }

    get url() {
      const { urlList } = responseState(this);
      if (urlList.length === 0) return '';
      const url = urlList[urlList.length - 1];
      return url.hash === '' ? url.href :
        url.href.slice(0, url.href.length - url.hash.length);
    }

    get redirected() {
      return responseState(this).urlList.length > 1;
    }

    get status() {
      return responseState(this).status;
    }

    get ok() {
      const { status } = responseState(this);
      return status >= 200 && status <= 299;
    }

    get statusText() {
      return responseState(this).statusText;
    }

    get headers() {
      responseState(this);
      return this[kHeaders];
    }

    clone() {
      const state = responseState(this);
      if (isBodyUnusable(state.body))
        throw new TypeError('Response.clone: Body has already been consumed.');
      return makeResponseObject({
        ...state,
        urlList: [...state.urlList],
        headersList: new HeadersList(state.headersList),
        body: state.body === null ? null : cloneBody(state.body),
      }, this[kHeaders][kGuard]);
    }

    [kInspect](depth, options) {
      const state = this[kState];
      return `Response ${lazyInspect()({
        status: state.status,
        statusText: state.statusText,
        headers: this[kHeaders],
        body: state.body === null ? null : getStream(state.body),
        bodyUsed: this.bodyUsed,
        ok: this.ok,
        redirected: this.redirected,
        type: state.type,
        url: this.url,
      }, options)}`;
    }
  };
  mixBody(Response);
  defineInterface(Response, 'Response', [
    'type', 'url', 'redirected', 'status', 'ok', 'statusText', 'headers',
    'clone',
  ]);

  // -------------------------------------------------------------------------
  // fetch
  // -------------------------------------------------------------------------

  const kBadPorts = new Set([
    0, 1, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 25, 37, 42, 43, 53, 69,
    77, 79, 87, 95, 101, 102, 103, 104, 109, 110, 111, 113, 115, 117, 119,
    123, 135, 137, 139, 143, 161, 179, 389, 427, 465, 512, 513, 514, 515,
    526, 530, 531, 532, 540, 548, 554, 556, 563, 587, 601, 636, 989, 990,
    993, 995, 1719, 1720, 1723, 2049, 3659, 4045, 4190, 5060, 5061, 6000,
    6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
  ]);
  const kDefaultPorts = { 'http:': 80, 'https:': 443 };
  const kMaxRedirects = 20;
  const kNetworkTimeout = 300000;
  // Headers that describe a request body; a redirect that drops the body
  // drops them too.
  const kRequestBodyHeaders = ['content-encoding', 'content-language',
                               'content-location', 'content-type',
                               'content-length'];

  function isHTTPScheme(url) {
    return url.protocol === 'http:' || url.protocol === 'https:';
  }

  function currentURL(request) {
    return request.urlList[request.urlList.length - 1];
  }

  function isBadPort(url) {
    if (!isHTTPScheme(url)) return false;
    const port = url.port === '' ? kDefaultPorts[url.protocol] : +url.port;
    return kBadPorts.has(port);
  }

  // The state one fetch shares between its steps: whether it was aborted
  // and how to stop the connection under way.
  class FetchController {
    constructor() {
      this.aborted = false;
      this.reason = undefined;
      this.abortConnection = null;
      this.onBodyAbort = null;
      this.bodyDone = false;
    }

    abort(reason) {
      if (this.aborted) return;
      this.aborted = true;
      this.reason = reason;
      const abortConnection = this.abortConnection;
      this.abortConnection = null;
      if (abortConnection !== null) abortConnection(reason);
    }
  }

  // ---- data: URLs --------------------------------------------------------

  const kBase64RegExp = /^[A-Za-z0-9+/]*$/;

  function percentDecode(string) {
    const input = Buffer.from(string, 'utf8');
    if (!input.includes(0x25)) return input;
    const out = Buffer.allocUnsafe(input.length);
    let length = 0;
    for (let i = 0; i < input.length; i++) {
      const byte = input[i];
      if (byte === 0x25 && i + 2 < input.length + 0 &&
          isHexDigit(input[i + 1]) && isHexDigit(input[i + 2])) {
        out[length++] = Number.parseInt(
          String.fromCharCode(input[i + 1], input[i + 2]), 16);
        i += 2;
      } else {
        out[length++] = byte;
      }
    }
    return out.subarray(0, length);
  }

  function isHexDigit(byte) {
    return (byte >= 0x30 && byte <= 0x39) || (byte >= 0x41 && byte <= 0x46) ||
           (byte >= 0x61 && byte <= 0x66);
  }

  // Base64 as the web decodes it: whitespace dropped, padding optional but
  // never wrong, nothing outside the alphabet.
  function forgivingBase64(string) {
    string = string.replace(/[\t\n\f\r ]/g, '');
    if (string.length % 4 === 0) string = string.replace(/==?$/, '');
    if (string.length % 4 === 1 || !kBase64RegExp.test(string)) return null;
    return Buffer.from(string, 'base64');
  }

  // { mimeType, body } of a data: URL, or null when it is malformed.
  function processDataURL(url) {
    let input = url.href;
    if (url.hash !== '') input = input.slice(0, input.length - url.hash.length);
    input = input.slice(5);
    const comma = input.indexOf(',');
    if (comma === -1) return null;
    let mimeType = input.slice(0, comma).replace(/^[\t\n\f\r ]+|[\t\n\f\r ]+$/g,
                                                 '');
    let body = percentDecode(input.slice(comma + 1));
    const base64 = /;[\u0020]*base64$/i.exec(mimeType);
    if (base64 !== null) {
      body = forgivingBase64(body.toString('latin1'));
      if (body === null) return null;
      mimeType = mimeType.slice(0, base64.index);
    }
    if (mimeType.startsWith(';')) mimeType = `text/plain${mimeType}`;
    const parsed = parseMimeType(mimeType);
    return {
      mimeType: parsed === null ? 'text/plain;charset=US-ASCII' :
        parsed.toString(),
      body: new Uint8Array(body.buffer, body.byteOffset, body.byteLength),
    };
  }

  // ---- schemes -----------------------------------------------------------

  function schemeFetch(request, controller) {
    const url = currentURL(request);
    switch (url.protocol) {
      case 'about:':
        return makeNetworkError('about scheme is not supported');
      case 'blob:': {
        if (url.search !== '') {
          return makeNetworkError(
            'NetworkError when attempting to fetch resource.');
        }
        const blob = resolveObjectURL(url.href);
        if (request.method !== 'GET' || blob === undefined)
          return makeNetworkError('invalid method');
        const response = makeResponseState({
          statusText: 'OK',
          urlList: [...request.urlList],
          body: makeBody(blob, blob.size),
        });
        response.headersList.set('content-length', `${blob.size}`);
        response.headersList.set('content-type', blob.type);
        return response;
      }
      case 'data:': {
        const processed = processDataURL(url);
        if (processed === null)
          return makeNetworkError('failed to fetch the data URL');
        const response = makeResponseState({
          statusText: 'OK',
          urlList: [...request.urlList],
          body: makeBody(processed.body, processed.body.byteLength),
        });
        response.headersList.set('content-type', processed.mimeType);
        return response;
      }
      case 'file:':
        return makeNetworkError('not implemented... yet...');
      case 'http:':
      case 'https:':
        return httpFetch(request, controller);
      default:
        return makeNetworkError('unknown scheme');
    }
  }

  async function mainFetch(request, controller) {
    if (isBadPort(currentURL(request))) return makeNetworkError('bad port');
    try {
      return await schemeFetch(request, controller);
    } catch (err) {
      return makeNetworkError(err);
    }
  }

  // ---- HTTP --------------------------------------------------------------

  async function httpFetch(request, controller) {
    const response = await httpNetworkOrCacheFetch(request, controller);
    if (response.type === 'error' ||
        !kRedirectStatuses.includes(response.status) ||
        !response.headersList.contains('location') ||
        request.redirect === 'manual') {
      // A redirect that is not followed is handed out as it came, headers
      // and all: there is no page to hide it from.
      return response;
    }
    if (request.redirect === 'error') {
      discardBody(response);
      return makeNetworkError('unexpected redirect');
    }
    return httpRedirectFetch(request, response, controller);
  }

  // A response left behind by a redirect is read to its end, so its
  // connection can serve the next request.
  function discardBody(response) {
    const body = response.body;
    if (body === null || body.stream === null) return;
    const reader = body.stream.getReader();
    const pump = () => reader.read().then(
      ({ done }) => { if (!done) return pump(); }, () => {});
    pump();
  }

  function httpRedirectFetch(request, response, controller) {
    const location = response.headersList.get('location');
    let locationURL;
    try {
      locationURL = new URL(location, currentURL(request));
    } catch (err) {
      discardBody(response);
      return makeNetworkError(err);
    }
    if (locationURL.hash === '' && currentURL(request).hash !== '')
      locationURL.hash = currentURL(request).hash;
    discardBody(response);
    if (!isHTTPScheme(locationURL))
      return makeNetworkError('URL scheme must be a HTTP(S) scheme');
    if (request.redirectCount === kMaxRedirects)
      return makeNetworkError('redirect count exceeded');
    request.redirectCount++;
    if (locationURL.username !== '' || locationURL.password !== '') {
      return makeNetworkError('cross origin not allowed for request mode ' +
                              '"cors"');
    }
    const status = response.status;
    if (status !== 303 && request.body !== null &&
        request.body.source === null) {
      return makeNetworkError('a request with a stream body cannot follow ' +
                              'a redirect');
    }
    if (((status === 301 || status === 302) && request.method === 'POST') ||
        (status === 303 && request.method !== 'GET' &&
         request.method !== 'HEAD')) {
      request.method = 'GET';
      request.body = null;
      for (const name of kRequestBodyHeaders) request.headersList.delete(name);
    }
    if (currentURL(request).origin !== locationURL.origin) {
      request.headersList.delete('authorization');
      request.headersList.delete('proxy-authorization');
      request.headersList.delete('cookie');
      request.headersList.delete('host');
    }
    if (request.body !== null) {
      const source = request.body.source;
      request.body = isBlob(source) || source?.parts !== undefined ?
        makeBody(source, request.body.length) :
        makeBody(isUint8Array(source) ? source : source, request.body.length);
    }
    request.urlList.push(locationURL);
    return mainFetch(request, controller);
  }

  function httpNetworkOrCacheFetch(request, controller) {
    const headers = request.headersList;
    const body = request.body;
    const length = body === null ? null : bodyLength(body);
    if (body === null && (request.method === 'POST' ||
                          request.method === 'PUT')) {
      headers.set('content-length', '0');
    } else if (length !== null) {
      headers.set('content-length', `${length}`);
    }
    if (request.referrer instanceof URL && !headers.contains('referer'))
      headers.set('referer', request.referrer.href);
    if (!headers.contains('accept')) headers.set('accept', '*/*');
    if (!headers.contains('accept-language'))
      headers.set('accept-language', '*');
    if (!headers.contains('user-agent')) headers.set('user-agent', 'tolva');

    let cache = request.cache;
    if (cache === 'default' &&
        ['if-modified-since', 'if-none-match', 'if-unmodified-since',
         'if-match', 'if-range'].some((name) => headers.contains(name))) {
      cache = 'no-store';
    }
    if (cache === 'no-cache' && !headers.contains('cache-control'))
      headers.set('cache-control', 'max-age=0');
    if (cache === 'no-store' || cache === 'reload') {
      if (!headers.contains('pragma')) headers.set('pragma', 'no-cache');
      if (!headers.contains('cache-control'))
        headers.set('cache-control', 'no-cache');
    }
    if (headers.contains('range')) {
      headers.set('accept-encoding', 'identity');
    } else if (!headers.contains('accept-encoding')) {
      headers.set('accept-encoding',
                  currentURL(request).protocol === 'https:' ?
                    'br, gzip, deflate' : 'gzip, deflate');
    }
    return httpNetworkFetch(request, controller);
  }

  // Bytes the dispatcher takes as they are; anything else goes as an async
  // iterable over its stream.
  function dispatchBody(body) {
    if (body === null) return null;
    const source = body.source;
    if (body.stream === null && (typeof source === 'string' ||
                                 isUint8Array(source))) {
      const bytes = bytesOf(source);
      return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    }
    return streamChunks(getStream(body));
  }

  async function* streamChunks(stream) {
    const reader = stream.getReader();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      if (!isUint8Array(value))
        throw new TypeError('Received non-Uint8Array chunk');
      yield Buffer.from(value.buffer, value.byteOffset, value.byteLength);
    }
  }

  function headerString(value) {
    return typeof value === 'string' ? value : value.toString('latin1');
  }

  // The decoders that undo the response's content codings (last applied,
  // first undone), or null when the body is left as it came.
  function decodersFor(codings) {
    zlib ??= require('zlib');
    const decoders = [];
    for (let i = codings.length - 1; i >= 0; i--) {
      const coding = codings[i];
      if (coding === 'gzip' || coding === 'x-gzip') {
        decoders.push(zlib.createGunzip({
          flush: zlib.constants.Z_SYNC_FLUSH,
          finishFlush: zlib.constants.Z_SYNC_FLUSH,
        }));
      } else if (coding === 'deflate' || coding === 'x-deflate') {
        decoders.push(new InflateAny());
      } else if (coding === 'br') {
        decoders.push(zlib.createBrotliDecompress({
          flush: zlib.constants.BROTLI_OPERATION_FLUSH,
          finishFlush: zlib.constants.BROTLI_OPERATION_FLUSH,
        }));
      } else {
        return null;
      }
    }
    return decoders;
  }

  let InflateAny;
  {
    // "deflate" is zlib-wrapped by the standard, yet some servers send raw
    // deflate: the first byte tells them apart.
    const { Transform } = require('stream');
    InflateAny = class InflateAny extends Transform {
      constructor() {
        super();
        this.inflate = null;
      }

      _transform(chunk, encoding, callback) {
        if (this.inflate === null) {
          zlib ??= require('zlib');
          const options = {
            flush: zlib.constants.Z_SYNC_FLUSH,
            finishFlush: zlib.constants.Z_SYNC_FLUSH,
          };
          this.inflate = (chunk[0] & 0x0F) === 0x08 ?
            zlib.createInflate(options) : zlib.createInflateRaw(options);
          this.inflate.on('data', (data) => this.push(data));
          this.inflate.on('error', (err) => this.destroy(err));
        }
        if (this.inflate.write(chunk)) callback();
        else this.inflate.once('drain', callback);
      }

      _flush(callback) {
        if (this.inflate === null) return callback();
        this.inflate.once('end', callback);
        this.inflate.end();
      }
    };
  }

  function contentCodings(headersList) {
    const value = headersList.get('content-encoding');
    if (value === null) return [];
    return value.toLowerCase().split(',').map((coding) => coding.trim())
      .filter((coding) => coding !== '');
  }

  function httpNetworkFetch(request, controller) {
    const url = currentURL(request);
    const dispatcher = globalThis[kDispatcherSymbol];
    if (dispatcher == null || typeof dispatcher.dispatch !== 'function')
      return makeNetworkError('no global dispatcher');

    return new Promise((resolve) => {
      let settled = false;
      let resumeDispatcher = null;
      let paused = false;
      // The response body: chunks go to the decoders' head when the body is
      // decoded, else straight to the stream.
      let streamController = null;
      let decoderHead = null;
      let finished = false;
      let willFollow = false;

      // The decoders' tail, when it was paused for a full stream.
      let decodedPaused = null;

      function resumeReading() {
        if (decodedPaused !== null) {
          const tail = decodedPaused;
          decodedPaused = null;
          tail.resume();
        }
        if (!paused || resumeDispatcher === null) return;
        paused = false;
        resumeDispatcher();
      }

      let abortThis = null;
      function forgetConnection() {
        if (controller.abortConnection === abortThis)
          controller.abortConnection = null;
      }

      function endBody() {
        finished = true;
        if (!willFollow) controller.bodyDone = true;
      }

      function failBody(err) {
        if (finished) return;
        endBody();
        if (decoderHead !== null) decoderHead.destroy();
        try {
          streamController?.error(err);
        } catch {
          // Closed already.
        }
      }

      // Only the last hop of a redirect chain has a body the caller reads.
      controller.onBodyAbort = failBody;

      const handler = {
        onConnect(abort) {
          if (controller.aborted) {
            abort(controller.reason);
            return;
          }
          abortThis = abort;
          controller.abortConnection = abort;
        },

        onHeaders(status, rawHeaders, resume, statusText) {
          if (status < 200) return true;
          resumeDispatcher = resume;
          const headersList = new HeadersList();
          for (let i = 0; i + 1 < rawHeaders.length; i += 2) {
            headersList.append(headerString(rawHeaders[i]),
                               headerString(rawHeaders[i + 1]));
          }
          willFollow = kRedirectStatuses.includes(status) &&
            request.redirect === 'follow' && headersList.contains('location');
          const hasBody = !kNullBodyStatuses.includes(status) &&
            request.method !== 'HEAD' && request.method !== 'CONNECT';
          let stream = null;
          if (hasBody) {
            stream = new ReadableStream({
              start(c) {
                streamController = c;
              },
              pull() {
                resumeReading();
              },
              cancel(reason) {
                endBody();
                if (decoderHead !== null) decoderHead.destroy();
                controller.abort(reason);
              },
            }, {
              highWaterMark: 65536,
              size: (chunk) => chunk.byteLength,
            });
            const decoders = willFollow ? [] :
              decodersFor(contentCodings(headersList)) ?? [];
            if (decoders.length > 0) pipeDecoders(decoders);
          }
          settled = true;
          resolve(makeResponseState({
            type: 'basic',
            status,
            statusText: statusText ?? '',
            urlList: [...request.urlList],
            headersList,
            body: stream === null ? null : makeBody(null, null, stream),
          }));
          return stream === null || streamController.desiredSize > 0;
        },

        onData(chunk) {
          if (finished || streamController === null) return true;
          if (decoderHead !== null) {
            if (decoderHead.write(chunk)) return true;
            paused = true;
            return false;
          }
          streamController.enqueue(new Uint8Array(
            chunk.buffer, chunk.byteOffset, chunk.byteLength));
          if (streamController.desiredSize > 0) return true;
          paused = true;
          return false;
        },

        onComplete() {
          forgetConnection();
          if (finished || streamController === null) return;
          if (decoderHead !== null) {
            decoderHead.end();
            return;
          }
          endBody();
          streamController.close();
        },

        onError(err) {
          forgetConnection();
          if (!settled) {
            settled = true;
            resolve(makeNetworkError(controller.aborted ? controller.reason :
              err));
            return;
          }
          failBody(controller.aborted ? controller.reason : err);
        },

        onUpgrade() {
          this.onError(new Error('unexpected upgrade'));
        },
      };

      // Decoders chained one into the next; the last feeds the stream and
      // is paused while the stream is full, which back-pressures the chain
      // and, through `write`, the dispatcher.
      function pipeDecoders(decoders) {
        for (let i = 0; i + 1 < decoders.length; i++)
          decoders[i].pipe(decoders[i + 1]);
        decoderHead = decoders[0];
        const tail = decoders[decoders.length - 1];
        decoderHead.on('drain', resumeReading);
        const onError = (err) => failBody(new TypeError(
          'The response body could not be decoded', { cause: err }));
        for (const decoder of decoders) decoder.on('error', onError);
        tail.on('data', (data) => {
          if (finished) return;
          streamController.enqueue(new Uint8Array(
            data.buffer, data.byteOffset, data.byteLength));
          if (streamController.desiredSize <= 0) {
            tail.pause();
            decodedPaused = tail;
          }
        });
        tail.on('end', () => {
          if (finished) return;
          endBody();
          streamController.close();
        });
      }
      try {
        dispatcher.dispatch({
          origin: url.origin,
          path: url.pathname + url.search,
          method: request.method,
          body: dispatchBody(request.body),
          headers: request.headersList.flatten(),
          maxRedirections: 0,
          bodyTimeout: kNetworkTimeout,
          headersTimeout: kNetworkTimeout,
          upgrade: request.mode === 'websocket' ? 'websocket' : undefined,
        }, handler);
      } catch (err) {
        if (!settled) {
          settled = true;
          resolve(makeNetworkError(err));
        }
      }
    });
  }

  function fetchImpl(input, init) {
    return new Promise((resolve, reject) => {
      let requestObject;
      try {
        requestObject = new Request(input, init);
      } catch (err) {
        reject(err);
        return;
      }
      const request = requestObject[kState];
      const signal = requestObject[kSignal];
      if (signal.aborted) {
        reject(signal.reason);
        abortBodies(request, null, signal.reason);
        return;
      }
      const controller = new FetchController();
      let responseObject = null;
      // The listener stays on the request's own signal, which lives only
      // as long as the request: an abort after the body ended does nothing.
      signal.addEventListener('abort', () => {
        if (controller.bodyDone) return;
        const pending = responseObject === null;
        controller.abort(signal.reason);
        controller.onBodyAbort?.(signal.reason);
        if (pending) reject(signal.reason);
        abortBodies(request, responseObject, signal.reason);
      }, { once: true });

      // The fetch works on its own copy of the request, so that redirects
      // do not show through the Request object.
      mainFetch(cloneFetchRequest(request), controller).then((response) => {
        if (controller.aborted) return;
        if (response.type === 'error') {
          controller.bodyDone = true;
          reject(new TypeError('fetch failed', { cause: response.error }));
          return;
        }
        if (response.body === null) controller.bodyDone = true;
        responseObject = makeResponseObject(response, 'immutable');
        resolve(responseObject);
      });
    });
  }

  // The request as the fetch sees it: the body is shared (it is read once,
  // by the network), everything else is its own.
  function cloneFetchRequest(request) {
    return {
      ...request,
      urlList: [...request.urlList],
      headersList: new HeadersList(request.headersList),
    };
  }

  // An abort cancels the request body still to be sent and errors the
  // response body still to be read.
  function abortBodies(request, responseObject, reason) {
    const requestBody = request.body;
    if (requestBody !== null && requestBody.stream !== null &&
        !requestBody.stream.locked) {
      requestBody.stream.cancel(reason).catch(() => {});
    }
    if (responseObject === null) return;
    const body = responseObject[kState].body;
    if (body !== null && body.stream !== null) {
      try {
        body.stream[kStreamState].controller.error(reason);
      } catch {
        // The stream is closed or errored already.
      }
    }
  }

  fetch = async function fetch(input, init = undefined) {
    requireArguments(arguments.length, 1, 'fetch');
    try {
      return await fetchImpl(input, init);
    } catch (err) {
      // The failure was made on a later tick; give it the caller's stack.
      if (typeof err === 'object' && err !== null &&
          Object.isExtensible(err)) {
        Error.captureStackTrace(err, fetch);
      }
      throw err;
    }
  };
}

module.exports = { fetch, FormData, Headers, Response, Request };
