'use strict';

// The value serializer classes of the "v8" module. Heap statistics, flags,
// snapshots and the rest of the module join this file with their subsystem.

const {
  BigInt64Array,
  BigUint64Array,
  DataView,
  Error,
  Float32Array,
  Float64Array,
  Int16Array,
  Int32Array,
  Int8Array,
  ObjectPrototypeToString,
  Uint16Array,
  Uint32Array,
  Uint8Array,
  Uint8ClampedArray,
  TypeError,
} = primordials;

const { Buffer } = require('buffer');
const { FastBuffer } = require('internal/buffer');
const { inspect } = require('internal/util/inspect');
const { Serializer, Deserializer } = internalBinding('serdes');

Serializer.prototype._getDataCloneError = Error;

// A view of `length` input bytes at `offset`, without a copy.
Deserializer.prototype.readRawBytes = function readRawBytes(length) {
  const offset = this._readRawBytes(length);
  return new FastBuffer(this.buffer.buffer,
                        this.buffer.byteOffset + offset,
                        length);
};

const arrayBufferViewTypes = [Int8Array, Uint8Array, Uint8ClampedArray,
                              Int16Array, Uint16Array, Int32Array,
                              Uint32Array, Float32Array, Float64Array,
                              DataView, FastBuffer, BigInt64Array,
                              BigUint64Array];
const kBufferIndex = 10;

function arrayBufferViewTypeToIndex(abView) {
  if (abView.constructor === Buffer || abView instanceof FastBuffer &&
      abView.constructor === FastBuffer) return kBufferIndex;
  const type = ObjectPrototypeToString(abView);
  for (let i = 0; i < arrayBufferViewTypes.length; i++) {
    if (i === kBufferIndex) continue;
    if (type === `[object ${arrayBufferViewTypes[i].name}]`) return i;
  }
  return -1;
}

// Views are written by the runtime, not the engine: a pooled Buffer shares
// one large array buffer, and only the view's own bytes may travel.
class DefaultSerializer extends Serializer {
  constructor() {
    super();
    this._setTreatArrayBufferViewsAsHostObjects(true);
  }

  _writeHostObject(abView) {
    const i = arrayBufferViewTypeToIndex(abView);
    if (i === -1) {
      throw new this._getDataCloneError(
        `Unserializable host object: ${inspect(abView)}`);
    }
    this.writeUint32(i);
    this.writeUint32(abView.byteLength);
    this.writeRawBytes(new Uint8Array(abView.buffer,
                                      abView.byteOffset,
                                      abView.byteLength));
  }
}

class DefaultDeserializer extends Deserializer {
  _readHostObject() {
    const typeIndex = this.readUint32();
    const ctor = arrayBufferViewTypes[typeIndex];
    const byteLength = this.readUint32();
    const byteOffset = this._readRawBytes(byteLength);
    if (ctor === undefined)
      throw new TypeError(`Unknown view type ${typeIndex}`);
    const BYTES_PER_ELEMENT = ctor.BYTES_PER_ELEMENT || 1;

    const offset = this.buffer.byteOffset + byteOffset;
    if (offset % BYTES_PER_ELEMENT === 0) {
      return new ctor(this.buffer.buffer,
                      offset,
                      byteLength / BYTES_PER_ELEMENT);
    }
    // Misaligned for its element size: the bytes move to aligned memory.
    const copy = Buffer.allocUnsafe(byteLength);
    const input = new Uint8Array(this.buffer.buffer, offset, byteLength);
    copy.set(input);
    return new ctor(copy.buffer,
                    copy.byteOffset,
                    byteLength / BYTES_PER_ELEMENT);
  }
}

function serialize(value) {
  const ser = new DefaultSerializer();
  ser.writeHeader();
  ser.writeValue(value);
  return ser.releaseBuffer();
}

function deserialize(buffer) {
  const der = new DefaultDeserializer(buffer);
  der.readHeader();
  return der.readValue();
}

module.exports = {
  Serializer,
  Deserializer,
  DefaultSerializer,
  DefaultDeserializer,
  deserialize,
  serialize,
};
