'use strict';

// The "module" builtin: the CommonJS loader's Module class.

const { BuiltinModule } = require('internal/bootstrap/loaders');
const { Module } = require('internal/modules/cjs/loader');

if (BuiltinModule.exists('internal/source_map/source_map_cache')) {
  const { findSourceMap } = require('internal/source_map/source_map_cache');
  const { SourceMap } = require('internal/source_map/source_map');
  Module.findSourceMap = findSourceMap;
  Module.SourceMap = SourceMap;
} else {
  // Without source-map support no map is ever recorded.
  Module.findSourceMap = function findSourceMap(sourceURL) {
    return undefined;
  };
}

module.exports = Module;
