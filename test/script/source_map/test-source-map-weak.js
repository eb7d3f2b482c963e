// Flags: --expose-internals --expose-gc --enable-source-maps
'use strict';

// A CommonJS module's map entry goes with its module object; an ES module's
// stays for the thread.

const assert = require('assert');
const Module = require('module');
const path = require('path');
const { pathToFileURL } = require('url');
const { sourceMapCacheToObject } =
  require('internal/source_map/source_map_cache');

const map = Buffer.from(JSON.stringify({
  version: 3, sources: ['kept.ts'], names: [], mappings: 'AAAA',
})).toString('base64');
const comment = `//# source${'MappingURL'}=data:application/json;base64,${map}`;
const filename = path.join(__dirname, 'transient-module.js');
const key = pathToFileURL(filename).href;

(function load() {
  // No parent: its children list would keep the module.
  const transient = new Module(filename);
  transient._compile(`module.exports = 1;\n${comment}\n`, filename);
  assert.ok(Module.findSourceMap(filename));
})();
assert.ok(key in sourceMapCacheToObject());

(async () => {
  const url = `data:text/javascript,export default 1;%0A${
    encodeURIComponent(comment)}`;
  await import(url);
  // Reading the cache holds its keys until the job ends (WeakRef#deref),
  // so each collection runs in a job of its own.
  const tick = () => new Promise((resolve) => setImmediate(resolve));
  for (let i = 0; i < 10; i++) {
    await tick();
    globalThis.gc();
    await tick();
    if (!(key in sourceMapCacheToObject())) break;
  }
  const left = sourceMapCacheToObject();
  assert.ok(!(key in left), 'the module was collected, its entry stays');
  assert.ok(url in left);
  assert.ok(Module.findSourceMap(url));
})().then(() => {}, (err) => { process.exitCode = 1; throw err; });
