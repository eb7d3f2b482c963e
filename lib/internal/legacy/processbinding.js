'use strict';

// What process.binding('util') still hands out: the type checks only.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ObjectFromEntries,
  ObjectEntries,
  SafeArrayIterator,
} = primordials;
const { types } = require('util');
// Loaded before any script can reach process.binding, so this adds no load.
const { utilBindingTypeChecks } = require('internal/process/pre_execution');

module.exports = {
  util() {
    return ObjectFromEntries(new SafeArrayIterator(ArrayPrototypeFilter(
      ObjectEntries(types),
      ({ 0: key }) => {
        return ArrayPrototypeIncludes(utilBindingTypeChecks, key);
      })));
  },
};
