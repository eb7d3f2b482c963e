'use strict';

// The source maps of loaded code: CommonJS modules (held weakly with their
// module object), ES modules (by URL and sourceURL) and code generated from
// strings (by sourceURL). Nothing is read or parsed unless source maps or
// coverage are on.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  JSONParse,
  ObjectCreate,
  ObjectGetOwnPropertyDescriptor,
  RegExpPrototypeExec,
  SafeMap,
  SafeWeakMap,
  StringPrototypeCharCodeAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  decodeURIComponent,
} = primordials;

const { getOptionValue } = require('internal/options');
const { validateBoolean } = require('internal/validators');
const {
  setMaybeCacheGeneratedSourceMap,
  setGetSourceMapErrorSource,
  setPrepareStackTraceCallback,
  setSourceMapsEnabled: setSourceMapsNative,
} = internalBinding('errors');

let debug = require('internal/util/debuglog').debuglog('source_map', (fn) => {
  debug = fn;
});

// Undefined until first asked or set: the option is read then.
let sourceMapsEnabled;

function getSourceMapsEnabled() {
  if (sourceMapsEnabled === undefined) {
    setSourceMapsEnabled(getOptionValue('--enable-source-maps'));
  }
  return sourceMapsEnabled;
}

function setSourceMapsEnabled(val) {
  validateBoolean(val, 'val');
  setSourceMapsNative(val);
  if (val) {
    const { prepareStackTrace } =
      require('internal/source_map/prepare_stack_trace');
    setPrepareStackTraceCallback(prepareStackTrace);
  } else if (sourceMapsEnabled !== undefined) {
    // Never turned on means the standard formatter is still in place.
    const { prepareStackTrace } = require('internal/errors');
    setPrepareStackTraceCallback(prepareStackTrace);
  }
  sourceMapsEnabled = val;
}

let IterableWeakMap;
let cjsSourceMapCache;
const esmSourceMapCache = new SafeMap();
const generatedSourceMapCache = new SafeMap();

function cjsCache() {
  if (cjsSourceMapCache === undefined) {
    ({ IterableWeakMap } = require('internal/util/iterable_weak_map'));
    cjsSourceMapCache = new IterableWeakMap();
  }
  return cjsSourceMapCache;
}

let lazyURL;
function url() {
  lazyURL ??= require('internal/url');
  return lazyURL;
}

// Coverage is set up before any user code and is never started later, so
// the variable is read once.
let collectingCoverage;
function isCollecting() {
  if (sourceMapsEnabled === true) return true;
  collectingCoverage ??= !!process.env.VORN_V8_COVERAGE;
  return collectingCoverage;
}

// The value of the last "//# name=value" (or "/*# name=value") comment:
// earlier ones may sit inside string literals.
function lastMagicComment(content, regex) {
  regex.lastIndex = 0;
  let value = null;
  let match;
  while ((match = RegExpPrototypeExec(regex, content)) !== null) {
    value = match[1];
  }
  return value;
}
const kSourceMappingURL = /\/[*/]#\s+sourceMappingURL=([^\s]+)/g;
const kSourceURL = /\/[*/]#\s+sourceURL=([^\s]+)/g;
const kHasScheme = /^\w+:\/\//;
// Lookups take any URL (data: too); only a path is made a file URL.
const kURLScheme = /^[a-zA-Z][a-zA-Z\d+\-.]*:/;
const kAbsolutePath = /^\//;

function schemeOrFileURL(value) {
  if (RegExpPrototypeExec(kHasScheme, value) !== null) return value;
  return url().pathToFileURL(value).href;
}

function normalizeToURL(filename) {
  if (RegExpPrototypeExec(kAbsolutePath, filename) !== null) {
    return url().pathToFileURL(filename).href;
  }
  return new (url().URL)(filename).href;
}

// Line lengths of the generated text, as coverage reports need them.
function lineLengths(content) {
  const lengths = [];
  let start = 0;
  const plainNewlines = StringPrototypeIndexOf(content, '\u2028') === -1 &&
    StringPrototypeIndexOf(content, '\u2029') === -1;
  if (plainNewlines) {
    let at;
    while ((at = StringPrototypeIndexOf(content, '\n', start)) !== -1) {
      ArrayPrototypePush(lengths, at - start);
      start = at + 1;
    }
  } else {
    for (let i = 0; i < content.length; i++) {
      const code = StringPrototypeCharCodeAt(content, i);
      if (code === 10 || code === 0x2028 || code === 0x2029) {
        ArrayPrototypePush(lengths, i - start);
        start = i + 1;
      }
    }
  }
  ArrayPrototypePush(lengths, content.length - start);
  return lengths;
}

