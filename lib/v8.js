'use strict';

// The "v8" module: the engine's heap statistics under V8's names, engine
// flags, heap snapshots, the value serializer and a few re-exports.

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

const { BuiltinModule } = require('internal/bootstrap/loaders');
const assert = require('internal/assert');
const { validateString, validateInteger } = require('internal/validators');
const { getValidatedPath } = require('internal/fs/utils');
const promiseHooks = require('internal/promise_hooks');
const {
  HeapSnapshotStream,
} = require('internal/heap_utils');
const {
  triggerHeapSnapshot,
  createHeapSnapshotStream,
} = internalBinding('heap_utils');
const { getOptionValue } = require('internal/options');
const binding = internalBinding('v8');
const {
  cachedDataVersionTag,
  setFlagsFromString: _setFlagsFromString,
  kHeapSpaces,

  // Heap statistics, by index into heapStatisticsBuffer.
  kTotalHeapSizeIndex,
  kTotalHeapSizeExecutableIndex,
  kTotalPhysicalSizeIndex,
  kTotalAvailableSize,
  kUsedHeapSizeIndex,
  kHeapSizeLimitIndex,
  kMallocedMemoryIndex,
  kPeakMallocedMemoryIndex,
  kDoesZapGarbageIndex,
  kNumberOfNativeContextsIndex,
  kNumberOfDetachedContextsIndex,
  kTotalGlobalHandlesSizeIndex,
  kUsedGlobalHandlesSizeIndex,
  kExternalMemoryIndex,

  // One space's statistics, by index into heapSpaceStatisticsBuffer.
  kSpaceSizeIndex,
  kSpaceUsedSizeIndex,
  kSpaceAvailableSizeIndex,
  kPhysicalSpaceSizeIndex,

  // Code statistics, by index into heapCodeStatisticsBuffer.
  kCodeAndMetadataSizeIndex,
  kBytecodeAndMetadataSizeIndex,
  kExternalScriptSourceSizeIndex,
  kCPUProfilerMetaDataSizeIndex,
} = binding;

const kHeapSpacesLength = kHeapSpaces.length;

// Writes a snapshot of the heap to `filename`, or to a generated name in
// the current directory, and returns the name written.
function writeHeapSnapshot(filename) {
  if (filename !== undefined) {
    filename = getValidatedPath(filename);
  }
  return triggerHeapSnapshot(filename);
}

// A readable stream of the snapshot's JSON text.
function getHeapSnapshot() {
  const handle = createHeapSnapshotStream();
  assert(handle);
  return new HeapSnapshotStream(handle);
}

function setFlagsFromString(flags) {
  validateString(flags, 'flags');
  _setFlagsFromString(flags);
}

// The arrays are read from the binding at every call: a restored startup
// snapshot replaces them.
function getHeapStatistics() {
  const buffer = binding.heapStatisticsBuffer;

  binding.updateHeapStatisticsBuffer();

  return {
    total_heap_size: buffer[kTotalHeapSizeIndex],
    total_heap_size_executable: buffer[kTotalHeapSizeExecutableIndex],
    total_physical_size: buffer[kTotalPhysicalSizeIndex],
    total_available_size: buffer[kTotalAvailableSize],
    used_heap_size: buffer[kUsedHeapSizeIndex],
    heap_size_limit: buffer[kHeapSizeLimitIndex],
    malloced_memory: buffer[kMallocedMemoryIndex],
    peak_malloced_memory: buffer[kPeakMallocedMemoryIndex],
    does_zap_garbage: buffer[kDoesZapGarbageIndex],
    number_of_native_contexts: buffer[kNumberOfNativeContextsIndex],
    number_of_detached_contexts: buffer[kNumberOfDetachedContextsIndex],
    total_global_handles_size: buffer[kTotalGlobalHandlesSizeIndex],
    used_global_handles_size: buffer[kUsedGlobalHandlesSizeIndex],
    external_memory: buffer[kExternalMemoryIndex],
  };
}

function getHeapSpaceStatistics() {
  const heapSpaceStatistics = new Array(kHeapSpacesLength);
  const buffer = binding.heapSpaceStatisticsBuffer;

  for (let i = 0; i < kHeapSpacesLength; i++) {
    binding.updateHeapSpaceStatisticsBuffer(i);
    heapSpaceStatistics[i] = {
      space_name: kHeapSpaces[i],
      space_size: buffer[kSpaceSizeIndex],
      space_used_size: buffer[kSpaceUsedSizeIndex],
      space_available_size: buffer[kSpaceAvailableSizeIndex],
      physical_space_size: buffer[kPhysicalSpaceSizeIndex],
    };
  }

  return heapSpaceStatistics;
}

function getHeapCodeStatistics() {
  const buffer = binding.heapCodeStatisticsBuffer;

  binding.updateHeapCodeStatisticsBuffer();
  return {
    code_and_metadata_size: buffer[kCodeAndMetadataSizeIndex],
    bytecode_and_metadata_size: buffer[kBytecodeAndMetadataSizeIndex],
    external_script_source_size: buffer[kExternalScriptSourceSizeIndex],
    cpu_profiler_metadata_size: buffer[kCPUProfilerMetaDataSizeIndex],
  };
}

let heapSnapshotNearHeapLimitCallbackAdded = false;
function setHeapSnapshotNearHeapLimit(limit) {
  validateInteger(limit, 'limit', 1, 4294967295);
  if (heapSnapshotNearHeapLimitCallbackAdded ||
      getOptionValue('--heapsnapshot-near-heap-limit') > 0) {
    return;
  }
  heapSnapshotNearHeapLimitCallbackAdded = true;
  binding.setHeapSnapshotNearHeapLimit(limit);
}

// Coverage comes from the inspector's profiler binding, when built.
let profiler = {};
if (BuiltinModule.exists('inspector')) {
  try {
    profiler = internalBinding('profiler');
  } catch {
    profiler = {};
  }
}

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
  cachedDataVersionTag,
  getHeapSnapshot,
  getHeapStatistics,
  getHeapSpaceStatistics,
  getHeapCodeStatistics,
  setFlagsFromString,
  Serializer,
  Deserializer,
  DefaultSerializer,
  DefaultDeserializer,
  deserialize,
  takeCoverage: profiler.takeCoverage,
  stopCoverage: profiler.stopCoverage,
  serialize,
  writeHeapSnapshot,
  promiseHooks,
  startupSnapshot: BuiltinModule.exists('internal/v8/startup_snapshot') ?
    require('internal/v8/startup_snapshot').namespace : undefined,
  setHeapSnapshotNearHeapLimit,
};
