'use strict';

// Stack traces and uncaught-exception source lines in original positions:
// TypeScript compiled by Debian's esbuild (tools/install-deps.sh) to
// CommonJS and ES modules with external, inline and bundled maps, and
// hand-written maps for the edge cases of map discovery.

const assert = require('assert');
const { spawnSync, execFileSync } = require('child_process');
const path = require('path');
const { pathToFileURL } = require('url');
const { tempTree, exitingChildEnv } = require('../common');

const fixtures = path.resolve(__dirname, '../../fixtures/source-map');
const { root, write } = tempTree('vorn-source-map-');

function esbuild(args) {
  execFileSync('esbuild', [...args, '--log-level=error'], { cwd: fixtures });
}

function run(file, { flags = ['--enable-source-maps'], args = [],
                    env = {} } = {}) {
  return spawnSync(process.execPath, [...flags, file, ...args], {
    encoding: 'utf8', env: exitingChildEnv({ ...process.env, ...env }),
  });
}

// The fixture prints the stack of an error it caught, then with "throw"
// dies of the same error.
const lib = path.join(fixtures, 'lib.ts');
const main = path.join(fixtures, 'main.ts');
const expectedFrames = [
  `    at shout (${lib}:5:11)`,
  `    at announce (${main}:6:10)`,
];

const builds = [
  ['CommonJS, external maps', ['main.ts', 'lib.ts', '--format=cjs',
                               '--sourcemap', `--outdir=${root}/cjs`],
   `${root}/cjs/main.js`],
  ['CommonJS, inline maps', ['main.ts', 'lib.ts', '--format=cjs',
                             '--sourcemap=inline', `--outdir=${root}/inline`],
   `${root}/inline/main.js`],
  ['ES module bundle, inline map', ['main.ts', '--bundle', '--format=esm',
                                    '--platform=node', '--sourcemap=inline',
                                    `--outfile=${root}/esm/bundle.mjs`],
   `${root}/esm/bundle.mjs`],
  ['CommonJS bundle, external map', ['main.ts', '--bundle', '--platform=node',
                                     '--sourcemap',
                                     `--outfile=${root}/bundle/out.js`],
   `${root}/bundle/out.js`],
];
for (const [what, args, file] of builds) {
  esbuild(args);
  const caught = run(file);
  assert.strictEqual(caught.status, 0, `${what}: ${caught.stderr}`);
  const stack = JSON.parse(caught.stdout).split('\n');
  assert.strictEqual(stack[0], 'RangeError: too quiet: hello', what);
  assert.deepStrictEqual(stack.slice(1, 3), expectedFrames, what);

  // Uncaught: the original line with a caret under the original column,
  // from the map's sourcesContent.
  const thrown = run(file, { args: ['throw'] });
  assert.strictEqual(thrown.status, 1, what);
  assert.ok(thrown.stderr.startsWith(
    `${lib}:5\n    throw new RangeError(\`too quiet: \${text}\`);\n` +
    '          ^\n\n\nRangeError: too quiet: hello\n' +
    `${expectedFrames.join('\n')}\n`), `${what}:\n${thrown.stderr}`);

  // Without the option the generated positions stay.
  const plain = run(file, { flags: [] });
  assert.ok(!JSON.parse(plain.stdout).includes('.ts:'), what);
}

// --source-root is joined to every source.
esbuild(['main.ts', '--bundle', '--platform=node', '--sourcemap',
         '--source-root=src', `--outfile=${root}/rooted/out.js`]);
{
  const stack = JSON.parse(run(`${root}/rooted/out.js`).stdout);
  const relative = path.relative(path.join(root, 'rooted'), lib);
  assert.ok(stack.includes(
    `at shout (${path.join(root, 'rooted', 'src', relative)}:5:11)`), stack);
}

