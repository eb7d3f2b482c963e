'use strict';

// Settings, options and header lists of the http2 binding in their script
// forms, and the errors made from nghttp2 codes.

const {
  ArrayIsArray,
  ArrayPrototypeIncludes,
  Error,
  MathMax,
  Number,
  NumberIsInteger,
  ObjectCreate,
  ObjectKeys,
  SafeSet,
  String,
  StringPrototypeIncludes,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const binding = internalBinding('http2');
const {
  codes: {
    ERR_HTTP2_HEADER_SINGLE_VALUE,
    ERR_HTTP2_INVALID_CONNECTION_HEADERS,
    ERR_HTTP2_INVALID_PSEUDOHEADER,
    ERR_HTTP2_INVALID_SETTING_VALUE,
    ERR_HTTP2_INVALID_HEADER_VALUE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_HTTP_TOKEN,
    ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH,
  },
  addCodeToName,
  hideStackFrames,
} = require('internal/errors');

const kSensitiveHeaders = Symbol('vornjs.http2.sensitiveHeaders');
const kSocket = Symbol('socket');
const kProxySocket = Symbol('proxySocket');
const kRequest = Symbol('request');

const {
  NGHTTP2_SESSION_CLIENT,
  NGHTTP2_SESSION_SERVER,
  HTTP2_HEADER_STATUS, HTTP2_HEADER_METHOD, HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_SCHEME, HTTP2_HEADER_PATH, HTTP2_HEADER_PROTOCOL,
} = binding.constants;

const kValidPseudoHeaders = new SafeSet([
  HTTP2_HEADER_STATUS, HTTP2_HEADER_METHOD, HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_SCHEME, HTTP2_HEADER_PATH, HTTP2_HEADER_PROTOCOL,
]);

const kSingleValueHeaders = new SafeSet([
  ...kValidPseudoHeaders,
  'access-control-allow-credentials', 'access-control-max-age',
  'access-control-request-method', 'age', 'authorization',
  'content-encoding', 'content-language', 'content-length',
  'content-location', 'content-md5', 'content-range', 'content-type', 'date',
  'dnt', 'etag', 'expires', 'from', 'host', 'if-match', 'if-modified-since',
  'if-none-match', 'if-range', 'if-unmodified-since', 'last-modified',
  'location', 'max-forwards', 'proxy-authorization', 'range', 'referer',
  'retry-after', 'tk', 'upgrade-insecure-requests', 'user-agent',
  'x-content-type-options',
]);

const kNoPayloadMethods = new SafeSet(['DELETE', 'GET', 'HEAD']);

const kConnectionHeaders = new SafeSet([
  'connection', 'upgrade', 'http2-settings', 'keep-alive',
  'proxy-connection', 'transfer-encoding',
]);

// Indices of settingsBuffer and optionsBuffer (the binding's layout).
const IDX_SETTINGS_HEADER_TABLE_SIZE = 0;
const IDX_SETTINGS_ENABLE_PUSH = 1;
const IDX_SETTINGS_INITIAL_WINDOW_SIZE = 2;
const IDX_SETTINGS_MAX_FRAME_SIZE = 3;
const IDX_SETTINGS_MAX_CONCURRENT_STREAMS = 4;
const IDX_SETTINGS_MAX_HEADER_LIST_SIZE = 5;
const IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL = 6;
const IDX_SETTINGS_FLAGS = 7;

const IDX_OPTIONS_FLAGS = 10;
const kOptionNames = [
  'maxDeflateDynamicTableSize', 'maxReservedRemoteStreams',
  'maxSendHeaderBlockLength', 'peerMaxConcurrentStreams', 'paddingStrategy',
  'maxHeaderListPairs', 'maxOutstandingPings', 'maxOutstandingSettings',
  'maxSessionMemory', 'maxSettings',
];
// The last three are counts of at least one.
const kOptionAtLeastOne = new SafeSet([
  'maxOutstandingPings', 'maxOutstandingSettings', 'maxSessionMemory',
  'maxSettings',
]);

const kMaxInt = 2 ** 32 - 1;
const kMaxFrameSize = 2 ** 24 - 1;

function getDefaultSettings() {
  const buf = binding.settingsBuffer;
  buf[IDX_SETTINGS_FLAGS] = 0;
  binding.refreshDefaultSettings();
  const flags = buf[IDX_SETTINGS_FLAGS];
  const out = {};
  if (flags & (1 << IDX_SETTINGS_HEADER_TABLE_SIZE))
    out.headerTableSize = buf[IDX_SETTINGS_HEADER_TABLE_SIZE];
  if (flags & (1 << IDX_SETTINGS_ENABLE_PUSH))
    out.enablePush = buf[IDX_SETTINGS_ENABLE_PUSH] === 1;
  if (flags & (1 << IDX_SETTINGS_INITIAL_WINDOW_SIZE))
    out.initialWindowSize = buf[IDX_SETTINGS_INITIAL_WINDOW_SIZE];
  if (flags & (1 << IDX_SETTINGS_MAX_FRAME_SIZE))
    out.maxFrameSize = buf[IDX_SETTINGS_MAX_FRAME_SIZE];
  if (flags & (1 << IDX_SETTINGS_MAX_CONCURRENT_STREAMS))
    out.maxConcurrentStreams = buf[IDX_SETTINGS_MAX_CONCURRENT_STREAMS];
  if (flags & (1 << IDX_SETTINGS_MAX_HEADER_LIST_SIZE)) {
    out.maxHeaderListSize = out.maxHeaderSize =
      buf[IDX_SETTINGS_MAX_HEADER_LIST_SIZE];
  }
  if (flags & (1 << IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL))
    out.enableConnectProtocol = buf[IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL] === 1;
  return out;
}

// Reads the handle's local or remote settings through settingsBuffer.
function getSettings(handle, remote) {
  if (remote) handle.remoteSettings();
  else handle.localSettings();
  const buf = binding.settingsBuffer;
  return {
    headerTableSize: buf[IDX_SETTINGS_HEADER_TABLE_SIZE],
    enablePush: !!buf[IDX_SETTINGS_ENABLE_PUSH],
    initialWindowSize: buf[IDX_SETTINGS_INITIAL_WINDOW_SIZE],
    maxFrameSize: buf[IDX_SETTINGS_MAX_FRAME_SIZE],
    maxConcurrentStreams: buf[IDX_SETTINGS_MAX_CONCURRENT_STREAMS],
    maxHeaderListSize: buf[IDX_SETTINGS_MAX_HEADER_LIST_SIZE],
    maxHeaderSize: buf[IDX_SETTINGS_MAX_HEADER_LIST_SIZE],
    enableConnectProtocol: !!buf[IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL],
  };
}

function updateSettingsBuffer(settings) {
  const buf = binding.settingsBuffer;
  let flags = 0;
  const set = (index, value) => {
    buf[index] = value;
    flags |= 1 << index;
  };
  if (typeof settings.headerTableSize === 'number')
    set(IDX_SETTINGS_HEADER_TABLE_SIZE, settings.headerTableSize);
  if (typeof settings.maxConcurrentStreams === 'number')
    set(IDX_SETTINGS_MAX_CONCURRENT_STREAMS, settings.maxConcurrentStreams);
  if (typeof settings.initialWindowSize === 'number')
    set(IDX_SETTINGS_INITIAL_WINDOW_SIZE, settings.initialWindowSize);
  if (typeof settings.maxFrameSize === 'number')
    set(IDX_SETTINGS_MAX_FRAME_SIZE, settings.maxFrameSize);
  if (typeof settings.maxHeaderListSize === 'number' ||
      typeof settings.maxHeaderSize === 'number') {
    if (typeof settings.maxHeaderListSize === 'number' &&
        typeof settings.maxHeaderSize === 'number' &&
        settings.maxHeaderListSize !== settings.maxHeaderSize) {
      process.emitWarning(
        'settings.maxHeaderSize overwrite settings.maxHeaderListSize');
    }
    set(IDX_SETTINGS_MAX_HEADER_LIST_SIZE,
        typeof settings.maxHeaderSize === 'number' ?
          settings.maxHeaderSize : settings.maxHeaderListSize);
  }
  if (typeof settings.enablePush === 'boolean')
    set(IDX_SETTINGS_ENABLE_PUSH, settings.enablePush ? 1 : 0);
  if (typeof settings.enableConnectProtocol === 'boolean')
    set(IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL,
        settings.enableConnectProtocol ? 1 : 0);
  buf[IDX_SETTINGS_FLAGS] = flags;
}

function updateOptionsBuffer(options) {
  const buf = binding.optionsBuffer;
  let flags = 0;
  for (let i = 0; i < kOptionNames.length; i++) {
    const name = kOptionNames[i];
    const value = options[name];
    if (typeof value === 'number') {
      buf[i] = kOptionAtLeastOne.has(name) ? MathMax(1, value) : value;
      flags |= 1 << i;
    }
  }
  buf[IDX_OPTIONS_FLAGS] = flags;
}

const kSettingRanges = [
  ['headerTableSize', 0, kMaxInt],
  ['initialWindowSize', 0, kMaxInt],
  ['maxFrameSize', 16384, kMaxFrameSize],
  ['maxConcurrentStreams', 0, kMaxInt],
  ['maxHeaderListSize', 0, kMaxInt],
  ['maxHeaderSize', 0, kMaxInt],
];

const validateSettings = hideStackFrames((settings) => {
  if (settings === undefined) return;
  for (const [name, min, max] of kSettingRanges) {
    const value = settings[name];
    if (value === undefined) continue;
    if (typeof value !== 'number' || !NumberIsInteger(value) ||
        value < min || value > max) {
      const err = new ERR_HTTP2_INVALID_SETTING_VALUE.RangeError(name, value,
                                                                 min, max);
      throw err;
    }
  }
  for (const name of ['enablePush', 'enableConnectProtocol']) {
    const value = settings[name];
    if (value !== undefined && typeof value !== 'boolean')
      throw new ERR_HTTP2_INVALID_SETTING_VALUE(name, value);
  }
});

function getPackedSettings(settings = getDefaultSettings()) {
  if (settings === null || typeof settings !== 'object')
    throw new ERR_INVALID_ARG_TYPE('settings', 'Object', settings);
  validateSettings(settings);
  updateSettingsBuffer(settings);
  return binding.packSettings();
}

function getUnpackedSettings(buf, options = {}) {
  if (buf == null || typeof buf !== 'object' || typeof buf.length !== 'number' ||
      typeof buf.byteLength !== 'number') {
    throw new ERR_INVALID_ARG_TYPE('buf',
                                   ['Buffer', 'TypedArray', 'DataView'], buf);
  }
  if (buf.length % 6 !== 0)
    throw new ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH();
  const view = new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
  const settings = {};
  for (let offset = 0; offset + 6 <= view.length; offset += 6) {
    const id = (view[offset] << 8) | view[offset + 1];
    const value = ((view[offset + 2] << 24) >>> 0) + (view[offset + 3] << 16) +
                  (view[offset + 4] << 8) + view[offset + 5];
    switch (id) {
      case 1: settings.headerTableSize = value; break;
      case 2: settings.enablePush = value !== 0; break;
      case 3: settings.maxConcurrentStreams = value; break;
      case 4: settings.initialWindowSize = value; break;
      case 5: settings.maxFrameSize = value; break;
      case 6:
        settings.maxHeaderListSize = settings.maxHeaderSize = value;
        break;
      case 8: settings.enableConnectProtocol = value !== 0; break;
    }
  }
  if (options != null && options.validate)
    validateSettings(settings);
  return settings;
}

// The default pseudo-header check: any of the six valid ones.
function assertValidPseudoHeader(key) {
  if (!kValidPseudoHeaders.has(key))
    throw new ERR_HTTP2_INVALID_PSEUDOHEADER(key);
}

function assertValidPseudoHeaderResponse(key) {
  if (key !== ':status')
    throw new ERR_HTTP2_INVALID_PSEUDOHEADER(key);
}

function assertValidPseudoHeaderTrailer(key) {
  throw new ERR_HTTP2_INVALID_PSEUDOHEADER(key);
}

// A NUL would end a name or value early in the packed text, and the native
// unpacking would then see more entries than the count.
function checkNoNul(name, value) {
  if (StringPrototypeIncludes(name, '\0'))
    throw new ERR_INVALID_HTTP_TOKEN('Header name', name);
  if (StringPrototypeIncludes(value, '\0'))
    throw new ERR_HTTP2_INVALID_HEADER_VALUE(value, name);
}

function mapToHeaders(map, assertValuePseudoHeader = assertValidPseudoHeader) {
  let pseudo = '';
  let rest = '';
  let count = 0;
  const keys = ObjectKeys(map);
  // Plain records rather than sets: this runs for every header block sent,
  // and making two sets each time cost more than the lookups.
  const singles = { __proto__: null };
  let sensitive = map[kSensitiveHeaders];
  if (ArrayIsArray(sensitive)) {
    const names = { __proto__: null };
    for (let i = 0; i < sensitive.length; i++)
      names[StringPrototypeToLowerCase(String(sensitive[i]))] = true;
    sensitive = names;
  } else {
    sensitive = null;
  }
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    let value = map[key];
    if (value === undefined || key === '') continue;
    const name = StringPrototypeToLowerCase(key);
    const isSingle = kSingleValueHeaders.has(name);
    let isArray = ArrayIsArray(value);
    if (isArray) {
      if (value.length === 0) continue;
      if (value.length === 1) {
        value = String(value[0]);
        isArray = false;
      } else if (isSingle) {
        throw new ERR_HTTP2_HEADER_SINGLE_VALUE(name);
      }
    }
    if (isSingle) {
      if (singles[name] === true) throw new ERR_HTTP2_HEADER_SINGLE_VALUE(name);
      singles[name] = true;
    }
    const flags = sensitive !== null && sensitive[name] === true ? '\x01' : '\x00';
    if (name[0] === ':') {
      assertValuePseudoHeader(name);
      const v = String(value);
      checkNoNul(name, v);
      pseudo += `${name}\0${v}\0${flags}`;
      count++;
      continue;
    }
    if (StringPrototypeIncludes(name, ' '))
      throw new ERR_INVALID_HTTP_TOKEN('Header name', name);
    if (isIllegalConnectionSpecificHeader(name, value))
      throw new ERR_HTTP2_INVALID_CONNECTION_HEADERS(name);
    if (isArray) {
      for (let j = 0; j < value.length; j++) {
        const v = String(value[j]);
        checkNoNul(name, v);
        rest += `${name}\0${v}\0${flags}`;
        count++;
      }
    } else {
      const v = String(value);
      checkNoNul(name, v);
      rest += `${name}\0${v}\0${flags}`;
      count++;
    }
  }
  return [pseudo + rest, count];
}

