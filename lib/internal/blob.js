'use strict';

const {
  ArrayBufferPrototypeSlice,
  ArrayFrom,
  MathMax,
  MathMin,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  RegExpPrototypeSymbolReplace,
  StringPrototypeSplit,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolIterator,
  SymbolToStringTag,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  TypedArrayPrototypeSet,
  Uint8Array,
} = primordials;

const {
  kClone,
  kDeserialize,
  createTransferable,
  markTransferable,
} = require('internal/worker/js_transferable');

const {
  createBlob: createBlobHandle,
  FixedSizeBlobCopyJob,
  getDataObject,
} = internalBinding('blob');
const { encodeUtf8String } = internalBinding('buffer');

const {
  isAnyArrayBuffer,
  isArrayBufferView,
} = require('internal/util/types');
const {
  createDeferredPromise,
  customInspectSymbol: kInspect,
  kEnumerableProperty,
  lazyDOMException,
} = require('internal/util');
const {
  codes: {
    ERR_BUFFER_TOO_LARGE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');
const { validateDictionary } = require('internal/validators');

const kHandle = Symbol('kHandle');
// A slice not yet cut natively: [the handle it comes from, its start].
const kPendingSlice = Symbol('kPendingSlice');
const kType = Symbol('kType');
const kLength = Symbol('kLength');
const kPendingRead = Symbol('kPendingRead');

// The largest Blob the binding takes: its length travels as a uint32.
const kMaxLength = 0xFFFFFFFF;
// stream() hands the bytes out in chunks of at most this many.
const kMaxChunkSize = 65536;
// and reads them from the Blob this many at a time.
const kReadWindowSize = 16 * kMaxChunkSize;

let EOL;
let TextDecoder;
let ReadableStream;
let URL;
let utilInspect;

function lazyInspect() {
  utilInspect ??= require('internal/util/inspect');
  return utilInspect;
}

function isBlob(object) {
  return object?.[kLength] !== undefined;
}

// Slices are cut natively only when their bytes are wanted: a native Blob
// costs far more to make and collect than the window it describes.
function getHandle(blob) {
  let handle = blob[kHandle];
  if (handle === undefined) {
    const { 0: source, 1: start } = blob[kPendingSlice];
    handle = source.slice(start, start + blob[kLength]);
    blob[kHandle] = handle;
    blob[kPendingSlice] = undefined;
  }
  return handle;
}

// A fresh view over a private copy of `length` bytes of `buffer` from
// `offset`: the binding takes its buffer over.
function copyBytes(buffer, offset, length) {
  const copy = new Uint8Array(length);
  if (length > 0)
    TypedArrayPrototypeSet(copy, new Uint8Array(buffer, offset, length));
  return copy;
}

// One part as [length, what the binding gets for it].
function getSource(source, endings) {
  if (isBlob(source))
    return [source[kLength], getHandle(source)];
  if (isAnyArrayBuffer(source))
    return [source.byteLength, copyBytes(source, 0, source.byteLength)];
  if (isArrayBufferView(source)) {
    // A DataView has no typed-array accessors; its own getters answer.
    const buffer = source.buffer;
    const offset = source.byteOffset;
    const length = source.byteLength;
    return [length, copyBytes(buffer, offset, length)];
  }
  source = `${source}`;
  if (endings === 'native') {
    EOL ??= require('os').EOL;
    source = RegExpPrototypeSymbolReplace(/\n|\r\n/g, source, EOL);
  }
  let bytes = encodeUtf8String(source);
  if (TypedArrayPrototypeGetByteOffset(bytes) !== 0 ||
      TypedArrayPrototypeGetBuffer(bytes).byteLength !==
        TypedArrayPrototypeGetByteLength(bytes)) {
    bytes = copyBytes(TypedArrayPrototypeGetBuffer(bytes),
                      TypedArrayPrototypeGetByteOffset(bytes),
                      TypedArrayPrototypeGetByteLength(bytes));
  }
  return [TypedArrayPrototypeGetByteLength(bytes), bytes];
}

// A MIME type with a byte outside 0x20..0x7E is no type at all.
function normalizeType(type) {
  if (type === '') return '';
  type = `${type}`;
  for (let i = 0; i < type.length; i++) {
    const code = type.charCodeAt(i);
    if (code < 0x20 || code > 0x7E) return '';
  }
  return StringPrototypeToLowerCase(type);
}

class Blob {
  constructor(sources = [], options) {
    if (sources === null ||
        typeof sources[SymbolIterator] !== 'function' ||
        typeof sources === 'string') {
      throw new ERR_INVALID_ARG_TYPE('sources', 'a sequence', sources);
    }
    validateDictionary(options, 'options');
    let { type = '', endings = 'transparent' } = options ?? {};
    endings = `${endings}`;
    if (endings !== 'transparent' && endings !== 'native')
      throw new ERR_INVALID_ARG_VALUE('options.endings', endings);

    let length = 0;
    const parts = ArrayFrom(sources, (source) => {
      const { 0: len, 1: part } = getSource(source, endings);
      length += len;
      return part;
    });
    if (length > kMaxLength)
      throw new ERR_BUFFER_TOO_LARGE(kMaxLength);

    this[kHandle] = createBlobHandle(parts, length);
    this[kPendingSlice] = undefined;
    this[kLength] = length;
    this[kType] = normalizeType(type);
    // Made often, posted rarely: the native stand-in waits for a post.
    markTransferable(this);
  }

  // A clone shares the bytes; only the handle and the description travel.
  [kClone]() {
    const handle = getHandle(this);
    return {
      data: { handle, type: this[kType], length: this[kLength] },
      deserializeInfo: 'internal/blob:ClonedBlob',
    };
  }

  [kDeserialize]({ handle, type, length }) {
    this[kHandle] = handle;
    this[kPendingSlice] = undefined;
    this[kType] = type;
    this[kLength] = length;
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;
    const opts = {
      ...options,
      depth: options.depth == null ? null : options.depth - 1,
    };
    return `Blob ${lazyInspect().inspect({
      size: this.size,
      type: this.type,
    }, opts)}`;
  }

  get type() {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    return this[kType];
  }

  get size() {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    return this[kLength];
  }

  slice(start = 0, end = this[kLength], contentType = '') {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    const size = this[kLength];
    start = clampPosition(start, size);
    end = clampPosition(end, size);
    const span = MathMax(end - start, 0);
    const slice = createBlob(undefined, span, contentType);
    const pending = this[kPendingSlice];
    slice[kPendingSlice] = pending === undefined ? [this[kHandle], start] :
      [pending[0], pending[1] + start];
    return slice;
  }

  arrayBuffer() {
    if (!isBlob(this))
      return PromiseReject(new ERR_INVALID_THIS('Blob'));
    // Later calls share a read in flight; each caller gets its own buffer.
    const pending = this[kPendingRead];
    if (pending !== undefined)
      return PromisePrototypeThen(pending,
                                  (ab) => ArrayBufferPrototypeSlice(ab));

    const job = new FixedSizeBlobCopyJob(getHandle(this));
    let ret;
    try {
      ret = job.run();
    } catch (err) {
      return PromiseReject(err);
    }
    if (ret !== undefined)
      return PromiseResolve(ret);

    const { promise, resolve, reject } = createDeferredPromise();
    this[kPendingRead] = promise;
    job.ondone = (err, ab) => {
      this[kPendingRead] = undefined;
      if (err !== undefined) {
        return reject(lazyDOMException('The blob could not be read',
                                       { name: 'AbortError', cause: err }));
      }
      resolve(ab);
    };
    return promise;
  }

  text() {
    if (!isBlob(this))
      return PromiseReject(new ERR_INVALID_THIS('Blob'));
    TextDecoder ??= require('internal/encoding').TextDecoder;
    const decoder = new TextDecoder();
    return PromisePrototypeThen(this.arrayBuffer(),
                                (buffer) => decoder.decode(buffer));
  }

  stream() {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    ReadableStream ??=
      require('internal/webstreams/readablestream').ReadableStream;
    // The bytes are read a window at a time, so the whole Blob is never
    // copied out at once; each chunk gets a buffer of its own, as a byte
    // stream takes the buffers it is given.
    const handle = getHandle(this);
    const length = this[kLength];
    let windowStart = 0;
    let window;
    let offset = 0;
    return new ReadableStream({
      type: 'bytes',
      async pull(controller) {
        if (offset >= length) {
          controller.close();
          return;
        }
        if (window === undefined ||
            offset >= windowStart + window.byteLength) {
          const end = MathMin(offset + kReadWindowSize, length);
          window = await createBlob(handle.slice(offset, end), end - offset)
            .arrayBuffer();
          windowStart = offset;
        }
        const from = offset - windowStart;
        const to = MathMin(from + kMaxChunkSize, window.byteLength);
        controller.enqueue(new Uint8Array(
          ArrayBufferPrototypeSlice(window, from, to)));
        offset += to - from;
        if (offset >= length) controller.close();
      },
    });
  }
}

// Positions count from the end when negative and stop at the size.
function clampPosition(position, size) {
  position = +position || 0;
  if (position < 0) return MathMax(size + position, 0);
  return MathMin(position, size);
}

ObjectDefineProperties(Blob.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Blob' },
  size: kEnumerableProperty,
  type: kEnumerableProperty,
  slice: kEnumerableProperty,
  stream: kEnumerableProperty,
  text: kEnumerableProperty,
  arrayBuffer: kEnumerableProperty,
});

// Blobs made over a handle the binding gave out, without re-reading parts.
function InternalBlob(handle, length, type = '') {
  this[kHandle] = handle;
  this[kPendingSlice] = undefined;
  this[kLength] = length;
  this[kType] = normalizeType(type);
  markTransferable(this);
}
ObjectSetPrototypeOf(InternalBlob.prototype, Blob.prototype);
ObjectDefineProperty(InternalBlob.prototype, 'constructor', {
  __proto__: null, value: Blob, writable: true, configurable: true,
});

function createBlob(handle, length, type = '') {
  return new InternalBlob(handle, length, type);
}

// The Blob stored under "blob:vorndata:<id>", or undefined.
function resolveObjectURL(url) {
  url = `${url}`;
  try {
    URL ??= require('internal/url').URL;
    const parsed = new URL(url);
    const split = StringPrototypeSplit(parsed.pathname, ':');
    if (split.length !== 2) return;
    const { 0: base, 1: id } = split;
    if (base !== 'vorndata') return;
    const stored = getDataObject(id);
    if (stored === undefined) return;
    const { 0: handle, 1: length, 2: type } = stored;
    if (handle === undefined) return;
    return createBlob(handle, length, type);
  } catch {
    // A string that is no URL resolves to nothing.
  }
}

// The empty Blob that a clone's data fills on the receiving side.
function ClonedBlob() {
  return createTransferable(Blob);
}
ClonedBlob.prototype[kDeserialize] = () => {};

module.exports = {
  Blob,
  ClonedBlob,
  createBlob,
  getHandle,
  isBlob,
  kLength,
  kType,
  resolveObjectURL,
};