// Each entry of `sources` made an absolute URL: sourceRoot joined to the
// entry, resolved against `base`.
function sourcesToAbsolute(base, data) {
  const root = typeof data.sourceRoot === 'string' ? data.sourceRoot : '';
  if (ArrayIsArray(data.sources)) {
    const { URL } = url();
    const sources = [];
    for (let i = 0; i < data.sources.length; i++) {
      const source = data.sources[i];
      if (typeof source !== 'string') {
        ArrayPrototypePush(sources, source);
        continue;
      }
      // "src" and "a.ts" name src/a.ts, as "src/" and "a.ts" do.
      const joint = root !== '' && root[root.length - 1] !== '/' &&
        source[0] !== '/' ? '/' : '';
      try {
        ArrayPrototypePush(sources, new URL(`${root}${joint}${source}`,
                                            base).href);
      } catch (err) {
        debug(err);
        ArrayPrototypePush(sources, source);
      }
    }
    data.sources = sources;
  }
  data.sourceRoot = '';
  return data;
}

function parseMap(text, base) {
  const data = JSONParse(text);
  if (data === null || typeof data !== 'object' || ArrayIsArray(data)) {
    debug(`not a source map: ${base}`);
    return null;
  }
  return sourcesToAbsolute(base, data);
}

// A data: URL map: only application/json, base64 or percent-encoded.
function sourceMapFromDataURL(sourceURL, parsed) {
  const path = parsed.pathname;
  const comma = StringPrototypeIndexOf(path, ',');
  if (comma === -1) {
    debug(`data: URL without data: ${parsed.href}`);
    return null;
  }
  const params = StringPrototypeSplit(StringPrototypeSlice(path, 0, comma),
                                      ';');
  const mediaType = StringPrototypeToLowerCase(StringPrototypeTrim(params[0]));
  if (mediaType !== 'application/json') {
    debug(`unknown source map media type "${mediaType}"`);
    return null;
  }
  const last = StringPrototypeToLowerCase(
    StringPrototypeTrim(params[params.length - 1]));
  let data = StringPrototypeSlice(path, comma + 1);
  if (params.length > 1 && last === 'base64') {
    const { Buffer } = require('buffer');
    data = Buffer.from(data, 'base64').toString('utf8');
  } else {
    try {
      data = decodeURIComponent(data);
    } catch {
      // A bare "%" in the JSON: the text is taken as it is.
    }
  }
  return parseMap(data, sourceURL);
}

function sourceMapFromFile(mapURL) {
  const fs = require('fs');
  const text = fs.readFileSync(url().fileURLToPath(mapURL), 'utf8');
  return parseMap(text, mapURL);
}

// The map data of `sourceMappingURL` as named in the file at `basePath`
// (a URL text), or null.
function loadSourceMap(basePath, sourceMappingURL) {
  const { URL } = url();
  let parsed;
  try {
    parsed = new URL(sourceMappingURL);
  } catch {
    // Relative: a file beside the generated one.
  }
  try {
    if (parsed !== undefined) {
      if (parsed.protocol === 'data:') {
        return sourceMapFromDataURL(basePath, parsed);
      }
      if (parsed.protocol === 'file:') return sourceMapFromFile(parsed.href);
      debug(`unsupported source map scheme "${parsed.protocol}"`);
      return null;
    }
    return sourceMapFromFile(new URL(sourceMappingURL, basePath).href);
  } catch (err) {
    debug(err);
    return null;
  }
}

function maybeCacheSourceMap(filename, content, cjsModuleInstance,
                             isGeneratedSource, sourceURL, sourceMapURL) {
  if (!isCollecting()) return;
  if (typeof filename !== 'string' || typeof content !== 'string') return;
  let basePath;
  try {
    basePath = normalizeToURL(filename);
  } catch (err) {
    debug(err);
    return;
  }
  if (typeof sourceMapURL !== 'string') {
    sourceMapURL = lastMagicComment(content, kSourceMappingURL);
  }
  if (sourceMapURL === null) return;
  if (typeof sourceURL !== 'string') {
    sourceURL = lastMagicComment(content, kSourceURL);
    if (sourceURL !== null) {
      try {
        sourceURL = schemeOrFileURL(sourceURL);
      } catch (err) {
        debug(err);
        sourceURL = null;
      }
    }
  }

  const data = loadSourceMap(basePath, sourceMapURL);
  const entry = {
    __proto__: null,
    lineLengths: lineLengths(content),
    data,
    // Without data the coverage writer still names the map.
    url: data ? null : sourceMapURL,
    sourceURL,
  };

  if (cjsModuleInstance) {
    entry.filename = basePath;
    cjsCache().set(cjsModuleInstance, entry);
    return;
  }
  const cache = isGeneratedSource ? generatedSourceMapCache : esmSourceMapCache;
  cache.set(basePath, entry);
  if (sourceURL !== null) cache.set(sourceURL, entry);
}

