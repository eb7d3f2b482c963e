// Flags: --expose-internals
'use strict';

// Source maps turned on and off at run time, findSourceMap by path and by
// URL, runtime error headers, code generated from strings and the map URL
// of compiled functions.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');
const { pathToFileURL } = require('url');
const { findSourceMap, SourceMap } = require('module');
const { tempTree } = require('../common');

const { write } = tempTree('vorn-source-map-runtime-');

// A module whose line 2 maps to line 5 of original.ts, with a name.
const map = {
  version: 3, sources: ['original.ts'], names: ['originalName'],
  mappings: ';AAIAA',
  sourcesContent: ['1\n2\n3\n4\nfunction originalName() {}\n'],
};
write('mod.js.map', JSON.stringify(map));
const file = write('mod.js',
                   'module.exports = () =>\nnew Error("mapped");\n' +
                   '//# source' + 'MappingURL=mod.js.map\n');
const original = path.join(path.dirname(file), 'original.ts');

assert.throws(() => process.setSourceMapsEnabled('yes'), {
  code: 'ERR_INVALID_ARG_TYPE',
  message: /The "val" argument must be of type boolean/,
});

// Off from the start: turning off again only stores the flag, and a module
// loaded now has no map.
process.setSourceMapsEnabled(false);
const early = require(write('early.js', fs.readFileSync(file, 'utf8')));
assert.ok(early().stack.includes(`${path.dirname(file)}/early.js:2:`));

process.setSourceMapsEnabled(true);
const makeError = require(file);
const firstFrame = (error) => error.stack.split('\n')[1];
assert.ok(firstFrame(makeError()).endsWith(`(${original}:5:1)`));

// findSourceMap by path and by file URL, a fresh SourceMap each time.
for (const key of [file, pathToFileURL(file).href, pathToFileURL(file)]) {
  const found = findSourceMap(key);
  assert.ok(found instanceof SourceMap, String(key));
  assert.deepStrictEqual(found.payload.sources,
                         [pathToFileURL(original).href]);
  assert.strictEqual(found.payload.sourceRoot, '');
  assert.deepStrictEqual(found.findEntry(1, 0).name, 'originalName');
  assert.notStrictEqual(found, findSourceMap(key));
}
assert.strictEqual(findSourceMap(path.join(path.dirname(file), 'early.js')),
                   undefined);

// A runtime error keeps its header: name, code in brackets, message.
let coded;
try {
  path.join(5);
} catch (err) {
  coded = err;
}
assert.match(coded.stack,
             /^TypeError \[ERR_INVALID_ARG_TYPE\]: The "path" argument/);
assert.ok(!coded.stack.includes('vorn:internal/validators'), coded.stack);
// Error.prepareStackTrace still wins.
Error.prepareStackTrace = (error, sites) => `custom ${sites.length > 0}`;
assert.strictEqual(makeError().stack, 'custom true');
delete Error.prepareStackTrace;

// Code generated from strings is cached by its sourceURL.
const evalMap = JSON.stringify({
  version: 3, sources: ['gen.ts'], names: [], mappings: 'AAAA;AACA',
});
const evalSource = 'function thrower() {\nreturn new Error("gen"); }\n' +
  // Split, so that this file's own text has no such comment.
  'thrower()\n//# source' + 'URL=generated-code.js\n' +
  '//# source' + 'MappingURL=data:application/json;base64,' +
  Buffer.from(evalMap).toString('base64');
// eslint-disable-next-line no-eval
const evalError = (0, eval)(evalSource);
assert.ok(findSourceMap(path.resolve('generated-code.js')) instanceof
          SourceMap);
assert.match(firstFrame(evalError), /gen\.ts:2:1\)$/);

// Turning maps off at run time restores the standard formatter.
process.setSourceMapsEnabled(false);
assert.ok(firstFrame(makeError()).includes(`${file}:2:`));
process.setSourceMapsEnabled(true);
assert.ok(firstFrame(makeError()).endsWith(`(${original}:5:1)`));

// Compiled functions report the map their body names.
const { internalCompileFunction } = require('internal/vm');
for (const [body, expected] of [
  ['return 1\n//# source' + 'MappingURL=f.js.map', 'f.js.map'],
  ['return 1', undefined],
]) {
  assert.strictEqual(internalCompileFunction(body, [], {}).sourceMapURL,
                     expected);
}

// The coverage reader runs at exit: it reads only the records' own data,
// so getters on Object.prototype never run, and it names CommonJS entries
// by their file URL.
const { sourceMapCacheToObject } =
  require('internal/source_map/source_map_cache');
const trapped = [];
for (const name of ['lineLengths', 'data', 'url', 'sourceURL', 'filename']) {
  Object.defineProperty(Object.prototype, name, {
    configurable: true, get() { trapped.push(name); },
  });
}
const cacheObject = sourceMapCacheToObject();
for (const name of ['lineLengths', 'data', 'url', 'sourceURL', 'filename']) {
  delete Object.prototype[name];
}
assert.deepStrictEqual(trapped, []);
assert.strictEqual(Object.getPrototypeOf(cacheObject), null);
const cached = cacheObject[pathToFileURL(file).href];
assert.deepStrictEqual(cached.lineLengths, [22, 20, 31, 0]);
assert.deepStrictEqual(cached.data.sources, [pathToFileURL(original).href]);
assert.strictEqual(cached.url, null);

// Line lengths split at "\n", U+2028 and U+2029; a "\r" counts in its line.
{
  const Module = require('module');
  const name = path.join(path.dirname(file), 'separators.js');
  const comment = `//# source${'MappingURL'}=mod.js.map`;
  const separated = new Module(name);
  separated._compile(`'a'\u2028;'b'\u2029;'c'\r\n;\n${comment}`, name);
  assert.deepStrictEqual(
    sourceMapCacheToObject()[pathToFileURL(name).href].lineLengths,
    [3, 4, 5, 1, comment.length]);
}