function isIllegalConnectionSpecificHeader(name, value) {
  if (kConnectionHeaders.has(name)) return true;
  if (name === 'te') return String(value) !== 'trailers';
  return false;
}

function toHeaderObject(headers, sensitiveHeaders) {
  const obj = ObjectCreate(null);
  for (let n = 0; n < headers.length; n += 2) {
    const name = headers[n];
    let value = headers[n + 1];
    if (name === HTTP2_HEADER_STATUS) value |= 0;
    const existing = obj[name];
    if (existing === undefined) {
      obj[name] = name === 'set-cookie' ? [value] : value;
    } else if (!kSingleValueHeaders.has(name)) {
      switch (name) {
        case 'cookie':
          obj[name] = `${existing}; ${value}`;
          break;
        case 'set-cookie':
          existing.push(value);
          break;
        default:
          obj[name] = `${existing}, ${value}`;
      }
    }
  }
  obj[kSensitiveHeaders] = sensitiveHeaders;
  return obj;
}

function getAuthority(headers) {
  if (headers[HTTP2_HEADER_AUTHORITY] !== undefined)
    return headers[HTTP2_HEADER_AUTHORITY];
  if (headers.host !== undefined) return headers.host;
}

class NghttpError extends Error {
  constructor(integerCode, customErrorCode) {
    super(customErrorCode ?
      getMessage(customErrorCode) : binding.nghttp2ErrorString(integerCode));
    this.code = customErrorCode || 'ERR_HTTP2_ERROR';
    this.errno = integerCode;
  }

  get ['constructor']() {
    return NghttpError;
  }

  toString() {
    return `${this.name} [${this.code}]: ${this.message}`;
  }
}
NghttpError.prototype.name = 'Error';

function getMessage(code) {
  const { messages } = require('internal/errors');
  const msg = messages && messages.get(code);
  return typeof msg === 'string' ? msg : code;
}

function sessionName(type) {
  switch (type) {
    case NGHTTP2_SESSION_CLIENT: return 'client';
    case NGHTTP2_SESSION_SERVER: return 'server';
    default: return '<invalid>';
  }
}

module.exports = {
  assertValidPseudoHeader,
  assertValidPseudoHeaderResponse,
  assertValidPseudoHeaderTrailer,
  getAuthority,
  getDefaultSettings,
  getPackedSettings,
  getSettings,
  getUnpackedSettings,
  isIllegalConnectionSpecificHeader,
  kNoPayloadMethods,
  kProxySocket,
  kRequest,
  kSensitiveHeaders,
  kSingleValueHeaders,
  kSocket,
  kValidPseudoHeaders,
  mapToHeaders,
  NghttpError,
  sessionName,
  toHeaderObject,
  updateOptionsBuffer,
  updateSettingsBuffer,
  validateSettings,
};
