'use strict';

const {
  Symbol,
} = primordials;
const {
  kUpdateTimer,
  onStreamRead,
} = require('internal/stream_base_commons');
const { owner_symbol } = require('internal/async_hooks').symbols;
const { Readable } = require('stream');

const kHandle = Symbol('kHandle');

// A heap snapshot's JSON text as a readable stream over the native
// snapshot stream: the first read serialises the whole snapshot into the
// readable's queue, in pieces of at most 64 KiB.
class HeapSnapshotStream extends Readable {
  constructor(handle) {
    super({ autoDestroy: true });
    this[kHandle] = handle;
    handle[owner_symbol] = this;
    handle.onread = onStreamRead;
  }

  _read() {
    if (this[kHandle])
      this[kHandle].readStart();
  }

  _destroy(err, callback) {
    // The handle and this stream point at each other: drop both links.
    if (this[kHandle]) this[kHandle][owner_symbol] = undefined;
    this[kHandle] = undefined;
    callback(err);
  }

  [kUpdateTimer]() {
    // No time-out to refresh.
  }
}

module.exports = {
  HeapSnapshotStream,
};
