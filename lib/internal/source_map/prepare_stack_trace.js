'use strict';

// The stack-trace formatter while source maps are on: frames of mapped files
// name their original file, line, column and symbol; the source line shown
// above an uncaught exception comes from the original source.

const {
  ErrorPrototypeToString,
  RegExpPrototypeSymbolSplit,
  SafeStringIterator,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

let debug = require('internal/util/debuglog').debuglog('source_map', (fn) => {
  debug = fn;
});
const {
  kIsVornError,
  kNoOverride,
  maybeOverridePrepareStackTrace,
  overrideStackTrace,
  visibleStackFrames,
} = require('internal/errors');
const { findDecodedSourceMap } =
  require('internal/source_map/source_map_cache');

let lazyURL;
function sourcePath(source) {
  if (!StringPrototypeStartsWith(source, 'file://')) return source;
  lazyURL ??= require('internal/url');
  return lazyURL.fileURLToPath(source);
}

function errorHeader(error) {
  if (error !== null && typeof error === 'object' && kIsVornError in error) {
    return `${error.name} [${error.code}]: ${error.message}`;
  }
  try {
    return ErrorPrototypeToString(error);
  } catch {
    return '<error>';
  }
}

// The name the original source gives the frame's function: from the mapping
// where the function starts, else from the call in the next frame.
function originalSymbolName(sourceMap, trace, index) {
  const site = trace[index];
  if (typeof site.getEnclosingLineNumber === 'function') {
    const { name } = sourceMap.findEntry(site.getEnclosingLineNumber() - 1,
                                         site.getEnclosingColumnNumber() - 1);
    if (name) return name;
  }
  const next = trace[index + 1];
  if (next !== undefined && site.getFileName() === next.getFileName()) {
    return sourceMap.findEntry(next.getLineNumber() - 1,
                               next.getColumnNumber() - 1).name;
  }
  return undefined;
}

// The frame in original terms, or undefined when its position is unmapped.
function mappedFrame(sourceMap, trace, index) {
  const site = trace[index];
  const { originalSource, originalLine, originalColumn } =
    sourceMap.findEntry(site.getLineNumber() - 1, site.getColumnNumber() - 1);
  if (!originalSource || originalLine === undefined ||
      originalColumn === undefined) {
    return undefined;
  }
  const functionName = site.getFunctionName();
  let name = originalSymbolName(sourceMap, trace, index);
  if (!name || name === functionName) {
    const typeName = site.getTypeName();
    const prefix = typeName !== null && typeName !== 'global' &&
      typeName !== '' ? `${typeName}.` : '';
    name = `${prefix}${functionName || site.getMethodName() || '<anonymous>'}`;
  }
  // The engine's own text says "async" for awaiting frames; so does this.
  const async = site.isAsync() ? 'async ' : '';
  return `${async}${name} (${sourcePath(originalSource)}:${originalLine + 1}` +
    `:${originalColumn + 1})`;
}

const prepareStackTrace = (globalThis, error, trace) => {
  // A one-time formatter that internal code registered for this error.
  if (overrideStackTrace.has(error)) {
    const f = overrideStackTrace.get(error);
    overrideStackTrace.delete(error);
    return f(error, trace);
  }

  const globalOverride =
    maybeOverridePrepareStackTrace(globalThis, error, trace);
  if (globalOverride !== kNoOverride) return globalOverride;

  trace = visibleStackFrames(error, trace);
  let result = errorHeader(error);
  let lastFileName;
  let lastSourceMap;
  for (let i = 0; i < trace.length; i++) {
    const site = trace[i];
    let frame;
    try {
      const fileName = site.getFileName() ?? site.getEvalOrigin();
      const sourceMap = fileName === lastFileName ? lastSourceMap :
        findDecodedSourceMap(fileName);
      lastFileName = fileName;
      lastSourceMap = sourceMap;
      if (sourceMap !== undefined) frame = mappedFrame(sourceMap, trace, i);
    } catch (err) {
      debug(err);
    }
    result += `\n    at ${frame ?? site}`;
  }
  return result;
};

let lazyFs;
function originalSourceText(sourceMap, source) {
  const { sources, sourcesContent } = sourceMap.payload;
  if (sources !== undefined && sourcesContent !== undefined) {
    for (let i = 0; i < sources.length; i++) {
      if (sources[i] === source && typeof sourcesContent[i] === 'string') {
        return sourcesContent[i];
      }
    }
  }
  if (!StringPrototypeStartsWith(source, 'file://')) return undefined;
  lazyFs ??= require('fs');
  try {
    return lazyFs.readFileSync(sourcePath(source), 'utf8');
  } catch (err) {
    debug(err);
    return undefined;
  }
}

// The block above an uncaught exception: the original file and line, the
// line itself and a caret under the original column. Line 1-based, column
// 0-based, as the engine's message gives them.
function getSourceMapErrorSource(fileName, lineNumber, columnNumber) {
  try {
    const sourceMap = findDecodedSourceMap(fileName);
    if (sourceMap === undefined) return undefined;
    const { originalSource, originalLine, originalColumn } =
      sourceMap.findEntry(lineNumber - 1, columnNumber);
    if (!originalSource || originalLine === undefined ||
        originalColumn === undefined) {
      return undefined;
    }
    const text = originalSourceText(sourceMap, originalSource);
    if (text === undefined) return undefined;
    const line = RegExpPrototypeSymbolSplit(/\r?\n/, text)[originalLine];
    if (!line) return undefined;
    const { getStringWidth } = require('internal/util/inspect');
    let prefix = '';
    const upTo = StringPrototypeSlice(line, 0, originalColumn + 1);
    for (const char of new SafeStringIterator(upTo)) {
      prefix += char === '\t' ? '\t' :
        StringPrototypeRepeat(' ', getStringWidth(char, false));
    }
    prefix = StringPrototypeSlice(prefix, 0, -1);
    return `${sourcePath(originalSource)}:${originalLine + 1}\n${line}\n` +
      `${prefix}^\n\n`;
  } catch (err) {
    debug(err);
    return undefined;
  }
}

module.exports = {
  getSourceMapErrorSource,
  prepareStackTrace,
};
