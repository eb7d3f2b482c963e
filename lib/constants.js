'use strict';

// Deprecated: the same values live under os.constants and fs.constants (and
// crypto.constants). A name defined by several groups keeps the later value.

const {
  ObjectAssign,
  ObjectFreeze,
} = primordials;

const constants = internalBinding('constants');

ObjectAssign(exports,
             constants.os.dlopen,
             constants.os.errno,
             constants.os.priority,
             constants.os.signals,
             constants.fs,
             constants.crypto);
ObjectFreeze(exports);
