'use strict';

// findEntry against an independent consumer, Debian's libjs-source-map
// (unpacked by tools/install-deps.sh), at every position of esbuild output:
// the fixtures, a bundle of yargs and a minified bundle of underscore (whose
// map carries names), each from the JavaScript packages the lexer tests
// unpack.

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const { SourceMap, findSourceMap } = require('module');
const { tempTree } = require('../common');

const deps = path.resolve(__dirname, '../../../out/deps');
const { SourceMapConsumer } = require(
  `${deps}/source-map/usr/share/javascript/source-map/source-map.js`);
const peers = `${deps}/peers`;
const fixtures = path.resolve(__dirname, '../../fixtures/source-map');
const { root } = tempTree('vorn-source-map-peer-');

const builds = [
  ['fixtures, CommonJS bundle', [`${fixtures}/main.ts`, '--bundle',
                                 '--platform=node']],
  ['fixtures, ES module', [`${fixtures}/lib.ts`, '--format=esm']],
  ['yargs, ES module bundle', [
    `${peers}/node-yargs/usr/share/nodejs/yargs/build/lib/yargs-factory.js`,
    '--bundle', '--platform=node', '--format=esm']],
  ['underscore, minified bundle', [
    `${peers}/node-underscore/usr/share/nodejs/underscore/modules/index-all.js`,
    '--bundle', '--minify']],
  // Loaded, so that the map comes from the cache with its sources absolute.
  ['fixtures, with a source root', [`${fixtures}/lib.ts`, '--format=cjs',
                                    '--source-root=src'], true],
];

process.setSourceMapsEnabled(true);

let compared = 0;
for (const [i, [what, args, load]] of builds.entries()) {
  const outfile = path.join(root, `out${i}.js`);
  execFileSync('esbuild', [...args, '--sourcemap', `--outfile=${outfile}`,
                           '--log-level=error']);
  const mapFile = `${outfile}.map`;
  const payload = JSON.parse(fs.readFileSync(mapFile, 'utf8'));
  if (load) require(outfile);
  const mine = load ? findSourceMap(outfile) : new SourceMap(payload);
  const peer = new SourceMapConsumer(payload);
  const lines = fs.readFileSync(outfile, 'utf8').split('\n');
  let named = 0;
  for (let line = 0; line < lines.length; line++) {
    for (let column = 0; column <= lines[line].length; column++) {
      const expected = peer.originalPositionFor({ line: line + 1, column });
      const got = mine.findEntry(line, column);
      const at = `${what} at ${line}:${column}`;
      if (expected.source === null) {
        assert.strictEqual(got.originalSource, undefined, at);
        continue;
      }
      // The peer joins sourceRoot to each source and leaves it relative.
      assert.strictEqual(
        new URL(got.originalSource, pathToFileURL(mapFile)).href,
        new URL(expected.source, pathToFileURL(mapFile)).href, at);
      assert.strictEqual(got.originalLine + 1, expected.line, at);
      assert.strictEqual(got.originalColumn, expected.column, at);
      assert.strictEqual(got.name ?? null, expected.name, at);
      if (got.name !== undefined) named++;
      compared++;
    }
  }
  if (what.includes('minified')) assert.ok(named > 1000, `${what}: ${named}`);
}
assert.ok(compared > 100000, `${compared}`);