// A method's frame names the receiver's type, as the unmapped frame does.
esbuild(['repo.ts', '--format=cjs', '--sourcemap', `--outdir=${root}/method`]);
{
  const stack = JSON.parse(run(`${root}/method/repo.js`).stdout);
  const repo = path.join(fixtures, 'repo.ts');
  assert.ok(stack.includes(`\n    at Repo.load (${repo}:3:12)\n`), stack);
  const plain = JSON.parse(run(`${root}/method/repo.js`, { flags: [] }).stdout);
  assert.match(plain, /\n {4}at Repo\.load \(.*repo\.js:/);
}

// Hand-written maps: one function `thrower` on line 2 (1-based) of the
// generated file, mapped to line 10 of an original file.
const base64 = (text) => Buffer.from(text).toString('base64');
const mapOf = (source, extra = {}) => JSON.stringify({
  version: 3, sources: [source], names: [],
  // Line 1 unmapped; line 2 from column 2 on maps to 9:3 (0-based).
  mappings: ';EASG', ...extra,
});
const generated = (comments) =>
  `'use strict';\n  throw new Error('from generated code');\n${comments}\n`;

const discovery = [
  ['the last of two comments wins', () => {
    write('two/wrong.js.map', mapOf('wrong.ts'));
    write('two/right.js.map', mapOf('right.ts'));
    return write('two/app.js', generated(
      '//# sourceMappingURL=wrong.js.map\n//# sourceMappingURL=right.js.map'));
  }, path.join(root, 'two', 'right.ts')],
  ['an inline application/json map', () => write('inline/app.js', generated(
    '//# sourceMappingURL=data:application/json;charset=utf-8;base64,' +
    base64(mapOf('inline.ts')))), path.join(root, 'inline', 'inline.ts')],
  ['an inline text/plain map is ignored', () => write('plain/app.js',
    generated('//# sourceMappingURL=data:text/plain;base64,' +
              base64(mapOf('plain.ts')))), null,
   /SOURCE_MAP \d+: unknown source map media type "text\/plain"/],
  ['sourceRoot "src/" names src/a.ts beside the map', () => {
    write('rooted/maps/app.js.map', mapOf('a.ts', { sourceRoot: 'src/' }));
    return write('rooted/app.js',
                 generated('//# sourceMappingURL=maps/app.js.map'));
  }, path.join(root, 'rooted', 'maps', 'src', 'a.ts')],
  ['a map named by an absolute file: URL', () => {
    const map = write('absolute/elsewhere/app.map', mapOf('abs.ts'));
    return write('absolute/app.js', generated(
      `//# sourceMappingURL=${pathToFileURL(map).href}`));
  }, path.join(root, 'absolute', 'elsewhere', 'abs.ts')],
  ['a malformed map leaves the frame alone', () => {
    write('broken/app.js.map', '{"version": 3, "mappings": ');
    return write('broken/app.js',
                 generated('//# sourceMappingURL=app.js.map'));
  }, null, /SOURCE_MAP \d+: SyntaxError: Unexpected end of JSON input/],
  ['a missing map leaves the frame alone', () => write('missing/app.js',
    generated('//# sourceMappingURL=nowhere.js.map')), null,
   /SOURCE_MAP \d+: Error: ENOENT/],
  ['an unknown scheme leaves the frame alone', () => write('scheme/app.js',
    generated('//# sourceMappingURL=https://example.invalid/a.map')), null,
   /SOURCE_MAP \d+: unsupported source map scheme "https:"/],
];
for (const [what, make, original, cause] of discovery) {
  const file = make();
  const { stderr, status } = run(file);
  assert.strictEqual(status, 1, what);
  const at = original === null ? `${file}:2:` : `${original}:10:4`;
  assert.ok(stderr.includes(`at Object.<anonymous> (${at}`) ||
            stderr.includes(`at ${at}`), `${what}:\n${stderr}`);
  // Why a map was not used shows only in the "source_map" debug section.
  if (cause !== undefined) {
    assert.ok(!stderr.includes('SOURCE_MAP'), what);
    const debug = run(file, { env: { VORN_DEBUG: 'source_map' } }).stderr;
    assert.match(debug, cause, what);
  }
}

// The source line above an uncaught exception, read from the original file
// when the map has no sourcesContent, for a CommonJS and an ES module.
write('original/orig.ts', 'one\ntwo\nthree\nfour\nfive\nsix\nseven\n' +
      'eight\nnine\n\t  throw new Error("original");\n');
write('original/app.js.map', mapOf('orig.ts'));
for (const name of ['app.js', 'app.mjs']) {
  const file = write(`original/${name}`, generated(
    '//# sourceMappingURL=app.js.map').replace("'use strict';", '"esm";'));
  const { stderr } = run(file);
  assert.ok(stderr.startsWith(
    `${path.join(root, 'original', 'orig.ts')}:10\n` +
    '\t  throw new Error("original");\n\t  ^\n\n\n'), `${name}:\n${stderr}`);
}