// Called by the engine with the text of eval and new Function code while
// source maps are on; only code that names itself can be found again.
function maybeCacheGeneratedSourceMap(content) {
  if (typeof content !== 'string') return;
  let sourceURL = lastMagicComment(content, kSourceURL);
  if (sourceURL === null) return;
  try {
    sourceURL = schemeOrFileURL(sourceURL);
    maybeCacheSourceMap(sourceURL, content, null, true, sourceURL);
  } catch (err) {
    debug(err);
  }
}

// The cache record of a path or URL: ES modules first, then generated
// code, then the latest CommonJS module of that name.
function findEntryRecord(sourceURL) {
  let key = sourceURL;
  if (RegExpPrototypeExec(kURLScheme, key) === null) {
    key = url().pathToFileURL(key).href;
  }
  const esm = esmSourceMapCache.get(key);
  if (esm !== undefined) return esm;
  const generated = generatedSourceMapCache.get(key);
  if (generated !== undefined) return generated;
  if (cjsSourceMapCache === undefined) return undefined;
  let found;
  for (const entry of cjsSourceMapCache) {
    if (entry.filename === key || entry.sourceURL === key) found = entry;
  }
  return found;
}

function hasEntries() {
  return esmSourceMapCache.size !== 0 || generatedSourceMapCache.size !== 0 ||
    cjsSourceMapCache !== undefined;
}

function toSourceURLText(sourceURL) {
  if (typeof sourceURL === 'string') return sourceURL;
  if (url().isURLInstance(sourceURL)) return sourceURL.href;
  return undefined;
}

function findSourceMap(sourceURL) {
  sourceURL = toSourceURLText(sourceURL);
  if (sourceURL === undefined || !hasEntries()) return undefined;
  let entry;
  try {
    entry = findEntryRecord(sourceURL);
  } catch (err) {
    debug(err);
    return undefined;
  }
  if (!entry?.data) return undefined;
  const { SourceMap } = require('internal/source_map/source_map');
  return new SourceMap(entry.data);
}

// For stack traces: one decoded map per cache record, kept while the record
// lives, and the URL of each file name seen (paths repeat in every trace).
const decodedMaps = new SafeWeakMap();
let fileKeys = new SafeMap();
const kMaxFileKeys = 1024;

function findDecodedSourceMap(fileName) {
  if (typeof fileName !== 'string' || !hasEntries()) return undefined;
  // The runtime's own scripts carry no maps.
  if (StringPrototypeStartsWith(fileName, 'vorn:')) return undefined;
  let key = fileKeys.get(fileName);
  try {
    if (key === undefined) {
      key = RegExpPrototypeExec(kURLScheme, fileName) !== null ? fileName :
        url().pathToFileURL(fileName).href;
      if (fileKeys.size >= kMaxFileKeys) fileKeys = new SafeMap();
      fileKeys.set(fileName, key);
    }
    const entry = findEntryRecord(key);
    if (!entry?.data) return undefined;
    let map = decodedMaps.get(entry);
    if (map === undefined) {
      const { SourceMap } = require('internal/source_map/source_map');
      map = new SourceMap(entry.data);
      decodedMaps.set(entry, map);
    }
    return map;
  } catch (err) {
    debug(err);
    return undefined;
  }
}

// Reads only own data members: it runs at exit and when a worker is
// terminated, where no user code (getters, proxies) may run.
function ownData(record, name) {
  const descriptor = ObjectGetOwnPropertyDescriptor(record, name);
  return descriptor !== undefined && 'value' in descriptor ?
    descriptor.value : undefined;
}

function sourceMapCacheToObject() {
  const obj = ObjectCreate(null);
  let empty = true;
  for (const { 0: key, 1: record } of esmSourceMapCache) {
    obj[key] = {
      __proto__: null,
      lineLengths: ownData(record, 'lineLengths'),
      data: ownData(record, 'data'),
      url: ownData(record, 'url'),
      sourceURL: ownData(record, 'sourceURL'),
    };
    empty = false;
  }
  if (cjsSourceMapCache !== undefined) {
    for (const record of cjsSourceMapCache) {
      const filename = ownData(record, 'filename');
      if (typeof filename !== 'string') continue;
      obj[filename] = {
        __proto__: null,
        lineLengths: ownData(record, 'lineLengths'),
        data: ownData(record, 'data'),
        url: ownData(record, 'url'),
      };
      empty = false;
    }
  }
  return empty ? undefined : obj;
}

setMaybeCacheGeneratedSourceMap(maybeCacheGeneratedSourceMap);
setGetSourceMapErrorSource((fileName, lineNumber, columnNumber) => {
  const { getSourceMapErrorSource } =
    require('internal/source_map/prepare_stack_trace');
  return getSourceMapErrorSource(fileName, lineNumber, columnNumber);
});

module.exports = {
  findDecodedSourceMap,
  findSourceMap,
  getSourceMapsEnabled,
  maybeCacheSourceMap,
  setSourceMapsEnabled,
  sourceMapCacheToObject,
};
